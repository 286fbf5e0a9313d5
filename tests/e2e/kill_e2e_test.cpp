// SPDX-License-Identifier: MIT
// The real programs on a large catalog, stopped from outside in the middle
// of a run: killed with SIGKILL at moments drawn from a fixed seed, then the
// next program opened on the catalog, then the run taken back. Whatever the
// moment, once the next program has opened the catalog every entry is
// wholly as before or wholly as the finished run leaves it (what a kill
// tore is put back from the run's journal), the changed entries are exactly
// those before some entry, the header and the label file are as they were;
// and `zorundo --undo` gives the catalog back byte for byte. A file cut
// short under a run never grows again.
//
// The ordinary catalogs have 20,000 entries; ZORTOOLS_KILL_ENTRIES=100000
// runs the same on 100,000, and ZORTOOLS_KILL_TRIALS=N kills each program N
// times instead of 4.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/support/article_catalog.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"

using namespace zortools;
using namespace zortools::testing;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string POSTDEF = POSTDEF_PATH;
const std::string POSTINDEF = POSTINDEF_PATH;
const std::string TWINPURGE = TWINPURGE_PATH;
const std::string NOTELINK = NOTELINK_PATH;
const std::string ZORUNDO = ZORUNDO_PATH;
constexpr int DEFAULT_ENTRIES = 20000;
// xterm's F6, as tmux passes it on.
const std::string F6 = "\x1b[17~";
// A guard against a program that never gets going; no outcome depends on it.
constexpr auto GUARD = std::chrono::seconds(60);

// The slots of a data file: how each entry compares with the file before
// the run and after a whole run.
struct Comparison {
    bool torn = false;  // an entry neither as before nor as finished
    int64_t first_torn = 0;
    int64_t changed = 0;       // entries as finished that the run changes
    int64_t prefix_end = 0;    // the first changing entry not changed, or the count + 1
    bool clean_prefix = true;  // no changed entry behind prefix_end
};

Comparison compare(const Bytes& file, const Bytes& before, const Bytes& finished, size_t length,
                   int64_t entries) {
    Comparison c;
    c.prefix_end = entries + 1;
    for (int64_t n = 1; n <= entries; ++n) {
        const auto at = static_cast<ptrdiff_t>(static_cast<size_t>(n) * length);
        const auto len = static_cast<ptrdiff_t>(length);
        const bool as_before =
            std::equal(file.begin() + at, file.begin() + at + len, before.begin() + at);
        const bool as_finished =
            std::equal(file.begin() + at, file.begin() + at + len, finished.begin() + at);
        if (!as_before && !as_finished) {
            if (!c.torn) c.first_torn = n;
            c.torn = true;
            continue;
        }
        if (as_before == as_finished) continue;  // the run does not change it
        if (as_finished) {
            ++c.changed;
            if (c.prefix_end <= entries) c.clean_prefix = false;
        } else if (c.prefix_end > entries) {
            c.prefix_end = n;
        }
    }
    return c;
}

void enter(TmuxSession& session, const std::string& text) {
    session.type(text);
    session.press("Enter");
}

// What a crash case runs: the program, its catalog and how it is started.
enum class Catalog { ORDINARY, PAGED };
enum class Which { POSTDEF_RUN, POSTINDEF_RUN, TWINPURGE_RUN };

struct CrashCase {
    const char* name;
    Which program;
    Catalog catalog;
};

// Records of 8,192 bytes, a whole number of pages: every entry begins a
// page, and line 11 (400 wide, at bytes 3,894 to 4,293 of the slot) crosses
// into the next one. Its text begins with an article in most entries.
constexpr int PAGED_RECORD_LENGTH = 8192;
constexpr int PAGED_LINE = 11;

CatalogDescription paged_catalog(int entries) {
    CatalogDescription catalog;
    for (int k = 1; k <= 10; ++k) {
        catalog.lines[static_cast<size_t>(k - 1)] = {"Line " + std::to_string(k), 1, 389};
    }
    catalog.lines[PAGED_LINE - 1] = {"Title", 3, 400};
    catalog.record_length = PAGED_RECORD_LENGTH;
    const char* const starts[] = {"THE ", "A ", "The ", "a ", "", "the "};
    for (int n = 1; n <= entries; ++n) {
        CatalogDescription::Entry entry;
        entry.memo = n;
        std::string title = std::string(starts[n % 6]) + "LONG TITLE " + std::to_string(n);
        while (title.size() < 390) title += " AND MORE";
        entry.lines[PAGED_LINE - 1] = title;
        entry.lines[0] = "entry " + std::to_string(n);
        catalog.entries.push_back(std::move(entry));
    }
    return catalog;
}

struct KillTest : ::testing::TestWithParam<CrashCase> {
    TempDir dir;
    int kills = entries_from_environment("ZORTOOLS_KILL_TRIALS", 4);
    int entries = 0;
    CatalogDescription catalog;
    size_t length = 0;
    std::string data = dir / "BIG.DAT";
    // The data file as the programs name it: typed as BIG in its directory.
    const std::string shown = "BIG.DAT";
    Bytes before;
    Bytes labels;
    std::mt19937 random{20261220};

    void SetUp() override {
        const bool paged = GetParam().catalog == Catalog::PAGED;
        entries = paged ? entries_from_environment("ZORTOOLS_KILL_ENTRIES", DEFAULT_ENTRIES) / 10
                        : entries_from_environment("ZORTOOLS_KILL_ENTRIES", DEFAULT_ENTRIES);
        catalog = paged ? paged_catalog(entries) : article_catalog(entries);
        length = static_cast<size_t>(catalog.effective_record_length());
        write_catalog(catalog, dir / "BIG");
        before = read_file(data);
        labels = read_file(dir / "BIG.SET");
        if (GetParam().program == Which::TWINPURGE_RUN) {
            CatalogDescription main;
            main.record_length = 64;
            main.lines[0] = {"Title", 3, ARTICLE_TITLE_WIDTH};
            main.entries.resize(1);
            write_catalog(main, dir / "MAIN");
            write_index(article_title_index(entries), dir / "MAINXX01.NDX");
        }
    }

    TmuxSession::Options options() const {
        return {.term = "xterm-256color", .directory = dir.path().string()};
    }

    const std::string& program() const {
        switch (GetParam().program) {
            case Which::POSTDEF_RUN:
                return POSTDEF;
            case Which::POSTINDEF_RUN:
                return POSTINDEF;
            default:
                return TWINPURGE;
        }
    }

    // Starts the program on BIG: its last key, which starts the run, is sent
    // when this returns.
    void start(TmuxSession& session) const {
        if (GetParam().program == Which::TWINPURGE_RUN) {
            // BIG's titles looked up in MAIN's title index.
            EXPECT_TRUE(session.wait_for_text("Enter the name of the main catalog:"));
            enter(session, "MAIN");
            EXPECT_TRUE(session.wait_for_text("Enter the name of the secondary catalog:"));
            enter(session, "BIG");
            EXPECT_TRUE(session.wait_for_text("Are the indexes case sensitive (Y/N)?"));
            session.type("n");
            EXPECT_TRUE(session.wait_for_text("SECONDARY CATALOG"));
            session.type("a");
            EXPECT_TRUE(session.wait_for_text("MAIN CATALOG"));
            session.type("a");
            return;
        }
        EXPECT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
        enter(session, "BIG");
        EXPECT_TRUE(session.wait_for_text("you wish to change.")) << session.screen_text();
        if (GetParam().catalog == Catalog::PAGED) {
            session.type("k");  // line 11
        } else {
            session.type("abcdefghijklmnopqrstu");
            EXPECT_TRUE(session.wait_until([](const std::vector<std::string>& rows) {
                return row_from(rows, 23, 9).rfind(" u    ", 0) == 0;
            })) << session.screen_text();
        }
        session.type(F6);
    }

    // Runs the program to its end on a fresh copy: the data file it leaves,
    // and how long it took from its last key on.
    Bytes whole_run(std::chrono::microseconds& took) const {
        write_file(data, before);
        TmuxSession session("exec " + program(), options());
        start(session);
        const auto from = std::chrono::steady_clock::now();
        EXPECT_EQ(session.wait_for_exit(GUARD), 0) << session.screen_text();
        took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - from);
        return read_file(data);
    }

    // notelink opened on BIG and ended at its first prompt: the next program
    // to open the catalog for writing. Gives what its screen and summary say.
    std::string next_program() const {
        TmuxSession session("exec " + NOTELINK, options());
        EXPECT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
        enter(session, "BIG");
        EXPECT_TRUE(session.wait_for_text("by other entries:")) << session.screen_text();
        // The rows the terminal wrapped joined again, as tmux knows them.
        const std::string screen = session.joined_text();
        session.press("Escape");
        EXPECT_EQ(session.wait_for_exit(GUARD), 0) << session.screen_text();
        return screen + session.joined_text();
    }
};

TEST_P(KillTest, KilledAtAnyMomentTheNextProgramMakesEveryEntryWholeAndTheUndoGivesItBack) {
    std::chrono::microseconds took{};
    const Bytes finished = whole_run(took);
    ASSERT_EQ(finished.size(), before.size());
    ASSERT_NE(finished, before);
    std::uniform_int_distribution<int64_t> moment(0, took.count());
    int torn_put_back = 0;
    for (int trial = 1; trial <= kills; ++trial) {
        const auto wait = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed " + std::to_string(wait.count()) +
                     " us into the run");
        write_file(data, before);
        for (const auto& journal : std::filesystem::directory_iterator(test_journal_directory())) {
            std::filesystem::remove(journal.path());
        }
        {
            TmuxSession session("exec " + program(), options());
            const int pid = session.pane_pid();
            start(session);
            std::this_thread::sleep_for(wait);
            ::kill(pid, SIGKILL);
            ASSERT_TRUE(session.wait_for_end(GUARD));
        }
        // Whether the kill came before the run's end: its journal says so.
        const CommandResult listed = run_command({ZORUNDO, dir / "BIG"});
        EXPECT_EQ(listed.status, 0) << listed.output;
        const bool unfinished = listed.output.find("did not end") != std::string::npos;

        // The next program puts back what the kill left half written, and says so.
        const std::string said = next_program();
        const Bytes after = read_file(data);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<ptrdiff_t>(length),
                               before.begin()))
            << "the header slot changed";
        EXPECT_EQ(read_file(dir / "BIG.SET"), labels);
        const Comparison c = compare(after, before, finished, length, entries);
        EXPECT_FALSE(c.torn) << "entry " << c.first_torn << " is neither as before nor "
                             << "as finished\n"
                             << said;
        EXPECT_TRUE(c.clean_prefix) << "changed entries behind entry " << c.prefix_end;
        if (said.find("was half written and is back as it was") != std::string::npos) {
            ++torn_put_back;
        }
        // A run killed once some of its changes reached the file is told of.
        if (c.changed > 0 && unfinished) {
            EXPECT_NE(said.find("did not end"), std::string::npos) << said;
        }

        // And the run taken back leaves the catalog as it was.
        const CommandResult undo = run_command({ZORUNDO, "--undo", dir / "BIG"});
        EXPECT_EQ(undo.status, 0) << undo.output;
        EXPECT_TRUE(read_file(data) == before) << undo.output;
        std::cout << "[ kill     ] trial " << trial << ": " << c.changed
                  << " entries changed when killed, up to entry " << c.prefix_end - 1 << "\n";
    }
    std::cout << "[ kill     ] " << torn_put_back << " of " << kills
              << " kills left an entry half written, put back by the next program\n";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KillTest,
    ::testing::Values(CrashCase{"PostdefOrdinary", Which::POSTDEF_RUN, Catalog::ORDINARY},
                      CrashCase{"TwinpurgeOrdinary", Which::TWINPURGE_RUN, Catalog::ORDINARY},
                      CrashCase{"PostdefAcrossPages", Which::POSTDEF_RUN, Catalog::PAGED},
                      CrashCase{"PostindefAcrossPages", Which::POSTINDEF_RUN, Catalog::PAGED}),
    [](const ::testing::TestParamInfo<CrashCase>& run) { return run.param.name; });

// A file cut short under a run: the ordinary catalog and postdef, all 21 lines.
struct CutTest : ::testing::Test {
    TempDir dir;
    int entries = entries_from_environment("ZORTOOLS_KILL_ENTRIES", DEFAULT_ENTRIES);
    CatalogDescription catalog = article_catalog(entries);
    size_t length = static_cast<size_t>(catalog.effective_record_length());
    std::string data = dir / "BIG.DAT";
    const std::string shown = "BIG.DAT";
    Bytes before;

    void SetUp() override {
        write_catalog(catalog, dir / "BIG");
        before = read_file(data);
    }
    TmuxSession::Options options() const {
        return {.term = "xterm-256color", .directory = dir.path().string()};
    }
    void start_postdef(TmuxSession& session) const {
        ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
        enter(session, "BIG");
        ASSERT_TRUE(session.wait_for_text("you wish to change.")) << session.screen_text();
        session.type("abcdefghijklmnopqrstu");
        ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& rows) {
            return row_from(rows, 23, 9).rfind(" u    ", 0) == 0;
        })) << session.screen_text();
        session.type(F6);
    }
    Bytes whole_run() const {
        write_file(data, before);
        TmuxSession session("exec " + POSTDEF, options());
        start_postdef(session);
        EXPECT_EQ(session.wait_for_exit(GUARD), 0) << session.screen_text();
        return read_file(data);
    }

    // Waits until the data file shows entry n as the finished run leaves it
    // (or the program has ended): the moment of the test's own move.
    bool wait_for_entry(const TmuxSession& session, int64_t n, const Bytes& finished) const {
        const int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const auto at = static_cast<size_t>(n) * length;
        Bytes slot(length);
        const auto end = std::chrono::steady_clock::now() + GUARD;
        bool seen = false;
        for (uint64_t polls = 0; !seen && std::chrono::steady_clock::now() < end; ++polls) {
            seen =
                ::pread(fd, slot.data(), length, static_cast<off_t>(at)) ==
                    static_cast<ssize_t>(length) &&
                std::equal(slot.begin(), slot.end(), finished.begin() + static_cast<ptrdiff_t>(at));
            if (seen) break;
            // A short pause, so as not to take the processor from the program.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (polls % 256 == 255 && session.wait_for_end(std::chrono::milliseconds(0))) break;
        }
        ::close(fd);
        return seen;
    }

    // The entries in which two files differ.
    std::vector<int64_t> differing(const Bytes& a, const Bytes& b) const {
        std::vector<int64_t> found;
        for (int64_t n = 1; n <= entries; ++n) {
            const auto at = static_cast<ptrdiff_t>(static_cast<size_t>(n) * length);
            if (!std::equal(a.begin() + at, a.begin() + at + static_cast<ptrdiff_t>(length),
                            b.begin() + at)) {
                found.push_back(n);
            }
        }
        return found;
    }
};

TEST_F(CutTest, DataFileCutShortUnderPostdefNeverGrowsAndTheRunStopsNamingIt) {
    const Bytes finished = whole_run();
    const std::vector<int64_t> changing = differing(before, finished);
    struct Cut {
        const char* what;
        size_t size;
    };
    const Cut cuts[] = {
        {"to nothing", 0},
        {"to the middle of an entry", length * static_cast<size_t>(entries / 2) + length / 3},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        write_file(data, before);
        TmuxSession session("exec " + POSTDEF + " 2>stderr.txt", options());
        ASSERT_NO_FATAL_FAILURE(start_postdef(session));
        const int64_t mark = changing[changing.size() / 10];
        ASSERT_TRUE(wait_for_entry(session, mark, finished));
        ASSERT_EQ(::truncate(data.c_str(), static_cast<off_t>(cut.size)), 0);
        EXPECT_EQ(session.wait_for_exit(GUARD), 1) << session.screen_text();

        // Never grown again: no hole, no entry written behind the new end.
        const Bytes after = read_file(data);
        ASSERT_EQ(after.size(), cut.size);
        const size_t whole = cut.size / length;  // slots wholly in what is left
        if (whole > 0) {
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<ptrdiff_t>(length),
                                   before.begin()));
            const Comparison c =
                compare(after, before, finished, length, static_cast<int64_t>(whole) - 1);
            EXPECT_FALSE(c.torn) << "entry " << c.first_torn;
            EXPECT_TRUE(c.clean_prefix);
        }

        // The reason, naming the file, on stderr; how far the run got in the
        // summary line.
        const std::string report = [&] {
            const Bytes bytes = read_file(dir / "stderr.txt");
            return std::string(bytes.begin(), bytes.end());
        }();
        EXPECT_NE(report.find("postdef: BIG: "), std::string::npos) << report;
        EXPECT_NE(report.find(shown), std::string::npos) << report;
        EXPECT_NE(report.find("no longer holds it"), std::string::npos) << report;
        if (cut.size == 0) {  // and what was written before the cut is gone with it
            EXPECT_NE(report.find("was cut short to 0 bytes while the program had it open: entry "
                                  "1 and those after it are no longer in it"),
                      std::string::npos)
                << report;
        }
        // The rows the terminal wrapped joined again, as tmux knows them: a
        // row that ends in a blank at the edge is wrapped too.
        const std::string screen = session.joined_text();
        const std::string summary = "postdef: " + shown + ": stopped by an error after entry ";
        const size_t at = screen.find(summary);
        ASSERT_NE(at, std::string::npos) << screen;
        const std::string line = screen.substr(at, screen.find('\n', at) - at);
        EXPECT_NE(line.find(" entries changed (lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "
                            "14, 15, 16, 17, 18, 19, 20, 21)"),
                  std::string::npos)
            << line;
        if (cut.size == 0) {
            EXPECT_NE(line.find(", but the data file was cut short meanwhile: entry 1 and those "
                                "after it are not in it."),
                      std::string::npos)
                << line;
        }
        // Every entry of this catalog changes, so the entries gone through
        // are the entries changed: up to the last one the file still held
        // wholly (the next could not be written), or, cut to nothing, some
        // entry after the one that was seen written.
        const auto number_at = [&line](size_t from) {
            std::string digits;
            for (size_t i = from;
                 i < line.size() &&
                 (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == ',');
                 ++i) {
                if (line[i] != ',') digits += line[i];
            }
            return digits.empty() ? -1 : std::stoll(digits);
        };
        const int64_t through = number_at(summary.size());
        const int64_t changed = number_at(line.find("; ") + 2);
        EXPECT_EQ(changed, through) << line;
        if (whole > 0) {
            EXPECT_EQ(through, static_cast<int64_t>(whole) - 1) << line;
        } else {
            EXPECT_GE(through, mark) << line;
            EXPECT_LT(through, entries) << line;
        }
        std::cout << "[ cut      ] " << cut.what << ": " << line << "\n";
    }
}

}  // namespace
