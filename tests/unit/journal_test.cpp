// SPDX-License-Identifier: MIT
// The journal file read back after what a crash leaves of it: a batch cut
// short or damaged ends the journal before it, a status slot damaged gives
// way to the other one, and the checksum is the one the format names.
#include "catalog/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "tests/support/temp_dir.h"

using namespace zortools;
using zortools::testing::read_file;
using zortools::testing::TempDir;
using zortools::testing::write_file;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(Checksum, IsCrc32cAsPublished) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32c(check.data(), check.size()), 0xE3069283u);
    // Continued over two pieces, the same.
    EXPECT_EQ(crc32c(check.data() + 4, 5, crc32c(check.data(), 4)), 0xE3069283u);
    const std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);

    // Every length and every place to split it, against the definition
    // taken bit by bit.
    const auto bitwise = [](const uint8_t* p, size_t n, uint32_t crc) {
        crc = ~crc;
        for (size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        }
        return ~crc;
    };
    std::vector<uint8_t> bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 167 + 13);
    for (size_t n = 0; n <= 70; ++n) {
        const uint32_t whole = bitwise(bytes.data() + 3, n, 0);
        for (size_t split = 0; split <= n; ++split) {
            ASSERT_EQ(crc32c(bytes.data() + 3 + split, n - split, crc32c(bytes.data() + 3, split)),
                      whole)
                << n << " bytes split after " << split;
        }
    }
}

struct JournalFile : ::testing::Test {
    TempDir dir;
    journal::Place place{false, dir / "journals", false};
    std::string file;

    // A journal of three batches of one change each (entries 1, 2, 3), then
    // an ending.
    void SetUp() override {
        journal::Identity id;
        id.program = "postdef";
        id.catalog = "BOOKS";
        id.path = "/somewhere/BOOKS.DAT";
        id.device = 7;
        id.inode = 42;
        id.record_length = 100;
        id.entry_count = 3;
        journal::Writer writer = journal::Writer::create(place, id);
        file = writer.file_path();
        for (int n = 1; n <= 3; ++n) {
            std::vector<uint8_t> batch;
            const uint8_t old_bytes[] = {'o', 'l', 'd'};
            const uint8_t new_bytes[] = {'n', 'e', static_cast<uint8_t>('0' + n)};
            journal::append_change(batch, n, 4, old_bytes, new_bytes, 3);
            writer.write_batch(batch, 1);
        }
        journal::Status ended;
        ended.ending = journal::Ending::ESC;
        ended.after_entry = 3;
        writer.end(ended);
    }

    std::vector<int64_t> entries_read() const {
        std::vector<int64_t> entries;
        const std::optional<journal::Journal> j = journal::read_journal(file);
        if (!j) return entries;
        journal::for_each_batch(*j, [&](const uint8_t* payload, size_t n) {
            journal::for_each_change(payload, n,
                                     [&](const journal::Change& c) { entries.push_back(c.entry); });
        });
        return entries;
    }
};

TEST_F(JournalFile, ReadsBackItsIdentityStatusAndChanges) {
    const std::optional<journal::Journal> j = journal::read_journal(file);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->identity.program, "postdef");
    EXPECT_EQ(j->identity.path, "/somewhere/BOOKS.DAT");
    EXPECT_EQ(j->identity.inode, 42u);
    EXPECT_EQ(j->identity.record_length, 100);
    EXPECT_EQ(std::filesystem::path(file).filename().string(), j->identity.run_id + ".zorj");
    EXPECT_EQ(j->status.state, journal::State::ENDED);
    EXPECT_EQ(j->status.ending, journal::Ending::ESC);
    EXPECT_EQ(j->status.changes, 3);
    EXPECT_EQ(journal::ending_text(j->status), "stopped by ESC after entry 3");
    EXPECT_FALSE(j->live);
    EXPECT_EQ(entries_read(), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(std::filesystem::status(place.directory).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(JournalFile, WhatACrashLeftOfItEndsItBeforeTheBatchNotWhole) {
    const Bytes whole = read_file(file);
    const std::optional<journal::Journal> j = journal::read_journal(file);
    ASSERT_TRUE(j);
    const size_t first = j->records_start;
    const size_t batch = journal::BATCH_HEADER_LENGTH + journal::CHANGE_HEADER_LENGTH + 6;
    struct Case {
        const char* what;
        size_t cut;      // the file's length, or 0 for all of it
        size_t flipped;  // a byte changed, or 0
        std::vector<int64_t> entries;
    };
    const Case cases[] = {
        {"whole", 0, 0, {1, 2, 3}},
        {"cut in the third batch's header", first + 2 * batch + 5, 0, {1, 2}},
        {"cut in the third batch's changes", first + 3 * batch - 1, 0, {1, 2}},
        {"a byte of the second batch's changes", 0, first + batch + 20, {1}},
        {"the second batch's length", 0, first + batch + 4, {1}},
        {"cut before the first batch", first, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = whole;
        if (c.cut != 0) bytes.resize(c.cut);
        if (c.flipped != 0) bytes[c.flipped] ^= 0x40;
        write_file(file, bytes);
        EXPECT_EQ(entries_read(), c.entries);
    }
}

TEST_F(JournalFile, AStatusSlotNotWholeGivesWayToTheOther) {
    Bytes bytes = read_file(file);
    // The ending went into slot B; damaged, slot A holds the status from
    // the start, but a slot written after it says the run got past its
    // changes: it ended, how cannot be told, and it is not one that did not
    // end (whose entries a program would "make whole").
    bytes[journal::STATUS_SLOT_OFFSETS[1] + 30] ^= 1;
    write_file(file, bytes);
    std::optional<journal::Journal> j = journal::read_journal(file);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->status.state, journal::State::ENDED);
    EXPECT_EQ(journal::ending_text(j->status), "ended; how, its journal cannot say");
    // Slot A damaged instead: slot B's ending holds.
    bytes[journal::STATUS_SLOT_OFFSETS[1] + 30] ^= 1;
    bytes[journal::STATUS_SLOT_OFFSETS[0] + 30] ^= 1;
    write_file(file, bytes);
    j = journal::read_journal(file);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->status.sequence, 1u);
    bytes[journal::STATUS_SLOT_OFFSETS[0] + 30] ^= 1;
    // A header or an identity not whole is no journal at all.
    bytes[3] ^= 1;
    write_file(file, bytes);
    EXPECT_FALSE(journal::read_journal(file));
    bytes[3] ^= 1;
    bytes[journal::IDENTITY_OFFSET + 2] ^= 1;
    write_file(file, bytes);
    EXPECT_FALSE(journal::read_journal(file));
}

TEST(JournalChanges, AreTornWhereEveryByteIsOldOrNewAndOtherwiseChangedSince) {
    const uint8_t old_bytes[] = {'A', 'B', 'C', 'D'};
    const uint8_t new_bytes[] = {'w', 'x', 'y', 'D'};
    const journal::Change change{5, 0, old_bytes, new_bytes, 4};
    struct Case {
        const char* now;
        journal::Holds holds;
    };
    const Case cases[] = {
        {"wxyD", journal::Holds::NEW},   {"ABCD", journal::Holds::OLD},
        {"wxCD", journal::Holds::TORN},  {"ABy?", journal::Holds::OTHER},
        {"QBCD", journal::Holds::OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(journal::compare(reinterpret_cast<const uint8_t*>(c.now), change), c.holds)
            << c.now;
    }
}

}  // namespace

namespace {

TEST(JournalIdentity, NamesAFileByInodeAndTheTimeItWasMadeOrElseItsDevice) {
    journal::Identity run;
    run.device = 7;
    run.inode = 42;
    run.birth_ns = 1000;
    struct Case {
        uint64_t device;
        uint64_t inode;
        int64_t birth_ns;
        bool same;
    };
    const Case cases[] = {
        {7, 42, 1000, true},  {7, 42, 0, true},  // a file system that keeps no birth time
        {7, 42, 2000, false},                    // the inode number given again to a later file
        {8, 42, 1000, true},   // its disk numbered otherwise since: the same inode, born then
        {8, 42, 0, false},     // without a birth time the device must do
        {7, 43, 1000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(journal::same_file(run, c.device, c.inode, c.birth_ns), c.same)
            << c.device << " " << c.inode << " " << c.birth_ns;
    }
    run.birth_ns = 0;  // a journal of a file system that keeps none
    EXPECT_TRUE(journal::same_file(run, 7, 42, 2000));
}

}  // namespace
