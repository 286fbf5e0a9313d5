// SPDX-License-Identifier: MIT
// notelink, the real binary in a real terminal, on the sample catalog whose
// files have upper-case names as catalogs copied from DOS do.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/support/temp_dir.h"

using namespace zortools::testing;

namespace {

// Plays whole notelink dialogues in a tmux pane and checks both what the screen shows and what is
// left on disk. The fixture gives a test its own directory with a fresh copy of the catalog and a
// snapshot of the data file. A test types an answer, waits for the text that proves it was taken,
// and only then types the next, since the program runs in its own time. Where the data matters,
// the file is compared byte for byte with an image built from the snapshot, so a stray write
// anywhere in it fails too. The command either replaces the shell with exec, which lets the test
// see notelink's own exit, or keeps the shell to print the status afterwards.
const std::string NOTELINK = NOTELINK_PATH;
constexpr size_t RECORD_LENGTH = 256;  // of the sample catalog
// Counted from the start of a record. Entry n starts at n * RECORD_LENGTH, with no minus one, so
// the memo of entry 2 is the 4 bytes from 2 * 256 + 199 = 711.
constexpr size_t MEMO_OFFSET = 12 + 187;

struct NotelinkEndToEnd : ::testing::Test {
    TempDir dir;
    // BOOKS.DAT as it was before any program ran. It is the source of every expected image, so
    // tests must not change it; they alter copies.
    std::vector<uint8_t> before;

    void SetUp() override {
        // The copies keep upper-case extensions and get an upper-case base name, while the tests
        // mostly type "books": finding the files depends on notelink matching names regardless of
        // case.
        for (const char* extension : {".SET", ".DAT"}) {
            std::filesystem::copy_file(std::string(SAMPLE_CATALOG) + extension,
                                       dir / (std::string("BOOKS") + extension));
        }
        before = read_file(dir / "BOOKS.DAT");
    }

    // Builds the expected file by copying the 4 memo bytes of one entry over those of each target.
    // The file comes in by value, so the caller's vector stays as it is. The bytes are read from
    // the snapshot and not from the file being built, so the order of the targets cannot matter.
    // Entry numbers are not checked: source and targets must lie within the catalog.
    std::vector<uint8_t> with_memo_of(std::vector<uint8_t> file, size_t source,
                                      std::initializer_list<size_t> targets) const {
        for (size_t target : targets) {
            std::copy_n(
                before.begin() + static_cast<ptrdiff_t>(source * RECORD_LENGTH + MEMO_OFFSET), 4,
                file.begin() + static_cast<ptrdiff_t>(target * RECORD_LENGTH + MEMO_OFFSET));
        }
        return file;
    }

    // For prompts that take a line. Questions answered by a single key, such as Y/N, use type()
    // alone. An empty text sends just Enter, which is how a prompt is answered with nothing.
    static void enter(TmuxSession& session, const std::string& text) {
        session.type(text);
        session.press("Enter");
    }

    // Runs notelink under a shell that reports its status and the terminal's
    // modes once it has ended.
    TmuxSession::Options options(const std::string& term = "xterm-256color") const {
        return {.term = term, .directory = dir.path().string()};
    }
    // The status must be echoed first, because each later command replaces $?. tr turns semicolons
    // and newlines into spaces and squeezes runs of them, so every mode stands between single
    // spaces and a search for " echo " cannot match "-echo", the form stty prints when the mode is
    // off. The sleep keeps the pane alive while the test reads it.
    static std::string with_report(const std::string& command) {
        return command + "; echo \"status=$?\"; stty -a | tr -s ' ;\\n' ' '; sleep 30";
    }
    // After the run: the modes a shell needs are back.
    static void expect_terminal_in_order(const TmuxSession& session) {
        // The shell prints the modes right after the status: wait for them.
        session.wait_for_text(" icanon ");
        // Taken once after the wait, so both checks and their failure messages speak of the same
        // screen.
        const std::string text = session.screen_text();
        EXPECT_NE(text.find(" icanon "), std::string::npos) << text;
        EXPECT_NE(text.find(" echo "), std::string::npos) << text;
    }
};

TEST_F(NotelinkEndToEnd, AttachesMemosAndLeavesTheLastScreenVisible) {
    // With exec, notelink takes the place of the pane's shell, so the exit status that
    // wait_for_exit() gives further down is its own.
    TmuxSession session("exec " + NOTELINK, options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:")) << session.screen_text();
    std::vector<std::string> rows = session.screen();
    // row_from() counts rows and columns from 1, whereas the vector is indexed from 0: rows[1]
    // below is the second row. The title is 38 bytes long, and cutting there leaves out whatever
    // follows it on the row.
    EXPECT_EQ(row_from(rows, 1, 19).substr(0, 38), "[ ZOR SPECIAL UTILITY - Attach Memos ]");
    // substr counts bytes, and this one character takes three of them in UTF-8.
    EXPECT_EQ(row_from(rows, 1, 1).substr(0, 3), "\u2592");  // the shade character
    EXPECT_EQ(row_from(rows, 5, 5), "This utility will take the memo from one entry and");

    enter(session, "books");
    ASSERT_TRUE(session.wait_for_text("by other entries:")) << session.screen_text();
    rows = session.screen();
    EXPECT_EQ(rows[1], "    Total entries in catalog:  300");
    EXPECT_EQ(rows[4], "    Entry number that has the memo to be used");

    // Row 1 in blue on bright white, the body in bright white on blue.
    const std::vector<std::string> coloured = session.screen_with_colours();
    // The codes are looked for one by one, so neither their order nor other attributes between
    // them matter. 34 and 97 set the foreground, 107 and 44 the background.
    EXPECT_NE(coloured[0].find("\x1b[34m"), std::string::npos) << coloured[0];
    EXPECT_NE(coloured[0].find("\x1b[107m"), std::string::npos) << coloured[0];
    EXPECT_NE(coloured[1].find("\x1b[97m"), std::string::npos) << coloured[1];
    EXPECT_NE(coloured[1].find("\x1b[44m"), std::string::npos) << coloured[1];

    enter(session, "2");
    ASSERT_TRUE(session.wait_for_text("Enter new entry number to attach memo to:"));
    enter(session, "5");
    ASSERT_TRUE(session.wait_for_text("Memo attached to entry:  5")) << session.screen_text();
    enter(session, "7");
    ASSERT_TRUE(session.wait_for_text("Memo attached to entry:  7")) << session.screen_text();
    enter(session, "0");
    EXPECT_EQ(session.wait_for_exit(), 0);

    // What the program showed last is still there.
    const std::string last = session.screen_text();
    // The earlier message is checked as well as the latest one, which shows that the whole screen
    // was left standing and not just its last line.
    EXPECT_NE(last.find("Memo attached to entry:  7"), std::string::npos) << last;
    EXPECT_NE(last.find("Memo information loaded."), std::string::npos) << last;

    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), with_memo_of(before, 2, {5, 7}));
    // The catalog was asked for as "books"; writing must go to the existing upper-case file and
    // not create a second one beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "books.DAT"));
}

TEST_F(NotelinkEndToEnd, RunsOnTheLinuxConsoleTerminalType) {
    TmuxSession session(with_report(NOTELINK), options("linux"));
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:")) << session.screen_text();
    enter(session, "books");
    ASSERT_TRUE(session.wait_for_text("by other entries:"));
    const std::vector<std::string> coloured = session.screen_with_colours();
    // Only the end of the colour sequence is matched, so other attributes may stand before the 44.
    EXPECT_NE(coloured[1].find("44m"), std::string::npos) << coloured[1];  // blue behind
    enter(session, "1");
    ASSERT_TRUE(session.wait_for_text("Enter new entry number to attach memo to:"));
    // 300 is the last entry of the sample catalog, so this also tries the upper end of the range:
    // its memo starts at byte 300 * 256 + 199 = 76999.
    enter(session, "300");
    ASSERT_TRUE(session.wait_for_text("Memo attached to entry:  300"));
    // An empty line at the target prompt ends the program normally, as 0 does in other tests.
    enter(session, "");
    ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
    expect_terminal_in_order(session);
    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), with_memo_of(before, 1, {300}));
}

// Each case attaches one memo, then stops the program while it waits for the next target. The
// attachment must already be in the file and must survive the stop, and the shell must get back a
// terminal in working order.
TEST_F(NotelinkEndToEnd, StoppedAtAPromptItRestoresTheTerminalAndKeepsWhatWasWritten) {
    struct Case {
        std::string name;
        int signal_number;  // 0: Ctrl-C typed
        // What the shell reports for a program killed by a signal: 128 plus its number, so 130 for
        // SIGINT (2), 143 for SIGTERM (15) and 129 for SIGHUP (1).
        int status;
    };
    for (const Case& c :
         {Case{"Ctrl-C", 0, 130}, Case{"SIGTERM", SIGTERM, 143}, Case{"SIGHUP", SIGHUP, 129}}) {
        // The cases share one directory. Without this reset, entry 4 would already carry the memo
        // from the case before, and the final comparison would pass even if nothing had been
        // written.
        zortools::testing::write_file(dir / "BOOKS.DAT", before);
        // A typed Ctrl-C reaches the shell too, and a shell script whose
        // program died by it stops, unless it has a trap for it.
        TmuxSession session(
            with_report((c.signal_number == 0 ? "trap 'echo trapped' INT; " : "") + NOTELINK),
            options());
        ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
        enter(session, "books");
        ASSERT_TRUE(session.wait_for_text("by other entries:"));
        enter(session, "3");
        ASSERT_TRUE(session.wait_for_text("Enter new entry number to attach memo to:"));
        enter(session, "4");
        ASSERT_TRUE(session.wait_for_text("Memo attached to entry:  4"));
        if (c.signal_number == 0) {
            session.press("C-c");
        } else {
            // The shell stays alive to run the report, so notelink is its child and not the pane's
            // own process; hence the search by parent and name.
            const CommandResult pid =
                run_command({"pgrep", "-P", std::to_string(session.pane_pid()), "notelink"});
            // pgrep fails when nothing matches. Stopping here keeps std::stoi from being handed an
            // empty string, which would throw.
            ASSERT_EQ(pid.status, 0) << c.name;
            ::kill(std::stoi(pid.output), c.signal_number);
        }
        // Waits for the exact status, so a program that caught the signal and exited with 0 or 1
        // would time out here.
        EXPECT_TRUE(session.wait_for_text("status=" + std::to_string(c.status)))
            << c.name << "\n"
            << session.screen_text();
        expect_terminal_in_order(session);
        EXPECT_EQ(read_file(dir / "BOOKS.DAT"), with_memo_of(before, 3, {4})) << c.name;
    }
}

TEST_F(NotelinkEndToEnd, CatalogThatDoesNotExistIsNamedOnTheScreenAndAskedForAgain) {
    TmuxSession session(with_report(NOTELINK + " 2>stderr.txt"), options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    // Typed with an extension on purpose: the message has to name the catalog as "nosuch", with
    // the extension taken off, and the label file as nosuch.SET.
    enter(session, "nosuch.dat");
    // The message gives the directory with symbolic links resolved, and the temporary directory
    // may be reached through one.
    const std::string where = std::filesystem::canonical(dir.path()).string();
    ASSERT_TRUE(session.wait_for_text("No catalog nosuch: its label file nosuch.SET is not in"))
        << session.screen_text();
    std::vector<std::string> rows = session.screen();
    // Nothing follows the prompt: the rejected name has been wiped and the field is ready for
    // another.
    EXPECT_EQ(rows[10], "         Enter the name of the catalog:") << session.screen_text();
    // The message runs over two rows because of the long path. They are joined before comparing,
    // so the test does not depend on where the break falls.
    EXPECT_EQ(rows[14] + rows[15],
              "No catalog nosuch: its label file nosuch.SET is not in " + where);

    // The name of a catalog at the same prompt: notelink goes on.
    enter(session, "books");
    ASSERT_TRUE(session.wait_for_text("by other entries:")) << session.screen_text();
    // The complaint must go away once a catalog has been opened.
    EXPECT_EQ(session.screen_text().find("nosuch"), std::string::npos) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
    EXPECT_NE(session.screen_text().find("notelink: BOOKS.DAT: ended before a source entry was "
                                         "chosen; nothing changed."),
              std::string::npos)
        << session.screen_text();
    expect_terminal_in_order(session);
    // A wrong name is part of the dialogue: it is reported on the screen, and the run still ends
    // with status 0 and nothing on stderr.
    EXPECT_TRUE(read_file(dir / "stderr.txt").empty());
    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), before);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order. The full list is compared to show that neither the
    // wrong name nor the abandoned run left a file behind; stderr.txt comes from the shell's
    // redirection.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"BOOKS.DAT", "BOOKS.SET", "stderr.txt"}));
}

TEST_F(NotelinkEndToEnd, KeysTypedAheadOfTheEndingAreDroppedNotLeftForTheShell) {
    // F10 ends notelink at the source prompt; the keys behind it, typed
    // ahead in the same burst, are never read. The shell reads what is left.
    TmuxSession session(NOTELINK +
                            "; echo \"status=$?\"; read -t 1 -r rest; echo \"left=[$rest]\"; "
                            "sleep 30",
                        options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    enter(session, "books");
    ASSERT_TRUE(session.wait_for_text("by other entries:")) << session.screen_text();
    // Sent in one burst so that the keys after F10 are already waiting when notelink ends. Left in
    // the terminal's input, they would reach the shell's read, which would print left=[echo SEC]
    // where left=[] is expected.
    session.press_together({"F10", "e", "c", "h", "o", "Space", "S", "E", "C", "Enter"});
    ASSERT_TRUE(session.wait_for_text("left=[")) << session.screen_text();
    EXPECT_NE(session.screen_text().find("status=0"), std::string::npos) << session.screen_text();
    EXPECT_NE(session.screen_text().find("left=[]"), std::string::npos) << session.screen_text();
}

TEST_F(NotelinkEndToEnd, KeysThatSendSequencesAreIgnoredAtTheTargetPrompt) {
    // Each of these starts with ESC; ESC itself on an empty line would end
    // notelink here.
    TmuxSession session(with_report(NOTELINK), options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    enter(session, "books");
    ASSERT_TRUE(session.wait_for_text("by other entries:"));
    enter(session, "2");
    ASSERT_TRUE(session.wait_for_text("Enter new entry number to attach memo to:"));
    // The keys with M- are sent as ESC followed by the plain key. Taking them apart would either
    // end the program at the ESC, leave an "a" in front of the number, or submit an empty line,
    // which also ends it.
    for (const char* key : {"Home", "End", "M-a", "M-Enter", "C-Left", "PageUp", "F12"}) {
        session.press(key);
    }
    // Entry 4 being accepted proves that the program is still running and that no remnant of the
    // ignored keys got into the field.
    enter(session, "4");
    ASSERT_TRUE(session.wait_for_text("Memo attached to entry:  4")) << session.screen_text();
    enter(session, "0");
    ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), with_memo_of(before, 2, {4}));
}

TEST_F(NotelinkEndToEnd, SourceWithoutAMemoAnsweredNAsksForTheSourceAgain) {
    TmuxSession session(with_report(NOTELINK), options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    enter(session, "books");
    ASSERT_TRUE(session.wait_for_text("by other entries:"));
    enter(session, "5");  // The Silmarillion has no memo
    ASSERT_TRUE(session.wait_for_text("Entry 5 has no memo. Clear the memo of every target (Y/N)?"))
        << session.screen_text();
    // Asking the question must not write anything yet.
    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), before);
    // No Enter: the question is answered by the key alone.
    session.type("n");
    // Waits for both places to be blank on the same screen. This shows that the "n" has been dealt
    // with before the next number is typed; the text "by other entries:" was there all along and
    // could not show it.
    ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& rows) {
        return row_from(rows, 6, 23).empty() && row_from(rows, 8, 5).empty();
    })) << session.screen_text();
    enter(session, "2");
    ASSERT_TRUE(session.wait_for_text("Memo information loaded."));
    // Three targets, so that the summary has to use its full list form, "6, 7 and 9"; the test
    // that clears memos covers the form for two.
    for (const char* target : {"6", "7", "9"}) {
        ASSERT_TRUE(session.wait_for_text("Enter new entry number to attach memo to:"));
        enter(session, target);
        ASSERT_TRUE(session.wait_for_text(std::string("Memo attached to entry:  ") + target));
    }
    session.press("Escape");
    ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
    EXPECT_NE(session.screen_text().find(
                  "notelink: BOOKS.DAT: the memo of entry 2 given to entries 6, 7 and 9."),
              std::string::npos)
        << session.screen_text();
    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), with_memo_of(before, 2, {6, 7, 9}));
}

// With "y" the empty memo of the source becomes what is handed out: targets lose theirs, and both
// the messages and the summary speak of clearing instead of attaching.
TEST_F(NotelinkEndToEnd, SourceWithoutAMemoAnsweredYClearsTheTargetsMemos) {
    TmuxSession session(with_report(NOTELINK), options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    enter(session, "books");
    ASSERT_TRUE(session.wait_for_text("by other entries:"));
    enter(session, "5");
    ASSERT_TRUE(session.wait_for_text("Clear the memo of every target (Y/N)?"))
        << session.screen_text();
    session.type("y");
    ASSERT_TRUE(session.wait_for_text("Memo information loaded.")) << session.screen_text();
    for (const char* target : {"2", "9"}) {
        ASSERT_TRUE(session.wait_for_text("Enter new entry number to attach memo to:"));
        enter(session, target);
        ASSERT_TRUE(session.wait_for_text(std::string("Memo cleared from entry:  ") + target));
    }
    enter(session, "0");
    ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
    EXPECT_NE(session.screen_text().find(
                  "notelink: BOOKS.DAT: entry 5 has no memo; memo cleared of entries 2 and 9."),
              std::string::npos)
        << session.screen_text();
    std::vector<uint8_t> expected = before;
    for (const size_t n : {2u, 9u}) {
        // A cleared memo is four zero bytes: 711 to 714 for entry 2, and 2503 to 2506 for entry 9.
        std::fill_n(expected.begin() + static_cast<ptrdiff_t>(n * RECORD_LENGTH + MEMO_OFFSET), 4,
                    0);
    }
    // Guards the comparison below, which would prove nothing if the sample had no memos here to
    // clear.
    EXPECT_NE(expected, before) << "entries 2 and 9 had memos";
    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), expected);
}

// The first session is kept waiting at a prompt while the second tries to open the same file. The
// second must give up with status 1, and the first must then be able to finish as if nothing had
// happened.
TEST_F(NotelinkEndToEnd, ASecondProgramOnTheSameCatalogIsToldItIsInUse) {
    TmuxSession first(with_report(NOTELINK), options());
    ASSERT_TRUE(first.wait_for_text("Enter the name of the catalog:"));
    enter(first, "books");
    ASSERT_TRUE(first.wait_for_text("by other entries:"));  // holds BOOKS.DAT open

    // Its stderr goes to a file so that the message can be read whole, free of the screen drawing
    // and of line wrapping.
    TmuxSession second(with_report(NOTELINK + " 2>stderr.txt"), options());
    ASSERT_TRUE(second.wait_for_text("Enter the name of the catalog:"));
    enter(second, "BOOKS");
    ASSERT_TRUE(second.wait_for_text("status=1")) << second.screen_text();
    // Read only after the status has appeared: by then the program has ended and its message is
    // complete.
    const std::vector<uint8_t> err = read_file(dir / "stderr.txt");
    EXPECT_NE(std::string(err.begin(), err.end()).find("BOOKS.DAT is in use"), std::string::npos)
        << std::string(err.begin(), err.end());

    enter(first, "2");
    ASSERT_TRUE(first.wait_for_text("Enter new entry number to attach memo to:"));
    enter(first, "4");
    ASSERT_TRUE(first.wait_for_text("Memo attached to entry:  4"));
    enter(first, "0");
    ASSERT_TRUE(first.wait_for_text("status=0"));
    EXPECT_EQ(read_file(dir / "BOOKS.DAT"), with_memo_of(before, 2, {4}));
}

}  // namespace
