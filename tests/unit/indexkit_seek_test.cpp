// SPDX-License-Identifier: MIT
// The key seek: the lookup rule on indexes written by hand from the layout
// and on the builder's trees against a plain scan of the sorted keys, numeric
// keys, the statuses, and what the block cache keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

// A block full of junk, as real files carry in filler and unused bytes.
IndexBlock junk(uint8_t seed) {
    IndexBlock b;
    // The byte wraps at 256, so seed 0x5A gives 0x5A, 0x7F, 0xA4 and so on. The same seed gives
    // the same block in each run, and a read of a byte that no writer set gets a repeatable wrong
    // value instead of a harmless zero.
    for (size_t i = 0; i < b.bytes.size(); ++i) b.bytes[i] = static_cast<uint8_t>(seed + 37 * i);
    return b;
}

// The fields are laid over junk, so whatever is not set here stays junk and a lookup must not
// depend on it.
IndexBlock header(uint32_t root, uint32_t blocks, int key_length, int entry_length,
                  int16_t key_type, const std::string& expression) {
    IndexBlock h = junk(0x5A);
    h.u32(0, root).u32(4, blocks).u16(12, static_cast<uint16_t>(key_length));
    // The division rounds down: entries of 16 bytes give 31, entries of 19 give 26.
    h.u16(14, static_cast<uint16_t>(509 / entry_length)).u16(16, static_cast<uint16_t>(key_type));
    // The NUL is written explicitly because the junk behind the text would not end it.
    h.u16(18, static_cast<uint16_t>(entry_length)).text(24, expression + '\0');
    return h;
}

// In the trees below a leaf's entries have child 0 and an inner node's entry has record 0.
struct Entry {
    uint32_t child;
    uint32_t record;
    std::string key;
};

// A node with its entries at 4 + i x entry length; an inner node's last
// child pointer is an entry with only its child set.
IndexBlock node(int entry_length, const std::vector<Entry>& entries, uint32_t last_child = 0) {
    IndexBlock b = junk(static_cast<uint8_t>(entries.size()));
    // The count leaves out the last child pointer, so an inner node with a count of 1 has two
    // children.
    b.u32(0, static_cast<uint32_t>(entries.size()));
    size_t at = 4;
    for (const Entry& e : entries) {
        // The key is written without padding. Where it is shorter than the room in its entry, the
        // bytes up to the next entry stay junk, and a compare that runs past the key length would
        // read them.
        b.u32(at, e.child).u32(at + 4, e.record).text(at + 8, e.key);
        at += static_cast<size_t>(entry_length);
    }
    // Zero marks a leaf, and the place of the pointer then keeps its junk. In the root of the
    // two-level tree, one entry of 16 bytes puts the pointer at 4 + 16 = 20.
    if (last_child != 0) b.u32(at, last_child);
    return b;
}

// Key length 5, entries of 16 bytes (3 of junk behind each key): a root
// with one key and two children, inner record number 0.
std::string two_level_tree() {
    // A block's number is its place in this list: the header is 0, the leaves are 1 and 2, the
    // root is 3. The root's key repeats the greatest key of leaf 1, so searches up to BREAD belong
    // in leaf 1 and greater ones in leaf 2. Moving a block means changing the header's root and
    // the child numbers too.
    return file_of({
        header(3, 4, 5, 16, 0, "TITLE "),
        node(16, {{0, 7, "APPLE"}, {0, 3, "BREAD"}, {0, 9, "BREAD"}}),
        node(16, {{0, 2, "CAT  "}, {0, 1, "CHEES"}, {0, 5, "apple"}, {0, 4, "\x82tude"}}),
        node(16, {{1, 0, "BREAD"}}, 2),
    });
}

// Key length 10 in entries of 19 bytes, all in the root leaf.
std::string leaf_only() {
    // Entries start at 4, 23, 42 and 61, so most of their numbers lie off a 4-byte boundary. The
    // two AUSTEN entries have record 12 before 3, which tells the first in order from the lowest
    // record.
    return file_of({
        header(1, 2, 10, 19, 0, "AUTHOR"),
        node(19, {{0, 12, "AUSTEN    "},
                  {0, 3, "AUSTEN    "},
                  {0, 8, "DICKENS   "},
                  {0, 1, "TOLKIEN   "}}),
    });
}

// Taking the bits rather than a double keeps the bytes the same whatever the byte order of the
// machine; the lowest byte goes first.
std::string le_double(uint64_t bits) {
    std::string s(8, '\0');
    for (size_t i = 0; i < 8; ++i) s[i] = static_cast<char>(bits >> (8 * i));
    return s;
}

// -2.5, 0.5 and 1984 as 8-byte doubles.
std::string numeric_leaf() {
    // The leaf is in order of value, not of bytes: a byte compare would put 1984 before 0.5, as
    // their seventh bytes are 0x9F and 0xE0.
    return file_of({
        header(1, 2, 8, 16, 1, "YEAR"),
        node(16, {{0, 1, le_double(0xC004000000000000)},
                  {0, 2, le_double(0x3FE0000000000000)},
                  {0, 3, le_double(0x409F000000000000)}}),
    });
}

// In rows that expect a failure, key and record are only filler; expect_lookups checks the search
// key and -1 instead.
struct Lookup {
    std::string search;
    int16_t status;
    std::string key;  // the key given back; the search key when not found
    double record;    // -1: left as it was
};

void expect_lookups(int16_t handle, const std::vector<Lookup>& lookups) {
    for (const Lookup& l : lookups) {
        const auto got = seek(handle, l.search);
        EXPECT_EQ(got.status, l.status) << "search \"" << l.search << "\"";
        EXPECT_EQ(got.key, l.status == STATUS_OK ? l.key : l.search)
            << "search \"" << l.search << "\"";
        EXPECT_EQ(got.record_number, l.status == STATUS_OK ? l.record : -1)
            << "search \"" << l.search << "\"";
    }
}

// "T0", "T7", ... "T34993" in keys of 30 bytes, 12 a block: 417 leaves
// under 37 inner nodes in three levels.
IndexDescription sevens() {
    IndexDescription d;
    d.key_length = 30;
    // The keys are handed over in order of number, which is not key order: "T14" sorts before
    // "T7". Record numbers start at 1.
    for (uint32_t i = 0; i < 5000; ++i) d.keys.emplace_back("T" + std::to_string(i * 7), i + 1);
    return d;
}

}  // namespace

// A search matches when the first key not less than it, over the search's own length, begins with
// it. "BZ" passes both BREADs and stops at "CAT  ", which does not begin with it, so it is not
// found. "\x82" lies above the letters only when bytes are compared unsigned.
TEST_F(IndexKitTest, TwoLevelTreeWrittenByHand) {
    expect_lookups(open_bytes(two_level_tree()),
                   {
                       {"APPLE", STATUS_OK, "APPLE", 7},
                       {"A", STATUS_OK, "APPLE", 7},
                       {"BREAD", STATUS_OK, "BREAD", 3},  // the first of two
                       {"BR", STATUS_OK, "BREAD", 3},
                       {"CAT  ", STATUS_OK, "CAT  ", 2},
                       {"CAT", STATUS_OK, "CAT  ", 2},
                       {"CHEES", STATUS_OK, "CHEES", 1},  // through the last child pointer
                       {"apple", STATUS_OK, "apple", 5},
                       {"Apple", STATUS_NOT_FOUND, "", 0},
                       {"\x82", STATUS_OK, "\x82tude", 4},  // above every letter
                       {"AAAAA", STATUS_NOT_FOUND, "", 0},  // before the first
                       {"APPLF", STATUS_NOT_FOUND, "", 0},  // between, at a leaf's end
                       {"BZ", STATUS_NOT_FOUND, "", 0},     // between, in the next leaf
                       {"\xff", STATUS_NOT_FOUND, "", 0},   // after the last
                       {"", STATUS_OK, "APPLE", 7},         // the first entry
                       {"APPLES", STATUS_KEY_TOO_LONG, "", 0},
                   });
}

TEST_F(IndexKitTest, LeafOnlyIndexWithUnalignedEntries) {
    // The length check counts trailing blanks: TOLKIEN with three is 10 bytes and fits, with four
    // it is 11 and is refused.
    expect_lookups(open_bytes(leaf_only()), {
                                                {"AUSTEN", STATUS_OK, "AUSTEN    ", 12},
                                                {"AUSTEN    ", STATUS_OK, "AUSTEN    ", 12},
                                                {"D", STATUS_OK, "DICKENS   ", 8},
                                                {"TOLKIEN   ", STATUS_OK, "TOLKIEN   ", 1},
                                                {"TOLKIEN    ", STATUS_KEY_TOO_LONG, "", 0},
                                                {"austen", STATUS_NOT_FOUND, "", 0},
                                                {"B", STATUS_NOT_FOUND, "", 0},
                                                {"ZOLA", STATUS_NOT_FOUND, "", 0},
                                            });
}

TEST_F(IndexKitTest, NumericKeysReadTheSearchKeyAsANumber) {
    // The search is compared by value, so there is no match on a leading part, and the key comes
    // back in the number's own short form. "+1984.000" has 9 characters against a key length of 8
    // and is still found. Text that is no number counts as not found, while an empty search still
    // gives the first entry.
    expect_lookups(open_bytes(numeric_leaf()), {
                                                   {"1984", STATUS_OK, "1984", 3},
                                                   {"1984    ", STATUS_OK, "1984", 3},
                                                   {"+1984.000", STATUS_OK, "1984", 3},
                                                   {" 0.5", STATUS_OK, "0.5", 2},
                                                   {"-2.50", STATUS_OK, "-2.5", 1},
                                                   {"", STATUS_OK, "-2.5", 1},
                                                   {"0", STATUS_NOT_FOUND, "", 0},
                                                   {"2000", STATUS_NOT_FOUND, "", 0},
                                                   {"-3", STATUS_NOT_FOUND, "", 0},
                                                   {"19 84", STATUS_NOT_FOUND, "", 0},
                                                   {"year", STATUS_NOT_FOUND, "", 0},
                                               });
}

TEST_F(IndexKitTest, SeekStatusesLeaveKeyAndRecordNumberAlone) {
    const int16_t handle = open_bytes(two_level_tree());
    // An index with no keys tells an empty search, which gets a status of its own, from a search
    // with text, which is just not found.
    const int16_t empty = open_bytes(index_file_bytes({0, 5, "", false, {}, {}}));
    const struct {
        int16_t handle;
        std::string key;
        int16_t operation;
        int16_t status;
    } cases[] = {
        {0, "APPLE", 0, STATUS_BAD_HANDLE},
        {26, "APPLE", 0, STATUS_BAD_HANDLE},
        {-1, "APPLE", 0, STATUS_BAD_HANDLE},
        {5, "APPLE", 0, STATUS_BAD_HANDLE},  // no index open under it
        {handle, "APPLE", 4, STATUS_BAD_OPERATION},
        {handle, "APPLE", -3, STATUS_BAD_OPERATION},
        {handle, "APPLE", -2, STATUS_NOT_BUILT},
        {handle, "APPLE", 1, STATUS_NOT_BUILT},
        {handle, "APPLE", 3, STATUS_NOT_BUILT},
        {handle, "APPLES", 0, STATUS_KEY_TOO_LONG},
        {empty, "", 0, STATUS_EMPTY_INDEX},
        {empty, "APPLE", 0, STATUS_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const auto got = seek(c.handle, c.key, c.operation);
        EXPECT_EQ(got.status, c.status) << c.handle << " " << c.key << " " << c.operation;
        // Each row fails, so key and record number must come back as they went in, whatever the
        // reason.
        EXPECT_EQ(got.key, c.key);
        EXPECT_EQ(got.record_number, -1);
    }
    EXPECT_EQ(index_close(handle), STATUS_OK);
    EXPECT_EQ(seek(handle, "APPLE").status, STATUS_BAD_HANDLE);
}

TEST_F(IndexKitTest, NoBlockBufferWhenTheCacheCannotBeHad) {
    // The index is opened before memory is made to fail, so that the seek is the call that meets
    // the failure.
    const int16_t handle = open_bytes(two_level_tree());
    test_hooks::fail_memory(true);
    const auto got = seek(handle, "APPLE");
    EXPECT_EQ(got.status, STATUS_NO_BUFFER);
    EXPECT_EQ(got.record_number, -1);
    // The failure must not stick to the handle: the same seek works once memory can be had. The
    // checks above are EXPECT, so a failed one still lets the hook be switched off here.
    test_hooks::fail_memory(false);
    EXPECT_EQ(seek(handle, "APPLE").status, STATUS_OK);
}

// Random key sets through the builder, looked up by the kit and by a scan of
// the sorted keys for the first whose first n bytes are not less than the
// search key's n bytes.
TEST_F(IndexKitTest, BuilderTreesFindWhatAScanOfTheSortedKeysFinds) {
    // Few characters make equal keys and shared beginnings common. The blank is also the padding,
    // and the two bytes above 0x7F would sort first if compared as signed. The length 8 must
    // follow any change to the text.
    const std::string alphabet = std::string(" ABab0\x82\xff", 8);
    const size_t cache_sizes[] = {0, 3, 8, DEFAULT_CACHE_BLOCKS};
    // A fixed seed repeats the rounds on one standard library; another may draw different sets, as
    // the distribution's method is left to the library.
    std::mt19937 random(20240601);
    for (int round = 0; round < 120; ++round) {
        // The size is set before the round's index is opened.
        set_cache_blocks(cache_sizes[round % 4]);
        const auto draw = [&random](size_t low, size_t high) {
            return std::uniform_int_distribution<size_t>(low, high)(random);
        };
        IndexDescription d;
        d.key_length = static_cast<int>(draw(2, 40));
        // Every tenth round builds a large set; the others may draw no keys at all, which reaches
        // the empty index status below.
        const size_t count = round % 10 == 0 ? draw(2000, 6000) : draw(0, 600);
        const auto text = [&](size_t longest) {
            std::string t(draw(0, longest), ' ');
            for (char& c : t) c = alphabet[draw(0, alphabet.size() - 1)];
            return t;
        };
        for (size_t i = 0; i < count; ++i) {
            d.keys.emplace_back(text(std::min<size_t>(4, static_cast<size_t>(d.key_length))),
                                i + 1);
        }
        std::vector<std::pair<std::string, uint32_t>> sorted;
        // The pair is a copy, so padding it leaves d.keys as drawn and the builder has to pad for
        // itself.
        for (auto [key, record] : d.keys) {
            key.resize(static_cast<size_t>(d.key_length), ' ');
            sorted.emplace_back(key, record);
        }
        // The sort is stable because equal keys must keep the order they were given in: the first
        // of them is the one a seek has to return. memcmp compares bytes as unsigned.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::memcmp(a.first.data(), b.first.data(), a.first.size()) < 0;
        });

        const int16_t handle = open_bytes(index_file_bytes(d));
        for (int q = 0; q < 60; ++q) {
            // A search may be one character longer than any drawn text, which takes it into the
            // padding, but not longer than the key length, which would be refused.
            std::string search = text(std::min<size_t>(5, static_cast<size_t>(d.key_length)));
            // Every third search is the beginning of a key that exists, so matches are frequent.
            // The test for an empty set comes first because size() - 1 would wrap around.
            if (q % 3 == 0 && !sorted.empty()) {
                search = sorted[draw(0, sorted.size() - 1)].first.substr(
                    0, draw(0, static_cast<size_t>(d.key_length)));
            }
            // With "A   " and "AB  ", the search "AB" passes the first, whose two bytes are less,
            // and stops at the second. An empty search compares no bytes and stops at the first
            // key.
            const auto found = std::find_if(sorted.begin(), sorted.end(), [&](const auto& k) {
                return std::memcmp(k.first.data(), search.data(), search.size()) >= 0;
            });
            const bool match = found != sorted.end() &&
                               std::memcmp(found->first.data(), search.data(), search.size()) == 0;
            const auto got = seek(handle, search);
            SCOPED_TRACE("round " + std::to_string(round) + " search \"" + search + "\"");
            if (match) {
                EXPECT_EQ(got.status, STATUS_OK);
                EXPECT_EQ(got.key, found->first);
                EXPECT_EQ(got.record_number, found->second);
            } else {
                // An empty search matches whatever key comes first, so it can miss only when there
                // are no keys.
                EXPECT_EQ(got.status, search.empty() ? STATUS_EMPTY_INDEX : STATUS_NOT_FOUND);
            }
        }
        EXPECT_EQ(index_close(handle), STATUS_OK);
    }
}

TEST_F(IndexKitTest, BuilderNumericTreesFindEqualNumbers) {
    // Halves from -10 to 10, many of each, and their texts.
    const auto text_of = [](int halves) {
        // The sign is added apart from the number because -1 / 2 is 0 and would lose it: -1 gives
        // "-", "0" and ".5".
        const std::string whole = std::to_string(std::abs(halves) / 2);
        return (halves < 0 ? "-" : "") + whole + (halves % 2 != 0 ? ".5" : "");
    };
    std::mt19937 random(7);
    IndexDescription d;
    d.key_type = KEY_TYPE_NUMERIC;
    for (uint32_t i = 1; i <= 3000; ++i) {
        // The cast comes before the subtraction, which would otherwise wrap in unsigned numbers. 0
        // to 40 becomes -10 to 10 in halves, which doubles hold exactly, so == below is sound.
        d.numeric_keys.emplace_back((static_cast<int>(random() % 41) - 20) / 2.0, i);
    }
    const int16_t handle = open_bytes(index_file_bytes(d));
    // Two steps beyond each end, such as -11 and 10.5, search before the first key and after the
    // last.
    for (int halves = -22; halves <= 22; ++halves) {
        const double value = halves / 2.0;
        // Records start at 1, so 0 can stand for no such number.
        uint32_t first = 0;
        for (const auto& [v, record] : d.numeric_keys) {
            if (v == value) {
                first = record;
                break;  // equal keys keep their order
            }
        }
        const auto got = seek(handle, text_of(halves));
        SCOPED_TRACE(text_of(halves));
        if (first == 0) {
            EXPECT_EQ(got.status, STATUS_NOT_FOUND);
        } else {
            EXPECT_EQ(got.status, STATUS_OK);
            EXPECT_EQ(got.key, text_of(halves));
            EXPECT_EQ(got.record_number, first);
        }
    }
}

TEST_F(IndexKitTest, TheTopStaysCachedAndEachSeekReadsAtMostOneBlock) {
    // 40 blocks have room for the 37 inner nodes but not for the 417 leaves, so once the inner
    // nodes are cached a seek should need at most its leaf from the file.
    set_cache_blocks(40);
    const int16_t handle = open_bytes(index_file_bytes(sevens()));
    std::mt19937 random(3);
    const auto some_seek = [&] {
        // The numbers run past the last key and are often no multiple of 7, so both statuses are
        // expected.
        const auto got = seek(handle, "T" + std::to_string(random() % 40000));
        EXPECT_TRUE(got.status == STATUS_OK || got.status == STATUS_NOT_FOUND);
    };
    // These seeks only warm the cache; reads are counted from the next loop on.
    for (int i = 0; i < 3000; ++i) some_seek();
    for (int i = 0; i < 3000; ++i) {
        const int64_t before = test_hooks::reads();
        some_seek();
        ASSERT_LE(test_hooks::reads() - before, 1) << "seek " << i;
    }
}

TEST_F(IndexKitTest, AnIndexThatFitsIsReadOnceInChunks) {
    const std::string file = index_file_bytes(sevens());
    const int16_t handle = open_bytes(file);
    // Taken after the open, so that its own reads are not counted.
    const int64_t before = test_hooks::reads();
    for (uint32_t i = 0; i < 20000; ++i) {
        // The product is (i % 5000) * 7, so each key is sought four times and the later passes
        // must be served from memory.
        EXPECT_EQ(seek(handle, "T" + std::to_string(i % 5000 * 7)).status, STATUS_OK);
    }
    // Rounded up to whole chunks of 128 blocks: 454 nodes and a header are 455 blocks, and 582 /
    // 128 gives 4.
    const size_t chunks = (file.size() / BLOCK_SIZE + 127) / 128;
    EXPECT_LE(test_hooks::reads() - before, static_cast<int64_t>(chunks));
}

TEST_F(IndexKitTest, AnIndexObjectSeeksAsTheKitDoesAndFreesItsSlotWhenItGoes) {
    const std::string path = put("FACE.NDX", two_level_tree());
    {
        indexkit::Opened opened = indexkit::Index::open(path);
        ASSERT_EQ(opened.status, STATUS_OK);
        ASSERT_TRUE(opened.index);
        const indexkit::Index& index = *opened.index;
        EXPECT_EQ(index.key_length(), 5);
        EXPECT_FALSE(index.numeric());
        indexkit::Found found = index.seek("BR");
        EXPECT_EQ(found.status, STATUS_OK);
        EXPECT_EQ(found.key, "BREAD");
        EXPECT_EQ(found.record_number, 3);
        // The result still holds BREAD from the seek before, so this shows that a miss replaces
        // the old key with the search key.
        index.seek("BZ", found);  // the same Found again
        EXPECT_EQ(found.status, STATUS_NOT_FOUND);
        EXPECT_EQ(found.key, "BZ");
        EXPECT_EQ(index.seek("APPLES").status, STATUS_KEY_TOO_LONG);
        // Moved, the slot goes with the new owner and is freed once.
        indexkit::Index moved = std::move(*opened.index);
        EXPECT_EQ(moved.seek("CAT").key, "CAT  ");
    }
    EXPECT_EQ(indexkit::Index::open(dir / "NONE.NDX").status, indexkit::STATUS_NO_FILE);
    // Every slot free again: all of them can be opened.
    std::vector<indexkit::Index> all;
    // The vector keeps each index open; left in opened, it would be closed at the end of its turn.
    // A slot still held from the block above would make the last open here fail.
    for (int i = 0; i < indexkit::INDEX_SLOTS; ++i) {
        indexkit::Opened opened = indexkit::Index::open(path);
        ASSERT_EQ(opened.status, STATUS_OK) << i;
        all.push_back(std::move(*opened.index));
    }
    // One more open than there are slots must be refused, which also shows that moving the indexes
    // into and within the vector did not free any.
    EXPECT_EQ(indexkit::Index::open(path).status, indexkit::STATUS_NO_HANDLE);
}
