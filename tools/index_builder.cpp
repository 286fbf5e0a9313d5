// SPDX-License-Identifier: MIT
#include "tools/index_builder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "base/coding.h"
#include "indexkit/index_format.h"

namespace zortools {

namespace {

using namespace indexkit;

// Builds a whole index file in memory as a tree of fixed-size blocks, from the leaves up.
// layout_of checks the description and settles the sizes, sorted_index_keys brings the keys into
// stored form and order, and index_file_bytes packs them into leaves and then adds levels of
// parents until one node is left. Writer appends each node and hands back its block number, which
// the parent needs, so children are always written first. The header comes last, once the root and
// the block count are known.
struct Layout {
    int key_length = 0;
    int entry_length = 0;
    int keys_per_block = 0;
};

[[noreturn]] void refuse(const std::string& why) {
    throw std::invalid_argument("cannot build the index: " + why);
}

Layout layout_of(const IndexDescription& index) {
    Layout layout;
    if (index.key_type == KEY_TYPE_NUMERIC) {
        // A key length of 0 means not given, which is fine for numeric keys as they have just one
        // size.
        if (index.key_length != 0 && index.key_length != NUMERIC_KEY_LENGTH) {
            refuse("numeric keys are 8 bytes");
        }
        layout.key_length = NUMERIC_KEY_LENGTH;
    } else if (index.key_type == KEY_TYPE_CHARACTER) {
        if (index.key_length < MIN_KEY_LENGTH || index.key_length > MAX_KEY_LENGTH) {
            refuse("key length outside " + std::to_string(MIN_KEY_LENGTH) + " to " +
                   std::to_string(MAX_KEY_LENGTH));
        }
        layout.key_length = index.key_length;
    } else {
        refuse("key type " + std::to_string(index.key_type));
    }
    // An entry length of 0 asks for the usual rounding; a given one is kept, but must pass the
    // same limits below.
    layout.entry_length =
        index.entry_length != 0 ? index.entry_length : rounded_entry_length(layout.key_length);
    // The bytes of an entry that are not key: they have to hold the child pointer and the record
    // number.
    const int extra = layout.entry_length - layout.key_length;
    if (layout.entry_length > MAX_ENTRY_LENGTH || extra < MIN_ENTRY_EXTRA ||
        extra > MAX_ENTRY_EXTRA) {
        refuse("entry length " + std::to_string(layout.entry_length) + " for key length " +
               std::to_string(layout.key_length));
    }
    layout.keys_per_block = keys_per_block(layout.entry_length);
    // An inner node has one more child than it has keys, and that last pointer lies behind the
    // last entry. A block filled with entries must still have room for it.
    if (!full_inner_node_fits(layout.entry_length)) {
        refuse("entry length " + std::to_string(layout.entry_length) +
               " leaves no room for an inner node's last child pointer");
    }
    if (index.key_expression.size() > MAX_EXPRESSION_LENGTH) {
        refuse("key expression over " + std::to_string(MAX_EXPRESSION_LENGTH) + " characters");
    }
    // Refused here so that a string which could not be read back whole from NUL-ended text does
    // not get into the header.
    if (index.key_expression.find('\0') != std::string::npos) refuse("NUL in the key expression");
    return layout;
}

std::string stored_number(double v) {
    if (std::isnan(v)) refuse("NaN as a numeric key");
    std::string bytes(NUMERIC_KEY_LENGTH, '\0');
    encode_f64(reinterpret_cast<uint8_t*>(bytes.data()), v);
    return bytes;
}

// One node waiting for its parent: its block and the greatest key under it.
struct Placed {
    uint32_t block;
    std::string last_key;
};

// Keeps the file so far as one string that grows by whole blocks. Block 0 is reserved as zeros
// from the start and filled in by finish, so the first node gets block number 1.
class Writer {
  public:
    explicit Writer(const Layout& layout) : layout_(layout), file_(BLOCK_SIZE, '\0') {}

    uint32_t next_block() const { return static_cast<uint32_t>(file_.size() / BLOCK_SIZE); }

    // Appends a node: entries (child, record number, key) and, for an inner
    // node, the last child pointer.
    uint32_t add_node(const std::vector<std::pair<std::string, uint32_t>>& entries,
                      const std::vector<uint32_t>& children) {
        // Taken before the node is appended, while the file's size still points at the place where
        // it will go.
        const uint32_t block = next_block();
        std::string node(BLOCK_SIZE, '\0');
        auto* p = reinterpret_cast<uint8_t*>(node.data());
        // The count is of keys, not children; an inner node with 2 keys has 3 child pointers.
        encode_u32(p + NODE_KEY_COUNT, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* entry = node_entry(p, i, static_cast<size_t>(layout_.entry_length));
            // Child pointer 0 marks a leaf entry; no node can have that number, as block 0 is the
            // header.
            encode_u32(entry + ENTRY_CHILD, children.empty() ? 0 : children[i]);
            encode_u32(entry + ENTRY_RECORD, entries[i].second);
            // Copies the key at its own size, so keys must already be padded or cut to the key
            // length; a longer one would run into the next entry.
            std::memcpy(entry + ENTRY_KEY, entries[i].first.data(), entries[i].first.size());
        }
        if (!children.empty()) {
            // Written in the child field of the entry behind the last one, whose record number and
            // key stay zero.
            encode_u32(node_entry(p, entries.size(), static_cast<size_t>(layout_.entry_length)) +
                           ENTRY_CHILD,
                       children.back());
        }
        file_ += node;
        return block;
    }

    std::string finish(const IndexDescription& index, uint32_t root) {
        IndexHeader header;
        header.root = root;
        // The number of the next block equals the count of blocks in the file, the header
        // included.
        header.blocks = next_block();
        header.key_length = static_cast<int16_t>(layout_.key_length);
        header.keys_per_block = static_cast<int16_t>(layout_.keys_per_block);
        header.key_type = index.key_type;
        header.entry_length = static_cast<int16_t>(layout_.entry_length);
        header.unique = index.unique;
        header.key_expression = index.key_expression;
        encode_index_header(header, reinterpret_cast<uint8_t*>(file_.data()));
        // Moves the bytes out, so finish is the last call on a Writer.
        return std::move(file_);
    }

  private:
    Layout layout_;
    std::string file_;
};

// Splits `count` children into groups of at most `most`, none of one child
// alone when there are several groups.
std::vector<size_t> group_sizes(size_t count, size_t most) {
    std::vector<size_t> sizes;
    for (size_t left = count; left > 0; left -= sizes.back()) sizes.push_back(std::min(left, most));
    // A parent of one child would have no key at all, so the last group borrows from the one
    // before it. For 7 children and at most 3 a group, 3 3 1 becomes 3 2 2.
    if (sizes.size() > 1 && sizes.back() == 1) {
        --sizes[sizes.size() - 2];
        ++sizes.back();
    }
    return sizes;
}

}  // namespace

std::vector<std::pair<std::string, uint32_t>> sorted_index_keys(const IndexDescription& index) {
    const Layout layout = layout_of(index);
    std::vector<std::pair<std::string, uint32_t>> keys;
    if (index.key_type == KEY_TYPE_NUMERIC) {
        // Sorted as doubles before encoding, since the order of the encoded bytes need not follow
        // that of the numbers.
        std::vector<std::pair<double, uint32_t>> numbers = index.numeric_keys;
        // A stable sort leaves equal keys in the order given, so a unique index keeps the record
        // that was listed first.
        std::stable_sort(numbers.begin(), numbers.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < numbers.size(); ++i) {
            // Compares with the sorted neighbour, not the last key kept, so a run of any length
            // shrinks to its first member. Minus zero and zero count as equal.
            if (index.unique && i > 0 && numbers[i].first == numbers[i - 1].first) continue;
            keys.emplace_back(stored_number(numbers[i].first), numbers[i].second);
        }
        return keys;
    }
    const auto size = static_cast<size_t>(layout.key_length);
    for (const auto& [key, record] : index.keys) {
        // With key length 4, AB becomes AB and two blanks, and ABCDEF becomes ABCD. This comes
        // before sorting and the unique step, so keys that differ only behind the key length count
        // as duplicates.
        std::string padded = key.substr(0, size);
        padded.resize(size, ' ');
        keys.emplace_back(std::move(padded), record);
    }
    // std::string orders by char_traits<char>, which compares as unsigned bytes.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (index.unique) {
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   keys.end());
    }
    return keys;
}

std::string index_file_bytes(const IndexDescription& index) {
    const Layout layout = layout_of(index);
    const std::vector<std::pair<std::string, uint32_t>> keys = sorted_index_keys(index);
    // Zero asks for full nodes. A smaller number makes a deeper tree from few keys.
    if (index.node_keys < 0 || index.node_keys > layout.keys_per_block) {
        refuse("nodes of " + std::to_string(index.node_keys) + " keys, where a block holds " +
               std::to_string(layout.keys_per_block));
    }
    const auto per_block =
        static_cast<size_t>(index.node_keys != 0 ? index.node_keys : layout.keys_per_block);
    Writer writer(layout);

    std::vector<Placed> level;
    // The test for an empty level lets the loop run once without keys, so an empty index still
    // gets one leaf with no entries as its root. With 10 keys and 4 to a node, the leaves hold 4,
    // 4 and 2 keys in blocks 1 to 3, and the root is block 4 with 2 keys.
    for (size_t start = 0; start < keys.size() || level.empty(); start += per_block) {
        const size_t end = std::min(keys.size(), start + per_block);
        std::vector<std::pair<std::string, uint32_t>> entries(
            keys.begin() + static_cast<ptrdiff_t>(start),
            keys.begin() + static_cast<ptrdiff_t>(end));
        const uint32_t block = writer.add_node(entries, {});
        level.push_back({block, entries.empty() ? std::string() : entries.back().first});
        if (end == keys.size()) break;
    }
    while (level.size() > 1) {
        std::vector<Placed> parents;
        size_t first = 0;
        // The limit is on children here, one more than the keys a node may hold.
        for (const size_t size : group_sizes(level.size(), per_block + 1)) {
            std::vector<std::pair<std::string, uint32_t>> entries;
            std::vector<uint32_t> children;
            for (size_t i = first; i < first + size; ++i) {
                // Each child but the last gets an entry with its greatest key and record number 0.
                // The last child's key is not stored in this node; it goes up in Placed for the
                // next level to use.
                if (i + 1 < first + size) entries.emplace_back(level[i].last_key, 0);
                children.push_back(level[i].block);
            }
            parents.push_back(
                {writer.add_node(entries, children), level[first + size - 1].last_key});
            first += size;
        }
        level = std::move(parents);
    }
    // One node is left: the last parent written, or the only leaf when all keys fit in one.
    return writer.finish(index, level.front().block);
}

void write_index(const IndexDescription& index, const std::string& path) {
    // All bytes are made before the file is opened, so a refused description leaves an existing
    // file as it was.
    const std::string bytes = index_file_bytes(index);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace zortools
