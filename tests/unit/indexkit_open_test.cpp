// SPDX-License-Identifier: MIT
// The index open: the file name rule, the header acceptance checks and the
// status of every way an open can go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "indexkit/index_format.h"
#include "indexkit/indexkit.h"
#include "tests/support/index_kit.h"
#include "tools/index_builder.h"

using namespace zortools;
using namespace zortools::indexkit;
using zortools::testing::file_of;
using zortools::testing::IndexBlock;
using zortools::testing::IndexKitTest;

namespace fs = std::filesystem;

namespace {

// A header that passes: key length 5, entry length 16, 31 keys per block,
// root 1 of 2 blocks, with junk in every byte the checks do not name.
IndexBlock good_header() {
    IndexBlock h;
    // The pattern has a zero only where the low byte of i is 0xA5, as at byte 165, so none of
    // bytes 24 to 124, where the key expression may end, is a NUL by chance. A test that wants a
    // NUL there has to put it there.
    for (size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<uint8_t>(0xA5 ^ i);
    // These numbers depend on each other: an entry of 16 is 11 longer than the key of 5, 509 / 16
    // gives the 31 keys, and root 1 lies below the count of 2 blocks. A test that changes one has
    // to change the others with it, or another rule refuses the header.
    h.u32(0, 1).u32(4, 2).u16(12, 5).u16(14, 31).u16(16, 0).u16(18, 16);
    // The length 7 is given because a string made from the bare literal would end before its NUL,
    // and junk would then follow the expression. The blank stays part of the expression, and the
    // NUL lands on byte 30.
    h.text(24, std::string("TITLE \0", 7));
    return h;
}

// An index of one key, made by the builder, for tests that need a file the open accepts and a seek
// can find "EMMA" in.
std::string small_index() {
    IndexDescription d;
    d.key_length = 10;
    d.key_expression = "TITLE";
    d.keys = {{"EMMA", 1}};
    return index_file_bytes(d);
}

}  // namespace

TEST(IndexFileName, BlanksGoLettersRiseExtensionOnlyWithoutAFullStopInTheLastPart) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"BOOKSX05", "BOOKSX05.NDX"},
        {"C:\\LIB\\booksX12", "C:\\LIB\\BOOKSX12.NDX"},
        {"MY BOO01", "MYBOO01.NDX"},
        {"A:BOOK02", "A:BOOK02.NDX"},
        {"C:\\CAT.OLD\\BOOKSX01", "C:\\CAT.OLD\\BOOKSX01.NDX"},
        {"../cats/booksX01", "../CATS/BOOKSX01.NDX"},
        {"v1.2/booksX01", "V1.2/BOOKSX01.NDX"},
        {"cat.old/A.BXXX01", "CAT.OLD/A.BXXX01"},
        {"books.ndx", "BOOKS.NDX"},
        {"\x82t\xe9 z", "\x82T\xe9Z.NDX"},
    };
    // The last name has bytes above 0x7F: only its ASCII letters t and z rise, while 0x82 and 0xE9
    // stay as they are.
    for (const auto& c : cases) EXPECT_EQ(index_file_name(c.name), c.file) << c.name;
}

TEST(IndexHeader, EachAcceptanceRuleOnBothSidesOfItsBound) {
    // One header to try: the numeric fields replace those of good_header, and the expression
    // becomes nul_at letters and a NUL.
    struct Case {
        const char* what;
        int key_length, entry_length, keys_per_block;
        uint32_t root, blocks;
        size_t nul_at;  // where the key expression's NUL is
        bool accepted;
    };
    // A refused row mostly keeps the other rules, so that the refusal can be laid to the one it
    // names. For a key of 5 the entry may be 13 to 16 long: 12 and 17 fail although their 42 and
    // 29 keys per block are right for 509 / 12 and 509 / 17. In the same way the entry of 107 has
    // its proper 4 keys and is 8 longer than its key, so only its length is wrong.
    const Case cases[] = {
        {"as written", 5, 16, 31, 1, 2, 6, true},
        {"NUL as the 101st byte", 5, 16, 31, 1, 2, 100, true},
        {"no NUL in 101 bytes", 5, 16, 31, 1, 2, 101, false},
        {"empty expression", 5, 16, 31, 1, 2, 0, true},
        {"shortest key", 2, 10, 50, 1, 2, 6, true},
        {"key too short", 1, 9, 56, 1, 2, 6, false},
        {"negative key length", -5, 16, 31, 1, 2, 6, false},
        {"longest entry", 98, 106, 4, 1, 2, 6, true},
        {"entry too long", 99, 107, 4, 1, 2, 6, false},
        {"key length 104 has no entry length", 104, 106, 4, 1, 2, 6, false},
        {"entry 8 longer", 5, 13, 39, 1, 2, 6, true},
        {"entry 7 longer", 5, 12, 42, 1, 2, 6, false},
        {"entry 11 longer", 5, 16, 31, 1, 2, 6, true},
        {"entry 12 longer", 5, 17, 29, 1, 2, 6, false},
        {"keys per block one short", 5, 16, 30, 1, 2, 6, false},
        {"keys per block one over", 5, 16, 32, 1, 2, 6, false},
        {"root the last block", 5, 16, 31, 9, 10, 6, true},
        {"root at the block count", 5, 16, 31, 2, 2, 6, false},
        {"root 0 of 1 block", 5, 16, 31, 0, 1, 6, true},
        {"no blocks", 5, 16, 31, 0, 0, 6, false},
    };
    for (const Case& c : cases) {
        IndexBlock h = good_header();
        // The cast keeps the low 16 bits, so a key length of -5 is stored as 0xFFFB.
        h.u16(12, static_cast<uint16_t>(c.key_length))
            .u16(18, static_cast<uint16_t>(c.entry_length));
        h.u16(14, static_cast<uint16_t>(c.keys_per_block)).u32(0, c.root).u32(4, c.blocks);
        // The letters also cover the NUL that good_header left at byte 30; without that, every
        // longer expression would end there after 6 characters. With nul_at 100 the NUL is at byte
        // 124, the last place it may be; with 101 it is at byte 125, one too far.
        for (size_t i = 0; i < c.nul_at; ++i) h.bytes[24 + i] = 'X';
        h.bytes[24 + c.nul_at] = 0;
        const auto header = decode_index_header(h.bytes.data());
        EXPECT_EQ(header.has_value(), c.accepted) << c.what;
        if (header) {
            EXPECT_EQ(header->key_expression.size(), c.nul_at) << c.what;
        }
    }
}

TEST(IndexHeader, FieldsAsStoredWithTheExpressionsTrailingBlank) {
    IndexBlock h = good_header();
    h.u16(16, 1);
    // Junk would leave 0xB2 in this byte, which holds the unique flag, so it is cleared for the
    // check of a header that is not unique.
    h.bytes[23] = 0;
    const auto header = decode_index_header(h.bytes.data());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->key_expression, "TITLE ");
    EXPECT_EQ(header->root, 1u);
    EXPECT_EQ(header->blocks, 2u);
    EXPECT_EQ(header->key_length, 5);
    EXPECT_EQ(header->entry_length, 16);
    EXPECT_EQ(header->key_type, 1);
    EXPECT_FALSE(header->unique);
}

TEST(IndexHeader, EncodeWritesTheFieldsDecodeReadsAndLeavesTheRest) {
    IndexHeader written;
    // Four different bytes, so that a wrong byte order shows. The block count is one greater
    // because a root must lie below it to be accepted.
    written.root = 0x01020304;
    written.blocks = 0x01020305;
    // An entry of 106 is 9 longer than this key, within the 8 to 11 allowed, so decode accepts
    // what encode wrote.
    written.key_length = 97;
    written.keys_per_block = 509 / 106;
    written.key_type = KEY_TYPE_NUMERIC;
    written.entry_length = 106;
    written.unique = true;
    // With its trailing blank this is 13 characters, bytes 24 to 36, which puts the NUL at byte
    // 37.
    written.key_expression = "UPPER(TITLE) ";
    IndexBlock h = good_header();
    // Kept from before the encode, to show afterwards which bytes it left alone.
    const IndexBlock before = h;
    encode_index_header(written, h.bytes.data());

    const auto read = decode_index_header(h.bytes.data());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->root, written.root);
    EXPECT_EQ(read->blocks, written.blocks);
    EXPECT_EQ(read->key_length, written.key_length);
    EXPECT_EQ(read->keys_per_block, written.keys_per_block);
    EXPECT_EQ(read->key_type, written.key_type);
    EXPECT_EQ(read->entry_length, written.entry_length);
    EXPECT_TRUE(read->unique);
    EXPECT_EQ(read->key_expression, written.key_expression);
    // Little-endian at the layout's offsets, the NUL behind the expression,
    // and every other byte as it was.
    const struct {
        size_t at;
        uint8_t value;
    } bytes[] = {{0, 0x04}, {1, 0x03}, {2, 0x02}, {3, 0x01}, {4, 0x05}, {7, 0x01},
                 {12, 97},  {13, 0},   {14, 4},   {15, 0},   {16, 1},   {17, 0},
                 {18, 106}, {19, 0},   {23, 1},   {24, 'U'}, {36, ' '}, {37, 0}};
    for (const auto& b : bytes) EXPECT_EQ(h.bytes[b.at], b.value) << "byte " << b.at;
    for (size_t i = 0; i < h.bytes.size(); ++i) {
        // The fields are root and blocks (0 to 7), the four 16-bit numbers (12 to 19), the unique
        // flag (23) and the expression with its NUL (24 to 37). Bytes 8 to 11, 20 to 22 and
        // everything from 38 on must still hold their junk.
        const bool field = i < 8 || (i >= 12 && i < 20) || i == 23 || (i >= 24 && i <= 37);
        if (!field) {
            EXPECT_EQ(h.bytes[i], before.bytes[i]) << "byte " << i;
        }
    }
}

TEST(IndexHeader, TheLimitsFollowFromTheEntryLengthRule) {
    EXPECT_EQ(MAX_KEY_LENGTH, 98);
    EXPECT_EQ(MIN_ENTRY_LENGTH, 10);
    EXPECT_EQ(MAX_ROUNDED_KEY_LENGTH, 96);
    EXPECT_EQ(keys_per_block(MAX_ENTRY_LENGTH), 4);
    EXPECT_EQ(keys_per_block(MIN_ENTRY_LENGTH), 50);
    // Over every key length a header can hold, the longest accepted is 98,
    // and only with an entry length of 106.
    int longest = 0;
    // The search tries every pair of lengths in these ranges rather than trusting the constants: a
    // key of 98 needs an entry of at least 106, which is also the longest allowed, so 99 finds no
    // entry length that fits.
    for (int key_length = -1; key_length <= 110; ++key_length) {
        for (int entry_length = 0; entry_length <= 120; ++entry_length) {
            IndexBlock h = good_header();
            h.u16(12, static_cast<uint16_t>(key_length))
                .u16(18, static_cast<uint16_t>(entry_length));
            // The key count has to match the entry length, or that rule would refuse nearly every
            // pair and hide the one looked for. Length 0 is left out because it would divide by
            // zero.
            if (entry_length > 0) h.u16(14, static_cast<uint16_t>(509 / entry_length));
            if (decode_index_header(h.bytes.data())) {
                longest = std::max(longest, key_length);
                EXPECT_GE(key_length, MIN_KEY_LENGTH);
                EXPECT_LE(entry_length, MAX_ENTRY_LENGTH);
            }
        }
    }
    EXPECT_EQ(longest, MAX_KEY_LENGTH);
    // Entry lengths at which a full inner node has no room for its last
    // child pointer: 509 leaves fewer than 4 bytes over.
    for (int entry_length = MIN_ENTRY_LENGTH; entry_length <= MAX_ENTRY_LENGTH; ++entry_length) {
        // The sum is the key count of 4 bytes, the full entries and the last child pointer of 4
        // bytes, held against a block of 512.
        EXPECT_EQ(full_inner_node_fits(entry_length),
                  4 + (509 / entry_length) * entry_length + 4 <= 512)
            << entry_length;
    }
    // At 11, 46 entries take 506 bytes and the node would need 514; at 12, 42 entries take 504 and
    // it fills the 512 exactly.
    EXPECT_FALSE(full_inner_node_fits(11));
    EXPECT_TRUE(full_inner_node_fits(12));
}

TEST_F(IndexKitTest, OpenGivesWhatTheHeaderHolds) {
    put("BOOKSX05.NDX", file_of({good_header(), IndexBlock()}));
    // Asked for in small letters and without an extension, so the name rule has to make
    // BOOKSX05.NDX of it first.
    const IndexOpen opened = index_open(dir / "booksx05");
    EXPECT_EQ(opened.status, STATUS_OK);
    EXPECT_GE(opened.handle, 1);
    EXPECT_LE(opened.handle, INDEX_SLOTS);
    EXPECT_EQ(opened.index_format, 3);
    EXPECT_EQ(opened.key_expression, "TITLE ");
    EXPECT_EQ(opened.key_length, 5);
    EXPECT_EQ(opened.key_type, KEY_TYPE_CHARACTER);
}

TEST_F(IndexKitTest, OpenFindsTheFileAsCatalogNamesAreFound) {
    fs::create_directories(dir.path() / "Lib" / "CAT.OLD");
    put("Lib/MYBOO01.NDX", small_index());
    put("Lib/CAT.OLD/BOOKSX01.NDX", small_index());
    put("Lib/CAT.OLD/A.BXXX01", small_index());
    // The directory was made as "Lib"; the small letter here shows that directories are matched
    // without regard to case too.
    const std::string lib = (dir.path() / "lib").string();
    EXPECT_EQ(index_open(lib + "\\my boo01").status, STATUS_OK);
    EXPECT_EQ(index_open(lib + "/CAT.OLD/BOOKSX01").status, STATUS_OK);
    EXPECT_EQ(index_open(lib + "/cat.old/a.bxxx01").status, STATUS_OK);
    // The full stop in the last part means no extension is added, so A.BXXX01 and A.BXXX01.NDX are
    // two different files, and only the first exists.
    EXPECT_EQ(index_open(lib + "/CAT.OLD/A.BXXX01.NDX").status, STATUS_NO_FILE);
}

TEST_F(IndexKitTest, OpenStatusForEveryWayItCanGo) {
    put("EMPTY.NDX", "");
    // One byte less than the header block.
    put("SHORT.NDX", small_index().substr(0, 511));
    // Longer than a block, so it is the header checks and not the file's length that refuse it.
    put("TEXT.NDX", std::string(600, 'x'));
    put("RO.NDX", small_index());
    ::chmod((dir / "RO.NDX").c_str(), 0444);
    fs::create_directory(dir / "DIR.NDX");
    // These two differ only in case, so the file system must tell case apart. The name asked for,
    // "twin", matches both and spells neither exactly.
    put("Twin.NDX", small_index());
    put("TWIN.ndx", small_index());

    // The rows built on this need a test directory with a short path, since the length limit
    // counts the whole name and would otherwise answer STATUS_BAD_NAME first.
    const std::string base = dir.path().string() + "/";
    // The long names show two limits. With a full stop of its own a name may have 127 characters;
    // one that still gets ".NDX" may have 122, which makes 126. Blanks are dropped before the
    // count, so 122 letters and 4 blanks still pass and merely find no file.
    const struct {
        std::string name;
        int16_t status;
    } cases[] = {
        {base + "MISSING", STATUS_NO_FILE},
        {base + "NODIR/INDEX", STATUS_NO_PATH},
        {base + "RO", STATUS_ACCESS_DENIED},  // even for root: no write bit is read-only
        {base + "DIR", STATUS_ACCESS_DENIED},
        {base + "EMPTY", STATUS_NOT_INDEX},
        {base + "SHORT", STATUS_NOT_INDEX},
        {base + "TEXT", STATUS_NOT_INDEX},
        {base + "twin", STATUS_AMBIGUOUS_NAME},
        {"", STATUS_BAD_NAME},
        {"   ", STATUS_BAD_NAME},
        {std::string("A\0B", 3), STATUS_BAD_NAME},
        {std::string(126, 'A') + ".", STATUS_NO_FILE},
        {std::string(127, 'A') + ".", STATUS_BAD_NAME},
        {std::string(122, 'A'), STATUS_NO_FILE},
        {std::string(123, 'A'), STATUS_BAD_NAME},
        {"A.B/" + std::string(119, 'A'), STATUS_BAD_NAME},  // ".NDX" is to be added
        {std::string(122, 'A') + "    ", STATUS_NO_FILE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index_open(c.name).status, c.status) << c.name;
    }
}

TEST_F(IndexKitTest, OperationOutsideZeroToSevenAndTheOnesNotBuilt) {
    const std::string path = put("I.NDX", small_index());
    EXPECT_EQ(index_open(path, 3, 0, -1).status, STATUS_BAD_OPERATION);
    EXPECT_EQ(index_open(path, 3, 0, 8).status, STATUS_BAD_OPERATION);
    // The file is the one that operation 0 opens below, so the status comes from the operation
    // alone.
    for (int16_t op = 1; op <= 7; ++op)
        EXPECT_EQ(index_open(path, 3, 0, op).status, STATUS_NOT_BUILT);
    EXPECT_EQ(index_open(path, 2, 1, 0).status, STATUS_OK) << "format and option have no effect";
}

TEST_F(IndexKitTest, TwentyFiveSlotsThenNoHandleUntilOneIsClosed) {
    const std::string path = put("I.NDX", small_index());
    std::vector<int16_t> handles;
    // The same file each time: every open takes a slot of its own, even for a path already open.
    for (int i = 0; i < INDEX_SLOTS; ++i) {
        const IndexOpen opened = index_open(path);
        ASSERT_EQ(opened.status, STATUS_OK);
        handles.push_back(opened.handle);
    }
    // Sorted because the order in which handles are given out is not at issue, only that they are
    // 1 to 25 with none given twice.
    std::sort(handles.begin(), handles.end());
    for (int i = 0; i < INDEX_SLOTS; ++i) EXPECT_EQ(handles[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(index_open(path).status, STATUS_NO_HANDLE);
    EXPECT_EQ(index_close(7), STATUS_OK);
    EXPECT_EQ(index_close(7), STATUS_BAD_HANDLE);
    const IndexOpen again = index_open(path);
    EXPECT_EQ(again.status, STATUS_OK);
    // With the other 24 still open, 7 is the only handle left to give.
    EXPECT_EQ(again.handle, 7);
}

TEST_F(IndexKitTest, NoHandleWhenTheSystemHasNoFileHandleLeft) {
    put("I.NDX", small_index());
    // Named from its own directory, the name needs no directory read to be found.
    const fs::path saved_directory = fs::current_path();
    fs::current_path(dir.path());
    const std::string path = "I";
    EXPECT_EQ(index_open(path).status, STATUS_OK);  // the kit's own memory is taken by now
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards; 64 also keeps
    // the loop below short.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    // Opens until the system refuses, which leaves no descriptor for the index file.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
    // The status is only kept here and is checked once the descriptors, the limit and the
    // directory are restored, so a failure is reported by a process that can open files again.
    const int16_t status = index_open(path).status;
    for (const int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    fs::current_path(saved_directory);
    EXPECT_EQ(status, STATUS_NO_HANDLE);
}

TEST_F(IndexKitTest, OpenWritesNothingAndTheFileIsOpenForReadingOnly) {
    const std::string bytes = small_index();
    const std::string path = put("I.NDX", bytes);
    const auto before = fs::last_write_time(path);
    const IndexOpen opened = index_open(path);
    ASSERT_EQ(opened.status, STATUS_OK);
    std::string key = "EMMA";
    double record = 0;
    // A seek as well as the open, so that reading the nodes is covered by the checks below.
    EXPECT_EQ(key_seek(opened.handle, key, record), STATUS_OK);
    const auto after = zortools::testing::read_file(path);
    EXPECT_EQ(std::string(after.begin(), after.end()), bytes);
    // The time is compared too, because writing the same bytes back would not show in the
    // contents.
    EXPECT_EQ(fs::last_write_time(path), before);
}

TEST_F(IndexKitTest, NoWorkingMemoryAtTheFirstCall) {
    const std::string path = put("I.NDX", small_index());
    test_hooks::fail_memory(true);
    EXPECT_EQ(index_open(path).status, STATUS_NO_MEMORY);
    // The second open goes through the same call with memory to be had, which shows that the
    // failure before it leaves nothing behind that blocks a later open.
    test_hooks::fail_memory(false);
    EXPECT_EQ(index_open(path).status, STATUS_OK);
}
