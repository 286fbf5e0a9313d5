// Damaged indexes: every kind of damage a node can carry ends the seek with
// STATUS_DAMAGED at once, and randomly mutated files (a fixed seed, so every
// run checks the same files) never give anything but a status of the table.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "indexkit/block_cache.h"
#include "indexkit/indexkit.h"
#include "tests/support/index_kit.h"
#include "tools/index_builder.h"

using namespace zortools;
using namespace zortools::indexkit;
using zortools::testing::file_of;
using zortools::testing::IndexBlock;
using zortools::testing::IndexKitTest;
using zortools::testing::seek;

namespace {

uint32_t get32(const std::string& file, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(static_cast<uint8_t>(file.at(at + i))) << (8 * i);
    }
    return v;
}

void put32(std::string& file, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) file.at(at + i) = static_cast<char>(v >> (8 * i));
}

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

}  // namespace

TEST_F(IndexKitTest, EachKindOfDamageIsReportedAtOnce) {
    const std::string good = index_file_bytes(titles(5000));
    const uint32_t root = get32(good, 0);
    const uint32_t second = get32(good, child_at(root, 1));  // the root's second child
    const uint32_t blocks = static_cast<uint32_t>(good.size() / 512);
    // The root's second key, the greatest key under its second child.
    const std::string under_second = good.substr(child_at(root, 1) + 8, 30);

    const struct {
        const char* what;
        void (*damage)(std::string& file, uint32_t root, uint32_t second, uint32_t blocks);
    } cases[] = {
        {"child beyond the end of the file",
         [](std::string& f, uint32_t r, uint32_t, uint32_t n) { put32(f, child_at(r, 1), n); }},
        {"child far beyond",
         [](std::string& f, uint32_t r, uint32_t, uint32_t) { put32(f, child_at(r, 1), ~0u); }},
        {"child 0 in an inner node",
         [](std::string& f, uint32_t r, uint32_t, uint32_t) { put32(f, child_at(r, 1), 0); }},
        {"child back to the root",
         [](std::string& f, uint32_t r, uint32_t, uint32_t) { put32(f, child_at(r, 1), r); }},
        {"grandchild back to its parent",
         [](std::string& f, uint32_t, uint32_t s, uint32_t) {
             for (size_t i = 0; i <= KEYS_PER_BLOCK; ++i) put32(f, child_at(s, i), s);
         }},
        {"key count above keys per block", [](std::string& f, uint32_t r, uint32_t,
                                              uint32_t) { put32(f, r * 512, KEYS_PER_BLOCK + 1); }},
        {"key count of all ones",
         [](std::string& f, uint32_t r, uint32_t, uint32_t) { put32(f, r * 512, ~0u); }},
        {"root is the header",
         [](std::string& f, uint32_t, uint32_t, uint32_t) { put32(f, 0, 0); }},
        {"root beyond the end of the file",
         [](std::string& f, uint32_t, uint32_t, uint32_t n) {
             put32(f, 0, n + 5);
             put32(f, 4, n + 6);
         }},
        {"root cut short by the end of the file",
         [](std::string& f, uint32_t r, uint32_t, uint32_t) { f.resize(r * 512 + 50); }},
    };
    // With the whole file cached, and with a cache of a few blocks.
    for (const size_t cache : {DEFAULT_CACHE_BLOCKS, size_t{4}}) {
        set_cache_blocks(cache);
        for (const auto& c : cases) {
            std::string file = good;
            c.damage(file, root, second, blocks);
            const int16_t handle = open_bytes(file);
            for (int twice = 0; twice < 2; ++twice) {
                const auto got = seek(handle, under_second);
                EXPECT_EQ(got.status, STATUS_DAMAGED) << c.what << ", cache " << cache;
                EXPECT_EQ(got.key, under_second) << c.what;
                EXPECT_EQ(got.record_number, -1) << c.what;
            }
            index_close(handle);
        }
    }
    EXPECT_EQ(seek(open_bytes(good), under_second).status, STATUS_OK);
}

TEST_F(IndexKitTest, DescentEndsAtTheKitsDepthLimit) {
    // Inner nodes of no keys, each leading to the next, over a leaf of one key.
    const auto chain = [](uint32_t levels) {
        IndexBlock header;
        header.u32(0, 1).u32(4, levels + 2).u16(12, 5).u16(14, 31).u16(18, 16);
        std::string file = file_of({header});
        for (uint32_t b = 1; b <= levels; ++b) file += file_of({pointer_node(b + 1)});
        IndexBlock leaf;
        leaf.u32(0, 1).u32(8, 42).text(12, "FOUND");
        return file + file_of({leaf});
    };
    EXPECT_EQ(seek(open_bytes(chain(MAX_DEPTH - 1)), "FOUND").status, STATUS_OK);
    EXPECT_EQ(seek(open_bytes(chain(MAX_DEPTH)), "FOUND").status, STATUS_DAMAGED);
}

TEST_F(IndexKitTest, InnerNodeWhoseLastPointerLiesOutsideTheBlock) {
    // Key length 3 in entries of 11 bytes: 46 keys fill 510 bytes, and an
    // inner node's last pointer would need 4 more.
    IndexBlock header;
    header.u32(0, 1).u32(4, 3).u16(12, 3).u16(14, 509 / 11).u16(18, 11);
    IndexBlock inner;
    inner.u32(0, 46);
    for (size_t i = 0; i < 46; ++i) inner.u32(4 + i * 11, 2).text(12 + i * 11, "AAA");
    IndexBlock leaf;
    leaf.u32(0, 1).u32(8, 1).text(12, "ZZZ");
    EXPECT_EQ(seek(open_bytes(file_of({header, inner, leaf})), "ZZZ").status, STATUS_DAMAGED);
}

TEST_F(IndexKitTest, NumericIndexWithKeysTooShortForANumber) {
    IndexBlock header;
    header.u32(0, 1).u32(4, 2).u16(12, 5).u16(14, 31).u16(16, KEY_TYPE_NUMERIC).u16(18, 16);
    IndexBlock leaf;
    leaf.u32(0, 1).u32(8, 1);
    EXPECT_EQ(seek(open_bytes(file_of({header, leaf})), "1").status, STATUS_DAMAGED);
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
                    put32(file, block * 512 + 4 * draw(3), static_cast<uint32_t>(random()));
                    break;
                case 1:  // a pointer to a block of the file
                    put32(file, block * 512 + 4 + ENTRY * draw(KEYS_PER_BLOCK),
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
