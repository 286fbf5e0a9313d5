// SPDX-License-Identifier: MIT
// postdef and postindef as a whole, on the scripted console with catalogs on
// disk: the screens, the selection keys, what the run writes and how it ends.
#include "articles/articles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/faults.h"
#include "catalog/catalog.h"
#include "console/scripted.h"
#include "tests/support/program_run.h"
#include "tests/support/recording_backend.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"

using namespace zortools;
using zortools::testing::read_file;
using zortools::testing::RecordingBackend;
using zortools::testing::report;
using zortools::testing::screen_text;
using zortools::testing::TempDir;
using zortools::testing::undo_hint;

namespace {

// Drives postdef and postindef from start to finish on a scripted console and checks the screens,
// the outcome with its summary, and every byte of the data file. The fixture writes a small
// catalog to a temporary directory and keeps both its description and the bytes on disk. A test
// queues its keys first, then runs the program, then compares the file with bytes built afresh
// from the description with just the expected lines replaced. A recording backend gives the rows a
// run showed in turn, and a meddling one changes the data file while a run is going on.
constexpr int RECORD_LENGTH = 80;  // more than 16 + S: the slot has a rest

// Four entries with articles in lines 1 (Title, width 12) and 3 (Series,
// width 22) and elsewhere; fields 22, 23 and the rest of each slot hold junk
// that must survive.
CatalogDescription four_entries() {
    CatalogDescription catalog;
    catalog.record_length = RECORD_LENGTH;
    catalog.lines[0] = {"Title", 3, 12};
    catalog.lines[1] = {"Author", 5, 10};
    catalog.lines[2] = {"Series", 2, 22};
    catalog.lines[20] = {"Notes", 1, 8};
    const char* const lines[4][4] = {
        {"THE HOBBIT", "A Person", "THE LORD OF THE RINGS", "The end"},
        {"Farmer Giles", "Tolkien", "Middle-earth", ""},
        {"the end", "The Author", "Theatre", ""},
        {"A MOUSE", "A Writer", "THE THE BAND", "A note"},
    };
    for (int n = 1; n <= 4; ++n) {
        CatalogDescription::Entry entry;
        entry.status = n == 2 ? 9 : 0;  // a deleted entry is treated like the others
        entry.memo = 100 + n;
        for (size_t i = 0; i < 3; ++i) entry.lines[i] = lines[static_cast<size_t>(n - 1)][i];
        entry.lines[20] = lines[n - 1][3];
        entry.field22 = {0xDE, 0xAD, static_cast<uint8_t>(n), 0x01};
        entry.field23 = {0xBE, 0xEF, static_cast<uint8_t>(n), 0x02};
        // The widths 12, 10, 22 and 8 add up to 52, so 80 - 16 - 52 leaves 12 bytes. Entry 1 gets
        // 0xA1 to 0xAC and entry 4 gets 0xA4 to 0xAF, so that a rest written to the wrong entry
        // shows up.
        for (int i = 0; i < RECORD_LENGTH - 16 - catalog.line_sum(); ++i) {
            entry.rest.push_back(static_cast<uint8_t>(0xA0 + n + i));
        }
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// A row of 80 characters with texts at the given columns.
std::string row_of(std::initializer_list<std::pair<int, std::string>> texts) {
    // Columns count from 1, so column 10 is index 9. A text must end by column 80: replace would
    // otherwise lengthen the row, and the comparison with a screen row would fail for that reason.
    // Where texts overlap, the later one wins.
    std::string row(SCREEN_COLUMNS, ' ');
    for (const auto& [column, text] : texts) {
        row.replace(static_cast<size_t>(column - 1), text.size(), text);
    }
    return row;
}

// A text of blanks alone becomes empty: find_last_not_of then gives npos, and npos + 1 wraps round
// to 0, so that erase takes everything.
std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The states rows 5 and 24 went through from the run set-up on (once row
// 24 shows the entry count), so that a test sees what the run showed in
// turn, not only its last screen; row 5 without its trailing blanks.
std::vector<std::string> run_rows(const RecordingBackend& backend, int row) {
    // The condition leaves out what the rows showed at the name prompt and the line selection.
    // Text of 14 characters is compared because "Total entries:" fills columns 1 to 14.
    std::vector<std::string> states = backend.row_states(
        row, [](const Screen& screen) { return screen.text(24, 1, 14) == "Total entries:"; });
    // Row 24 keeps its trailing blanks, since the tests compare it with full rows from row_of.
    if (row == 5) {
        for (std::string& state : states) state = trimmed(state);
    }
    return states;
}

// The three ways a user ends the program where it reads single keys.
struct UserEnding {
    // Used in failure messages, and compared with "stop" by the tests, because that ending alone
    // gives another exit status and wording. Renaming that element would change what they expect.
    std::string name;
    void (*end)(ScriptedBackend&);
};
// ESC and F10 must give the same result, status 0 and the same summary. The stop stands for SIGINT
// and gives 128 + SIGINT, which is 130 where SIGINT is 2.
const UserEnding ENDINGS[] = {
    {"ESC", [](ScriptedBackend& s) { s.press(ESC_CODE); }},
    {"F10", [](ScriptedBackend& s) { s.press(ExtendedKey::F10); }},
    {"stop", [](ScriptedBackend& s) { s.stop(); }},
};

// The order of the members matters, as they are initialised from top to bottom: name needs dir,
// and console is bound to keys. The console reads one script to its end, so a test that runs a
// program more than once makes a fresh backend and console for each further run.
struct ArticlesTest : ::testing::Test {
    TempDir dir;
    std::string name = dir / "BOOKS";
    RecordingBackend keys;
    Console console{keys};
    CatalogDescription catalog = four_entries();
    std::vector<uint8_t> before;

    void SetUp() override { make(catalog); }

    // Keeps three things in step: the description that with_lines starts from, the files on disk,
    // and the bytes in before. A test that wants another catalog goes through here, or its
    // expected bytes would still be those of the old one.
    void make(const CatalogDescription& description) {
        catalog = description;
        write_catalog(catalog, name);
        before = read_file(data_path());
    }
    std::string data_path() const { return name + ".DAT"; }
    const Screen& screen() const { return console.screen(); }

    Outcome run(const Program& program = POSTDEF) { return run_program(program, console); }
    // Runs postdef until it waits for more keys than the script has.
    void run_until_waiting() { zortools::testing::run_until_waiting(POSTDEF, console); }
    // Adds the closing full stop itself, so the body is given without one. It fits the runs that
    // changed nothing.
    std::string summary(const std::string& body) const {
        return "postdef: " + data_path() + ": " + body + ".";
    }
    // The same for a run that changed the catalog.
    std::string changed_summary(const std::string& body, const char* program = "postdef") const {
        return std::string(program) + ": " + data_path() + ": " + body + undo_hint(name);
    }

    // The data file the catalog gives with line k of entry n changed.
    std::vector<uint8_t> with_lines(
        std::initializer_list<std::tuple<int, int, std::string>> changes) const {
        // Works on a copy, so the fixture's description stays as it was and several expectations
        // can start from it. The result is the whole file, header included, so comparing it with
        // the disk also proves that nothing else was touched.
        CatalogDescription after = catalog;
        for (const auto& [n, k, line] : changes) {
            after.entries[static_cast<size_t>(n - 1)].lines[static_cast<size_t>(k - 1)] = line;
        }
        return data_file_bytes(after);
    }
};

TEST_F(ArticlesTest, OpeningScreenOfEachProgramShowsItsTitleAndExplanation) {
    struct Case {
        const Program* program;
        std::string title;
        std::string first_line;
    };
    for (const Case& c : {Case{&POSTDEF, "[ ZOR SPECIAL UTILITY - Change The ]",
                               "This utility will find entries that have the word THE"},
                          Case{&POSTINDEF, "[ ZOR SPECIAL UTILITY - Change `A'  ]",
                               "This utility will find entries that have the word `A'"}}) {
        ScriptedBackend script;
        Console fresh(script);
        // The name is left without Enter, so the program is still waiting at its first prompt when
        // the script runs out, and the opening screen stands.
        script.type("BOO");
        zortools::testing::run_until_waiting(*c.program, fresh);
        const Screen& s = fresh.screen();
        // Screen::text takes the first and the last column, here 21 and 20 + 36 = 56. The helper
        // screen_text used in other tests takes a start and a length instead, so the two calls are
        // not interchangeable.
        EXPECT_EQ(s.text(1, 21, 20 + static_cast<int>(c.title.size())), c.title);
        EXPECT_EQ(s.cell(1, 1).character, 177);
        EXPECT_EQ(s.cell(1, 21).colours, REVERSE_COLOURS);
        EXPECT_EQ(s.row_text(5), row_of({{5, c.first_line}}));
        EXPECT_EQ(s.row_text(6),
                  row_of({{5, "as the first word and move it so that it is the last"}}));
        EXPECT_EQ(s.row_text(7), row_of({{5, "word on the line."}}));
        EXPECT_EQ(s.row_text(10), row_of({{10, "Enter the name of the catalog: BOO"}}));
        EXPECT_EQ(s.cell(5, 5).colours, NORMAL_COLOURS);
        // The prompt starts in column 10 and is 31 characters long, so column 41 holds the first
        // typed letter, the B.
        EXPECT_EQ(s.cell(10, 41).colours, NORMAL_COLOURS);
        for (int row : {2, 3, 4, 8, 9, 11, 25}) {
            EXPECT_EQ(s.row_text(row), std::string(80, ' ')) << "row " << row;
        }
    }
}

TEST_F(ArticlesTest, SelectionScreenListsAll21LinesAndBothKeyLabels) {
    keys.line(name);
    run_until_waiting();

    EXPECT_EQ(screen_text(screen(), 1, 21, 36), "[ ZOR SPECIAL UTILITY - Change The ]");
    // The array has an element for each line, and those not named here are empty strings. Such a
    // line is still expected with its letter and a label of 14 blanks.
    const std::string labels[LINE_COUNT] = {"Title", "Author", "Series"};
    for (int k = 1; k <= LINE_COUNT; ++k) {
        std::string label = k == 21 ? "Notes" : labels[k - 1];
        label.resize(14, ' ');
        std::string expected =
            row_of({{10, std::string(1, static_cast<char>(64 + k))}, {15, label}});
        if (k == 2)
            expected = row_of({{10, "B"}, {15, label}, {45, "Press the letter for each line you"}});
        if (k == 3) expected = row_of({{10, "C"}, {15, label}, {45, "you wish to change."}});
        EXPECT_EQ(screen().row_text(k + 2), expected) << "line " << k;
        EXPECT_EQ(screen().cell(k + 2, 10).colours, NORMAL_COLOURS);
    }
    EXPECT_EQ(screen().row_text(2), std::string(80, ' '));
    EXPECT_EQ(screen().row_text(24), std::string(80, ' '));
    EXPECT_EQ(screen().row_text(25), row_of({{50, " F6 - START "}, {68, " ESC - EXIT "}}));
    // Both labels are 12 characters long, so they cover columns 50 to 61 and 68 to 79. The four
    // columns are their ends, and column 62 shows that the highlight stops with the text.
    for (int column : {50, 61, 68, 79}) {
        EXPECT_EQ(screen().cell(25, column).colours, REVERSE_COLOURS) << column;
    }
    EXPECT_EQ(screen().cell(25, 62).colours, NORMAL_COLOURS);
}

TEST_F(ArticlesTest, LetterHighlightsInTheCaseTypedAndSelectingAgainSelectsOnce) {
    keys.line(name).type("c");
    run_until_waiting();
    // Column 9 is a blank, the letter is in column 10 and the label begins in column 15. The
    // highlight covers columns 9 to 12, so a blank on the left and two on the right are reversed
    // with the letter.
    EXPECT_EQ(screen_text(screen(), 5, 9, 7), " c    S");
    for (int column = 9; column <= 12; ++column) {
        EXPECT_EQ(screen().cell(5, column).colours, REVERSE_COLOURS) << column;
    }
    EXPECT_EQ(screen().cell(5, 8).colours, NORMAL_COLOURS);
    EXPECT_EQ(screen().cell(5, 13).colours, NORMAL_COLOURS);

    ScriptedBackend again;
    Console second(again);
    // The second key neither takes the selection back nor adds another; it only redraws the letter
    // in the case typed last.
    again.line(name).type("cC");
    zortools::testing::run_until_waiting(POSTDEF, second);
    EXPECT_EQ(second.screen().text(5, 9, 15), " C    S");
    EXPECT_EQ(second.screen().cell(5, 10).colours, REVERSE_COLOURS);

    // The run after both: line 3 is treated once per entry.
    RecordingBackend script;
    Console third(script);
    script.line(name).type("cC").press(ExtendedKey::F6);
    EXPECT_EQ(run_program(POSTDEF, third).status, 0);
    EXPECT_EQ(read_file(data_path()),
              with_lines({{1, 3, "LORD OF THE RINGS, the"}, {4, 3, "THE BAND, the"}}));
    // The word "fixing" follows the full width of the line and three blanks, not the end of the
    // text: width 22 puts it in column 26 for both titles. Lines that stay as they are get no such
    // mark.
    EXPECT_EQ(run_rows(script, 5), (std::vector<std::string>{
                                       "THE LORD OF THE RINGS",
                                       "THE LORD OF THE RINGS    fixing",
                                       "Middle-earth",
                                       "Theatre",
                                       "THE THE BAND",
                                       "THE THE BAND             fixing",
                                   }));
}

TEST_F(ArticlesTest, KeysThatAreNoLineLetterChangeNothing) {
    const auto ignored = [](ScriptedBackend& script) {
        // These keys lie at the edges of the letter ranges. V is one past U, the last line's
        // letter; the bracket comes right after Z and the backquote right before a.
        script.type("V[`z0 \r").press(ExtendedKey::UP).press(ExtendedKey::F1);
        script.press(ExtendedKey::F9).press(ExtendedKey::HOME);
    };
    ScriptedBackend plain;
    Console reference(plain);
    plain.line(name);
    zortools::testing::run_until_waiting(POSTDEF, reference);

    keys.line(name);
    ignored(keys);
    run_until_waiting();
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            // Compared with a screen that got the name alone, so that a stray mark anywhere on it
            // fails the test. ASSERT stops at the first difference instead of reporting up to 2000
            // cells.
            ASSERT_EQ(screen().cell(row, column), reference.screen().cell(row, column))
                << "row " << row << ", column " << column;
        }
    }

    // Nor do they select: F6 finds nothing to do.
    RecordingBackend script;
    Console fresh(script);
    script.line(name);
    ignored(script);
    script.press(ExtendedKey::F6);
    EXPECT_EQ(run_program(POSTDEF, fresh).summary, summary("no line selected; nothing changed"));
    // A single state of row 24 means that no "Converting" count was ever shown, so the entries
    // were not gone through.
    EXPECT_EQ(run_rows(script, 24), std::vector<std::string>{row_of({{1, "Total entries:  4 "}})});
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(ArticlesTest, EscF10OrAStopAtTheSelectionEndsWithoutOpeningTheDataFile) {
    std::filesystem::remove(data_path());  // opening it would fail
    for (const UserEnding& c : ENDINGS) {
        ScriptedBackend script;
        Console fresh(script);
        script.line(name).type("b");
        c.end(script);
        const Outcome outcome = run_program(POSTINDEF, fresh);
        EXPECT_EQ(outcome.status, c.name == "stop" ? 128 + SIGINT : 0) << c.name;
        EXPECT_EQ(outcome.summary, std::string("postindef: ") +
                                       (c.name == "stop" ? "stopped by SIGINT; " : "") +
                                       "ended at the line selection; nothing changed.");
        // No key may be left: the ending key was taken by the selection, not by an earlier prompt
        // that ended the program with the rest of the script unread.
        EXPECT_EQ(script.keys_left(), 0u) << c.name;
        EXPECT_EQ(fresh.screen().text(4, 9, 16), " b    Au") << c.name;  // the selection stays
        EXPECT_EQ(fresh.screen().text(25, 50, 61), " F6 - START ") << c.name;
        EXPECT_FALSE(std::filesystem::exists(data_path())) << c.name;
        EXPECT_EQ(fresh.stopped(), c.name == "stop");
    }
}

TEST_F(ArticlesTest, F6WithoutASelectionOnlyShowsTheEntryCount) {
    // The file is dated a day back because comparing bytes cannot show a write that puts the same
    // bytes there again. Any write would bring the time up to the present.
    const auto old_time = std::filesystem::last_write_time(data_path()) - std::chrono::hours(24);
    std::filesystem::last_write_time(data_path(), old_time);
    keys.line(name).press(ExtendedKey::F6);
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(keys.keys_left(), 0u);

    EXPECT_EQ(screen_text(screen(), 1, 21, 36), "[ ZOR SPECIAL UTILITY - Change The ]");
    for (int row = 2; row <= 23; ++row) {
        EXPECT_EQ(screen().row_text(row), std::string(80, ' ')) << "row " << row;
    }
    EXPECT_EQ(screen().row_text(24), row_of({{1, "Total entries:  4 "}}));
    // The F6 label is gone once the run begins, while the ESC label stays, since ESC still ends a
    // run.
    EXPECT_EQ(screen().row_text(25), row_of({{68, " ESC - EXIT "}}));
    EXPECT_EQ(screen().cell(25, 68).colours, REVERSE_COLOURS);
    EXPECT_EQ(read_file(data_path()), before);
    EXPECT_EQ(std::filesystem::last_write_time(data_path()), old_time);  // not even rewritten
}

TEST_F(ArticlesTest, RunConvertsEachSelectedLineOfEveryEntryAndShowsItsProgress) {
    keys.line(name).type("aC").press(ExtendedKey::F6);
    // Entries 1, 3 and 4 change. Entry 1 changes in both lines but counts once, and entry 2 begins
    // with no article in either.
    EXPECT_EQ(run().summary, changed_summary("3 of 4 entries changed (lines 1, 3)"));
    EXPECT_EQ(keys.keys_left(), 0u);

    // Only the changed lines' bytes differ: status, memo, fields 22 and 23,
    // the rest of each slot, the other lines and the header are as they were.
    EXPECT_EQ(read_file(data_path()), with_lines({{1, 1, "HOBBIT, the"},
                                                  {1, 3, "LORD OF THE RINGS, the"},
                                                  {3, 1, "end, the"},
                                                  {4, 3, "THE BAND, the"}}));
    EXPECT_EQ(run_rows(keys, 5), (std::vector<std::string>{
                                     "THE HOBBIT",
                                     "THE HOBBIT     fixing",
                                     "THE LORD OF THE RINGS",
                                     "THE LORD OF THE RINGS    fixing",
                                     "Farmer Giles",
                                     "Middle-earth",
                                     "the end",
                                     "the end        fixing",
                                     "Theatre",
                                     "A MOUSE",
                                     "THE THE BAND",
                                     "THE THE BAND             fixing",
                                 }));
    const std::string total = "Total entries:  4 ";
    // The first state has no count yet. The count then goes up for entry 2 as well, so it tells
    // the entries looked at, not those changed.
    EXPECT_EQ(run_rows(keys, 24), (std::vector<std::string>{
                                      row_of({{1, total}}),
                                      row_of({{1, total}, {40, "Converting:      1 "}}),
                                      row_of({{1, total}, {40, "Converting:      2 "}}),
                                      row_of({{1, total}, {40, "Converting:      3 "}}),
                                      row_of({{1, total}, {40, "Converting:      4 "}}),
                                  }));

    // The end leaves the screen as it is.
    EXPECT_EQ(trimmed(screen().row_text(5)), "THE THE BAND             fixing");
    EXPECT_EQ(screen().row_text(25), row_of({{68, " ESC - EXIT "}}));
    for (int row : {2, 3, 4, 6, 23}) {
        EXPECT_EQ(screen().row_text(row), std::string(80, ' ')) << "row " << row;
    }
}

TEST_F(ArticlesTest, SecondRunChangesOnlyWhatBeginsWithAnArticleAgain) {
    keys.line(name).type("c").press(ExtendedKey::F6);
    EXPECT_EQ(run().status, 0);
    ScriptedBackend script;
    Console fresh(script);
    script.line(name).type("c").press(ExtendedKey::F6);
    // After the first run entry 1 begins with "LORD" and is left alone, while entry 4 has become
    // "THE BAND, the" and still begins with an article. That leaves one change.
    EXPECT_EQ(run_program(POSTDEF, fresh).summary,
              changed_summary("1 of 4 entries changed (line 3)"));
    // with_lines starts from the catalog before both runs, so the first run's change to entry 1
    // has to be listed here too.
    EXPECT_EQ(read_file(data_path()),
              with_lines({{1, 3, "LORD OF THE RINGS, the"}, {4, 3, "BAND, the, the"}}));
}

TEST_F(ArticlesTest, IndefiniteArticlesMoveInPostindef) {
    keys.line(name).type("abu").press(ExtendedKey::F6);
    EXPECT_EQ(run(POSTINDEF).summary,
              changed_summary("2 of 4 entries changed (lines 1, 2, 21)", "postindef"));
    EXPECT_EQ(
        read_file(data_path()),
        with_lines(
            {{1, 2, "Person, a"}, {4, 1, "MOUSE, a"}, {4, 2, "Writer, a"}, {4, 21, "note, a"}}));
}

TEST_F(ArticlesTest, FullLineKeepsItsWidthAndTheSummaryCountsItsArticleCutShort) {
    struct Case {
        const Program* program;
        int16_t width;
        std::string before;
        std::string after;
        bool cut;
    };
    // The article and its blank go, trailing blanks are dropped, the suffix is added, and the
    // result is cut or filled to the width. "A MOUSE" gives 5 + 3 = 8 characters: width 7 cuts it
    // to "MOUSE, ", width 8 holds it. "THE   " leaves no text, so the suffix alone needs 5 of the
    // 6 columns.
    const Case cases[] = {
        {&POSTINDEF, 7, "A MOUSE", "MOUSE, ", true},
        {&POSTINDEF, 8, "A MOUSE", "MOUSE, a", false},  // the suffix just fits
        {&POSTINDEF, 10, "A MOUSE", "MOUSE, a  ", false},
        {&POSTINDEF, 2, "A ", ", ", true},
        {&POSTDEF, 10, "THE HOBBIT", "HOBBIT, th", true},
        {&POSTDEF, 11, "THE HOBBIT", "HOBBIT, the", false},
        {&POSTDEF, 4, "THE ", ", th", true},
        {&POSTDEF, 6, "THE   ", ", the ", false},
        {&POSTDEF, 12, "The Hobbit", "Hobbit, the ", false},
        {&POSTDEF, 10, "THEATRE", "THEATRE   ", false},  // unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program->name) + ", width " + std::to_string(c.width) + ": " +
                     c.before);
        CatalogDescription one;
        one.lines[0] = {"Title", 3, c.width};
        one.entries.resize(2);
        // Entry 1 has no article, so the summary must name entry 2 as the place of the cut, not
        // simply the first entry.
        one.entries[0].lines[0] = "X";
        one.entries[1].lines[0] = c.before;
        make(one);
        RecordingBackend script;
        Console fresh(script);
        script.line(name).type("a").press(ExtendedKey::F6);
        const Outcome outcome = run_program(*c.program, fresh);

        EXPECT_EQ(outcome.status, 0);
        CatalogDescription after = one;
        after.entries[1].lines[0] = c.after;
        EXPECT_EQ(read_file(data_path()), data_file_bytes(after));
        // The text before is filled with blanks to the width, as it is on disk; "THEATRE" at width
        // 10 then equals its result and counts as unchanged. No text may be longer than its width,
        // or the unsigned subtraction would wrap round.
        const bool changed =
            c.after != c.before + std::string(static_cast<size_t>(c.width) - c.before.size(), ' ');
        std::string body = std::string(changed ? "1" : "0") + " of 2 entries changed (line 1)";
        if (c.cut) body += "; 1 line was too full: its article was cut short, entry 2 line 1";
        EXPECT_EQ(outcome.summary, std::string(c.program->name) + ": " + data_path() + ": " + body +
                                       (changed ? undo_hint(name) : "."));
    }
}

TEST_F(ArticlesTest, LinesCutShortAreCountedOnceTheirEntryIsWritten) {
    CatalogDescription mice;
    mice.lines[0] = {"Title", 3, 7};
    mice.lines[1] = {"Series", 3, 7};
    mice.entries.resize(20);
    for (auto& entry : mice.entries) entry.lines = {"MOUSE", "HOUSE"};
    mice.entries[16].lines = {"A MOUSE", "A HOUSE"};
    mice.entries[17].lines = {"A MOUSE", "a big"};
    mice.entries[18].lines = {"A", "A HOUSE"};
    make(mice);
    keys.line(name).type("ab").press(ExtendedKey::F6);
    EXPECT_EQ(run(POSTINDEF).summary,
              "postindef: " + data_path() +
                  ": 3 of 20 entries changed (lines 1, 2); 4 lines were too full: their article "
                  "was cut short, first entry 17 line 1" +
                  undo_hint(name));

    // An entry that could not be written is not counted: its lines are as
    // they were. Entries 17, 18 and 19 change in line 2, and 17 and 19 are
    // cut short; the write of 19 fails.
    make(mice);
    faults::fail_at(faults::Operation::WRITE, 3, ENOSPC);
    ScriptedBackend script;
    Console fresh(script);
    script.line(name).type("b").press(ExtendedKey::F6);
    const Outcome failed = run_program(POSTINDEF, fresh);
    faults::clear();
    EXPECT_EQ(failed.summary,
              "postindef: " + data_path() +
                  ": stopped by an error after entry 18 of 20; 2 entries changed (line 2); 1 line "
                  "was too full: its article was cut short, entry 17 line 2" +
                  undo_hint(name));
}

TEST_F(ArticlesTest, CatalogWithoutArticlesInTheSelectedLinesIsNotWrittenAtAll) {
    CatalogDescription none = four_entries();
    for (auto& entry : none.entries) entry.lines[1] = "Tolkien";
    CatalogDescription empty = four_entries();
    empty.entries.clear();
    for (const CatalogDescription& description : {none, empty}) {
        make(description);
        // Taken after make, which has just written the file and so given it a new time.
        const auto old_time =
            std::filesystem::last_write_time(data_path()) - std::chrono::hours(24);
        std::filesystem::last_write_time(data_path(), old_time);
        ScriptedBackend script;
        Console fresh(script);
        script.line(name).type("bdT").press(ExtendedKey::F6);  // D and T have width 0
        EXPECT_EQ(run_program(POSTINDEF, fresh).status, 0);
        EXPECT_EQ(read_file(data_path()), before);
        EXPECT_EQ(std::filesystem::last_write_time(data_path()), old_time);
    }
}

TEST_F(ArticlesTest, EscF10OrAStopDuringTheRunEndsItBeforeTheNextEntry) {
    for (const UserEnding& c : ENDINGS) {
        // The previous way of ending has already changed entry 1, so each pass starts again from
        // the original bytes.
        zortools::testing::write_file(data_path(), before);
        RecordingBackend script;
        Console fresh(script);
        // Entry 1's poll finds "b", which is dropped; entry 2's finds nothing;
        // entry 3's finds the end.
        script.line(name).type("a").press(ExtendedKey::F6).type("b").idle(1);
        c.end(script);
        const Outcome outcome = run_program(POSTDEF, fresh);
        EXPECT_EQ(outcome.status, c.name == "stop" ? 128 + SIGINT : 0) << c.name;
        EXPECT_EQ(
            outcome.summary,
            changed_summary(std::string("stopped by ") + (c.name == "stop" ? "SIGINT" : "ESC") +
                            " after entry 2 of 4; 1 entry changed (line 1)"));
        EXPECT_EQ(script.keys_left(), 0u) << c.name;
        // Entry 3's title "the end" would be next to change. That it stays shows the ending is
        // noticed before an entry is written, not after it.
        EXPECT_EQ(read_file(data_path()), with_lines({{1, 1, "HOBBIT, the"}})) << c.name;
        EXPECT_EQ(fresh.screen().text(24, 40, 58), "Converting:      2 ") << c.name;
        EXPECT_EQ(run_rows(script, 5).back(), "Farmer Giles") << c.name;
    }
}

TEST_F(ArticlesTest, WideLinesStayOnRow5AndLeaveNothingBehindThere) {
    CatalogDescription wide;
    wide.record_length = 0;
    wide.lines[0] = {"Wide", 3, 80};
    wide.lines[1] = {"Wide unchanged", 3, 75};
    wide.lines[2] = {"Just fits", 3, 71};
    wide.lines[3] = {"Short", 3, 10};
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Three times 36 characters make 108, more than the 80 columns of a row, so the pieces cut
    // from it below are full of text to their last column.
    const std::string long_text = letters + letters + letters;
    CatalogDescription::Entry entry;
    entry.lines[0] = "The " + long_text;
    entry.lines[1] = long_text.substr(0, 75);
    entry.lines[2] = "the " + long_text.substr(0, 67);
    entry.lines[3] = "Short";
    wide.entries = {entry, entry};
    make(wide);

    keys.line(name).type("abcd").press(ExtendedKey::F6);
    EXPECT_EQ(run().status, 0);
    const std::string shown_1 = "The " + long_text.substr(0, 76);
    const std::string shown_3 = "the " + long_text.substr(0, 67);
    // Three blanks and "fixing" take 9 columns, so at most 71 columns of the line stay in front of
    // them on a row of 80. The 75 characters shown next would leave "ixing" in columns 76 to 80 if
    // the row were not cleared first.
    const std::vector<std::string> one_entry = {
        shown_1,
        shown_1.substr(0, 71) + "   fixing",
        long_text.substr(0, 75),
        shown_3,
        shown_3 + "   fixing",  // up to column 80
        "Short",
    };
    std::vector<std::string> expected = one_entry;
    expected.insert(expected.end(), one_entry.begin(), one_entry.end());
    EXPECT_EQ(run_rows(keys, 5), expected);
    EXPECT_EQ(screen().row_text(6), std::string(80, ' '));  // nothing spilled onto row 6

    // Lines that fill their width lose the suffix's last character.
    const std::string changed_1 = long_text.substr(0, 76) + ", th";
    const std::string changed_3 = long_text.substr(0, 67) + ", th";
    EXPECT_EQ(
        read_file(data_path()),
        with_lines({{1, 1, changed_1}, {1, 3, changed_3}, {2, 1, changed_1}, {2, 3, changed_3}}));
}

TEST_F(ArticlesTest, MissingCatalogIsToldAtItsPromptWithItsNameAndCreatesNothing) {
    const std::string missing = dir / "NOSUCH";
    // The extension is typed in small letters, and the message must name the catalog without it.
    // ESC then leaves the prompt.
    keys.line(missing + ".set").press(ESC_CODE);
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    // A name that is not found is told on the screen and asked for again, so it is neither an
    // error of the program nor a reason for a failing status.
    EXPECT_EQ(report(outcome), "");
    const std::string told = "No catalog " + missing + ": its label file NOSUCH.SET";
    EXPECT_EQ(screen().text(14, 1, static_cast<int>(told.size())), told) << screen_dump(screen());
    EXPECT_FALSE(std::filesystem::exists(missing + ".SET"));
    // This is the file that would appear if the typed extension were kept and another one added to
    // it.
    EXPECT_FALSE(std::filesystem::exists(missing + ".set.SET"));
    EXPECT_FALSE(std::filesystem::exists(missing + ".DAT"));
}

TEST_F(ArticlesTest, AnErrorTooLongForItsRowStopsShortOfTheEscLabel) {
    // The data file is opened right after row 25 is cleared up to the ESC
    // label, so its error goes on row 24; a long path takes it on into row 25.
    const std::string deep = dir / std::string(90, 'd');
    std::filesystem::create_directory(deep);
    name = deep + "/BOOKS";
    // Written under the new name first, so that the label file is there and the program gets as
    // far as the run. Only the data file is then taken away.
    make(catalog);
    std::filesystem::remove(data_path());
    keys.line(name).type("a").press(ExtendedKey::F6);
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 1);
    const std::string message = "Error: " + outcome.errors.at(0);
    // Makes sure that the message fills row 24 and all 65 columns it may use on row 25; a shorter
    // one would not put the limit to the test.
    ASSERT_GT(message.size(), 80u + 65u);
    EXPECT_EQ(screen().row_text(24), message.substr(0, 80)) << screen_dump(screen());
    EXPECT_EQ(screen_text(screen(), 25, 1, 65), message.substr(80, 65));
    EXPECT_EQ(screen_text(screen(), 25, 68, 12), EXIT_LABEL);
    EXPECT_EQ(screen().cell(25, 68).colours, REVERSE_COLOURS);
    EXPECT_EQ(screen().cell(25, 79).colours, REVERSE_COLOURS);
}

TEST_F(ArticlesTest, EveryEntryIsWrittenOnceWithAllItsChangesSoAFailedWriteLeavesItWhole) {
    // Entry 1 changes in lines 1 and 3, entry 3 in line 1, entry 4 in line 3:
    // three writes. The second fails as a full disk would.
    faults::fail_at(faults::Operation::WRITE, 2, ENOSPC);
    keys.line(name).type("ac").press(ExtendedKey::F6);
    const Outcome outcome = run();
    faults::clear();
    // Entry 2 needs no write, so the second write is that of entry 3, and the run stops there
    // without going on to entry 4. Entry 1 has both its lines changed, which shows that they went
    // out together.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(report(outcome).find(std::strerror(ENOSPC)), std::string::npos) << report(outcome);
    EXPECT_NE(report(outcome).find(data_path()), std::string::npos);
    EXPECT_EQ(
        outcome.summary,
        changed_summary("stopped by an error after entry 2 of 4; 1 entry changed (lines 1, 3)"));
    EXPECT_EQ(read_file(data_path()),
              with_lines({{1, 1, "HOBBIT, the"}, {1, 3, "LORD OF THE RINGS, the"}}));
}

TEST_F(ArticlesTest, SecondProgramOnTheSameCatalogIsToldItIsInUseAndWritesNothing) {
    // A named object, so that the data file stays held until the test ends; the run must meet it
    // while it is open.
    DataFile holder = open_data_file(name);  // another of the programs, still running
    keys.line(name).type("a").press(ExtendedKey::F6);
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(report(outcome).find(data_path() + " is in use"), std::string::npos)
        << report(outcome);
    EXPECT_EQ(read_file(data_path()), before);
}

}  // namespace

namespace {

// A backend that lets a test act as another program while the run goes on:
// `meddle` runs once, when row 24 first shows the given progress text.
class MeddlingBackend : public ScriptedBackend {
  public:
    // Compared with columns 40 to 58 as a whole, so it must be exactly 19 characters long, with
    // the number placed and the blank behind it as on the screen. Any other text would never
    // match, and meddle would not run.
    std::string when;
    std::function<void()> meddle;

    void show(const Screen& screen) override {
        // The function is taken out of the member before it is called. Later screens with the same
        // text then find it empty, and it runs once. It runs inside the program's own call to
        // show, so the run stands still meanwhile.
        if (meddle && screen.text(24, 40, 58) == when) std::exchange(meddle, nullptr)();
    }
};

TEST_F(ArticlesTest, WhatAnotherProgramChangesDuringTheRunStays) {
    // While entry 2 is converted, another program edits entry 3's author and
    // entry 4's notes; postdef then changes entry 3's title and entry 4's series.
    MeddlingBackend script;
    Console fresh(script);
    script.line(name).type("ac").press(ExtendedKey::F6);
    CatalogDescription edited = catalog;
    edited.entries[2].lines[1] = "Someone";
    edited.entries[3].lines[20] = "Changed";
    script.when = "Converting:      2 ";
    script.meddle = [&] {
        // The other program rewrites entries 3 and 4 only.
        const std::vector<uint8_t> theirs = data_file_bytes(edited);
        // Read at this moment, so that what the run has already written to entry 1 is kept. The
        // header takes the first 80 bytes and entry n begins at n * 80, so copying from byte 240
        // replaces entries 3 and 4 alone.
        std::vector<uint8_t> file = read_file(data_path());
        std::copy(theirs.begin() + 3 * RECORD_LENGTH, theirs.end(),
                  file.begin() + 3 * RECORD_LENGTH);
        zortools::testing::write_file(data_path(), file);
    };
    EXPECT_EQ(run_program(POSTDEF, fresh).status, 0);
    // The expected bytes now start from the other program's edits. Assigned directly, because make
    // would write the catalog to disk again and wipe out the result to be checked.
    catalog = edited;
    EXPECT_EQ(read_file(data_path()), with_lines({{1, 1, "HOBBIT, the"},
                                                  {1, 3, "LORD OF THE RINGS, the"},
                                                  {3, 1, "end, the"},
                                                  {4, 3, "THE BAND, the"}}));
}

TEST_F(ArticlesTest, DataFileCutShortOrReplacedDuringTheRunIsNeverGrownAndTheEndSaysSo) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> meddle;
        const char* error;
        const char* summary;
    };
    // A file cut short stops the run at the entry it no longer holds: 240 bytes are the header and
    // entries 1 and 2. After a rename or a deletion the open file can still be written, so the run
    // goes through all 4 entries and changes two, but no name leads to those bytes any more. The
    // end has to notice that.
    const Case cases[] = {
        {"cut to nothing", [](const std::string& path) { std::filesystem::resize_file(path, 0); },
         "no longer holds it",
         "stopped by an error before entry 1 of 4; 0 entries changed (line 1), but the data file "
         "was cut short meanwhile: entry 1 and those after it are not in it."},
        {"cut behind entry 2",
         [](const std::string& path) { std::filesystem::resize_file(path, 3 * RECORD_LENGTH); },
         "cannot write entry 3",
         "stopped by an error after entry 2 of 4; 1 entry changed (line 1), but the data file was "
         "cut short meanwhile: entry 3 and those after it are not in it"},
        {"renamed over",
         [](const std::string& path) {
             std::filesystem::copy_file(path, path + ".new");
             std::filesystem::rename(path + ".new", path);
         },
         "renamed, replaced or deleted",
         "2 of 4 entries changed (line 1), but the data file was replaced or deleted meanwhile: "
         "these changes are not in it."},
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); },
         "renamed, replaced or deleted",
         "2 of 4 entries changed (line 1), but the data file was replaced or deleted meanwhile: "
         "these changes are not in it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case leaves the file cut, replaced or missing, so the next one needs it back whole.
        zortools::testing::write_file(data_path(), before);
        MeddlingBackend script;
        Console fresh(script);
        script.line(name).type("a").press(ExtendedKey::F6);
        script.when = "Converting:      2 ";
        const std::string path = data_path();
        uintmax_t size_after_meddling = 0;
        script.meddle = [&] {
            c.meddle(path);
            // Measured right after the change, before the run goes on, so that the last check can
            // tell whether a later write made the file longer again.
            size_after_meddling =
                std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
        };
        const Outcome outcome = run_program(POSTDEF, fresh);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(report(outcome).find(c.error), std::string::npos) << report(outcome);
        EXPECT_NE(report(outcome).find(path), std::string::npos) << report(outcome);
        // The summary ends with the way back where there is something to take back.
        const std::string body = c.summary;
        // The texts above that end in a full stop are complete: none of the changes is in the file
        // any more, so there is no hint how to undo them. Only the file cut behind entry 2 still
        // holds a change, the one to entry 1, and gets the hint.
        EXPECT_EQ(outcome.summary,
                  body.ends_with(".") ? "postdef: " + path + ": " + body : changed_summary(body));
        if (std::filesystem::exists(path)) {
            EXPECT_EQ(std::filesystem::file_size(path), size_after_meddling);  // never grown
        }
    }
}

}  // namespace
