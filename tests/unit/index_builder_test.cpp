// SPDX-License-Identifier: MIT
// The index builder: the files it writes are laid out as the catalog
// application lays out its index files, read here straight from the bytes.
#include "tools/index_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "indexkit/index_format.h"
#include "tests/support/little_endian.h"

using namespace zortools;
using zortools::testing::le_u16;
using zortools::testing::le_u32;

namespace {

// Entry i of block b: child, record number, key.
struct Entry {
    // Number of the block one level down. It is zero in a leaf, which is how collect tells leaves
    // from inner nodes.
    uint32_t child;
    uint32_t record;
    std::string key;
};

Entry entry(const std::string& file, uint32_t b, size_t i, size_t entry_length, size_t key_length) {
    // A block is 512 bytes and opens with a 4-byte entry count. With 40-byte entries, entry 1 of
    // block 1 starts at 512 + 4 + 40 = 556, its record number at 560 and its key at 564.
    const size_t at = b * 512 + 4 + i * entry_length;
    return {le_u32(file, at), le_u32(file, at + 4), file.substr(at + 8, key_length)};
}

// All leaf keys from left to right, by walking the tree from the root.
void collect(const std::string& file, uint32_t b, std::vector<Entry>& out, int& depth, int level) {
    const uint32_t n = le_u32(file, b * 512);
    // Entry and key length come from the file's own header, so a wrong header also shows up as a
    // wrong walk.
    const size_t el = le_u16(file, 18);
    const size_t kl = le_u16(file, 12);
    if (le_u32(file, b * 512 + 4) == 0) {
        // The caller passes -1 for no leaf seen yet. The first leaf sets the depth and later ones
        // are compared with it.
        if (depth < 0) depth = level;
        EXPECT_EQ(depth, level) << "every leaf lies at the same depth";
        for (size_t i = 0; i < n; ++i) out.push_back(entry(file, b, i, el, kl));
        return;
    }
    // An inner node with n keys has n + 1 children, so the loop runs one past the count. The last
    // entry supplies a child pointer, and its record and key are not checked.
    for (size_t i = 0; i <= n; ++i) {
        const Entry e = entry(file, b, i, el, kl);
        const size_t before = out.size();
        collect(file, e.child, out, depth, level + 1);
        if (i < n) {
            EXPECT_EQ(e.record, 0u) << "inner entries carry no record number";
            // The recursion has just appended the leaves under this child in order, so the last
            // one collected is the greatest of them.
            EXPECT_EQ(e.key, out.back().key) << "inner key = greatest key under its child";
            EXPECT_GT(out.size(), before);
        }
    }
}

IndexDescription words(int key_length, int count) {
    IndexDescription d;
    d.key_length = key_length;
    d.key_expression = "UPPER(TITLE)";
    // 7919 is prime, so for counts that are not multiples of it the products modulo count hit each
    // number once, giving distinct keys out of order. With count 12, i = 1 gives 7919 % 12 = 11,
    // so K11 with record 2.
    for (int i = 0; i < count; ++i) {
        d.keys.emplace_back("K" + std::to_string((i * 7919) % count), static_cast<uint32_t>(i + 1));
    }
    return d;
}

}  // namespace

TEST(IndexBuilder, HeaderHoldsTheLayout) {
    const std::string file = index_file_bytes(words(30, 100));
    EXPECT_EQ(file.size() % 512, 0u);
    // Blocks are numbered from 0, the header's own, so the next free number equals the number of
    // blocks in the file.
    EXPECT_EQ(le_u32(file, 4), file.size() / 512) << "next free block";
    EXPECT_LT(le_u32(file, 0), le_u32(file, 4));
    EXPECT_EQ(le_u32(file, 0), le_u32(file, 4) - 1) << "the root is written last";
    EXPECT_EQ(le_u16(file, 12), 30);
    EXPECT_EQ(le_u16(file, 18), 40) << "30 + 8 rounded up to a multiple of 4";
    // The most entries a block may hold, here 12.
    EXPECT_EQ(le_u16(file, 14), 509 / 40);
    EXPECT_EQ(le_u16(file, 16), 0);
    EXPECT_EQ(file[23], 0);
    // The length 13 is given explicitly so that the terminating zero takes part in the comparison.
    EXPECT_EQ(file.substr(24, 13), std::string("UPPER(TITLE)\0", 13));
}

TEST(IndexBuilder, TreeHoldsEveryKeyInOrderWithFullLeaves) {
    // The counts sit on the edges: no keys, one key, a full leaf (12), a second leaf (13), 13 full
    // leaves (156), which is as many as one root with 12 keys can point to, and one key more.
    for (const int count : {0, 1, 12, 13, 12 * 13, 12 * 13 + 1, 5000}) {
        SCOPED_TRACE(count);
        const IndexDescription d = words(30, count);
        const std::string file = index_file_bytes(d);
        std::vector<Entry> leaves;
        int depth = -1;
        collect(file, le_u32(file, 0), leaves, depth, 0);
        const auto sorted = sorted_index_keys(d);
        ASSERT_EQ(leaves.size(), sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(leaves[i].key, sorted[i].first);
            EXPECT_EQ(leaves[i].record, sorted[i].second);
        }
        // Leaves come first, from block 1, each full but the last.
        const size_t per_block = 509 / 40;
        const auto keys = static_cast<size_t>(count);
        // Rounds up, and an index without keys still has one empty leaf. For 157 keys, (157 + 11)
        // / 12 = 14 leaves, the last holding 157 - 13 * 12 = 1 key.
        const size_t leaf_blocks = keys == 0 ? 1 : (keys + per_block - 1) / per_block;
        for (size_t b = 1; b <= leaf_blocks; ++b) {
            EXPECT_EQ(le_u32(file, b * 512),
                      b < leaf_blocks ? per_block : keys - (b - 1) * per_block);
        }
        if (count == 5000) {
            // 5000 keys need 417 leaves. At up to 13 children a node, the levels above need at
            // least 33, 3 and 1 nodes, which puts the leaves three below the root.
            EXPECT_EQ(depth, 3);
        }
    }
}

TEST(IndexBuilder, SortsAsUnsignedBytesPaddedStableAndUnique) {
    IndexDescription d;
    d.key_length = 4;
    // Byte 0x82 would sort first if compared as a signed char. The two B keys check that equal
    // keys keep their given order, and abcdef is longer than the key length and gets cut.
    d.keys = {{"\x82", 1}, {"b", 2}, {"B", 3}, {"ab", 4}, {"B", 5}, {"abcdef", 6}, {"a", 7}};
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"B   ", 3}, {"B   ", 5}, {"a   ", 7},   {"ab  ", 4},
        {"abcd", 6}, {"b   ", 2}, {"\x82   ", 1}};
    EXPECT_EQ(sorted_index_keys(d), expected);
    d.unique = true;
    EXPECT_EQ(sorted_index_keys(d).size(), expected.size() - 1);
    // Of the two equal keys the one given first, record 3, is kept.
    EXPECT_EQ(sorted_index_keys(d)[0].second, 3u);
}

TEST(IndexBuilder, NumericKeysAreDoublesInNumericOrder) {
    IndexDescription d;
    // Key type 1 takes its keys from numeric_keys. No key length is set here, yet the header must
    // say 8, the size of a double, and 8 + 8 = 16 for the entry.
    d.key_type = 1;
    d.numeric_keys = {{1984, 1}, {-2.5, 2}, {0.5, 3}};
    const std::string file = index_file_bytes(d);
    EXPECT_EQ(le_u16(file, 12), 8);
    EXPECT_EQ(le_u16(file, 18), 16);
    EXPECT_EQ(le_u16(file, 16), 1);
    // -2.5, 0.5 and 1984 as little-endian IEEE 754 doubles.
    EXPECT_EQ(file.substr(512 + 12, 8), std::string("\0\0\0\0\0\0\x04\xC0", 8));
    EXPECT_EQ(file.substr(512 + 28, 8), std::string("\0\0\0\0\0\0\xE0\x3F", 8));
    EXPECT_EQ(file.substr(512 + 44, 8), std::string("\0\0\0\0\0\0\x9F\x40", 8));
}

// The builder and the kit read their limits off one layout: every key and
// entry length the builder takes gives a header the kit accepts, with the
// fields asked for, and every pair the kit accepts the builder takes, but
// for entry lengths that leave a full inner node no room for its last child
// pointer.
TEST(IndexBuilder, BuildsExactlyTheLayoutsTheKitAccepts) {
    int longest_rounded = 0;
    // Both ranges start at 0 and run past the longest entry accepted, 106, so refusals at either
    // end are covered too.
    for (int key_length = 0; key_length <= 106; ++key_length) {
        for (int entry_length = 0; entry_length <= 112; ++entry_length) {
            SCOPED_TRACE("key length " + std::to_string(key_length) + ", entry length " +
                         std::to_string(entry_length));
            IndexDescription d = words(key_length, 30);
            d.entry_length = entry_length;
            std::string file;
            // A refusal leaves file empty, which serves below as the sign that the builder said
            // no. An exception of another type would fail the test.
            try {
                file = index_file_bytes(d);
            } catch (const std::invalid_argument&) {
            }
            // An entry length of 0 asks for the computed one: key length plus 8, rounded up to a
            // multiple of 4. A key length of 30 gives 41 / 4 * 4 = 40.
            const int stored = entry_length != 0 ? entry_length : (key_length + 8 + 3) / 4 * 4;
            std::string header(512, '\0');
            const auto put16 = [&header](size_t at, int v) {
                zortools::testing::put_le16(header, at, static_cast<uint16_t>(v));
            };
            header[4] = 1;  // root 0 of 1 block
            put16(12, key_length);
            put16(18, stored);
            // A stored length of 0 would divide by zero, so the field then stays 0.
            if (stored > 0) put16(14, 509 / stored);
            const bool accepted =
                indexkit::decode_index_header(reinterpret_cast<const uint8_t*>(header.data()))
                    .has_value();
            // A full inner node needs the 4-byte count, its entries and one more 4-byte child
            // pointer. Length 40 takes 4 + 480 + 4 = 488 bytes and fits; length 101 takes 4 + 505
            // + 4 = 513 and does not.
            const bool fits = stored > 0 && 4 + (509 / stored) * stored + 4 <= 512;
            EXPECT_EQ(!file.empty(), accepted && fits);
            if (file.empty()) continue;
            const auto read =
                indexkit::decode_index_header(reinterpret_cast<const uint8_t*>(file.data()));
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->key_length, key_length);
            EXPECT_EQ(read->entry_length, stored);
            // Tracks only keys whose entry length was computed, since a length given outright
            // allows longer keys.
            if (entry_length == 0) longest_rounded = std::max(longest_rounded, key_length);
        }
    }
    EXPECT_EQ(longest_rounded, indexkit::MAX_ROUNDED_KEY_LENGTH);
}

TEST(IndexBuilder, RefusesWhatNoIndexCouldHold) {
    // Each case starts from a valid description and changes one aspect, so the exception can be
    // put down to that change.
    const auto refused = [](auto change) {
        IndexDescription d = words(10, 3);
        change(d);
        EXPECT_THROW(index_file_bytes(d), std::invalid_argument);
    };
    refused([](IndexDescription& d) { d.key_length = 1; });
    refused([](IndexDescription& d) { d.key_length = 97; });  // 108 > 106
    // A 10-byte key needs 10 + 8 = 18 bytes, one more than this entry offers.
    refused([](IndexDescription& d) { d.entry_length = 17; });
    refused([](IndexDescription& d) { d.key_expression = std::string(101, 'X'); });
    refused([](IndexDescription& d) { d.key_type = 2; });
    // NaN compares false with every number, so it has no place in a sorted index.
    refused([](IndexDescription& d) {
        d.key_type = 1;
        d.numeric_keys = {{std::nan(""), 1}};
    });
    // 98 + 8 is exactly 106. Left to be computed, the entry length would round up to 108 and be
    // refused, so it is given outright.
    IndexDescription longest = words(98, 3);
    longest.entry_length = 106;
    EXPECT_NO_THROW(index_file_bytes(longest));
}
