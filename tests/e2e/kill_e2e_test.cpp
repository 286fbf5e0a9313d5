// The real postdef and twinpurge binaries on a large catalog, stopped from
// outside in the middle of a run: killed with SIGKILL at moments drawn from
// a fixed seed, and with the data file cut short under them. Whatever the
// moment, the header and the label file stay as they were, every entry is
// wholly as before or wholly as the finished run leaves it, the changed
// entries are exactly those before some entry, and a file cut short never
// grows again.
//
// The catalog has 20,000 entries; ZORTOOLS_KILL_ENTRIES=100000 runs the
// same on 100,000, and ZORTOOLS_KILL_TRIALS=N kills each program N times
// instead of 4.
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
const std::string TWINPURGE = TWINPURGE_PATH;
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

struct KillTest : ::testing::Test {
    TempDir dir;
    int entries = entries_from_environment("ZORTOOLS_KILL_ENTRIES", DEFAULT_ENTRIES);
    int kills = entries_from_environment("ZORTOOLS_KILL_TRIALS", 4);
    CatalogDescription catalog = article_catalog(entries);
    size_t length = static_cast<size_t>(catalog.effective_record_length());
    std::string data = dir / "BIG.DAT";
    // The data file as the programs name it: typed as BIG in its directory.
    const std::string shown = "BIG.DAT";
    Bytes before;
    Bytes labels;
    std::mt19937 random{20261220};

    void SetUp() override {
        write_catalog(catalog, dir / "BIG");
        before = read_file(data);
        labels = read_file(dir / "BIG.SET");
    }

    TmuxSession::Options options() const {
        return {.term = "xterm-256color", .directory = dir.path().string()};
    }

    static void enter(TmuxSession& session, const std::string& text) {
        session.type(text);
        session.press("Enter");
    }

    // Starts postdef on BIG with all 21 lines selected and presses F6.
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

    // Starts twinpurge with BIG as the secondary catalog, its titles looked
    // up in MAIN's title index.
    void start_twinpurge(TmuxSession& session) const {
        ASSERT_TRUE(session.wait_for_text("Enter the name of the main catalog:"));
        enter(session, "MAIN");
        ASSERT_TRUE(session.wait_for_text("Enter the name of the secondary catalog:"));
        enter(session, "BIG");
        ASSERT_TRUE(session.wait_for_text("Are the indexes case sensitive (Y/N)?"));
        session.type("n");
        ASSERT_TRUE(session.wait_for_text("SECONDARY CATALOG"));
        session.type("a");
        ASSERT_TRUE(session.wait_for_text("MAIN CATALOG"));
        session.type("a");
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
            if (!seen && polls % 4096 == 4095 &&
                session.wait_for_end(std::chrono::milliseconds(0))) {
                break;
            }
        }
        ::close(fd);
        return seen;
    }

    // Runs a program to its end on a fresh copy and gives the data file.
    Bytes whole_run(const std::string& program,
                    const std::function<void(TmuxSession&)>& start) const {
        write_file(data, before);
        TmuxSession session("exec " + program, options());
        start(session);
        EXPECT_EQ(session.wait_for_exit(GUARD), 0) << session.screen_text();
        return read_file(data);
    }

    // Kills the program at `kills` moments, each once it has written an entry
    // drawn from the seed among `changing` (the entries the run changes).
    void kill_trials(const std::string& program, const std::function<void(TmuxSession&)>& start,
                     const Bytes& finished, const std::vector<int64_t>& changing) {
        std::uniform_int_distribution<size_t> pick(0, changing.size() * 3 / 4);
        for (int trial = 1; trial <= kills; ++trial) {
            const int64_t mark = changing[pick(random)];
            SCOPED_TRACE("trial " + std::to_string(trial) + ", killed once entry " +
                         std::to_string(mark) + " was written");
            write_file(data, before);
            TmuxSession session("exec " + program, options());
            const int pid = session.pane_pid();
            start(session);
            ASSERT_TRUE(wait_for_entry(session, mark, finished)) << session.screen_text();
            ::kill(pid, SIGKILL);
            ASSERT_TRUE(session.wait_for_end(GUARD));

            const Bytes after = read_file(data);
            ASSERT_EQ(after.size(), before.size());
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<ptrdiff_t>(length),
                                   before.begin()))
                << "the header slot changed";
            EXPECT_EQ(read_file(dir / "BIG.SET"), labels);
            const Comparison c = compare(after, before, finished, length, entries);
            EXPECT_FALSE(c.torn) << "entry " << c.first_torn << " is neither as before nor "
                                 << "as finished";
            EXPECT_TRUE(c.clean_prefix) << "changed entries behind entry " << c.prefix_end;
            EXPECT_GT(c.prefix_end, mark);
            std::cout << "[ kill     ] " << program.substr(program.rfind('/') + 1) << " trial "
                      << trial << ": " << c.changed << " of " << changing.size()
                      << " changing entries written, up to entry " << c.prefix_end - 1 << "\n";
        }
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

    // What postdef makes of line 1, worked out here rather than by the
    // program: one article moved, even where a second follows it.
    static std::string converted_title(int n) {
        std::string title = article_title(n);
        for (const char* article : {"THE ", "The ", "the "}) {
            if (title.rfind(article, 0) == 0) return title.substr(4) + ", the";
        }
        return title;
    }
};

TEST_F(KillTest, PostdefKilledAtAnyMomentLeavesEveryEntryWholeAndACleanPrefix) {
    const auto start = [this](TmuxSession& s) { start_postdef(s); };
    const Bytes finished = whole_run(POSTDEF, start);
    ASSERT_EQ(finished.size(), before.size());
    for (int n = 1; n <= entries; ++n) {
        const auto at = static_cast<size_t>(n) * length + 4;
        std::string title(reinterpret_cast<const char*>(finished.data() + at), ARTICLE_TITLE_WIDTH);
        title.erase(title.find_last_not_of(' ') + 1);
        ASSERT_EQ(title, converted_title(n)) << "entry " << n;
    }
    const std::vector<int64_t> changing = differing(before, finished);
    ASSERT_GT(changing.size(), static_cast<size_t>(entries) / 2);
    kill_trials(POSTDEF, start, finished, changing);
}

TEST_F(KillTest, TwinpurgeKilledAtAnyMomentLeavesEveryMarkWholeAndACleanPrefix) {
    CatalogDescription main;
    main.record_length = 64;
    main.lines[0] = {"Title", 3, ARTICLE_TITLE_WIDTH};
    main.entries.resize(1);
    write_catalog(main, dir / "MAIN");
    write_index(article_title_index(entries), dir / "MAINXX01.NDX");

    // Every seventh entry marked deleted, and nothing else changed.
    Bytes finished = before;
    const uint8_t deleted[] = {0x00, 0x00, 0x10, 0x84};
    std::vector<int64_t> changing;
    for (int n = 7; n <= entries; n += 7) {
        std::copy_n(deleted, 4, finished.begin() + static_cast<ptrdiff_t>(n * length));
        changing.push_back(n);
    }
    const auto start = [this](TmuxSession& s) { start_twinpurge(s); };
    EXPECT_EQ(whole_run(TWINPURGE, start), finished);
    kill_trials(TWINPURGE, start, finished, changing);
}

TEST_F(KillTest, DataFileCutShortUnderPostdefNeverGrowsAndTheRunStopsNamingIt) {
    const auto start = [this](TmuxSession& s) { start_postdef(s); };
    const Bytes finished = whole_run(POSTDEF, start);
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
        start_postdef(session);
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
