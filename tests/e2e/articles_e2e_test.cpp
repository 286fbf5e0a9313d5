// SPDX-License-Identifier: MIT
// postdef and postindef, the real binaries in a real terminal, on a catalog
// made by the catalog builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"

using namespace zortools;
using namespace zortools::testing;

namespace {

// Kept as std::string so that the shell commands below can be joined with +, as in "exec " +
// POSTDEF or POSTDEF + "; echo status=$?; sleep 30".
const std::string POSTDEF = POSTDEF_PATH;
const std::string POSTINDEF = POSTINDEF_PATH;
// Row 25 from column 50 at the selection, and row 24 after a run over five
// entries, as tmux gives them (trailing blanks removed).
const std::string LABELS = " F6 - START " + std::string(6, ' ') + " ESC - EXIT";
const std::string COUNTS = "Total entries:  5 " + std::string(21, ' ') + "Converting:      5";

// Five entries chosen so that each program finds articles to move and look-alikes to leave.
// "Theatre" only begins with the letters of an article, the "A." of "A. N. Other" is an initial,
// and "Boxed set" has neither. The articles come in several cases ("The", "the", "THE", "A", "a").
// The expected changes in the tests below name these entries and lines by number, so a changed
// text or order here must be followed there.
CatalogDescription shelf() {
    CatalogDescription catalog;
    catalog.record_length = 96;
    catalog.lines[0] = {"Title", 3, 30};
    catalog.lines[1] = {"Author", 5, 20};
    catalog.lines[2] = {"Note", 1, 12};
    const char* const lines[][3] = {
        {"The Hobbit", "Tolkien", "A classic"},
        {"A Wizard of Earthsea", "Le Guin", "the first"},
        {"Theatre of the Mind", "A. N. Other", "a gift"},
        {"the Name of the Rose", "Eco", "THE END"},
        {"A Tale of Two Cities", "Dickens", "Boxed set"},
    };
    for (const auto& entry_lines : lines) {
        CatalogDescription::Entry entry;
        entry.memo = 7;
        for (size_t i = 0; i < 3; ++i) entry.lines[i] = entry_lines[i];
        // The three lines take 30 + 20 + 12 = 62 bytes, so 96 - 16 - 62 = 18 bytes are left and
        // get a fixed value that is not zero. The tests compare whole files, so a run that
        // disturbs these bytes fails them.
        entry.rest.assign(96 - 16 - 62, 0xA5);
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// Each test gets its own directory and catalog. The member `catalog` stays as shelf() made it: it
// is the state before a run, from which both the file on disk and the expected bytes after the run
// are made.
struct ArticlesEndToEnd : ::testing::Test {
    TempDir dir;
    CatalogDescription catalog = shelf();

    // Also called by hand in the tests that loop over cases, to put the catalog back to its first
    // state between two runs.
    void SetUp() override { write_catalog(catalog, dir / "SHELF"); }

    // The whole data file as it must be after a run that made just these changes. Each change is
    // {entry, line, new text}, both counted from 1: {4, 1, "Name of the Rose, the"} goes to
    // entries[3].lines[0]. The comparison covers every byte, so a line changed beyond those listed
    // fails as surely as one left out.
    std::vector<uint8_t> with_lines(
        std::initializer_list<std::tuple<int, int, std::string>> changes) const {
        CatalogDescription after = catalog;
        for (const auto& [n, k, line] : changes) {
            after.entries[static_cast<size_t>(n - 1)].lines[static_cast<size_t>(k - 1)] = line;
        }
        return data_file_bytes(after);
    }

    // The session starts in the test's directory, so the bare name SHELF typed at the prompt finds
    // the catalog there.
    TmuxSession::Options options(const std::string& term = "xterm-256color", int rows = 25) const {
        return {.term = term, .directory = dir.path().string(), .rows = rows};
    }

    // The program's 25 rows as they stay once it has ended. On a terminal of
    // just 25 rows (or 24, which leave row 1 out) the summary line and the
    // shell's lines below them scroll the top away into the terminal's
    // history, which is read too; the ESC label, which both last screens
    // keep on row 25, tells where they end.
    static std::vector<std::string> last_screen(const TmuxSession& session) {
        std::vector<std::string> rows = session.screen_with_history();
        // Searched from the bottom up, so that the last screen is found and not an earlier one
        // further up in the history. Without a label bottom ends at 0, nothing is copied, and the
        // caller compares against 25 empty rows.
        int bottom = static_cast<int>(rows.size());
        while (bottom > 0 && row_from(rows, bottom, 68).rfind(" ESC - EXIT", 0) != 0) --bottom;
        std::vector<std::string> last(25);
        // Copied upwards from the label's row: with the label on row 27 of what was read, rows 27
        // to 3 become rows 25 to 1. Where fewer than 25 rows are there, as when row 1 is left out,
        // the top ones stay empty.
        for (int row = 25, at = bottom; row >= 1 && at >= 1; --row, --at) {
            last[static_cast<size_t>(row - 1)] = rows[static_cast<size_t>(at - 1)];
        }
        return last;
    }

    // Types the catalog name and waits for the selection screen.
    static void open_catalog(TmuxSession& session) {
        // A failed ASSERT leaves only this function, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on typing at the
        // wrong screen.
        ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"))
            << session.screen_text();
        session.type("SHELF");
        session.press("Enter");
        ASSERT_TRUE(session.wait_for_text("you wish to change.")) << session.screen_text();
    }
};

TEST_F(ArticlesEndToEnd, PostdefMovesTheDefiniteArticlesOfTheSelectedLinesAfterF6) {
    // With exec the program takes the shell's place, so the exit status waited for below is the
    // program's own.
    TmuxSession session("exec " + POSTDEF, options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    std::vector<std::string> rows = session.screen();
    EXPECT_EQ(row_from(rows, 1, 21).substr(0, 36), "[ ZOR SPECIAL UTILITY - Change The ]");
    EXPECT_EQ(rows[4], "    This utility will find entries that have the word THE");
    EXPECT_EQ(rows[6], "    word on the line.");

    ASSERT_NO_FATAL_FAILURE(open_catalog(session));
    session.type("a");
    session.type("C");
    ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& screen) {
        return row_from(screen, 5, 9).rfind(" C    Note", 0) == 0;
    })) << session.screen_text();
    rows = session.screen();
    EXPECT_EQ(rows[2], "         a    Title");
    EXPECT_EQ(rows[3], std::string(9, ' ') + "B    Author" + std::string(24, ' ') +
                           "Press the letter for each line you");
    EXPECT_EQ(row_from(rows, 25, 50), LABELS);
    EXPECT_EQ(rows[22], "         U");

    session.press("F6");
    EXPECT_EQ(session.wait_for_exit(), 0);
    rows = last_screen(session);
    EXPECT_EQ(rows[23], COUNTS) << session.screen_text();
    EXPECT_EQ(rows[4], "Boxed set");  // the last line examined stays
    // The F6 label is gone after a run. The 67 blanks put the ESC label at column 68, where
    // last_screen looks for it.
    EXPECT_EQ(rows[24], std::string(67, ' ') + " ESC - EXIT");
    // The article goes behind the text in lower case, whatever its case was: "THE END" becomes
    // "END, the". Only one that begins the line moves, so the second "the" in "the Name of the
    // Rose" stays.
    EXPECT_EQ(read_file(dir / "SHELF.DAT"), with_lines({{1, 1, "Hobbit, the"},
                                                        {4, 1, "Name of the Rose, the"},
                                                        {2, 3, "first, the"},
                                                        {4, 3, "END, the"}}));
}

TEST_F(ArticlesEndToEnd, PostindefEndsAtF10WithTheSelectionShownAndNoDataFileOpened) {
    std::filesystem::remove(dir / "SHELF.DAT");  // opening it would create it
    TmuxSession session("exec " + POSTINDEF, options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    const std::vector<std::string> opening = session.screen();
    EXPECT_EQ(row_from(opening, 1, 21).substr(0, 37), "[ ZOR SPECIAL UTILITY - Change `A'  ]");
    EXPECT_EQ(opening[4], "    This utility will find entries that have the word `A'");

    ASSERT_NO_FATAL_FAILURE(open_catalog(session));
    session.type("b");
    // Waits until the selection shows before F10 is pressed, since the last screen is expected to
    // keep it.
    ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& screen) {
        return row_from(screen, 4, 9).rfind(" b    Author", 0) == 0;
    })) << session.screen_text();
    session.press("F10");
    EXPECT_EQ(session.wait_for_exit(), 0);
    const std::vector<std::string> rows = last_screen(session);
    EXPECT_EQ(row_from(rows, 4, 9).substr(0, 12), " b    Author") << session.screen_text();
    // No run took place, so the F6 label is still there beside the ESC label.
    EXPECT_EQ(row_from(rows, 25, 50), LABELS);
    EXPECT_FALSE(std::filesystem::exists(dir / "SHELF.DAT"));
}

TEST_F(ArticlesEndToEnd, PostindefMovesTheIndefiniteArticlesOnTheLinuxConsole) {
    TmuxSession session("exec " + POSTINDEF, options("linux"));
    ASSERT_NO_FATAL_FAILURE(open_catalog(session));
    session.type("acb");
    session.press("F6");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(last_screen(session)[23], COUNTS) << session.screen_text();
    EXPECT_EQ(read_file(dir / "SHELF.DAT"), with_lines({{2, 1, "Wizard of Earthsea, a"},
                                                        {5, 1, "Tale of Two Cities, a"},
                                                        {1, 3, "classic, a"},
                                                        {3, 3, "gift, a"}}));
}

TEST_F(ArticlesEndToEnd, EscTypedRightBehindF6StopsTheRunBeforeItsFirstEntry) {
    // Without exec the shell outlives the program and prints its exit status; the sleep keeps the
    // session open while the screen is read.
    TmuxSession session(POSTDEF + "; echo status=$?; sleep 30", options());
    ASSERT_NO_FATAL_FAILURE(open_catalog(session));
    session.type("a");
    ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& screen) {
        return row_from(screen, 3, 9).rfind(" a    Title", 0) == 0;
    })) << session.screen_text();
    session.press_together({"F6", "Escape"});  // the key waits when the run begins
    ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
    // The text begins with a line break and runs on to the status, so the summary must be a line
    // of its own with nothing between it and the status. With no entry changed it gives no undo
    // command.
    EXPECT_NE(session.joined_text().find("\npostdef: SHELF.DAT: stopped by ESC before entry 1 of "
                                         "5; 0 entries changed (line 1).\nstatus=0\n"),
              std::string::npos)
        << session.joined_text();
    EXPECT_EQ(read_file(dir / "SHELF.DAT"), data_file_bytes(catalog));
}

TEST_F(ArticlesEndToEnd, KeysThatSendSequencesAreReadWholeAndIgnoredDuringARun) {
    // Typed right behind F6, the keys wait when the run begins; the run
    // looks at one key between two entries. Each of these sequences starts
    // with ESC, which alone would stop the run.
    struct Case {
        std::vector<std::string> keys;
        std::string summary;
    };
    // One key is taken before each entry, the first included. In the third case End, M-x and Home
    // are used up before entries 1, 2 and 3, and Escape stops the run before entry 4, hence "after
    // entry 3". Only "The Hobbit" has changed by then; "the Name of the Rose" is entry 4. A
    // sequence split into ESC and the rest would stop the run earlier than the summary says.
    const Case cases[] = {
        {{"Home", "End", "M-a", "M-Enter", "C-Left"}, "2 of 5 entries changed (line 1)"},
        {{"Home", "Escape"}, "stopped by ESC after entry 1 of 5; 1 entry changed (line 1)"},
        {{"End", "M-x", "Home", "Escape"},
         "stopped by ESC after entry 3 of 5; 1 entry changed (line 1)"},
    };
    for (const Case& c : cases) {
        // The run before has already moved the articles, and a second run over the same file would
        // count fewer changes.
        SetUp();  // a fresh catalog
        TmuxSession session(POSTDEF + "; echo status=$?; sleep 30", options());
        ASSERT_NO_FATAL_FAILURE(open_catalog(session));
        session.type("a");
        ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& screen) {
            return row_from(screen, 3, 9).rfind(" a    Title", 0) == 0;
        })) << session.screen_text();
        std::vector<std::string> keys = {"F6"};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        session.press_together(keys);
        ASSERT_TRUE(session.wait_for_text("status=0")) << c.summary << "\n"
                                                       << session.screen_text();
        EXPECT_NE(session.joined_text().find("\npostdef: SHELF.DAT: " + c.summary +
                                             ". Undo with: zorundo --undo SHELF\nstatus=0\n"),
                  std::string::npos)
            << c.summary << "\n"
            << session.joined_text();
    }
}

TEST_F(ArticlesEndToEnd, PostdefRunsWithF6WhateverTheTerminal) {
    struct Case {
        std::string term;
        int rows;
        bool titled;  // terminfo gives the terminal a title, which takes row 1 on 24 rows
    };
    const Case cases[] = {
        {"xterm-256color", 24, false}, {"tmux-256color", 24, true}, {"vt100", 25, false}};
    const std::string title = "[ ZOR SPECIAL UTILITY - Change The ]";
    for (const Case& c : cases) {
        SetUp();  // a fresh catalog
        TmuxSession session("exec " + POSTDEF, options(c.term, c.rows));
        const std::string untitled = session.pane_title();
        ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:")) << c.term;
        // Every row in its place, one row up when row 1 is left out.
        const int up = 25 - c.rows;
        // Screen row 5 is rows[4] on 25 rows and rows[3] on 24, where up is 1.
        std::vector<std::string> rows = session.screen();
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(rows[static_cast<size_t>(4 - up)],
                  "    This utility will find entries that have the word THE")
            << c.term << "\n"
            << session.screen_text();
        EXPECT_EQ(row_from(rows, 10 - up, 10), "Enter the name of the catalog:") << c.term;
        // Compares two truths: the title must be missing from the screen exactly when row 1 is
        // left out.
        EXPECT_EQ(session.screen_text().find(title) == std::string::npos, up == 1) << c.term;
        EXPECT_EQ(session.pane_title(), c.titled ? title : untitled) << c.term;

        ASSERT_NO_FATAL_FAILURE(open_catalog(session));
        session.type("a");
        ASSERT_TRUE(session.wait_until([up](const std::vector<std::string>& screen) {
            return row_from(screen, 3 - up, 9).rfind(" a    Title", 0) == 0;
        })) << c.term
            << "\n"
            << session.screen_text();
        EXPECT_EQ(row_from(session.screen(), 25 - up, 50), LABELS) << c.term;

        session.press("F6");
        EXPECT_EQ(session.wait_for_exit(), 0) << c.term << "\n" << session.screen_text();
        rows = last_screen(session);
        // No shift by `up` here: last_screen counts back from the label on row 25, so the row
        // numbers hold on 24 rows too.
        EXPECT_EQ(rows[23], COUNTS) << c.term << "\n" << session.screen_text();
        EXPECT_EQ(rows[4], "A Tale of Two Cities") << c.term;  // the last line examined
        // "$<" opens a padding delay in terminfo strings, as in "$<5>". It must be acted on or
        // dropped when a string is sent; seen on the screen, it was written out raw.
        EXPECT_EQ(session.screen_text().find("$<"), std::string::npos) << session.screen_text();
        EXPECT_EQ(read_file(dir / "SHELF.DAT"),
                  with_lines({{1, 1, "Hobbit, the"}, {4, 1, "Name of the Rose, the"}}))
            << c.term;
    }
}

}  // namespace

namespace {

TEST_F(ArticlesEndToEnd, ALongPathOfTwoHundredCharactersIsTakenWholeAndTheSummarySaysWhatChanged) {
    // A catalog named BOOKS2 deep down, beside a BOOKS that a cut name would find.
    std::filesystem::path deep = dir.path();
    while (deep.string().size() < 180) deep /= "a-rather-long-directory-name";
    std::filesystem::create_directories(deep);
    write_catalog(catalog, (deep / "BOOKS2").string());
    write_catalog(catalog, (deep / "BOOKS").string());
    const std::string typed = (deep / "BOOKS2").string();
    // The directory has at least 180 characters and "/BOOKS2" adds 7. This guards the test itself:
    // with a short path it would prove nothing.
    ASSERT_GE(typed.size(), 186u);

    TmuxSession session(POSTDEF + "; echo status=$?; sleep 30", options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the catalog:"));
    session.type(typed);
    session.press("Enter");
    ASSERT_TRUE(session.wait_for_text("you wish to change.")) << session.screen_text();
    session.type("a");
    session.press("F6");
    ASSERT_TRUE(session.wait_for_text("status=0")) << session.screen_text();
    std::string text = session.screen_text();
    // The long path wraps over several screen rows, so the line breaks are taken out before the
    // summary is looked for in one piece.
    std::erase(text, '\n');
    EXPECT_NE(text.find("postdef: " + typed + ".DAT: 2 of 5 entries changed (line 1)."),
              std::string::npos)
        << text;
    EXPECT_EQ(read_file((deep / "BOOKS2.DAT").string()),
              with_lines({{1, 1, "Hobbit, the"}, {4, 1, "Name of the Rose, the"}}));
    // A name that lost its last character would have opened this catalog and changed it instead.
    EXPECT_EQ(read_file((deep / "BOOKS.DAT").string()), data_file_bytes(catalog));
}

}  // namespace
