// SPDX-License-Identifier: MIT
// Damaged indexes: every kind of damage a node can carry ends the seek with
// STATUS_DAMAGED at once and a report of the block and the fault, and
// randomly mutated files (a fixed seed, so every run checks the same files)
// never give anything but a status of the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "indexkit/block_cache.h"
#include "indexkit/indexkit.h"
#include "tests/support/index_kit.h"
#include "tests/support/little_endian.h"
#include "tools/index_builder.h"

using namespace zortools;
using namespace zortools::indexkit;
using zortools::testing::file_of;
using zortools::testing::IndexBlock;
using zortools::testing::IndexKitTest;
using zortools::testing::le_u32;
using zortools::testing::put_le32;
using zortools::testing::seek;

namespace {

// 5000 keys of 30 bytes, 12 to a block: a root, 3 nodes, 33 nodes, 417 leaves.
constexpr size_t ENTRY = 40;
constexpr uint32_t KEYS_PER_BLOCK = 12;

IndexDescription titles(int count) {
    IndexDescription d;
    d.key_length = 30;
    for (int i = 0; i < count; ++i) {
        d.keys.emplace_back("TITLE " + std::to_string(100000 + i * 3),
                            static_cast<uint32_t>(i + 1));
    }
    return d;
}

size_t child_at(uint32_t block, size_t i) {
    return block * 512 + 4 + i * ENTRY;
}

// A node whose n entries all lead to `child` (n = 0: only the last pointer).
IndexBlock pointer_node(uint32_t child) {
    IndexBlock b;
    b.u32(0, 0).u32(4, child);
    return b;
}

// A descent through `levels` inner nodes of no keys, each leading to the
// next, to a leaf of one key: blocks 1 to levels, the leaf at levels + 1.
std::string chain(uint32_t levels) {
    IndexBlock header;
    header.u32(0, 1).u32(4, levels + 2).u16(12, 5).u16(14, 31).u16(18, 16);
    std::string file = file_of({header});
    for (uint32_t b = 1; b <= levels; ++b) file += file_of({pointer_node(b + 1)});
    IndexBlock leaf;
    leaf.u32(0, 1).u32(8, 42).text(12, "FOUND");
    return file + file_of({leaf});
}

// Key length 3 in entries of 12 bytes, 42 to a block: a header over a root
// at block 1.
IndexBlock small_header(uint32_t blocks) {
    IndexBlock h;
    h.u32(0, 1).u32(4, blocks).u16(12, 3).u16(14, 42).u16(18, 12);
    return h;
}

// A leaf of "AAA", "BBB", "CCC" with record numbers 1 to 3.
IndexBlock abc_leaf() {
    IndexBlock leaf;
    leaf.u32(0, 3);
    const char* keys[] = {"AAA", "BBB", "CCC"};
    for (size_t i = 0; i < 3; ++i) {
        leaf.u32(8 + i * 12, static_cast<uint32_t>(i + 1)).text(12 + i * 12, keys[i]);
    }
    return leaf;
}

struct DamageCase {
    std::string what;
    std::string file;
    std::string search;
    std::string reason;  // what damage_report says
    size_t cut_after_open = std::string::npos;
};

}  // namespace

// Every check of the seek, each shown to fire on its own: the status, the
// reason and the block it names, with the whole file cached, a few blocks
// cached and nothing cached, on the first seek and again from the cache.
TEST_F(IndexKitTest, EachKindOfDamageIsReportedAtOnceWithItsReason) {
    const std::string good = index_file_bytes(titles(5000));
    const uint32_t root = le_u32(good, 0);
    const uint32_t root_keys = le_u32(good, root * 512);
    const uint32_t second = le_u32(good, child_at(root, 1));  // the root's second child
    const auto blocks = static_cast<uint32_t>(good.size() / 512);
    // The root's second key, the greatest key under its second child.
    const std::string under_second = good.substr(child_at(root, 1) + 8, 30);
    const std::string R = "block " + std::to_string(root) + ": ";
    const std::string S = "block " + std::to_string(second) + ": ";
    const std::string beyond = ", beyond the file's " + std::to_string(blocks) + " blocks";
    const std::string mixed = "a child pointer of 0 among child pointers of other blocks";

    const auto changed = [&good](auto change) {
        std::string file = good;
        change(file);
        return file;
    };
    std::vector<DamageCase> cases = {
        {"child beyond the end of the file",
         changed([&](std::string& f) { put_le32(f, child_at(root, 1), blocks); }), under_second,
         R + "a child pointer to block " + std::to_string(blocks) + beyond},
        {"child far beyond", changed([&](std::string& f) { put_le32(f, child_at(root, 1), ~0u); }),
         under_second, R + "a child pointer to block 4294967295" + beyond},
        {"child 0 in an inner node",
         changed([&](std::string& f) { put_le32(f, child_at(root, 1), 0); }), under_second,
         R + mixed},
        {"first child 0 in the root, once read as a leaf and so as not found",
         changed([&](std::string& f) { put_le32(f, child_at(root, 0), 0); }), under_second,
         R + mixed},
        {"last child pointer 0",
         changed([&](std::string& f) { put_le32(f, child_at(root, root_keys), 0); }), under_second,
         R + mixed},
        {"child 0 in a node below the root",
         changed([&](std::string& f) { put_le32(f, child_at(second, 3), 0); }), under_second,
         S + mixed},
        {"every child pointer of the root 0: a leaf of inner entries", changed([&](std::string& f) {
             for (size_t i = 0; i <= root_keys; ++i) put_le32(f, child_at(root, i), 0);
         }),
         under_second, R + "a leaf entry with record number 0"},
        {"child back to the root",
         changed([&](std::string& f) { put_le32(f, child_at(root, 1), root); }), under_second,
         R + "a child pointer back to block " + std::to_string(root) + ", already on the path"},
        {"grandchild back to its parent", changed([&](std::string& f) {
             for (size_t i = 0; i <= KEYS_PER_BLOCK; ++i) put_le32(f, child_at(second, i), second);
         }),
         under_second,
         S + "a child pointer back to block " + std::to_string(second) + ", already on the path"},
        {"key count above keys per block",
         changed([&](std::string& f) { put_le32(f, root * 512, KEYS_PER_BLOCK + 1); }),
         under_second, R + "13 keys, more than the 12 a block holds"},
        {"key count of all ones", changed([&](std::string& f) { put_le32(f, root * 512, ~0u); }),
         under_second, R + "4294967295 keys, more than the 12 a block holds"},
        {"root is the header", changed([&](std::string& f) { put_le32(f, 0, 0); }), under_second,
         "block 0: a root pointer to block 0, the header itself"},
        {"root beyond the end of the file", changed([&](std::string& f) {
             put_le32(f, 0, blocks + 5);
             put_le32(f, 4, blocks + 6);
         }),
         under_second, "block 0: a root pointer to block " + std::to_string(blocks + 5) + beyond},
        {"root cut short by the end of the file",
         changed([&](std::string& f) { f.resize(root * 512 + 50); }), under_second,
         R + "cut short by the end of the file, 50 of 512 bytes"},
        {"root gone from a file cut short after the open", good, under_second,
         R + "cut short by the end of the file, 0 of 512 bytes", size_t{root} * 512},
        {"node cut short before its first child pointer",
         file_of({small_header(2)}) + std::string(4, '\0'), "AAA",
         "block 1: cut short by the end of the file, 4 of 512 bytes"},
        {"two nodes of no keys leading to each other",
         file_of({small_header(3), pointer_node(2), pointer_node(1)}), "AAA",
         "block 2: a child pointer back to block 1, already on the path"},
        {"descent deeper than the kit follows", chain(MAX_DEPTH), "FOUND",
         "block " + std::to_string(MAX_DEPTH) + ": a child pointer to block " +
             std::to_string(MAX_DEPTH + 1) + ", deeper than the " + std::to_string(MAX_DEPTH) +
             " levels followed"},
        {"leaf entry with record number 0, not the one found",
         [] {
             IndexBlock leaf = abc_leaf();
             leaf.u32(8 + 2 * 12, 0);
             return file_of({small_header(2), leaf});
         }(),
         "AAA", "block 1: a leaf entry with record number 0"},
        {"leaf entry with a child pointer",
         [] {
             IndexBlock leaf = abc_leaf();
             leaf.u32(4 + 1 * 12, 1);
             return file_of({small_header(2), leaf});
         }(),
         "AAA", "block 1: " + mixed},
        {"inner node whose last pointer lies outside the block",
         [] {
             // Key length 3 in entries of 11 bytes: 46 keys fill 510 bytes, and
             // an inner node's last pointer would need 4 more.
             IndexBlock header;
             header.u32(0, 1).u32(4, 3).u16(12, 3).u16(14, 509 / 11).u16(18, 11);
             IndexBlock inner;
             inner.u32(0, 46);
             for (size_t i = 0; i < 46; ++i) inner.u32(4 + i * 11, 2).text(12 + i * 11, "AAA");
             IndexBlock leaf;
             leaf.u32(0, 1).u32(8, 1).text(12, "ZZZ");
             return file_of({header, inner, leaf});
         }(),
         "ZZZ", "block 1: 46 keys of 11 bytes and a last child pointer, more than a block holds"},
        {"numeric index with keys too short for a number",
         [] {
             IndexBlock header;
             header.u32(0, 1)
                 .u32(4, 2)
                 .u16(12, 5)
                 .u16(14, 31)
                 .u16(16, KEY_TYPE_NUMERIC)
                 .u16(18, 16);
             IndexBlock leaf;
             leaf.u32(0, 1).u32(8, 1);
             return file_of({header, leaf});
         }(),
         "1", "block 0: numeric keys of 5 bytes, too short for a number's 8"},
    };

    for (const size_t cache : {DEFAULT_CACHE_BLOCKS, size_t{4}, size_t{0}}) {
        set_cache_blocks(cache);
        int n = 0;
        for (const DamageCase& c : cases) {
            SCOPED_TRACE(c.what + ", cache " + std::to_string(cache));
            const std::string path = put("D" + std::to_string(++n) + ".NDX", c.file);
            const IndexOpen opened = index_open(path);
            ASSERT_EQ(opened.status, STATUS_OK);
            if (c.cut_after_open != std::string::npos) {
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut_after_open)), 0);
            }
            for (int twice = 0; twice < 2; ++twice) {
                const auto got = seek(opened.handle, c.search);
                EXPECT_EQ(got.status, STATUS_DAMAGED);
                EXPECT_EQ(damage_report(opened.handle), c.reason);
                EXPECT_EQ(got.key, c.search);
                EXPECT_EQ(got.record_number, -1);
            }
            index_close(opened.handle);
        }
    }
    // The files the damage was made in, undamaged: the builder's inner
    // entries all carry record number 0, which is no damage.
    const int16_t handle = open_bytes(good);
    EXPECT_EQ(seek(handle, under_second).status, STATUS_OK);
    EXPECT_EQ(damage_report(handle), "");
    const int16_t small = open_bytes(file_of({small_header(2), abc_leaf()}));
    EXPECT_EQ(seek(small, "CCC").record_number, 3);
    EXPECT_EQ(damage_report(small), "");
}

// 200 keys in nodes of 2: leaves 1 to 100, inner levels 101 to 134, 135 to
// 146, 147 to 150, then 151 and 152 under the root, 153.
IndexDescription cross_link_titles() {
    IndexDescription d = titles(200);
    d.node_keys = 2;
    return d;
}

// A pointer into another part of the tree leads to keys outside the bounds
// the path down sets, which a seek would otherwise search in vain: damage,
// named by the node that holds the key and the one that sets the bound.
TEST_F(IndexKitTest, KeysOutOfOrderAlongThePathAreDamage) {
    const std::string good = index_file_bytes(cross_link_titles());
    ASSERT_EQ(le_u32(good, 0), 153u);
    const auto key = [](int i) { return "TITLE " + std::to_string(100000 + i * 3); };
    struct Case {
        const char* what;
        uint32_t block;  // whose child pointer is changed
        size_t entry;
        uint32_t to;
        std::string search;
        std::string reason;
    };
    const Case cases[] = {
        // The cross-link: 151's first child, 147, replaced by its
        // neighbour's; the keys under 147 are then looked for under 152.
        {"a child pointer into the next subtree", 151, 0, 152, key(0),
         "block 152: a key out of order, above the bound that block 151 sets for it"},
        // 152's first child, 149 (keys 108 to 161), replaced by one of the
        // left half of the tree.
        {"a child pointer into the previous subtree", 152, 0, 147, key(108),
         "block 147: a key out of order, below the bound that block 153 sets for it"},
        // Down to a leaf: a leaf of the next pair in place of the first.
        {"a leaf pointer to the next leaf", 101, 0, 2, key(0),
         "block 2: a key out of order, above the bound that block 101 sets for it"},
        {"a leaf pointer to a leaf far back", 134, 1, 1, key(199),
         "block 1: a key out of order, below the bound that block 134 sets for it"},
    };
    for (const size_t cache : {DEFAULT_CACHE_BLOCKS, size_t{4}, size_t{0}}) {
        set_cache_blocks(cache);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", cache " + std::to_string(cache));
            std::string file = good;
            put_le32(file, c.block * 512 + 4 + c.entry * ENTRY, c.to);
            const int16_t handle = open_bytes(file);
            for (int twice = 0; twice < 2; ++twice) {
                const auto got = seek(handle, c.search);
                EXPECT_EQ(got.status, STATUS_DAMAGED);
                EXPECT_EQ(damage_report(handle), c.reason);
                EXPECT_EQ(got.record_number, -1);
            }
            index_close(handle);
        }
    }
    // Undamaged, every key is found in a tree of six levels, and equal keys
    // that span leaves are no damage.
    const int16_t handle = open_bytes(good);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seek(handle, key(i)).record_number, i + 1) << i;
    IndexDescription equal = cross_link_titles();
    for (auto& [text, record] : equal.keys) text = record % 7 < 4 ? "SAME" : text;
    const int16_t same = open_bytes(index_file_bytes(equal));
    EXPECT_EQ(seek(same, "SAME").record_number, 1);
    EXPECT_EQ(seek(same, key(199)).record_number, 200);
    EXPECT_EQ(damage_report(same), "");
}

TEST_F(IndexKitTest, DamageReportIsThatOfTheLastSeekUnderTheHandle) {
    const std::string good = index_file_bytes(titles(5000));
    const uint32_t root = le_u32(good, 0);
    std::string damaged = good;
    put_le32(damaged, child_at(root, 1), 0);
    // Under the root's first child, and under its second.
    const std::string first = good.substr(child_at(root, 0) + 8, 30);
    const std::string under_second = good.substr(child_at(root, 1) + 8, 30);
    const std::string reason = "block " + std::to_string(root) +
                               ": a child pointer of 0 among child pointers of other blocks";

    const int16_t handle = open_bytes(damaged);
    const int16_t other = open_bytes(good);
    EXPECT_EQ(damage_report(handle), "") << "before the first seek";
    EXPECT_EQ(seek(handle, under_second).status, STATUS_DAMAGED);
    EXPECT_EQ(damage_report(handle), reason);
    EXPECT_EQ(seek(other, under_second).status, STATUS_OK);
    EXPECT_EQ(damage_report(other), "") << "each handle has its own";
    EXPECT_EQ(damage_report(handle), reason);
    EXPECT_EQ(seek(handle, under_second + "X").status, STATUS_KEY_TOO_LONG);
    EXPECT_EQ(damage_report(handle), "") << "a seek that found no damage";
    EXPECT_EQ(seek(handle, first).status, STATUS_DAMAGED) << "the root is damaged for every key";
    EXPECT_EQ(damage_report(handle), reason);
    EXPECT_EQ(index_close(handle), STATUS_OK);
    EXPECT_EQ(damage_report(handle), "") << "no index under the handle";
    for (const int bad : {0, -1, 26})
        EXPECT_EQ(damage_report(static_cast<int16_t>(bad)), "") << bad;
}

TEST_F(IndexKitTest, DescentEndsAtTheKitsDepthLimit) {
    EXPECT_EQ(seek(open_bytes(chain(MAX_DEPTH - 1)), "FOUND").status, STATUS_OK);
    EXPECT_EQ(seek(open_bytes(chain(MAX_DEPTH)), "FOUND").status, STATUS_DAMAGED);
}

TEST_F(IndexKitTest, NodeOutOfKeyOrderIsScannedAsTheRuleSays) {
    IndexBlock header;
    header.u32(0, 1).u32(4, 2).u16(12, 3).u16(14, 42).u16(18, 12);
    IndexBlock leaf;
    leaf.u32(0, 5);
    const char* keys[] = {"AAA", "ZZZ", "BBB", "CCC", "DDD"};
    for (size_t i = 0; i < 5; ++i)
        leaf.u32(8 + i * 12, static_cast<uint32_t>(i + 1)).text(12 + i * 12, keys[i]);
    const int16_t handle = open_bytes(file_of({header, leaf}));
    for (int twice = 0; twice < 2; ++twice) {  // read from the file, then from the cache
        EXPECT_EQ(seek(handle, "CCC").status, STATUS_NOT_FOUND) << "the scan stops at ZZZ";
        EXPECT_EQ(seek(handle, "ZZZ").record_number, 2);
    }
}

TEST_F(IndexKitTest, MutatedFilesGiveOnlyStatusesOfTheTable) {
    const std::string good[] = {index_file_bytes(titles(5000)), index_file_bytes(titles(300))};
    std::mt19937 random(1987);
    const auto draw = [&random](size_t high) {
        return std::uniform_int_distribution<size_t>(0, high)(random);
    };
    std::map<int16_t, int> seen;
    for (int round = 0; round < 1500; ++round) {
        set_cache_blocks(round % 3 == 0 ? 4 : DEFAULT_CACHE_BLOCKS);
        std::string file = good[round % 2];
        const int mutations = 1 + static_cast<int>(draw(7));
        for (int m = 0; m < mutations && file.size() >= 512; ++m) {
            const size_t blocks = file.size() / 512;
            const size_t block = draw(blocks - 1);
            switch (draw(3)) {
                case 0:  // a key count or child pointer of any value
                    put_le32(file, block * 512 + 4 * draw(3), static_cast<uint32_t>(random()));
                    break;
                case 1:  // a pointer to a block of the file
                    put_le32(file, block * 512 + 4 + ENTRY * draw(KEYS_PER_BLOCK),
                             static_cast<uint32_t>(draw(blocks)));
                    break;
                case 2:
                    file[draw(file.size() - 1)] = static_cast<char>(random());
                    break;
                default:
                    file.resize(draw(file.size()));
                    break;
            }
        }
        const IndexOpen opened = index_open(put("M.NDX", file));
        if (opened.status != STATUS_OK) {
            EXPECT_EQ(opened.status, STATUS_NOT_INDEX);
            continue;
        }
        for (int q = 0; q < 8; ++q) {
            const std::string search =
                (std::string("TITLE 1").substr(0, draw(7)) + std::to_string(draw(20000)))
                    .substr(0, static_cast<size_t>(opened.key_length));
            const auto got = seek(opened.handle, search);
            ASSERT_TRUE(got.status == STATUS_OK || got.status == STATUS_NOT_FOUND ||
                        got.status == STATUS_EMPTY_INDEX || got.status == STATUS_DAMAGED)
                << "round " << round << ": status " << got.status;
            ++seen[got.status];
            const std::string report = damage_report(opened.handle);
            if (got.status == STATUS_DAMAGED) {
                EXPECT_EQ(report.rfind("block ", 0), 0u) << "round " << round << ": " << report;
            } else {
                EXPECT_EQ(report, "") << "round " << round;
            }
            if (got.status == STATUS_OK && opened.key_type != KEY_TYPE_NUMERIC) {
                EXPECT_EQ(got.key.substr(0, search.size()), search) << "round " << round;
                EXPECT_EQ(got.key.size(), static_cast<size_t>(opened.key_length));
            }
        }
        EXPECT_EQ(index_close(opened.handle), STATUS_OK);
    }
    EXPECT_GT(seen[STATUS_OK], 0);
    EXPECT_GT(seen[STATUS_NOT_FOUND], 0);
    EXPECT_GT(seen[STATUS_DAMAGED], 0);
}
