// SPDX-License-Identifier: MIT
#include "bench/floors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/files.h"
#include "catalog/catalog.h"
#include "catalog/real4.h"

namespace zortools::bench {

namespace {

// Bytes read at a time, for the data file and for the text of the keys alike. With records of 300
// bytes a chunk holds 3495 entries, 1,048,500 bytes.
constexpr size_t CHUNK_BYTES = 1 << 20;

// The reason comes from errno, so this must be called straight after the system call that failed.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// An open data file and its layout, read from its header.
struct Catalog {
    int fd = -1;
    std::string path;
    EntryLayout layout;
    // Entries are numbered from 1 up to and including this.
    int64_t count = 0;

    explicit Catalog(const std::string& data_path) : path(data_path) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) fail("cannot open", path);
        uint8_t header[HEADER_READ_LENGTH];
        if (read_at(fd, header, sizeof header, 0) != static_cast<int64_t>(sizeof header)) {
            fail("cannot read the header of", path);
        }
        const CatalogHeader h = decode_header(header);
        layout = entry_layout(h, path);
        count = whole_entry_count(h);
    }
    // The descriptor has one owner, whose destructor closes it; a copy would close it a second
    // time.
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;
    ~Catalog() { ::close(fd); }

    // Calls visit(entry number, slot bytes) for every entry, reading in chunks;
    // visit returns whether the slot changed, and a changed slot is written.
    template <typename Visit>
    FloorResult each_entry(Visit visit) {
        const auto length = static_cast<size_t>(layout.record_length);
        // At least one entry, even when a record is longer than a chunk; with 0 the loop below
        // would never advance.
        const size_t per_chunk = std::max<size_t>(1, CHUNK_BYTES / length);
        std::vector<uint8_t> chunk(per_chunk * length);
        FloorResult result;
        for (int64_t first = 1; first <= count;) {
            // The last chunk is cut to what is left: 10,000 entries at 3495 a chunk are read as
            // 3495, 3495 and 3010.
            const size_t n = std::min<size_t>(per_chunk, static_cast<size_t>(count - first + 1));
            // Entry n starts at n times the record length, so entry 1 is at byte 300 when records
            // are 300 long, behind the header's slot.
            const uint64_t offset = static_cast<uint64_t>(first) * length;
            // A short read counts as a failure too, so a file with fewer entries than its header
            // tells ends in an exception. Changes from earlier chunks are written by then.
            if (read_at(fd, chunk.data(), n * length, offset) != static_cast<int64_t>(n * length)) {
                fail("cannot read the entries of", path);
            }
            for (size_t i = 0; i < n; ++i) {
                uint8_t* slot = chunk.data() + i * length;
                if (!visit(slot)) continue;
                // The whole slot goes back to the place it was read from, even if visit altered
                // only a few bytes.
                if (::pwrite(fd, slot, length, static_cast<off_t>(offset + i * length)) !=
                    static_cast<ssize_t>(length)) {
                    fail("cannot write", path);
                }
                ++result.changed;
            }
            first += static_cast<int64_t>(n);
            result.entries += static_cast<int64_t>(n);
        }
        // The clock covers the fdatasync alone, which is made even when nothing changed.
        const auto start = std::chrono::steady_clock::now();
        if (::fdatasync(fd) != 0) fail("cannot save", path);
        result.sync_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }
};

struct Articles {
    // move_article takes the length of the first prefix for all of them. The blank keeps a title
    // such as "THEORY" from matching.
    std::vector<std::string_view> prefixes;  // all of one length, the blank included
    std::string_view suffix;
};

const Articles& articles(Article article) {
    static const Articles definite{{"THE ", "The ", "the "}, ", the"};
    static const Articles indefinite{{"A ", "a "}, ", a"};
    return article == Article::DEFINITE ? definite : indefinite;
}

// The line in place: the rest behind the article, its trailing blanks
// dropped, then the suffix, filled with blanks or cut to the width.
bool move_article(uint8_t* line, size_t width, const Articles& table, std::string& scratch) {
    const std::string_view text(reinterpret_cast<const char*>(line), width);
    const size_t p = table.prefixes.front().size();
    // The comparison is exact, so "tHE " is left alone, as is a line narrower than the prefix.
    if (std::find(table.prefixes.begin(), table.prefixes.end(), text.substr(0, p)) ==
        table.prefixes.end()) {
        return false;
    }
    const std::string_view rest = text.substr(p);
    const size_t last = rest.find_last_not_of(' ');
    // The text is built in scratch because rest still points into the line that is to be
    // overwritten. With width 12, "THE HOBBIT  " becomes "HOBBIT", then "HOBBIT, the", then one
    // blank is added. A line with nothing behind its article becomes just the suffix.
    scratch.assign(rest.substr(0, last == std::string_view::npos ? 0 : last + 1));
    scratch += table.suffix;
    // A full line loses the end of its suffix: at width 40, "THE " and 36 letters make 41
    // characters, so the line ends in ", th".
    scratch.resize(width, ' ');
    std::memcpy(line, scratch.data(), width);
    return true;
}

// The keys of a text file, blank-padded or cut to key_length, sorted into
// one flat array.
std::vector<char> sorted_keys(const std::string& path, size_t key_length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path);
    std::vector<char> text;
    for (;;) {
        const size_t used = text.size();
        text.resize(used + CHUNK_BYTES);
        const int64_t got =
            read_at(fd, reinterpret_cast<uint8_t*>(text.data() + used), CHUNK_BYTES, used);
        if (got < 0) fail("cannot read", path);
        // Trimmed to the bytes that came, so the next read goes on right behind them; only a read
        // of 0 bytes ends the loop.
        text.resize(used + static_cast<size_t>(got));
        if (got == 0) break;
    }
    ::close(fd);

    std::vector<char> keys;
    // An estimate of 16 bytes a line; with shorter lines the vector simply grows.
    keys.reserve(text.size() / 16 * key_length);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.size();
        if (const void* nl = std::memchr(text.data() + start, '\n', end - start)) {
            end = static_cast<size_t>(static_cast<const char*>(nl) - text.data());
        }
        const size_t n = std::min(end - start, key_length);
        keys.insert(keys.end(), text.begin() + static_cast<ptrdiff_t>(start),
                    text.begin() + static_cast<ptrdiff_t>(start + n));
        // An empty line thus gives an all-blank key, which twinpurge_floor refuses as a match.
        keys.insert(keys.end(), key_length - n, ' ');
        start = end + 1;
    }
    text = {};

    // Sorted by the first eight bytes as one number, the rest by memcmp:
    // most comparisons end at the first.
    const size_t count = keys.size() / key_length;
    struct Slot {
        uint64_t head;
        uint32_t index;
    };
    std::vector<Slot> slots(count);
    for (size_t i = 0; i < count; ++i) {
        uint8_t head[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        std::memcpy(head, keys.data() + i * key_length, std::min<size_t>(8, key_length));
        uint64_t h = 0;
        // The first byte lands in the highest bits, so comparing two heads as numbers gives the
        // same order as memcmp on their bytes.
        for (const uint8_t b : head) h = h << 8 | b;
        slots[i] = {h, static_cast<uint32_t>(i)};
    }
    const char* base = keys.data();
    std::sort(slots.begin(), slots.end(), [&](const Slot& a, const Slot& b) {
        if (a.head != b.head) return a.head < b.head;
        // The index is widened before it is multiplied, as the byte offset may not fit in 32 bits.
        return std::memcmp(base + size_t{a.index} * key_length, base + size_t{b.index} * key_length,
                           key_length) < 0;
    });
    std::vector<char> sorted(keys.size());
    for (size_t i = 0; i < count; ++i) {
        // The keys are laid out in sorted order, duplicates kept, so that key i is found at i *
        // key_length.
        std::memcpy(sorted.data() + i * key_length, base + size_t{slots[i].index} * key_length,
                    key_length);
    }
    return sorted;
}

}  // namespace

FloorResult article_floor(const std::string& data_path, const std::vector<int>& lines,
                          Article article) {
    Catalog catalog(data_path);
    const Articles& table = articles(article);
    std::string scratch;
    return catalog.each_entry([&](uint8_t* slot) {
        bool changed = false;
        for (const int k : lines) {
            const auto line = static_cast<size_t>(k);
            // With |= every line is treated; a short-circuiting || would skip the rest after the
            // first change. An entry with two changed lines is still written and counted once.
            changed |=
                move_article(slot + catalog.layout.line_offset[line],
                             static_cast<size_t>(catalog.layout.line_width[line]), table, scratch);
        }
        return changed;
    });
}

FloorResult twinpurge_floor(const std::string& keys_path, int key_length,
                            const std::string& data_path, int compare_line, bool fold) {
    const auto length = static_cast<size_t>(key_length);
    const std::vector<char> keys = sorted_keys(keys_path, length);
    const size_t count = keys.size() / length;

    Catalog catalog(data_path);
    const auto line = static_cast<size_t>(compare_line);
    const auto width = static_cast<size_t>(catalog.layout.line_width[line]);
    const auto offset = static_cast<size_t>(catalog.layout.line_offset[line]);
    // As the program builds it: the line, 32 blanks, cut to the key length.
    const size_t search_length = std::min(width + 32, length);
    std::string search;
    const Real4Bytes deleted = real4_bytes(STATUS_DELETED);
    return catalog.each_entry([&](uint8_t* slot) {
        search.assign(reinterpret_cast<const char*>(slot + offset), width);
        search.append(32, ' ');
        search.resize(search_length);
        if (fold) upper_case_ascii(search);
        // The first key not less than the search key over its length.
        size_t low = 0;
        size_t high = count;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            // Keys sorted over their full length are also in order over any leading part, so
            // comparing only search_length bytes keeps the search valid.
            if (std::memcmp(keys.data() + middle * length, search.data(), search_length) < 0) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        // Every key is smaller, or there are none; found would point past the array.
        if (low == count) return false;
        const char* found = keys.data() + low * length;
        if (std::memcmp(found, search.data(), search_length) != 0) return false;
        // A key whose first ten bytes are blank is no match, so entries without a title are not
        // marked through a blank key.
        const std::string_view first_ten(found, std::min<size_t>(10, length));
        if (first_ten.find_first_not_of(' ') == std::string_view::npos) return false;
        // Only the status bytes at the start of the slot change; an entry already marked is
        // written and counted again.
        std::memcpy(slot, deleted.data(), deleted.size());
        return true;
    });
}

}  // namespace zortools::bench
