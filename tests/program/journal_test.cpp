// SPDX-License-Identifier: MIT
// The journal as the programs keep it and zorundo reads it, with catalogs on
// disk: where journals go and what happens when they cannot be kept; runs
// taken back, around entries another program changed since; runs cut off by
// a crash or a power cut made whole by the next program; the journals kept.
#include "catalog/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "articles/articles.h"
#include "base/faults.h"
#include "catalog/catalog.h"
#include "catalog/test_hooks.h"
#include "console/scripted.h"
#include "notelink/notelink.h"
#include "tests/support/journal_runs.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"
#include "zorshow/zorshow.h"
#include "zorundo/zorundo.h"

using namespace zortools;
using zortools::testing::read_file;
using zortools::testing::report;
using zortools::testing::TempDir;
using zortools::testing::test_journal_directory;
using zortools::testing::undo_hint;
using zortools::testing::write_file;
using Bytes = std::vector<uint8_t>;

namespace {

using zortools::testing::journals_in;
using zortools::testing::Result;
using zortools::testing::Variable;
using zortools::testing::zorundo;

// 60 entries of 100 bytes, so that some entries cross a page of the file.
// Line 1 of every third entry begins with "THE ".
constexpr int RECORD_LENGTH = 100;
constexpr int ENTRIES = 60;
constexpr int TITLE_OFFSET = 4;

CatalogDescription shelf() {
    CatalogDescription catalog;
    catalog.record_length = RECORD_LENGTH;
    catalog.lines[0] = {"Title", 3, 40};
    catalog.lines[1] = {"Author", 5, 30};
    for (int n = 1; n <= ENTRIES; ++n) {
        CatalogDescription::Entry entry;
        entry.memo = 100 + n;
        entry.lines[0] = (n % 3 == 0 ? "THE BOOK " : "BOOK ") + std::to_string(n);
        entry.lines[1] = "Author " + std::to_string(n);
        catalog.entries.push_back(entry);
    }
    return catalog;
}

struct JournalTest : ::testing::Test {
    TempDir dir;
    std::string name = dir / "SHELF";
    std::string data = name + ".DAT";
    Bytes before;

    void SetUp() override {
        for (const auto& journal : journals_in(test_journal_directory())) {
            std::filesystem::remove(journal);
        }
        write_catalog(shelf(), name);
        before = read_file(data);
    }
    void TearDown() override {
        faults::clear();
        catalog_test_hooks::set_batch_bytes(0);
        catalog_test_hooks::refuse_mapping(false);
    }

    // postdef on line 1, to its end.
    Outcome postdef() const {
        ScriptedBackend keys;
        Console console(keys);
        keys.line(name).type("a").press(ExtendedKey::F6);
        return run_program(POSTDEF, console);
    }

    // notelink giving entry 1's memo to the targets.
    Outcome notelink(const std::vector<int>& targets) const {
        ScriptedBackend keys;
        Console console(keys);
        keys.line(name).line("1");
        for (const int t : targets) keys.line(std::to_string(t));
        keys.line("0");
        return run_program(NOTELINK, console);
    }

    // The title of entry n as the file holds it.
    std::string title(const Bytes& file, int n) const {
        const auto at = static_cast<size_t>(n * RECORD_LENGTH + TITLE_OFFSET);
        std::string text(file.begin() + static_cast<ptrdiff_t>(at),
                         file.begin() + static_cast<ptrdiff_t>(at + 40));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

TEST_F(JournalTest, EveryRunThatWritesCanBeTakenBackByteForByteAndTheTakingBackToo) {
    const Outcome run = postdef();
    EXPECT_EQ(run.status, 0) << report(run);
    EXPECT_EQ(run.summary,
              "postdef: " + data + ": 20 of 60 entries changed (line 1)" + undo_hint(name));
    const Bytes after = read_file(data);
    EXPECT_EQ(title(after, 3), "BOOK 3, the");

    const Result listed = zorundo({name});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("postdef"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("went to its end"), std::string::npos) << listed.out;

    const Result dry = zorundo({"--dry-run", name});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("would put 20 entries back as they were; nothing was written"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(read_file(data), after);

    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(read_file(data), before);
    EXPECT_NE(undo.out.find("taken back: 20 entries are as before it again. Undo with: zorundo "
                            "--undo --run "),
              std::string::npos)
        << undo.out;
    EXPECT_NE(zorundo({name}).out.find(" yes "), std::string::npos);

    // Nothing more to take back; the taking back itself can be, by its id.
    EXPECT_NE(zorundo({"--undo", name}).out.find("nothing to take back"), std::string::npos);
    const size_t at = undo.out.find("--run ") + 6;
    const std::string undo_run = undo.out.substr(at, undo.out.find(' ', at) - at);
    const Result redo = zorundo({"--undo", "--run", undo_run, name});
    EXPECT_EQ(redo.status, 0) << redo.err;
    EXPECT_EQ(read_file(data), after);
}

TEST_F(JournalTest, UndoLeavesAnEntryChangedSinceAsItIsAndNamesIt) {
    postdef();
    // Another program rewrites entry 6's title after the run.
    Bytes edited = read_file(data);
    const std::string theirs = "EDITED SINCE";
    std::copy(theirs.begin(), theirs.end(), edited.begin() + 6 * RECORD_LENGTH + TITLE_OFFSET);
    write_file(data, edited);

    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.out.find("entry 6: changed since; left as it is"), std::string::npos)
        << undo.out;
    EXPECT_NE(undo.out.find("but for 1 entry changed since"), std::string::npos) << undo.out;
    Bytes expected = before;
    std::copy(edited.begin() + 6 * RECORD_LENGTH, edited.begin() + 7 * RECORD_LENGTH,
              expected.begin() + 6 * RECORD_LENGTH);
    EXPECT_EQ(read_file(data), expected);
    EXPECT_NE(zorundo({name}).out.find("yes, 1 entry left"), std::string::npos);
}

TEST_F(JournalTest, UndoOfAFileCutShortSinceTellsTheEntriesGoneOnceAndNotAsChangedSince) {
    postdef();  // entries 3, 6, ..., 60 changed
    // Cut behind entry 40 after the run, and entry 6 edited since.
    Bytes edited = read_file(data);
    edited.resize(41 * RECORD_LENGTH);
    const std::string theirs = "EDITED SINCE";
    std::copy(theirs.begin(), theirs.end(), edited.begin() + 6 * RECORD_LENGTH + TITLE_OFFSET);
    write_file(data, edited);

    const Result dry = zorundo({"--undo", "--dry-run", name});
    EXPECT_NE(dry.out.find("; 1 entry changed since and 7 entries no longer in the file would be "
                           "left as they are; nothing was written."),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(read_file(data), edited);

    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 1) << undo.out;
    EXPECT_NE(undo.out.find("entry 6: changed since; left as it is\n"
                            "7 entries of the run, from entry 42 on: no longer in the file, "
                            "which holds entries 1 to 40 now; left as they are\n"),
              std::string::npos)
        << undo.out;
    EXPECT_EQ(undo.out.find("entry 42:"), std::string::npos) << undo.out;
    EXPECT_NE(undo.out.find("taken back but for 1 entry changed since (listed above) and 7 "
                            "entries no longer in the file: 12 entries are as before it again"),
              std::string::npos)
        << undo.out;
    Bytes expected(before.begin(), before.begin() + 41 * RECORD_LENGTH);
    std::copy(edited.begin() + 6 * RECORD_LENGTH, edited.begin() + 7 * RECORD_LENGTH,
              expected.begin() + 6 * RECORD_LENGTH);
    EXPECT_EQ(read_file(data), expected);
    EXPECT_NE(zorundo({name}).out.find("yes, 8 entries left"), std::string::npos);
}

TEST_F(JournalTest, OnAFileSystemThatCannotMapFilesARunWritesTheSameBytesAndIsTakenBack) {
    EXPECT_EQ(postdef().status, 0);
    const Bytes mapped = read_file(data);
    ASSERT_EQ(zorundo({"--undo", name}).status, 0);
    ASSERT_EQ(read_file(data), before);

    catalog_test_hooks::refuse_mapping(true);
    catalog_test_hooks::set_batch_bytes(100);  // a batch every three entries
    const Outcome written = postdef();
    EXPECT_EQ(written.status, 0) << report(written);
    EXPECT_EQ(read_file(data), mapped);
    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 0) << undo.out;
    EXPECT_EQ(read_file(data), before);
}

TEST_F(JournalTest, UndoRefusesAFileThatIsNotTheOneTheRunChanged) {
    postdef();
    const Bytes after = read_file(data);
    // A copy put in its place, as a restored backup is: another inode.
    std::filesystem::copy_file(data, data + ".copy");
    std::filesystem::rename(data + ".copy", data);
    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.err.find("changed another file of that name"), std::string::npos) << undo.err;
    EXPECT_NE(undo.err.find("nothing was written"), std::string::npos) << undo.err;
    EXPECT_EQ(read_file(data), after);
    EXPECT_NE(zorundo({name}).out.find("on another file of that name"), std::string::npos);
}

TEST_F(JournalTest, CommandLinesZorundoCannotTakeExitWith2) {
    const std::vector<std::vector<std::string>> bad = {
        {},           {"--run", "X", name}, {"--undo", "--repair", name}, {"--frobnicate", name},
        {name, name}, {"--undo", "--run"},
    };
    for (const auto& arguments : bad) {
        const Result r = zorundo(arguments);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("zorundo: "), std::string::npos);
        EXPECT_NE(r.err.find("see zorundo --help"), std::string::npos) << r.err;
    }
    const Result missing = zorundo({"--undo", "--run", "20260101-000000-1", name});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no run 20260101-000000-1 is kept"), std::string::npos);
    EXPECT_EQ(zorundo({dir / "NOSUCH"}).status, 1);
}

TEST_F(JournalTest, AJournalThatCannotBeKeptStopsTheRunBeforeAnythingIsWritten) {
    std::filesystem::create_directory(dir / "plain");
    write_file(dir / "afile", {1, 2, 3});
    struct Case {
        const char* what;
        std::string directory;
        int fault_at;  // the nth journal write or flush fails with `error`, or 0
        int error;
        std::string cause;
    };
    const Case cases[] = {
        {"no such directory", dir / "none/zortools", 0, 0, "there is no directory " + dir / "none"},
        {"a file in its place", dir / "afile", 0, 0, "it is not a directory"},
        {"no rights", dir / "plain", 1, EACCES, std::strerror(EACCES)},
        {"no space", dir / "plain", 2, ENOSPC, std::strerror(ENOSPC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Variable place("ZORTOOLS_JOURNAL_DIR", c.directory);
        if (c.fault_at != 0) faults::fail_at(faults::Operation::JOURNAL, c.fault_at, c.error);
        const Outcome run = postdef();
        faults::clear();
        EXPECT_EQ(run.status, 1);
        const std::string said = report(run);
        EXPECT_NE(said.find(c.cause), std::string::npos) << said;
        EXPECT_NE(said.find(c.directory), std::string::npos) << said;
        EXPECT_NE(said.find("ZORTOOLS_JOURNAL_DIR"), std::string::npos) << said;
        EXPECT_NE(said.find("ZORTOOLS_JOURNAL=off"), std::string::npos) << said;
        EXPECT_EQ(read_file(data), before);
        EXPECT_EQ(run.summary.find("Undo with"), std::string::npos) << run.summary;
    }
}

TEST_F(JournalTest, JournalsGoToTheStateDirectoryMadePrivateOrNowhereWhenTurnedOff) {
    const std::string state = dir / "state";
    const std::string home = dir / "home";
    struct Case {
        const char* what;
        std::optional<std::string> xdg;
        std::string where;
    };
    const Case cases[] = {
        {"XDG_STATE_HOME", state, state + "/zortools"},
        {"HOME", std::nullopt, home + "/.local/state/zortools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(data, before);
        const Variable named("ZORTOOLS_JOURNAL_DIR", std::nullopt);
        const Variable xdg("XDG_STATE_HOME", c.xdg);
        const Variable home_variable("HOME", home);
        EXPECT_EQ(postdef().status, 0);
        EXPECT_EQ(journals_in(c.where).size(), 1u);
        struct stat st {};
        ASSERT_EQ(::stat(c.where.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(zorundo({"--undo", name}).status, 0);
        EXPECT_EQ(read_file(data), before);
    }

    const Variable off("ZORTOOLS_JOURNAL", "off");
    const Outcome run = postdef();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.summary,
              "postdef: " + data + ": 20 of 60 entries changed (line 1); no journal was kept.");
    EXPECT_TRUE(journals_in(test_journal_directory()).empty());
}

TEST_F(JournalTest, TheTenNewestRunsOfADataFileAreKept) {
    for (int run = 1; run <= 12; ++run) {
        EXPECT_EQ(notelink({run + 1}).status, 0);
    }
    EXPECT_EQ(journals_in(test_journal_directory()).size(), journal::KEPT_RUNS);
    // A run that wrote nothing leaves no journal.
    EXPECT_EQ(notelink({}).status, 0);
    EXPECT_EQ(journals_in(test_journal_directory()).size(), journal::KEPT_RUNS);
}

// A run cut off by a power cut: the journal as it stood at one of its flushes,
// the data file's pages each as it was before the run or as the batches
// flushed until then left it (a page goes to the disk whole, at any moment).
// The next program makes every entry old or new; the run taken back gives
// the file back as it was.
TEST_F(JournalTest, APowerCutAtAnyFlushLeavesEntriesTheNextProgramMakesWholeAndUndoGivesBack) {
    catalog_test_hooks::set_batch_bytes(100);  // a batch every three entries
    EXPECT_EQ(postdef().status, 0);
    const Bytes finished = read_file(data);
    const std::vector<std::filesystem::path> kept = journals_in(test_journal_directory());
    ASSERT_EQ(kept.size(), 1u);
    const Bytes journal_bytes = read_file(kept[0].string());
    const std::optional<journal::Journal> journal = journal::read_journal(kept[0].string());
    ASSERT_TRUE(journal);

    // Where each batch ends, and the file as the batches up to each left it.
    std::vector<uint64_t> ends{journal->records_start};
    std::vector<Bytes> states{before};
    journal::for_each_batch(*journal, [&](const uint8_t* payload, size_t n) {
        Bytes state = states.back();
        journal::for_each_change(payload, n, [&](const journal::Change& change) {
            std::copy_n(change.new_bytes, change.length,
                        state.begin() + change.entry * RECORD_LENGTH + change.offset);
        });
        states.push_back(state);
        ends.push_back(ends.back() + journal::BATCH_HEADER_LENGTH + n);
    });
    ASSERT_GT(states.size(), 4u);
    EXPECT_EQ(states.back(), finished);

    std::mt19937 random(20261220);
    const size_t pages = (before.size() + 4095) / 4096;
    for (size_t flushed = 0; flushed < states.size(); ++flushed) {
        for (int mix = 0; mix < 3; ++mix) {
            SCOPED_TRACE("flushed " + std::to_string(flushed) + ", mix " + std::to_string(mix));
            Bytes image = before;
            for (size_t page = 0; page < pages; ++page) {
                if (random() % 2 == 0) continue;
                const size_t from = page * 4096;
                const size_t to = std::min(image.size(), from + 4096);
                std::copy(states[flushed].begin() + static_cast<ptrdiff_t>(from),
                          states[flushed].begin() + static_cast<ptrdiff_t>(to),
                          image.begin() + static_cast<ptrdiff_t>(from));
            }
            write_file(data, image);  // the same file, its own inode
            // The journal up to that flush, its run not ended yet: slot B
            // (the ending) not written, slot A the status it began with.
            Bytes cut(journal_bytes.begin(),
                      journal_bytes.begin() + static_cast<ptrdiff_t>(ends[flushed]));
            std::fill_n(cut.begin() + journal::STATUS_SLOT_OFFSETS[1], journal::STATUS_SLOT_LENGTH,
                        0);
            write_file(kept[0].string(), cut);

            const Outcome next = notelink({});
            EXPECT_EQ(next.status, 0) << report(next);
            const Bytes repaired = read_file(data);
            for (int n = 1; n <= ENTRIES; ++n) {
                const auto at = static_cast<ptrdiff_t>(n * RECORD_LENGTH);
                const bool old =
                    std::equal(repaired.begin() + at, repaired.begin() + at + RECORD_LENGTH,
                               before.begin() + at);
                const bool now =
                    std::equal(repaired.begin() + at, repaired.begin() + at + RECORD_LENGTH,
                               finished.begin() + at);
                EXPECT_TRUE(old || now) << "entry " << n << " is neither old nor new";
            }
            if (image != before && flushed > 0) {
                EXPECT_NE(next.summary.find("the last postdef run on " + data + " did not end"),
                          std::string::npos)
                    << next.summary;
            }
            const Result undo = zorundo({"--undo", name});
            EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
            EXPECT_EQ(read_file(data), before);
        }
    }
}

TEST_F(JournalTest, AnEntryAKillLeftHalfWrittenIsPutBackAndToldOfByTheNextProgram) {
    {
        // A run that changes entries 3 and 4, killed as entry 4 went in:
        // its journal unfinished, entry 4's title half new.
        DataFile file = open_data_file(name, Access::READ_WRITE, {"postdef", ""});
        for (const int n : {3, 4}) {
            EntryRecord entry = file.read_entry(n);
            set_line_text(entry, 1, "CHANGED BY THE RUN " + std::to_string(n));
            file.write_entry(n, entry);
        }
    }  // dropped without its end, as a killed program leaves it
    Bytes torn = read_file(data);
    std::copy(before.begin() + 4 * RECORD_LENGTH + 20, before.begin() + 5 * RECORD_LENGTH,
              torn.begin() + 4 * RECORD_LENGTH + 20);
    write_file(data, torn);

    // zorshow only reads: it tells, and how to repair.
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(zorshow::run_zorshow({name}, out, err), 0);
    EXPECT_NE(err.str().find("did not end: an entry may be half written; zorundo --repair "),
              std::string::npos)
        << err.str();

    const Outcome next = notelink({});
    EXPECT_EQ(next.status, 0);
    EXPECT_NE(next.summary.find("the last postdef run on " + data +
                                " did not end: entry 4 was half written and is back as it was"),
              std::string::npos)
        << next.summary;
    Bytes expected = torn;
    std::copy(before.begin() + 4 * RECORD_LENGTH, before.begin() + 5 * RECORD_LENGTH,
              expected.begin() + 4 * RECORD_LENGTH);
    EXPECT_EQ(read_file(data), expected);
    EXPECT_NE(zorundo({name}).out.find("did not end after entry 3; made whole by notelink"),
              std::string::npos);
    EXPECT_EQ(zorundo({"--undo", name}).status, 0);
    EXPECT_EQ(read_file(data), before);
    EXPECT_NE(zorundo({"--repair", name}).out.find("nothing to repair"), std::string::npos);
}

// SHELF.DAT beside two label files that differ only in case, SHELF.SET
// and shelf.SET: "Shelf" means either label file, and every program but
// zorundo says so and stops. zorundo takes back SHELF.DAT's run all the
// same, as if "Shelf" were surely the catalog SHELF.
TEST_F(JournalTest, UndoRefusesANameWhoseLabelFileCannotBeToldAsTheOtherProgramsDo) {
    std::filesystem::copy_file(name + ".SET", dir / "shelf.SET");
    ASSERT_EQ(postdef().status, 0);
    const Bytes after = read_file(data);
    const std::string typed = dir / "Shelf";
    ScriptedBackend keys;
    Console console(keys);
    keys.line(typed).type("a").press(ExtendedKey::F6);
    ASSERT_NE(run_program(POSTDEF, console).status, 0);
    const Result undo = zorundo({"--undo", typed});
    EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
    EXPECT_NE(undo.err.find("differ only in the case of letters"), std::string::npos) << undo.err;
    EXPECT_TRUE(read_file(data) == after) << undo.out;
}

}  // namespace
