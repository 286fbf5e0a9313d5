// SPDX-License-Identifier: MIT
// The real binaries in a real terminal, ended by signals: a fault (a fatal
// signal, std::terminate) leaves the terminal as the shell needs it, and a
// stop (Ctrl-C, SIGTERM, SIGHUP) ends the program by that signal once it has
// said what it did, so that whoever ran it sees the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/support/temp_dir.h"

using namespace zortools::testing;

namespace {

// Ends the programs by signals, typed or sent, and looks at what is left for whoever started them:
// terminal modes, messages and the way the process died. Faults run under a shell that goes on to
// print the status, the modes and the terminal's file flags. Stops are judged by the signal that
// ended the pane's process, which is notelink itself when started with exec and the shell
// otherwise. A test waits for a prompt before it signals, so that the program has the terminal set
// up by then.
const std::string NOTELINK = NOTELINK_PATH;
const std::string KEYSHOW = KEYSHOW_PATH;

struct SignalsEndToEnd : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        for (const char* extension : {".SET", ".DAT"}) {
            std::filesystem::copy_file(std::string(SAMPLE_CATALOG) + extension,
                                       dir / (std::string("BOOKS") + extension));
        }
    }

    TmuxSession::Options options() const {
        return {.term = "xterm-256color", .directory = dir.path().string()};
    }

    // Sends the signal to the pane's program, a child of the pane's shell.
    static void signal_program(const TmuxSession& session, const std::string& name, int number) {
        const CommandResult pid =
            run_command({"pgrep", "-P", std::to_string(session.pane_pid()), name});
        ASSERT_EQ(pid.status, 0) << name;
        ::kill(std::stoi(pid.output), number);
    }

    std::string file_text(const std::string& name) const {
        const std::vector<uint8_t> bytes = read_file(dir / name);
        return std::string(bytes.begin(), bytes.end());
    }
};

// A program that dies of a fault has no normal ending in which to tidy up, yet the keypad, cursor,
// line modes and signal-driven input must all be back as the shell needs them, and the shell must
// still see the original signal.
TEST_F(SignalsEndToEnd, AFaultLeavesTheTerminalAsTheShellNeedsItAndDiesByItsSignal) {
    struct Case {
        std::string name;
        std::string program;
        std::string key;  // typed; empty: the signal is sent
        int signal_number;
        std::string shell_says;  // bash's words for a program killed by the signal
    };
    // One case is a typed key that the terminal turns into a signal, three are signals sent from
    // outside, and the last has keyshow end through std::terminate when "t" is pressed, which
    // arrives as SIGABRT.
    const Case cases[] = {
        {"Ctrl-\\", "notelink", "C-\\", SIGQUIT, "Quit"},
        {"SIGSEGV", "notelink", "", SIGSEGV, "Segmentation fault"},
        {"SIGABRT", "notelink", "", SIGABRT, "Aborted"},
        {"SIGFPE", "notelink", "", SIGFPE, "Floating point exception"},
        {"std::terminate", "keyshow", "t", SIGABRT, "Aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.program == "notelink" ? NOTELINK : KEYSHOW;
        // ulimit keeps the faults from leaving core files. The bare echo is needed because tr has
        // turned the last newline into a space: without it "flags:" would not start a row, and the
        // search below looks for it there. grep's own descriptor 0 is the same open terminal, so
        // its flags show what the program left set.
        TmuxSession session("ulimit -c 0; " + path +
                                " 2>stderr.txt; echo \"status=$?\"; stty -a | tr -s ' ;\\n' ' '; "
                                "echo; grep flags /proc/self/fdinfo/0; sleep 30",
                            options());
        ASSERT_TRUE(session.wait_for_text(c.program == "notelink" ? "Enter the name of the catalog:"
                                                                  : "Press keys"))
            << session.screen_text();
        // The program's modes are on: keypad, no echo.
        ASSERT_EQ(session.pane_format("#{keypad_flag}"), "1");
        if (c.key.empty()) {
            signal_program(session, c.program, c.signal_number);
        } else {
            session.press(c.key);
        }
        // The flags come last in the report, so once they show, the status and modes are there
        // too.
        ASSERT_TRUE(session.wait_for_text("flags:")) << session.screen_text();
        const std::string text = session.joined_text();
        // For example 131 for SIGQUIT (3), 134 for SIGABRT (6) and 139 for SIGSEGV (11).
        EXPECT_NE(text.find("status=" + std::to_string(128 + c.signal_number)), std::string::npos)
            << text;
        EXPECT_NE(text.find(c.shell_says), std::string::npos) << text;
        // The spaces matter: a mode that is off is printed with a minus in front and so does not
        // match.
        for (const char* mode : {" icanon ", " echo ", " onlcr ", " icrnl "}) {
            EXPECT_NE(text.find(mode), std::string::npos) << mode << "\n" << text;
        }
        // tmux's own view of the pane: keypad mode and application cursor keys are off again, and
        // the cursor is visible.
        EXPECT_EQ(session.pane_format("#{keypad_flag}"), "0");
        EXPECT_EQ(session.pane_format("#{keypad_cursor_flag}"), "0");
        EXPECT_EQ(session.pane_format("#{cursor_flag}"), "1");
        const std::vector<std::string> rows = session.screen();
        std::string flags;
        for (const std::string& row : rows) {
            // Skips the 6 characters of "flags:"; std::stoul passes over the white space that
            // follows.
            if (row.rfind("flags:", 0) == 0) flags = row.substr(6);
        }
        ASSERT_FALSE(flags.empty()) << text;
        // fdinfo gives the flags in octal, hence base 8. O_ASYNC belongs to the open terminal and
        // not to the process, so it would outlast the program and stay on for the shell.
        EXPECT_EQ(std::stoul(flags, nullptr, 8) & O_ASYNC, 0u) << "O_ASYNC left on";
        if (c.program == "keyshow") {
            // The C++ runtime's own message must still get out, although the program was in the
            // middle of a full-screen display.
            EXPECT_NE(file_text("stderr.txt").find("terminate called"), std::string::npos)
                << file_text("stderr.txt");
        }
    }
}

// The program has to do two things in order: restore the screen and print its summary, then die by
// the same signal instead of exiting with a status.
TEST_F(SignalsEndToEnd, AStoppedProgramSaysWhatItDidThenDiesByTheSignal) {
    struct Case {
        std::string name;
        int signal_number;
        bool typed;
        std::string signal_name;
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, true, "SIGINT"},
        {"SIGTERM", SIGTERM, false, "SIGTERM"},
        {"SIGHUP", SIGHUP, false, "SIGHUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmuxSession session("exec " + NOTELINK, options());
        ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
        session.type("books");
        session.press("Enter");
        ASSERT_TRUE(session.wait_for_text("by other entries:")) << session.screen_text();
        if (c.typed) {
            session.press("C-c");
        } else {
            ::kill(session.pane_pid(), c.signal_number);  // exec: the pane's process
        }
        // Because of exec this is how notelink itself died. An ordinary exit, even with status
        // 130, would not count.
        EXPECT_EQ(session.wait_for_death_signal(), c.signal_number) << session.screen_text();
        // A catalog was open by then, so the summary names BOOKS.DAT; in the next test the stop
        // comes at the name prompt and no file is named.
        EXPECT_NE(session.joined_text().find("notelink: BOOKS.DAT: stopped by " + c.signal_name +
                                             "; ended before any entry was read; nothing "
                                             "changed."),
                  std::string::npos)
            << session.joined_text();
    }
}

// Here there is no exec and no trap. Ctrl-C reaches the shell as well, and bash ends itself by
// SIGINT only if its child died of it; had notelink caught the signal and exited normally, the
// script would have carried on to the echo.
TEST_F(SignalsEndToEnd, CtrlCStopsTheShellScriptThatRanTheProgramToo) {
    TmuxSession session(NOTELINK + "; echo \"went on=$?\"; sleep 30", options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    session.press("C-c");
    // This time the pane's process is the shell, so the signal seen is the one that ended the
    // script.
    EXPECT_EQ(session.wait_for_death_signal(), SIGINT) << session.screen_text();
    const std::string text = session.joined_text();
    EXPECT_NE(text.find("notelink: stopped by SIGINT; ended before any entry was read; nothing "
                        "changed."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("went on="), std::string::npos) << text;
}

}  // namespace
