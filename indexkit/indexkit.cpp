// SPDX-License-Identifier: MIT
// The index kit's operations: the handle slots, the index open and the key
// seek over the block cache. Only allocations can throw below the
// operations; each catches std::bad_alloc and answers with a status.
#include "indexkit/indexkit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/files.h"
#include "indexkit/block_cache.h"
#include "indexkit/damage.h"
#include "indexkit/index_format.h"
#include "indexkit/test_hooks.h"

namespace zortools::indexkit {

namespace {

// Working memory taken at the kit's first call: the buffer that headers and
// uncached blocks are read into.
constexpr size_t WORK_MEMORY = 4096;
constexpr size_t NAME_LIMIT = 128;           // names this long or longer are refused
constexpr size_t NAME_WITH_EXTENSION = 123;  // the same once ".NDX" is to be added
constexpr size_t MIN_CACHE_BLOCKS = 8;       // the least a seek works with

// What the kit holds for one open index, under its handle. The file closes
// with the slot.
struct IndexSlot {
    File file;
    IndexHeader header;
    uint64_t file_size = 0;
    BlockCache cache;
    Damage damage;  // what the last seek found wrong, if anything

    int fd() const { return file.fd(); }
};

struct Kit {
    std::unique_ptr<uint8_t[]> work;
    std::array<std::unique_ptr<IndexSlot>, INDEX_SLOTS> slots;
    size_t cache_blocks = DEFAULT_CACHE_BLOCKS;
    bool fail_memory = false;
    int64_t reads = 0;
};

Kit& kit() {
    static Kit k;
    return k;
}

bool have_working_memory() {
    Kit& k = kit();
    if (k.work) return true;
    if (k.fail_memory) return false;
    k.work.reset(new (std::nothrow) uint8_t[WORK_MEMORY]);
    return k.work != nullptr;
}

int16_t os_status(int error) {
    switch (error) {
        case ENOENT:
            return STATUS_NO_FILE;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return STATUS_NO_PATH;
        case EMFILE:
        case ENFILE:
            return STATUS_NO_HANDLE;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return STATUS_ACCESS_DENIED;
        case EIO:
            return STATUS_READ_FAULT;
        default:
            return (error > 0 && error < 100) ? static_cast<int16_t>(error)
                                              : STATUS_GENERAL_FAILURE;
    }
}

// Whether the rule adds ".NDX": when the file's own name, behind the last
// directory separator, holds no full stop. A full stop in a directory
// ("../cats/books", "v1.2/books") says nothing about the file.
bool adds_extension(std::string_view name) {
    const size_t separator = name.find_last_of("\\/");
    const std::string_view last =
        separator == std::string_view::npos ? name : name.substr(separator + 1);
    return last.find('.') == std::string_view::npos;
}

bool usable_name(std::string_view name) {
    if (name.empty() || name.size() >= NAME_LIMIT) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    size_t blanks = 0;
    for (const char c : name) blanks += c == ' ';
    const size_t length = name.size() - blanks;
    if (length == 0) return false;
    return !(adds_extension(name) && length >= NAME_WITH_EXTENSION);
}

// A name that names nothing: the file is missing (2), or already the
// directory it would be in (3).
int16_t missing_status(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return STATUS_NO_PATH;
    return STATUS_NO_FILE;
}

IndexOpen open_index(std::string_view file_name, int16_t operation) {
    IndexOpen result;
    const auto fail = [&result](int16_t status) {
        result.status = status;
        return result;
    };
    if (!have_working_memory()) return fail(STATUS_NO_MEMORY);
    if (operation < 0 || operation > 7) return fail(STATUS_BAD_OPERATION);
    if (operation != 0) return fail(STATUS_NOT_BUILT);
    if (!usable_name(file_name)) return fail(STATUS_BAD_NAME);

    Kit& k = kit();
    size_t slot = 0;
    while (slot < k.slots.size() && k.slots[slot]) ++slot;
    if (slot == k.slots.size()) return fail(STATUS_NO_HANDLE);

    std::string path;
    try {
        path = resolve_name(index_file_name(file_name));
    } catch (const CatalogError&) {
        return fail(STATUS_AMBIGUOUS_NAME);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail(errno == ENOENT ? missing_status(path) : os_status(errno));
    }
    if (!writable_plain_file(st)) return fail(STATUS_ACCESS_DENIED);

    auto index = std::make_unique<IndexSlot>();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(errno == ENOENT ? missing_status(path) : os_status(errno));
    index->file = File(fd, path);
    // The file may have changed between the look and the open.
    if (::fstat(index->fd(), &st) != 0) return fail(os_status(errno));
    if (!writable_plain_file(st)) return fail(STATUS_ACCESS_DENIED);

    const int64_t got = read_at(index->fd(), k.work.get(), BLOCK_SIZE, 0);
    if (got < 0) return fail(os_status(static_cast<int>(-got)));
    if (got < BLOCK_SIZE) return fail(STATUS_NOT_INDEX);
    std::optional<IndexHeader> header = decode_index_header(k.work.get());
    if (!header) return fail(STATUS_NOT_INDEX);

    index->header = std::move(*header);
    index->file_size = static_cast<uint64_t>(st.st_size);
    result.handle = static_cast<int16_t>(slot + 1);
    result.index_format = 3;
    result.key_expression = index->header.key_expression;
    result.key_length = index->header.key_length;
    result.key_type = index->header.key_type;
    k.slots[slot] = std::move(index);
    return result;
}

IndexSlot* index_under(int16_t handle) {
    if (handle < 1 || handle > INDEX_SLOTS) return nullptr;
    return kit().slots[static_cast<size_t>(handle - 1)].get();
}

// The cache of an index is taken at its first seek: as many blocks as the
// file has, up to the bound, or fewer when memory is short.
bool take_cache(IndexSlot& index) {
    const Kit& k = kit();
    if (k.fail_memory) return false;
    const size_t file_blocks = static_cast<size_t>(
        std::min<uint64_t>((index.file_size + BLOCK_SIZE - 1) / BLOCK_SIZE, MAX_CACHE_BLOCKS + 1));
    size_t want = std::min(k.cache_blocks, file_blocks);
    while (!index.cache.allocate(want, file_blocks)) {
        if (want <= MIN_CACHE_BLOCKS) return false;
        want /= 2;
    }
    return true;
}

// The search key as the lookup compares it.
struct Search {
    bool numeric = false;
    bool empty = false;  // gives the first entry of the index
    std::string_view text;
    double number = 0;
};

std::optional<double> read_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return v;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// The rule's comparison of an entry's key with the search key: less, over
// the search key's length as unsigned bytes, or as numbers.
bool key_less(const uint8_t* key, const Search& s) {
    if (s.empty) return false;
    if (s.numeric) return decode_f64(key) < s.number;
    return std::memcmp(key, s.text.data(), s.text.size()) < 0;
}

bool key_matches(const uint8_t* key, const Search& s) {
    if (s.empty) return true;
    if (s.numeric) return decode_f64(key) == s.number;
    return std::memcmp(key, s.text.data(), s.text.size()) == 0;
}

// Whether the n keys from `first`, `step` bytes apart, are in key order, in
// which case a binary search finds what the rule's scan finds.
bool in_key_order(const uint8_t* first, uint32_t n, size_t step, const IndexHeader& h) {
    for (uint32_t i = 1; i < n; ++i) {
        const uint8_t* a = first + (i - 1) * step;
        const uint8_t* b = a + step;
        const bool ordered = h.key_type == KEY_TYPE_NUMERIC
                                 ? decode_f64(a) <= decode_f64(b)
                                 : std::memcmp(a, b, static_cast<size_t>(h.key_length)) <= 0;
        if (!ordered) return false;
    }
    return true;
}

// The first of the n keys that is not less than the search key, n when none.
uint32_t first_not_less(const uint8_t* first, uint32_t n, size_t step, const Search& s,
                        bool ordered) {
    if (ordered) {
        uint32_t low = 0;
        uint32_t high = n;
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            if (key_less(first + mid * step, s)) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!key_less(first + i * step, s)) return i;
    }
    return n;
}

std::string numeric_key_text(double v) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, v);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// Whether a node's own bytes make sense, whatever path led to it: the key
// count within a block's, the entries within the bytes read, the child
// pointers all 0 (a leaf) or none 0 (an inner node, its last pointer
// included), and no leaf entry with record number 0. The first child pointer
// tells which kind the node is meant to be. On damage, `damage` says what.
bool sound_node(const uint8_t* bytes, uint32_t length, uint32_t block, const IndexHeader& h,
                Damage& damage) {
    if (length < NODE_HEAD) {
        damage = {DamageKind::CUT_SHORT, block, length, 0};
        return false;
    }
    const uint32_t n = node_key_count(bytes);
    const auto most = static_cast<uint32_t>(h.keys_per_block);
    if (n > most) {
        damage = {DamageKind::TOO_MANY_KEYS, block, n, most};
        return false;
    }
    const auto step = static_cast<size_t>(h.entry_length);
    const bool leaf = entry_child(node_entry(bytes, 0, step)) == 0;
    const uint64_t needed =
        NODE_ENTRIES + uint64_t{n} * static_cast<uint64_t>(step) + (leaf ? 0 : CHILD_POINTER_SIZE);
    if (needed > length) {
        damage = length < BLOCK_SIZE
                     ? Damage{DamageKind::CUT_SHORT, block, length, 0}
                     : Damage{DamageKind::ENTRIES_OVERFLOW, block, n, static_cast<uint64_t>(step)};
        return false;
    }
    const uint32_t pointers = leaf ? n : n + 1;
    for (uint32_t i = 1; i < pointers; ++i) {
        if ((entry_child(node_entry(bytes, i, step)) == 0) != leaf) {
            damage = {DamageKind::MIXED_CHILDREN, block, 0, 0};
            return false;
        }
    }
    if (leaf) {
        for (uint32_t i = 0; i < n; ++i) {
            if (entry_record(node_entry(bytes, i, step)) == 0) {
                damage = {DamageKind::LEAF_RECORD_ZERO, block, 0, 0};
                return false;
            }
        }
    }
    return true;
}

// Two whole keys in key order: below 0, 0 or above 0.
int compare_keys(const uint8_t* a, const uint8_t* b, const IndexHeader& h) {
    if (h.key_type == KEY_TYPE_NUMERIC) {
        const double x = decode_f64(a);
        const double y = decode_f64(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    return std::memcmp(a, b, static_cast<size_t>(h.key_length));
}

// What the path down allows the keys of the next node: every key under
// entry i's child lies from entry i - 1's key to entry i's, the bounds of
// the nodes above included. A node whose keys leave them is reached by a
// pointer into another part of the tree, and a seek through it would miss
// keys the index holds.
//
// Only the key the descent stops at in each node is checked, one
// comparison a level: the lower bound is less than the search key and the
// upper one not less, so a key not less than the search key can only be
// above the upper bound, and the last key, when every key is less, only
// below the lower one. A node wholly out of place is caught so; keys out of
// place that no seek stops at mislead none.
struct Bounds {
    // The bound keys where they lie: in the cache of a whole file, which
    // keeps every block in place, or copied here from a block read into
    // the working buffer, which the next read overwrites.
    const uint8_t* low = nullptr;
    const uint8_t* high = nullptr;
    uint32_t low_from = 0;  // the block whose entry set the bound
    uint32_t high_from = 0;
    std::array<uint8_t, MAX_KEY_LENGTH> low_copy;
    std::array<uint8_t, MAX_KEY_LENGTH> high_copy;

    // Whether the key the descent stopped at, entry `at` of n in the node
    // (n when every key is less than the search key), lies within the
    // bounds; on damage, `damage` says what.
    bool allow(const uint8_t* keys, uint32_t at, uint32_t n, size_t step, uint32_t block,
               const IndexHeader& h, Damage& damage) const {
        if (at < n) {
            if (high != nullptr && compare_keys(keys + at * step, high, h) > 0) {
                damage = {DamageKind::KEY_ABOVE_BOUND, block, high_from, 0};
                return false;
            }
        } else if (n > 0 && low != nullptr && compare_keys(keys + (n - 1) * step, low, h) < 0) {
            damage = {DamageKind::KEY_BELOW_BOUND, block, low_from, 0};
            return false;
        }
        return true;
    }

    // The bounds of the child behind entry `at` of an inner node of n keys;
    // `kept` when the node's bytes stay where they are for the whole seek.
    void narrow(const uint8_t* keys, uint32_t at, uint32_t n, size_t step, uint32_t block,
                bool kept, const IndexHeader& h) {
        const auto length = static_cast<size_t>(h.key_length);
        if (at > 0) {
            low = keys + (at - 1) * step;
            if (!kept) low = static_cast<const uint8_t*>(std::memcpy(low_copy.data(), low, length));
            low_from = block;
        }
        if (at < n) {
            high = keys + at * step;
            if (!kept) {
                high = static_cast<const uint8_t*>(std::memcpy(high_copy.data(), high, length));
            }
            high_from = block;
        }
    }
};

int16_t damaged(IndexSlot& index, const Damage& damage) {
    index.damage = damage;
    return STATUS_DAMAGED;
}

// The bytes of a block, in `found`: from the cache when it holds them
// (`hit`); for a whole-file cache read with the rest of its chunk into the
// cache; otherwise read into the working buffer, which the next read takes
// again. A block the file no longer holds (cut short) comes back empty.
int16_t fetch_block(IndexSlot& index, uint32_t block, BlockCache::Block& found, bool& hit) {
    Kit& k = kit();
    hit = index.cache.find(block, found);
    if (hit) return STATUS_OK;
    if (index.cache.whole_file()) {
        const BlockCache::Chunk chunk = index.cache.chunk_of(block);
        const int64_t got = read_at(index.fd(), chunk.bytes, size_t{chunk.blocks} * BLOCK_SIZE,
                                    uint64_t{chunk.first} * BLOCK_SIZE);
        if (got < 0) return os_status(static_cast<int>(-got));
        ++k.reads;
        index.cache.chunk_read(chunk, static_cast<size_t>(got));
        hit = index.cache.find(block, found);
        if (!hit) found = {k.work.get(), 0, false, false};
        return STATUS_OK;
    }
    const int64_t got =
        read_at(index.fd(), k.work.get(), BLOCK_SIZE, static_cast<uint64_t>(block) * BLOCK_SIZE);
    if (got < 0) return os_status(static_cast<int>(-got));
    ++k.reads;
    found = {k.work.get(), static_cast<uint32_t>(got), false, false};
    return STATUS_OK;
}

int16_t lookup(IndexSlot& index, const Search& s, std::string& key, double& record_number) {
    Kit& k = kit();
    const IndexHeader& h = index.header;
    const auto step = static_cast<size_t>(h.entry_length);
    const uint64_t file_blocks = (index.file_size + BLOCK_SIZE - 1) / BLOCK_SIZE;
    std::array<uint32_t, MAX_DEPTH> path{};

    uint32_t holder = 0;  // the block whose pointer leads here; the header for the root
    uint32_t block = h.root;
    Bounds bounds;
    for (int depth = 0;; ++depth) {
        if (block == 0) return damaged(index, {DamageKind::POINTER_TO_HEADER, holder, 0, 0});
        if (block >= file_blocks) {
            return damaged(index, {DamageKind::POINTER_BEYOND_END, holder, block, file_blocks});
        }
        for (int i = 0; i < depth; ++i) {
            if (path[static_cast<size_t>(i)] == block) {
                return damaged(index, {DamageKind::POINTER_ON_PATH, holder, block, 0});
            }
        }
        if (depth >= MAX_DEPTH) {
            return damaged(index, {DamageKind::TOO_DEEP, holder, block, MAX_DEPTH});
        }
        path[static_cast<size_t>(depth)] = block;

        BlockCache::Block cached{};
        bool hit = false;
        if (const int16_t status = fetch_block(index, block, cached, hit); status != STATUS_OK) {
            return status;
        }
        const uint8_t* bytes = cached.bytes;

        // A node is checked once when it comes into the cache, and at every
        // read when it is not kept. One in key order is searched by halves;
        // one out of order, only ever met in a damaged file, is scanned as
        // the rule says.
        const uint8_t* keys = entry_key(node_entry(bytes, 0, step));
        bool ordered = cached.ordered;
        if (!cached.checked) {
            if (!sound_node(bytes, cached.length, block, h, index.damage)) return STATUS_DAMAGED;
            const uint32_t count = node_key_count(bytes);
            if (hit) {
                ordered = in_key_order(keys, count, step, h);
                index.cache.set_checked(block, ordered);
            } else if (index.cache.keeps(depth)) {
                ordered = in_key_order(keys, count, step, h);
                index.cache.insert(block, depth, bytes, cached.length, ordered);
            }
        }
        const uint32_t n = node_key_count(bytes);
        const bool leaf = entry_child(node_entry(bytes, 0, step)) == 0;
        const uint32_t at = first_not_less(keys, n, step, s, ordered);
        if (!bounds.allow(keys, at, n, step, block, h, index.damage)) return STATUS_DAMAGED;
        const uint8_t* entry = node_entry(bytes, at, step);

        if (!leaf) {
            bounds.narrow(keys, at, n, step, block,
                          index.cache.whole_file() && bytes != k.work.get(), h);
            holder = block;
            block = entry_child(entry);
            continue;
        }
        if (at == n) return s.empty ? STATUS_EMPTY_INDEX : STATUS_NOT_FOUND;
        if (!key_matches(entry_key(entry), s)) return STATUS_NOT_FOUND;
        if (s.numeric) {
            key = numeric_key_text(decode_f64(entry_key(entry)));
        } else {
            key.assign(reinterpret_cast<const char*>(entry_key(entry)),
                       static_cast<size_t>(h.key_length));
        }
        record_number = entry_record(entry);
        return STATUS_OK;
    }
}

int16_t seek(int16_t handle, std::string& key, double& record_number, int16_t operation) {
    if (!have_working_memory()) return STATUS_NO_MEMORY;
    if (operation < -2 || operation > 3) return STATUS_BAD_OPERATION;
    if (operation != 0) return STATUS_NOT_BUILT;
    IndexSlot* index = index_under(handle);
    if (index == nullptr) return STATUS_BAD_HANDLE;
    index->damage = {};
    const IndexHeader& h = index->header;

    Search s;
    s.numeric = h.key_type == KEY_TYPE_NUMERIC;
    s.text = key;
    if (s.numeric) {
        // Numbers are stored as 8-byte doubles; a shorter key cannot hold one.
        if (h.key_length < NUMERIC_KEY_LENGTH) {
            return damaged(*index, {DamageKind::NUMERIC_KEYS_TOO_SHORT, 0,
                                    static_cast<uint64_t>(h.key_length), 0});
        }
        s.empty = blank(key);
        if (!s.empty) {
            const std::optional<double> number = read_number(key);
            if (!number) return STATUS_NOT_FOUND;
            s.number = *number;
        }
    } else {
        if (key.size() > static_cast<size_t>(h.key_length)) return STATUS_KEY_TOO_LONG;
        s.empty = key.empty();
    }
    if (!index->cache.allocated() && !take_cache(*index)) return STATUS_NO_BUFFER;
    return lookup(*index, s, key, record_number);
}

}  // namespace

std::string index_file_name(std::string_view name) {
    std::string file;
    for (const char c : name) {
        if (c == ' ') continue;
        file += ascii_upper(c);
    }
    if (adds_extension(name)) file += ".NDX";
    return file;
}

IndexOpen index_open(std::string_view file_name, int16_t /*index_format*/, int16_t /*option*/,
                     int16_t operation) {
    try {
        return open_index(file_name, operation);
    } catch (const std::bad_alloc&) {
        IndexOpen result;
        result.status = STATUS_NO_MEMORY;  // only allocations can throw here
        return result;
    }
}

int16_t key_seek(int16_t handle, std::string& key, double& record_number, int16_t operation) {
    try {
        return seek(handle, key, record_number, operation);
    } catch (const std::bad_alloc&) {
        return STATUS_NO_BUFFER;  // only allocations can throw here
    }
}

std::string damage_report(int16_t handle) {
    const IndexSlot* index = index_under(handle);
    if (index == nullptr) return {};
    try {
        return damage_text(index->damage);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int16_t index_close(int16_t handle) {
    if (index_under(handle) == nullptr) return STATUS_BAD_HANDLE;
    kit().slots[static_cast<size_t>(handle - 1)].reset();
    return STATUS_OK;
}

void set_cache_blocks(size_t blocks) {
    kit().cache_blocks = blocks;
}

std::string status_meaning(int16_t status) {
    switch (status) {
        case STATUS_OK:
            return "the index is open, or the key was found";
        case STATUS_NO_FILE:
            return "the file does not exist";
        case STATUS_NO_PATH:
            return "the path does not exist";
        case STATUS_NO_HANDLE:
            return "no file handle is free";
        case STATUS_ACCESS_DENIED:
            return "access denied: the file is read-only or not a plain file";
        case STATUS_READ_FAULT:
            return "read fault";
        case STATUS_GENERAL_FAILURE:
            return "general failure";
        case STATUS_NO_BUFFER:
            return "no free block buffer";
        case STATUS_BAD_NAME:
            return "unusable file name";
        case STATUS_BAD_HANDLE:
            return "no index is open under this handle";
        case STATUS_BAD_OPERATION:
            return "operation outside the kit's range";
        case STATUS_NOT_INDEX:
            return "the file is not a valid index";
        case STATUS_NOT_FOUND:
            return "no key begins with the search key";
        case STATUS_EMPTY_INDEX:
            return "the index holds no key";
        case STATUS_KEY_TOO_LONG:
            return "the search key is longer than the key length";
        case STATUS_NO_MEMORY:
            return "not enough memory for the block buffers";
        case STATUS_DAMAGED:
            return "the index is damaged";
        case STATUS_NOT_BUILT:
            return "an operation this kit does not carry out";
        case STATUS_AMBIGUOUS_NAME:
            return "several files differ from the name only in letter case";
        default:
            if (status > 0 && status < 100) {
                return "operating system error " + std::to_string(status) + ": " +
                       std::strerror(status);
            }
            return "status " + std::to_string(status);
    }
}

namespace test_hooks {

void reset_kit() {
    Kit& k = kit();
    for (auto& slot : k.slots) slot.reset();
    k.work.reset();
    k.fail_memory = false;
    k.cache_blocks = DEFAULT_CACHE_BLOCKS;
}

void fail_memory(bool fail) {
    kit().fail_memory = fail;
}

int64_t reads() {
    return kit().reads;
}

}  // namespace test_hooks

Opened Index::open(std::string_view file_name) {
    IndexOpen opened = index_open(file_name);
    Opened result;
    result.status = opened.status;
    if (opened.status == STATUS_OK) {
        result.index.emplace(Index(opened.handle, opened.key_length, opened.key_type));
        result.key_expression = std::move(opened.key_expression);
    }
    return result;
}

Index::Index(Index&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)),
      key_length_(other.key_length_),
      key_type_(other.key_type_) {}

Index& Index::operator=(Index&& other) noexcept {
    if (this != &other) {
        if (handle_ != 0) index_close(handle_);
        handle_ = std::exchange(other.handle_, 0);
        key_length_ = other.key_length_;
        key_type_ = other.key_type_;
    }
    return *this;
}

Index::~Index() {
    if (handle_ != 0) index_close(handle_);
}

void Index::seek(std::string_view search_key, Found& found) const {
    found.key.assign(search_key);
    found.status = key_seek(handle_, found.key, found.record_number);
    if (found.status == STATUS_DAMAGED) {
        found.damage = damage_report(handle_);
    } else {
        found.damage.clear();
    }
}

Found Index::seek(std::string_view search_key) const {
    Found found;
    seek(search_key, found);
    return found;
}

}  // namespace zortools::indexkit
