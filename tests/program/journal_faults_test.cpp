// SPDX-License-Identifier: MIT
// Taking runs back in the cases where it is easiest to get wrong, each the
// smallest that shows it, with catalogs and journals on disk and the real
// programs on the scripted console:
//
//   - an entry changed since whose bytes each match the run's old or new
//     bytes is an edit, not a half-written entry, and stays;
//   - a journal damaged behind its header takes nothing back, and says so;
//   - runs taken back one after another: the ten newest can all be;
//   - an undo cut off halfway, then finished by a second undo, can be taken
//     back as a whole;
//   - an undo stopped by a failed write or a signal says what went back, and
//     the next undo puts back the rest; one that writes nothing says so on
//     stdout;
//   - the command that takes a run back works for a catalog whose name
//     begins with "-";
//   - a run that did not end, its journal in a directory that can no longer
//     be written, stops no program: the entries are made whole all the same;
//   - taking back an undo writes only what that undo wrote;
//   - a finished run whose status is damaged is never "made whole" over an
//     edit made since;
//   - an undo, or its dry run, while another program works on the catalog;
//   - runs made after the clock went back: kept, and taken back first;
//   - a run on a disk mounted again under another device number;
//   - a named pipe among the journals.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "articles/articles.h"
#include "base/checksum.h"
#include "base/coding.h"
#include "base/faults.h"
#include "catalog/catalog.h"
#include "catalog/journal.h"
#include "console/scripted.h"
#include "notelink/notelink.h"
#include "tests/support/journal_runs.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"
#include "zorundo/zorundo.h"

using namespace zortools;
using zortools::testing::read_file;
using zortools::testing::report;
using zortools::testing::TempDir;
using zortools::testing::test_journal_directory;
using zortools::testing::write_file;
using Bytes = std::vector<uint8_t>;

namespace {

using zortools::testing::journals_in;
using zortools::testing::Result;
using zortools::testing::Variable;
using zortools::testing::zorundo;

constexpr int RECORD_LENGTH = 100;
constexpr int ENTRIES = 20;

// Entry 1 has the memo 24, entry 2 the memo 16, the others none. As Real4,
// 24 is 00 00 40 85 and 16 is 00 00 00 85: 16's bytes are each either none's
// (00 00 00 00) or 24's.
CatalogDescription shelf() {
    CatalogDescription catalog;
    catalog.record_length = RECORD_LENGTH;
    catalog.lines[0] = {"Title", 3, 40};
    for (int n = 1; n <= ENTRIES; ++n) {
        CatalogDescription::Entry entry;
        entry.memo = n == 1 ? 24 : (n == 2 ? 16 : 0);
        entry.lines[0] = (n % 2 == 0 ? "THE BOOK " : "BOOK ") + std::to_string(n);
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// The run id behind "--run " in a summary line.
std::string hinted_run(const std::string& summary) {
    const size_t at = summary.find("--run ");
    if (at == std::string::npos) return "";
    const size_t from = at + 6;
    return summary.substr(from, summary.find(' ', from) - from);
}

// A postdef run, then two takings back of it: the first cut off by Ctrl-C
// after 6 of the 10 entries, the second putting back the other 4.
struct CutOffUndo {
    Bytes after;          // the file as postdef left it
    std::string cut_run;  // the first taking back
    Result rest;          // what the second said
};

struct JournalFaultTest : ::testing::Test {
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

    Outcome notelink(int source, const std::vector<int>& targets) const {
        ScriptedBackend keys;
        Console console(keys);
        keys.line(name).line(std::to_string(source));
        for (const int t : targets) keys.line(std::to_string(t));
        keys.line("0");
        return run_program(NOTELINK, console);
    }

    Outcome postdef() const {
        ScriptedBackend keys;
        Console console(keys);
        keys.line(name).type("a").press(ExtendedKey::F6);
        return run_program(POSTDEF, console);
    }

    // Whether the catalog's file system keeps the time a file was made,
    // which tells a file from a later one given its inode number again.
    bool keeps_birth_times() const {
        return open_data_file(name, Access::READ_ONLY).identity().birth_ns != 0;
    }

    // The run and its two takings back of CutOffUndo.
    void postdef_then_an_undo_cut_off_and_finished(CutOffUndo& undone) const {
        ASSERT_EQ(postdef().status, 0);
        undone.after = read_file(data);
        faults::act_at(faults::Operation::READ, 8, [] { ::raise(SIGINT); });
        const Result cut = zorundo({"--undo", name});
        faults::clear();
        ASSERT_EQ(cut.status, 128 + SIGINT) << cut.out;
        // The cut-off undo's own run, behind the last "--run ".
        undone.cut_run = hinted_run(cut.out.substr(cut.out.rfind("--run ")));
        undone.rest = zorundo({"--undo", name});
        ASSERT_EQ(undone.rest.status, 0) << undone.rest.out << undone.rest.err;
        ASSERT_EQ(read_file(data), before);
    }

    // A notelink run killed after it gave entry 5 the memo 24: its journal
    // never ended.
    void notelink_killed() const {
        DataFile file = open_data_file(name, Access::READ_WRITE, {"notelink", ""});
        EntryRecord entry = file.read_entry(5);
        set_memo_reference(entry, 24);
        file.write_entry(5, entry);
    }

    double memo(int n) const {
        DataFile file = open_data_file(name, Access::READ_ONLY);
        return memo_reference(file.read_entry(n));
    }
};

TEST_F(JournalFaultTest, AnEntryChangedSinceIntoAMixOfTheRunsBytesIsLeftAsItIs) {
    // The run gives entry 5 the memo 24; another program (here notelink
    // without a journal, as the catalog application would) then gives it 16.
    ASSERT_EQ(notelink(1, {5}).status, 0);
    {
        const Variable off("ZORTOOLS_JOURNAL", "off");
        ASSERT_EQ(notelink(2, {5}).status, 0);
    }
    ASSERT_EQ(memo(5), 16);

    const Result dry = zorundo({"--undo", "--dry-run", name});
    EXPECT_EQ(dry.status, 1) << dry.out;
    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 1) << undo.out;
    EXPECT_NE(undo.out.find("entry 5: changed since; left as it is"), std::string::npos)
        << undo.out;
    EXPECT_EQ(memo(5), 16) << "the other program's memo was overwritten";
}

TEST_F(JournalFaultTest, AnUndoFromADamagedJournalNeverSaysTheRunWentBack) {
    ASSERT_EQ(postdef().status, 0);
    const Bytes after = read_file(data);
    const std::vector<std::filesystem::path> kept = journals_in(test_journal_directory());
    ASSERT_EQ(kept.size(), 1u);
    const std::string journal = kept[0].string();
    const Bytes whole = read_file(journal);
    const std::optional<journal::Journal> read = journal::read_journal(journal);
    ASSERT_TRUE(read);
    const size_t batch = read->records_start + journal::BATCH_HEADER_LENGTH;

    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes flipped = whole;
    flipped[batch + 20] ^= 0x01;
    const Case cases[] = {
        {"a byte of the changes flipped", flipped},
        {"cut inside its changes",
         Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(batch + 20))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(data, after);
        write_file(journal, c.bytes);
        const Result undo = zorundo({"--undo", name});
        EXPECT_TRUE(read_file(data) != before);  // nothing could be taken back
        EXPECT_EQ(undo.status, 1) << undo.out;
        EXPECT_EQ(undo.out.find(" taken back: "), std::string::npos) << undo.out;
        // The run is still not taken back, whatever the list says.
        EXPECT_EQ(zorundo({name}).out.find(" yes "), std::string::npos) << zorundo({name}).out;
        for (const auto& other : journals_in(test_journal_directory())) {
            if (other.string() != journal) std::filesystem::remove(other);
        }
    }
}

TEST_F(JournalFaultTest, AnUnfinishedRunOfAFileReplacedSinceGoesWithTheOldRuns) {
    notelink_killed();  // entry 5 given the memo 24, the run never ended
    const std::vector<std::filesystem::path> unfinished = journals_in(test_journal_directory());
    ASSERT_EQ(unfinished.size(), 1u);
    // A copy put in its place: that run can never be made whole.
    std::filesystem::copy_file(data, data + ".new");
    std::filesystem::rename(data + ".new", data);
    for (size_t i = 0; i <= journal::KEPT_RUNS; ++i) {
        ASSERT_EQ(notelink(1 + static_cast<int>(i % 2), {5}).status, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(unfinished[0]));
    EXPECT_EQ(journals_in(test_journal_directory()).size(), journal::KEPT_RUNS);
}

TEST_F(JournalFaultTest, TheTenNewestRunsCanAllBeTakenBackOneAfterAnother) {
    for (int target = 3; target < 3 + static_cast<int>(journal::KEPT_RUNS); ++target) {
        ASSERT_EQ(notelink(1, {target}).status, 0);
    }
    for (size_t i = 0; i < journal::KEPT_RUNS; ++i) {
        const Result undo = zorundo({"--undo", name});
        EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
        EXPECT_NE(undo.out.find(" taken back: "), std::string::npos)
            << "undo " << i + 1 << ": " << undo.out;
    }
    EXPECT_TRUE(read_file(data) == before);
}

TEST_F(JournalFaultTest, AnUndoFinishedAfterAKillCanBeTakenBackWhole) {
    ASSERT_EQ(postdef().status, 0);
    const Bytes after = read_file(data);
    const std::vector<std::filesystem::path> kept = journals_in(test_journal_directory());
    ASSERT_EQ(kept.size(), 1u);
    const std::optional<journal::Journal> run = journal::read_journal(kept[0].string());
    ASSERT_TRUE(run);
    {
        // zorundo --undo killed halfway: half of the run's changes, from the
        // last, have their old bytes again, and its journal never ended.
        DataFile file = open_data_file(name, Access::READ_WRITE, {"zorundo", run->identity.run_id});
        std::vector<journal::Change> changes;
        journal::for_each_batch_backwards(*run, [&](const uint8_t* payload, size_t n) {
            std::vector<journal::Change> in_batch;
            journal::for_each_change(payload, n,
                                     [&](const journal::Change& c) { in_batch.push_back(c); });
            for (auto it = in_batch.rbegin(); it != in_batch.rend(); ++it) {
                if (changes.size() >= static_cast<size_t>(run->status.changes / 2)) return;
                changes.push_back(*it);
                EntryRecord entry = file.read_entry(it->entry);
                std::copy_n(it->old_bytes, it->length, entry.bytes.data() + it->offset);
                file.write_entry(it->entry, entry);
            }
        });
        ASSERT_FALSE(changes.empty());
    }  // dropped without its end, as a killed program leaves it

    const Result second = zorundo({"--undo", name});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    ASSERT_EQ(read_file(data), before);

    // The command the second undo gives to take it back.
    const Result again = zorundo({"--undo", "--run", hinted_run(second.out), name});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(read_file(data) == after) << zorundo({name}).out;
}

TEST_F(JournalFaultTest, AnUndoStoppedByAFailedWriteSaysWhatWentBackAndIsFinishedByTheNext) {
    ASSERT_EQ(postdef().status, 0);
    // The fifth of the ten entries postdef changed cannot be written back.
    faults::fail_at(faults::Operation::WRITE, 5, EIO);
    const Result stopped = zorundo({"--undo", name});
    faults::clear();
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("cannot write"), std::string::npos) << stopped.err;
    const std::string summary =
        stopped.out.substr(stopped.out.rfind('\n', stopped.out.size() - 2) + 1);
    EXPECT_NE(summary.find(": stopped by an error while taking back the postdef run "),
              std::string::npos)
        << stopped.out;
    EXPECT_NE(summary.find(": 4 entries went back before it, but the last changes could not be "
                           "written; the run is not marked taken back"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find(". Undo with: zorundo --undo --run "), std::string::npos) << summary;

    const Result rest = zorundo({"--undo", name});
    EXPECT_EQ(rest.status, 0) << rest.out << rest.err;
    EXPECT_NE(rest.out.find("6 entries are as before it again (4 were so already)"),
              std::string::npos)
        << rest.out;
    EXPECT_EQ(read_file(data), before);
}

TEST_F(JournalFaultTest, AnUndoStoppedByASignalSaysWhereAndIsFinishedByTheNext) {
    ASSERT_EQ(postdef().status, 0);
    // Ctrl-C while the entries are gone through: the taking back stops at
    // the next change, with what it has put back so far in the file.
    faults::act_at(faults::Operation::READ, 8, [] { ::raise(SIGINT); });
    const Result stopped = zorundo({"--undo", name});
    faults::clear();
    EXPECT_EQ(stopped.status, 128 + SIGINT);
    EXPECT_NE(stopped.out.find(": stopped by SIGINT while taking back the postdef run "),
              std::string::npos)
        << stopped.out;
    EXPECT_NE(stopped.out.find(": 6 entries went back before it; the run is not marked taken back"),
              std::string::npos)
        << stopped.out;
    EXPECT_NE(zorundo({name}).out.find("stopped by SIGINT"), std::string::npos)
        << zorundo({name}).out;

    const Result rest = zorundo({"--undo", name});
    EXPECT_EQ(rest.status, 0) << rest.out << rest.err;
    EXPECT_EQ(read_file(data), before);
}

// A taking back refused or stopped before it wrote says so in its summary
// line as well as on stderr.
TEST_F(JournalFaultTest, AnUndoThatWritesNothingEndsOnASummaryLine) {
    ASSERT_EQ(postdef().status, 0);
    const Bytes after = read_file(data);
    struct Case {
        std::vector<std::string> arguments;
        std::string summary;
    };
    const Case cases[] = {
        {{"--undo", "--run", "20000101-000000-1", name},
         "zorundo: " + data +
             ": nothing taken back (no run 20000101-000000-1 is kept); nothing "
             "changed.\n"},
        {{"--undo", name + "X"},
         "zorundo: stopped by an error; nothing taken back; nothing changed.\n"},
        {{"--repair", name + "X"},
         "zorundo: stopped by an error; nothing repaired; nothing changed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const Result r = zorundo(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.out, c.summary);
    }
    EXPECT_EQ(read_file(data), after);
}

}  // namespace

namespace {

TEST_F(JournalFaultTest, TheCommandThatTakesARunBackWorksForANameThatBeginsWithADash) {
    // Run from the catalog's own directory, as a user types "-dash".
    write_catalog(shelf(), dir / "-dash");
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ScriptedBackend keys;
    Console console(keys);
    keys.line("-dash").line("1").line("5").line("0");
    const Outcome run = run_program(NOTELINK, console);
    std::filesystem::current_path(was);
    EXPECT_EQ(run.status, 0) << report(run);
    const std::string hint = ". Undo with: zorundo --undo ./-dash";
    ASSERT_TRUE(run.summary.ends_with(hint)) << run.summary;
    std::filesystem::current_path(dir.path());
    const Result undo = zorundo({"--undo", "./-dash"});
    std::filesystem::current_path(was);
    EXPECT_EQ(undo.status, 0) << undo.err;
}

TEST_F(JournalFaultTest, AnUnfinishedRunWhoseJournalCannotBeMarkedStopsNoProgram) {
    // The journal of a run that did not end lies in a directory that can no
    // longer be written (a file system mounted read-only since). A program
    // run without a journal still opens the catalog: what needs putting
    // back is put back, and it says that the journal could not be marked.
    const std::string small = dir / "small";
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here";
    }
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    const Variable place("ZORTOOLS_JOURNAL_DIR", small + "/journals");
    notelink_killed();  // entry 5 given the memo 24, the run never ended
    ASSERT_EQ(::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    const Variable off("ZORTOOLS_JOURNAL", "off");
    const Outcome next = notelink(1, {7});
    EXPECT_EQ(next.status, 0) << report(next);
    EXPECT_NE(next.summary.find("the last notelink run on " + data + " did not end"),
              std::string::npos)
        << next.summary;
    EXPECT_NE(next.summary.find("its journal could not be marked"), std::string::npos)
        << next.summary;
    EXPECT_NE(next.summary.find("no journal was kept"), std::string::npos) << next.summary;
}

}  // namespace

namespace {

// The journal of the data file's newest run, as the runs are ordered by their start.
std::filesystem::path newest_journal(const std::string& data) {
    const DataFile file = open_data_file(data.substr(0, data.size() - 4), Access::READ_ONLY);
    const DataFile::Identity id = file.identity();
    const std::vector<journal::Journal> runs =
        journal::runs_of(journal::place(), id.absolute_path, id.device, id.inode);
    return runs.empty() ? std::filesystem::path() : std::filesystem::path(runs.front().file);
}

// notelink with a source that has no memo: "Y" clears the targets' memos.
Outcome notelink_clear(const std::string& name, int source, const std::vector<int>& targets) {
    ScriptedBackend keys;
    Console console(keys);
    keys.line(name).line(std::to_string(source)).press('Y');
    for (const int t : targets) keys.line(std::to_string(t));
    keys.line("0");
    return run_program(NOTELINK, console);
}

TEST_F(JournalFaultTest, TakingBackAnUndoWritesOnlyTheEntriesThatUndoChanged) {
    // The run gives entries 5 and 7 the memo 24; another program then
    // clears entry 5's memo, which is as before the run again.
    ASSERT_EQ(notelink(1, {5, 7}).status, 0);
    {
        const Variable off("ZORTOOLS_JOURNAL", "off");
        ASSERT_EQ(notelink_clear(name, 3, {5}).status, 0);
    }
    ASSERT_EQ(memo(5), 0);
    // Taking the run back changes entry 7 only: entry 5 is as before it.
    const Result undo = zorundo({"--undo", name});
    ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
    ASSERT_EQ(memo(7), 0);
    // Taking that undo back may give back what it took: entry 7's memo. Entry
    // 5, which it never wrote, keeps what the other program left there.
    const Result again = zorundo({"--undo", "--run", hinted_run(undo.out), name});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(memo(7), 24);
    EXPECT_EQ(memo(5), 0) << "taking back an undo wrote an entry that undo never changed:\n"
                          << again.out;
}

TEST_F(JournalFaultTest, AFinishedRunWithADamagedStatusIsNeverRepairedOverALaterEdit) {
    // The run gives entry 5 the memo 24 and ends; another program then gives
    // it 16, whose bytes are each either the run's old or its new ones.
    ASSERT_EQ(notelink(1, {5}).status, 0);
    {
        const Variable off("ZORTOOLS_JOURNAL", "off");
        ASSERT_EQ(notelink(2, {5}).status, 0);
    }
    ASSERT_EQ(memo(5), 16);
    // One byte of the status the run ended with is damaged on the disk.
    const std::filesystem::path journal = newest_journal(data);
    ASSERT_FALSE(journal.empty());
    Bytes bytes = read_file(journal.string());
    bytes[journal::STATUS_SLOT_OFFSETS[1] + 100] ^= 0xff;
    write_file(journal.string(), bytes);

    // The run ended: nothing of it is half written, and no program may write
    // its old bytes over the edit made since.
    const Result repair = zorundo({"--repair", name});
    EXPECT_EQ(memo(5), 16) << "a damaged journal wrote over a later edit:\n" << repair.out;
    EXPECT_EQ(zorundo({name}).out.find("did not end"), std::string::npos) << zorundo({name}).out;
}

TEST_F(JournalFaultTest, UndoWhileTheCatalogsOnlyRunIsGoingOnRefusesAndSaysSo) {
    // A notelink run is going on: the catalog is open and its journal live.
    DataFile live = open_data_file(name, Access::READ_WRITE, {"notelink", ""});
    EntryRecord entry = live.read_entry(5);
    set_memo_reference(entry, 24);
    live.write_entry(5, entry);

    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--undo", name}, {"--undo", "--dry-run", name}}) {
        SCOPED_TRACE(command[1]);
        const Result undo = zorundo(command);
        EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
        EXPECT_EQ(undo.out.find("nothing to take back"), std::string::npos) << undo.out;
    }
}

TEST_F(JournalFaultTest, AnUndoDryRunWhileAnotherProgramWorksOnTheCatalogRefusesAsUndoDoes) {
    ASSERT_EQ(postdef().status, 0);
    const DataFile live = open_data_file(name, Access::READ_WRITE, {"notelink", ""});
    const Result undo = zorundo({"--undo", name});
    ASSERT_EQ(undo.status, 1) << undo.out;
    const Result dry = zorundo({"--undo", "--dry-run", name});
    EXPECT_EQ(dry.status, 1) << dry.out;
    EXPECT_EQ(dry.out.find("would put"), std::string::npos)
        << "the dry run says what an undo that refuses would do:\n"
        << dry.out;
}

// Where the identity of a journal holds its data file's device and its
// run's start (behind the device, the inode, the record length and the
// entry count).
constexpr size_t DEVICE_AT = 0;
constexpr size_t STARTED_AT = 8 + 8 + 4 + 8;

// Adds `delta` to the 8-byte number at `at` in the journal's identity and
// makes its checksums anew, as the run would have written it.
void add_to_identity(const std::filesystem::path& journal, size_t at, uint64_t delta) {
    Bytes bytes = read_file(journal.string());
    uint8_t* head = bytes.data();
    uint8_t* id = head + journal::IDENTITY_OFFSET;
    encode_u64(id + at, decode_u64(id + at) + delta);
    encode_u32(head + 20, crc32c(id, decode_u32(head + 16)));
    encode_u32(head + 24, crc32c(head, 24));
    write_file(journal.string(), bytes);
}

// The journal's run as made while the clock was `seconds` ahead.
void started_later(const std::filesystem::path& journal, int64_t seconds) {
    add_to_identity(journal, STARTED_AT, static_cast<uint64_t>(seconds) * 1000000000u);
}

TEST_F(JournalFaultTest, RunsMadeAfterTheClockWentBackAreKeptAndTakenBackFirst) {
    // Ten runs while the clock was a day ahead, then the clock put right.
    for (int i = 0; i < static_cast<int>(journal::KEPT_RUNS); ++i) {
        const std::vector<std::filesystem::path> earlier = journals_in(test_journal_directory());
        ASSERT_EQ(notelink(1 + i % 2, {5}).status, 0);
        for (const auto& made : journals_in(test_journal_directory())) {
            if (std::find(earlier.begin(), earlier.end(), made) == earlier.end()) {
                started_later(made, 24 * 3600);
            }
        }
    }
    const Outcome sixth = notelink(1, {6});
    ASSERT_EQ(sixth.status, 0);
    const Outcome seventh = notelink(1, {7});
    ASSERT_EQ(seventh.status, 0);
    ASSERT_NE(seventh.summary.find("Undo with: zorundo --undo "), std::string::npos);

    // The command each summary gave takes back that run: the last one made
    // first, then the one before it, whose journal is still kept.
    const Result first = zorundo({"--undo", name});
    EXPECT_EQ(memo(7), 0) << "--undo took back another run:\n" << first.out;
    const Result second = zorundo({"--undo", name});
    EXPECT_EQ(memo(6), 0) << "the run before the last was not taken back next:\n"
                          << second.out << zorundo({name}).out;
}

TEST_F(JournalFaultTest, ARunOnADiskMountedAgainUnderAnotherDeviceNumberCanBeTakenBack) {
    // The catalog lies on a disk that was taken out and put back (a USB
    // disk, a disk image on another loop device): the same file, inode and
    // birth time, on a file system that the system now numbers otherwise.
    if (!keeps_birth_times()) GTEST_SKIP() << "the file system here keeps no birth time";
    ASSERT_EQ(notelink(1, {5}).status, 0);
    const std::filesystem::path journal = newest_journal(data);
    ASSERT_FALSE(journal.empty());
    add_to_identity(journal, DEVICE_AT, 1);

    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(memo(5), 0) << zorundo({name}).out;
}

TEST_F(JournalFaultTest, AFileInTheJournalDirectoryThatIsNoPlainFileHangsNoProgram) {
    // A named pipe called like a journal lies among the journals (a shared
    // ZORTOOLS_JOURNAL_DIR, a user's mistake). It is no journal: listing the
    // runs must not wait for someone to write into it.
    ASSERT_EQ(notelink(1, {5}).status, 0);
    const std::string pipe = test_journal_directory() + "/20261220-000000-1.zorj";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Remove {
        std::string at;
        ~Remove() { std::filesystem::remove(at); }
    } remove{pipe};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(zorundo({name}).status);
    // Not a measure of speed: a guard, so that the test ends when zorundo
    // never does.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "zorundo waits for ever on the named pipe " << pipe;
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(JournalFaultTest, AnUndoThatFindsItsOneEntryAsBeforeSaysSoInTheSingular) {
    ASSERT_EQ(notelink(1, {5}).status, 0);
    {
        const Variable off("ZORTOOLS_JOURNAL", "off");
        ASSERT_EQ(notelink_clear(name, 3, {5}).status, 0);
    }
    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.out.find(" taken back: its 1 entry was so already; nothing changed."),
              std::string::npos)
        << undo.out;
}

}  // namespace

namespace {

TEST_F(JournalFaultTest, TakingBackTheRedoOfAnUndoFinishedAfterACutGivesTheFileBackAsBefore) {
    CutOffUndo undone;
    ASSERT_NO_FATAL_FAILURE(postdef_then_an_undo_cut_off_and_finished(undone));
    const Bytes& after = undone.after;
    const Result& rest = undone.rest;
    // Taking the second undo back gives all 10 entries postdef's bytes again
    // (where either undo wrote).
    const Result redo = zorundo({"--undo", "--run", hinted_run(rest.out), name});
    ASSERT_EQ(redo.status, 0) << redo.out << redo.err;
    ASSERT_EQ(read_file(data), after);
    // Taking that back must give the file as the second undo left it: all
    // 10 entries as before postdef. It puts back only the 4 the second undo
    // wrote; the 6 the cut-off undo had written keep postdef's bytes.
    const Result again = zorundo({"--undo", "--run", hinted_run(redo.out), name});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(read_file(data) == before) << again.out << zorundo({name}).out;
    // And the list says so: postdef's run is taken back again.
    const std::string list = zorundo({name}).out;
    const size_t row = list.find(" postdef ");
    ASSERT_NE(row, std::string::npos) << list;
    EXPECT_NE(list.substr(row, list.find('\n', row) - row).find(" yes "), std::string::npos)
        << list;
}

// Runs `body` in a child process, for what the test process must not do
// itself (die of a signal, give up a power for good): the text it gives, and
// the child's wait status, its exit status being the number it gives.
std::pair<std::string, int> in_a_child(const std::function<std::pair<std::string, int>()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {"no pipe", -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        const auto [text, status] = body();
        [[maybe_unused]] const ssize_t put = ::write(pipe_fds[1], text.data(), text.size());
        _exit(status);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = -1;
    if (child > 0) ::waitpid(child, &status, 0);
    return {text, status};
}

// `code` in a child process without root's power to read any file, as any
// user runs it; what it gives back.
std::string as_a_user(const std::function<std::string()>& code) {
    return in_a_child([&] {
               __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
               __user_cap_data_struct caps[2]{};
               ::syscall(SYS_capget, &header, caps);
               caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
               ::syscall(SYS_capset, &header, caps);
               return std::pair{code(), 0};
           })
        .first;
}

TEST_F(JournalFaultTest, ASignalWhileTheUndoBeginsItsJournalEndsOnASummaryLineAndLeavesNoJournal) {
    ASSERT_EQ(postdef().status, 0);
    const Bytes after = read_file(data);
    const auto [out, status] = in_a_child([&] {
        // Ctrl-C once the run to take back is chosen and the data file is
        // open to write, as zorundo begins its own journal: on a run of a
        // million entries that moment lasts tens of milliseconds.
        faults::act_at(faults::Operation::JOURNAL, 2, [] { ::raise(SIGINT); });
        const Result r = zorundo({"--undo", name});
        return std::pair{r.out, r.status};
    });
    const std::string how =
        WIFSIGNALED(status)
            ? "zorundo died by signal " + std::to_string(WTERMSIG(status)) + " without a word"
            : "zorundo exited with " + std::to_string(WEXITSTATUS(status));
    EXPECT_NE(out.find(": stopped by SIGINT while taking back the postdef run "), std::string::npos)
        << how << "; stdout: " << out;
    EXPECT_NE(out.find("; nothing changed."), std::string::npos) << how << "; stdout: " << out;
    EXPECT_EQ(read_file(data), after);
    // Nothing was written: no journal of the stopped undo is left, to be
    // listed as a run that did not end.
    EXPECT_EQ(journals_in(test_journal_directory()).size(), 1u) << zorundo({name}).out;
}

TEST_F(JournalFaultTest, AnUndoStartedWithAStopSignalIgnoredGoesToItsEnd) {
    // nohup ignores SIGHUP, a shell ignores SIGINT for a job it puts in the
    // background without job control, a supervisor may ignore SIGTERM: the
    // user asked for the taking back to go on whatever comes.
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        write_catalog(shelf(), name);
        for (const auto& journal : journals_in(test_journal_directory())) {
            std::filesystem::remove(journal);
        }
        ASSERT_EQ(postdef().status, 0);
        struct sigaction was {};
        ::sigaction(signal_number, nullptr, &was);
        ::signal(signal_number, SIG_IGN);
        static int raised;
        raised = signal_number;
        faults::act_at(faults::Operation::READ, 8, [] { ::raise(raised); });
        const Result undo = zorundo({"--undo", name});
        faults::clear();
        ::sigaction(signal_number, &was, nullptr);
        EXPECT_EQ(undo.status, 0) << undo.out;
        EXPECT_TRUE(read_file(data) == before) << undo.out;
    }
}

TEST_F(JournalFaultTest, AnUndoWhoseFlushFailsSaysSoOnceOnStderr) {
    ASSERT_EQ(postdef().status, 0);
    // Every flush of the data file fails, as on a disk that went away: the
    // first (and the one after it) fails with EIO.
    faults::act_at(faults::Operation::SYNC, 1,
                   [] { faults::fail_at(faults::Operation::SYNC, 1, EIO); });
    const Result undo = zorundo({"--undo", name});
    faults::clear();
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.out.find("but the changes could not be saved to the disk"), std::string::npos)
        << undo.out;
    const std::string told = "cannot save what was written to ";
    const size_t first = undo.err.find(told);
    ASSERT_NE(first, std::string::npos) << undo.err;
    EXPECT_EQ(undo.err.find(told, first + 1), std::string::npos)
        << "the same failure is told twice:\n"
        << undo.err;
}

TEST_F(JournalFaultTest, AJournalDirectoryThatCannotBeReadIsToldNotTakenForOneWithoutRuns) {
    ASSERT_EQ(postdef().status, 0);
    const Bytes after = read_file(data);
    // The journals are there, but their directory cannot be read (its mode
    // changed, a directory of another user).
    const std::string journals = test_journal_directory();
    ASSERT_EQ(::chmod(journals.c_str(), 0), 0);
    const std::string text = as_a_user([&] {
        const Result listed = zorundo({name});
        const Result undo = zorundo({"--undo", name});
        return std::to_string(listed.status) + " " + std::to_string(undo.status) + "\n" +
               listed.out + listed.err + undo.out + undo.err;
    });
    ::chmod(journals.c_str(), 0700);
    // Neither the list nor the taking back may say that no run is kept, and
    // neither ends with status 0.
    EXPECT_EQ(text.find("No runs are kept"), std::string::npos) << text;
    EXPECT_EQ(text.find("nothing to take back"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 4), "1 1\n") << text;
    EXPECT_EQ(read_file(data), after);
}

TEST_F(JournalFaultTest, AnUndoDryRunOnAReadOnlyDataFileRefusesAsTheUndoDoes) {
    ASSERT_EQ(postdef().status, 0);
    const Bytes after = read_file(data);
    ASSERT_EQ(::chmod(data.c_str(), 0444), 0);
    const Result undo = zorundo({"--undo", name});
    const Result dry = zorundo({"--undo", "--dry-run", name});
    ::chmod(data.c_str(), 0644);
    ASSERT_EQ(undo.status, 1) << undo.out << undo.err;
    // What --undo would do is refuse: the dry run says so, not that it
    // would put the entries back.
    EXPECT_EQ(dry.status, 1) << dry.out;
    EXPECT_EQ(dry.out.find("would put"), std::string::npos) << dry.out;
    EXPECT_NE(dry.err.find("read-only"), std::string::npos) << dry.err;
    EXPECT_EQ(read_file(data), after);
}

TEST_F(JournalFaultTest, AnUndoThatFirstMakesAKilledRunWholeSaysSoInItsSummaryLine) {
    ASSERT_EQ(postdef().status, 0);
    notelink_killed();  // entry 5 given the memo 24, the run never ended
    const Result undo = zorundo({"--undo", name});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    // One line on stdout, the summary line, and it tells of the run that
    // did not end, as every other program's does.
    ASSERT_FALSE(undo.out.empty());
    EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'), 1) << undo.out;
    const std::string summary =
        undo.out.substr(undo.out.rfind('\n', undo.out.size() - 2) == std::string::npos
                            ? 0
                            : undo.out.rfind('\n', undo.out.size() - 2) + 1);
    EXPECT_NE(summary.find("did not end"), std::string::npos) << undo.out;
}

TEST_F(JournalFaultTest, ARunOfADeletedCatalogWhoseInodeAnotherFileGotIsNotThatFilesRun) {
    // SHELF had a run; its data file was deleted since (or replaced by a
    // new copy), and the system gave its inode number to OTHER.DAT, the
    // data file of a catalog made later elsewhere. OTHER has no run. Where
    // the file system keeps no birth time, an inode number given again
    // cannot be told from the file itself.
    if (!keeps_birth_times()) GTEST_SKIP() << "the file system here keeps no birth time";
    ASSERT_EQ(notelink(1, {5}).status, 0);
    const std::filesystem::path journal = newest_journal(data);
    ASSERT_FALSE(journal.empty());
    const std::string other = dir / "OTHER";
    write_catalog(shelf(), other);
    struct stat shelf_file {};
    struct stat other_file {};
    ASSERT_EQ(::stat(data.c_str(), &shelf_file), 0);
    ASSERT_EQ(::stat((other + ".DAT").c_str(), &other_file), 0);
    add_to_identity(journal, 8, static_cast<uint64_t>(other_file.st_ino - shelf_file.st_ino));
    std::filesystem::remove(data);

    const Result listed = zorundo({other});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("No runs are kept for "), std::string::npos) << listed.out;
    const Result undo = zorundo({"--undo", other});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_NE(undo.out.find("nothing to take back"), std::string::npos) << undo.out << undo.err;
}

// Two takings back of one run (the first cut off, the second finishing it),
// then the first of them taken back: that takes back the second with it, so
// postdef's changes are all in again, and the list must say postdef's run is
// not taken back, so that `zorundo --undo` takes it back again.
TEST_F(JournalFaultTest, TakingBackACutOffUndoAfterTheUndoThatFinishedItMarksTheRunNotTakenBack) {
    CutOffUndo undone;
    ASSERT_NO_FATAL_FAILURE(postdef_then_an_undo_cut_off_and_finished(undone));
    const Bytes& after = undone.after;
    const Result redo = zorundo({"--undo", "--run", undone.cut_run, name});
    ASSERT_EQ(redo.status, 0) << redo.out << redo.err;
    ASSERT_EQ(read_file(data), after) << redo.out;
    const std::string list = zorundo({name}).out;
    const size_t row = list.find(" postdef ");
    ASSERT_NE(row, std::string::npos) << list;
    EXPECT_NE(list.substr(row, list.find('\n', row) - row).find(" no "), std::string::npos) << list;
    const Result again = zorundo({"--undo", name});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(read_file(data) == before) << again.out << list;
}

// A journal that cannot be read (another user's, its mode changed) is told,
// never passed over as if there were none: neither the list nor --undo may
// say that no run is kept, and both end with status 1.
TEST_F(JournalFaultTest, AJournalThatCannotBeReadIsToldNotPassedOver) {
    ASSERT_EQ(postdef().status, 0);
    const std::vector<std::filesystem::path> kept = journals_in(test_journal_directory());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(::chmod(kept[0].c_str(), 0), 0);
    const std::string text = as_a_user([&] {
        const Result listed = zorundo({name});
        const Result undo = zorundo({"--undo", name});
        return std::to_string(listed.status) + " " + std::to_string(undo.status) + "\n" +
               listed.out + listed.err + undo.out + undo.err;
    });
    ::chmod(kept[0].c_str(), 0600);
    EXPECT_EQ(text.find("No runs are kept"), std::string::npos) << text;
    EXPECT_EQ(text.find("nothing to take back"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 4), "1 1\n") << text;
}

// With ZORTOOLS_JOURNAL=off and a journal directory that cannot be read,
// postdef stops (the runs there may have to be made whole first) without
// the advice to set ZORTOOLS_JOURNAL=off, which is set.
TEST_F(JournalFaultTest, AJournalDirectoryThatCannotBeReadWithTheJournalOffIsNotToldToTurnItOff) {
    const std::string journals = test_journal_directory();
    ASSERT_EQ(::chmod(journals.c_str(), 0), 0);
    const std::string text = as_a_user([&] {
        ::setenv("ZORTOOLS_JOURNAL", "off", 1);
        const Outcome run = postdef();
        return std::to_string(run.status) + "\n" + run.summary + "\n" + report(run);
    });
    ::chmod(journals.c_str(), 0700);
    EXPECT_EQ(text.find("or ZORTOOLS_JOURNAL=off to run without a journal"), std::string::npos)
        << text;
}

// An undo stopped by Ctrl-C before any entry went back, that first made a
// killed run whole (nothing of it was half written): its summary line tells
// of the killed run, and that nothing changed.
TEST_F(JournalFaultTest, AnUndoStoppedAfterMakingAKilledRunWholeSaysNothingChanged) {
    ASSERT_EQ(postdef().status, 0);
    notelink_killed();  // entry 5 given the memo 24, the run never ended
    const Bytes killed = read_file(data);
    faults::act_at(faults::Operation::READ, 2, [] { ::raise(SIGINT); });
    const Result stopped = zorundo({"--undo", name});
    faults::clear();
    ASSERT_EQ(stopped.status, 128 + SIGINT) << stopped.out << stopped.err;
    ASSERT_NE(stopped.out.find("did not end"), std::string::npos) << stopped.out;
    ASSERT_TRUE(read_file(data) == killed) << stopped.out;
    EXPECT_NE(stopped.out.find("nothing changed"), std::string::npos) << stopped.out;
}

}  // namespace
