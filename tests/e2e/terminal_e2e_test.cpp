// SPDX-License-Identifier: MIT
// Every program on the terminals people have: the command line, which never
// touches the terminal; ESC at the first prompt on xterm and on a vt100,
// whose terminfo has padding; a terminal that cannot place the cursor; one
// too small to show the screen; stdin or stdout elsewhere than the terminal,
// and no terminal at all; keys typed in a locale without UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/licence.h"
#include "tests/e2e/tmux_session.h"
#include "tests/support/temp_dir.h"

using namespace zortools::testing;

namespace {

struct Tool {
    std::string name;
    std::string path;
    std::string prompt;   // the first thing it asks
    std::string summary;  // its stdout line when ESC ends it there
};

const std::vector<Tool>& tools() {
    static const std::vector<Tool> all = {
        {"twinpurge", TWINPURGE_PATH, "Enter the name of the main catalog:",
         "twinpurge: ended before checking; nothing changed."},
        {"postdef", POSTDEF_PATH, "Enter the name of the catalog:",
         "postdef: ended before any entry was read; nothing changed."},
        {"postindef", POSTINDEF_PATH, "Enter the name of the catalog:",
         "postindef: ended before any entry was read; nothing changed."},
        {"notelink", NOTELINK_PATH, "Enter the name of the catalog:",
         "notelink: ended before any entry was read; nothing changed."},
    };
    return all;
}

std::string file_text(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The rows without the blank ones below the last that holds text.
std::vector<std::string> shown_rows(std::vector<std::string> rows) {
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

struct TerminalEndToEnd : ::testing::Test {
    TempDir dir;

    TmuxSession::Options options(const std::string& term = "xterm-256color") const {
        return {.term = term, .directory = dir.path().string()};
    }
};

TEST_F(TerminalEndToEnd, HelpVersionAndABadOptionAnswerWithoutDrawingAnything) {
    for (const Tool& tool : tools()) {
        // stdout stays on the terminal, so anything drawn would show.
        TmuxSession session(tool.path + " --help 2>help.err; echo status=$?; " + tool.path +
                                " --version 2>version.err; echo status=$?; " + tool.path +
                                " --frobnicate 2>bad.err; echo status=$?; sleep 30",
                            options());
        ASSERT_TRUE(session.wait_for_text("status=2")) << session.screen_text();
        const std::vector<std::string> rows = shown_rows(session.screen());
        ASSERT_GE(rows.size(), 7u) << session.screen_text();
        const size_t n = rows.size();
        EXPECT_EQ(rows[0], "Usage: " + tool.name) << session.screen_text();
        EXPECT_EQ(rows[n - 6], "See the manual page: man " + tool.name) << session.screen_text();
        EXPECT_EQ(rows[n - 5], "status=0");
        EXPECT_EQ(rows[n - 4].rfind(tool.name + " (zortools) ", 0), 0u) << rows[n - 4];
        EXPECT_EQ(rows[n - 3], zortools::LICENCE_LINE);
        EXPECT_EQ(rows[n - 2], "status=0");
        EXPECT_EQ(rows[n - 1], "status=2");  // nothing on stdout before it
        EXPECT_EQ(file_text(dir / "help.err"), "");
        EXPECT_EQ(file_text(dir / "version.err"), "");
        // What is wrong, then the usage.
        const std::string bad = file_text(dir / "bad.err");
        EXPECT_EQ(bad.substr(0, bad.find('\n')), tool.name + ": unknown option '--frobnicate'");
        EXPECT_NE(bad.find("\nUsage: " + tool.name + "\n       " + tool.name + " --"),
                  std::string::npos)
            << bad;
    }
}

TEST_F(TerminalEndToEnd, EscAtTheFirstPromptEndsWithStatus0AndTheSummaryLine) {
    for (const std::string term : {"xterm-256color", "vt100"}) {
        for (const Tool& tool : tools()) {
            // The shell shows the terminal's file status flags after the run:
            // the program's signal-driven input must not stay switched on.
            TmuxSession session(
                tool.path + "; echo status=$?; grep flags /proc/self/fdinfo/0; sleep 30",
                options(term));
            ASSERT_TRUE(session.wait_for_text(tool.prompt)) << term << "\n"
                                                            << session.screen_text();
            session.press("Escape");
            ASSERT_TRUE(session.wait_for_text("flags:")) << term << "\n" << session.screen_text();
            const std::vector<std::string> rows = shown_rows(session.screen());
            ASSERT_GE(rows.size(), 3u);
            const size_t n = rows.size();
            EXPECT_EQ(rows[n - 3], tool.summary) << term << "\n" << session.screen_text();
            EXPECT_EQ(rows[n - 2], "status=0") << term << "\n" << session.screen_text();
            const unsigned long flags =
                std::stoul(rows[n - 1].substr(rows[n - 1].find(':') + 1), nullptr, 8);
            EXPECT_EQ(flags & O_ASYNC, 0u) << term << " " << tool.name << ": O_ASYNC left on";
            // Padding marks of vt100's terminfo, had a string gone out raw.
            EXPECT_EQ(session.screen_text().find("$<"), std::string::npos) << term << "\n"
                                                                           << session.screen_text();
        }
    }
}

TEST_F(TerminalEndToEnd, InALocaleWithoutUtf8TheKeysTypedAfterANonAsciiLetterAreKept) {
    // LC_ALL=C on a terminal that sends UTF-8: "ü" is two bytes no
    // character of that locale. Whatever becomes of it, the plain letters
    // typed behind it are keys like any other and reach the prompt.
    TmuxSession::Options c_locale = options();
    c_locale.locale = "C";
    TmuxSession session(std::string(NOTELINK_PATH) + "; sleep 30", c_locale);
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:")) << session.screen_text();
    session.type("b");
    ASSERT_TRUE(session.wait_for_text("catalog: b")) << session.screen_text();
    session.type(
        "\xc3\xbc"
        "cher");
    EXPECT_TRUE(session.wait_for_text("cher", std::chrono::milliseconds(2000)))
        << "the letters typed behind the non-ASCII one were dropped:\n"
        << session.screen_text();
}

TEST_F(TerminalEndToEnd, TerminalThatCannotPlaceTheCursorIsRefusedAtOnce) {
    TmuxSession session(NOTELINK_PATH + std::string(" 2>stderr.txt; echo status=$?; sleep 30"),
                        options("dumb"));
    ASSERT_TRUE(session.wait_for_text("status=1")) << session.screen_text();
    EXPECT_EQ(file_text(dir / "stderr.txt"),
              "notelink: the terminal type 'dumb' (TERM=dumb) cannot place the cursor, which a "
              "full-screen program needs: run it in xterm, tmux or the Linux console, or with "
              "TERM=xterm-256color or TERM=vt100\n");
    const std::vector<std::string> rows = shown_rows(session.screen());
    EXPECT_EQ(rows, (std::vector<std::string>{"notelink: stopped by an error; nothing changed.",
                                              "status=1"}));
}

TEST_F(TerminalEndToEnd, EscOrCtrlCAtTheRequestForMoreRoomEndsTheProgram) {
    struct Case {
        std::string key;
        int status;
        std::string summary;
    };
    const Case cases[] = {
        {"Escape", 0, "notelink: ended before any entry was read; nothing changed."},
        {"C-c", 130,
         "notelink: stopped by SIGINT; ended before any entry was read; nothing changed."},
    };
    const std::string request = "Please make this terminal at least 80 x 24.";
    for (const Case& c : cases) {
        // One column short of the screen's width. The trap keeps the shell
        // going after a Ctrl-C, to tell the status.
        TmuxSession session(
            "trap 'echo' INT; " + std::string(NOTELINK_PATH) + "; echo status=$?; sleep 30",
            {.directory = dir.path().string(), .columns = 79, .rows = 30});
        ASSERT_TRUE(session.wait_for_text(request)) << session.screen_text();
        // Typed unseen, a name would open a catalog that is not there.
        session.type("books");
        session.press("Enter");
        session.press(c.key);
        const std::string status = "status=" + std::to_string(c.status);
        ASSERT_TRUE(session.wait_for_text(status)) << c.key << "\n" << session.screen_text();
        std::vector<std::string> expected = {request, c.summary, status};
        if (c.status != 0) expected.insert(expected.begin() + 2, "");  // the trap's line
        EXPECT_EQ(shown_rows(session.screen()), expected) << c.key << "\n" << session.screen_text();
    }
}

TEST_F(TerminalEndToEnd, WithStdoutOrStdinElsewhereTheScreenGoesToTheTerminal) {
    // stdout then receives the summary line alone.
    struct Case {
        std::string redirection;
    };
    const Case cases[] = {
        {"> out.txt"}, {"< /dev/null | cat > out.txt"}, {"< /dev/null > out.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirection);
        for (const std::string books : {"BOOKS.SET", "BOOKS.DAT"}) {  // a fresh catalog
            std::filesystem::copy_file(std::string(SAMPLE_DIR) + "/" + books, dir / books,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::remove(dir / "out.txt");
        TmuxSession session(std::string(NOTELINK_PATH) + " 2>err.txt " + c.redirection +
                                "; echo status=$?; sleep 30",
                            options());
        ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"))
            << session.screen_text();
        session.type("books");
        session.press("Enter");
        ASSERT_TRUE(session.wait_for_text("by other entries:")) << session.screen_text();
        session.type("2");
        session.press("Enter");
        ASSERT_TRUE(session.wait_for_text("Enter new entry number to attach memo to:"));
        session.type("5");
        session.press("Enter");
        ASSERT_TRUE(session.wait_for_text("Memo attached to entry:  5")) << session.screen_text();
        session.type("0");
        session.press("Enter");
        ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
        EXPECT_EQ(file_text(dir / "out.txt"),
                  "notelink: BOOKS.DAT: the memo of entry 2 given to entry 5. Undo with: zorundo "
                  "--undo BOOKS\n");
        EXPECT_EQ(file_text(dir / "err.txt"), "");
        // The last screen stays on the terminal, the shell below it.
        const std::vector<std::string> rows = shown_rows(session.screen());
        EXPECT_EQ(rows.back(), "status=0");
        EXPECT_EQ(rows[rows.size() - 2], "Enter new entry number to attach memo to: 0")
            << session.screen_text();
    }
}

TEST_F(TerminalEndToEnd, WithoutAnyTerminalItSaysOneIsNeeded) {
    // setsid: a session of its own, without a controlling terminal.
    const CommandResult result = run_command({"sh", "-c",
                                              "cd '" + dir.path().string() + "' && setsid -w " +
                                                  POSTDEF_PATH + " </dev/null 2>err.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "postdef: stopped by an error; nothing changed.\n");
    EXPECT_EQ(file_text(dir / "err.txt"),
              "postdef: needs a terminal to run on: standard input and output are not one, and "
              "there is no controlling terminal\n");
}

TEST_F(TerminalEndToEnd, HelpOrVersionThatCannotBeWrittenEndsWithStatus1) {
    for (const Tool& tool : tools()) {
        for (const std::string option : {"--help", "--version"}) {
            SCOPED_TRACE(tool.name + " " + option);
            const CommandResult result = run_command(
                {"sh", "-c",
                 tool.path + " " + option + " >/dev/full 2>'" + (dir / "err.txt") + "'; echo $?"});
            EXPECT_EQ(result.output, "1\n");
            EXPECT_EQ(file_text(dir / "err.txt"),
                      tool.name + ": cannot write to standard output: No space left on device\n");
        }
    }
}

}  // namespace
