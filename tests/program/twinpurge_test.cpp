// SPDX-License-Identifier: MIT
// twinpurge as a whole, on the scripted console with catalogs and indexes on
// disk: its screens, the entries it marks, what it writes, and how it ends.
#include "twinpurge/twinpurge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "base/coding.h"
#include "base/faults.h"
#include "catalog/catalog.h"
#include "console/scripted.h"
#include "tests/support/program_run.h"
#include "tests/support/recording_backend.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"
#include "tools/index_builder.h"

using namespace zortools;
using zortools::testing::read_file;
using zortools::testing::RecordingBackend;
using zortools::testing::report;
using zortools::testing::screen_text;
using zortools::testing::TempDir;

namespace {

// 16 bytes beside the lines, then the lengths of the five lines in secondary_catalog(), makes 128.
// Entry n starts at byte n * 128, so the sum must follow any change to those lengths.
constexpr int SECONDARY_RECORD_LENGTH = 16 + 30 + 20 + 12 + 40 + 10;
// 61 characters long; expect_closing_screen() adds 19 blanks to fill the row, and the second line
// needs 18. Changing the wording means changing those counts too.
constexpr std::string_view CLOSING_1 =
    "Checking complete. Use the 'Eliminate Deleted' feature on the";
constexpr std::string_view CLOSING_2 =
    "Utilities Menu to permanently eliminate the duplicate entries.";

// The last screen a run showed before it cleared the screen for its
// closing screen.
const Screen& before_closing(const RecordingBackend& backend) {
    // Searches forward for the first closing screen, known by how its first row starts, then steps
    // back over screens whose first row is blank, because the program clears the screen before it
    // writes the closing text.
    const std::vector<Screen>& shown = backend.shown();
    const std::string blank(80, ' ');
    const auto closing = [](const Screen& s) {
        const std::string first = s.row_text(1);
        // The three beginnings stand for a finished check, a stopped one, and a run that never
        // began checking. An ending that starts differently would not be found here.
        return first.starts_with(CLOSING_1) || first.starts_with("Checking stopped") ||
               first.starts_with("Nothing was checked");
    };
    size_t i = 0;
    while (i < shown.size() && !closing(shown[i])) ++i;
    while (i > 0 && shown[i - 1].row_text(1) == blank) --i;  // the cleared screen
    // The function has to return a screen, so it cannot stop the test with an ASSERT. It records
    // the failure and goes on with the nearest screen there is; at() throws if none was ever
    // shown.
    EXPECT_TRUE(i > 0 && i < shown.size()) << "no closing screen after another screen";
    return shown.at(i > 0 ? i - 1 : 0);
}

void expect_text(const Screen& screen, int row, int column, std::string_view expected) {
    // Only as many columns as the expected text has are compared. Blanks at its end therefore
    // count: "Total entries:  10 " also requires a blank behind the number.
    EXPECT_EQ(screen_text(screen, row, column, expected.size()), expected)
        << "row " << row << ", column " << column;
}

// The main catalog: lines of every kind code, one with a label that is blank
// in its first ten characters. Its data file is never opened.
CatalogDescription main_catalog() {
    // The kinds are mixed so that the chooser has lines to offer and lines to bar: Title, Author
    // and Shelf, with kinds 3, 5 and 7, can be chosen by name. The fifth line also has kind 3 but
    // shows as a bar because of its label.
    CatalogDescription catalog;
    const CatalogDescription::Line lines[] = {
        {"Title", 3, 30}, {"Author", 5, 60},        {"Publisher", 2, 20},
        {"Year", 4, 4},   {"          Mark", 3, 4}, {"Shelf", 7, 8},
        {"ISBN", 1, 13},  {"Old", -1, 5},           {"Spare", 0, 5},
    };
    for (size_t i = 0; i < std::size(lines); ++i) catalog.lines[i] = lines[i];
    // One entry with default contents; the tests need the labels of this catalog, not its entries.
    catalog.entries.resize(1);
    return catalog;
}

// What the tests vary from entry to entry. A status of 9 means the entry is marked deleted
// already; the other lines are filled in by secondary_catalog().
struct Secondary {
    double status;
    std::string title;
    std::string author;
};

// The secondary catalog: titles and authors to look up, and a compare line
// whose label is blank, offered as a bar.
CatalogDescription secondary_catalog(const std::vector<Secondary>& entries) {
    CatalogDescription catalog;
    // The lengths 30, 20, 12, 40 and 10 are counted into SECONDARY_RECORD_LENGTH, and a line's
    // place in the array decides its letter: Title is 'a', Author 'b' and the unlabelled fifth
    // line 'e'.
    catalog.lines[0] = {"Title", 3, 30};
    catalog.lines[1] = {"Author", 5, 20};
    catalog.lines[2] = {"Series", 3, 12};
    catalog.lines[3] = {"Notes", 1, 40};
    catalog.lines[4] = {"", 3, 10};
    // The fifth line stays empty here; the tests with numbers fill it afterwards. Memo and field22
    // get fixed values so that a mark which damages its neighbours shows in the comparison of the
    // whole file.
    for (const Secondary& s : entries) {
        CatalogDescription::Entry entry;
        entry.status = s.status;
        entry.lines[0] = s.title;
        entry.lines[1] = s.author;
        entry.lines[2] = "Series";
        entry.lines[3] = "Notes on " + s.title;
        entry.memo = 7;
        entry.field22 = {0xDE, 0xAD, 0xBE, 0xEF};
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// 300 titles, upper-cased as the catalog application keeps them, and a
// blank key: a tree of three levels with 12 keys a block.
IndexDescription title_index() {
    // The keys run from "TITLE 001" to "TITLE 300" with three digits, so "TITLE 1" is not among
    // them. That is why entry 7 of TEN_ENTRIES is no duplicate even when its case is folded.
    IndexDescription index;
    index.key_length = 30;
    index.key_expression = "UPPER(TITLE)";
    for (uint32_t n = 1; n <= 300; ++n) {
        char title[16];
        std::snprintf(title, sizeof title, "TITLE %03u", n);
        index.keys.push_back({title, n});
    }
    // Put in so that a search for an empty title would succeed. Entry 4 then stays unmarked only
    // if the program leaves blank lines out before it searches.
    index.keys.push_back({"", 301});
    return index;
}

// Against title_index() with folding, entries 1, 3, 5, 8 and 10 are duplicates; without folding
// only 3 and 10, which are in capitals already. Many tests below rest on these numbers, so a new
// entry changes their expected marks and summaries.
const std::vector<Secondary> TEN_ENTRIES = {
    {0, "Title 005", "Ann"},     // 1: a duplicate once folded
    {0, "Unknown Book", "Bob"},  // 2
    {0, "TITLE 300", "Cy"},      // 3: the last key
    {0, "", "Dee"},              // 4: blank, although the index holds a blank key
    {0, "Title 005", "Eve"},     // 5: the same duplicate again
    {0, "Title 0051", "Fay"},    // 6: longer than a key of the index
    {0, "title 1", "Gus"},       // 7
    {9, "Title 010", "Hal"},     // 8: already marked, marked again
    {0, "T\xA1tle 020", "Ida"},  // 9: the accented letter stays as it is
    {0, "TITLE 150", "Jo"},      // 10
};

// The summary of a whole check over TEN_ENTRIES by title: entry 8 was marked
// already, counted with the others and told apart.
const std::string FIVE_MARKED =
    "5 of 10 entries marked deleted; 1 of them was marked deleted already";

// Writes a main catalog, an index for its first line and a secondary catalog, then runs the
// program against them. Two facts shape the tests: the choices are single key presses in a fixed
// order, and the backend records the screens, since the sweep's last screen is gone by the time
// the run ends. The directory is declared first because the names are built from it, and the
// console after the backend it is built on.
struct TwinpurgeTest : ::testing::Test {
    TempDir dir;
    std::string main_name = dir / "MAIN";
    std::string secondary_name = dir / "NEW";
    RecordingBackend keys;
    Console console{keys};
    std::vector<uint8_t> before;

    void SetUp() override {
        write_catalog(main_catalog(), main_name);
        make_secondary(TEN_ENTRIES);
        write_index(title_index(), dir / "MAINXX01.NDX");
    }

    void make_secondary(const std::vector<Secondary>& entries) {
        write_catalog(secondary_catalog(entries), secondary_name);
        // Must follow each rewrite of the catalog, since marked() starts from these bytes. Tests
        // that write the catalog themselves read the file again when they mean to compare it.
        before = read_file(data_path());
    }

    std::string data_path() const { return secondary_name + ".DAT"; }
    const Screen& screen() const { return console.screen(); }

    // The keys up to the choice of both lines.
    ScriptedBackend& answer(char case_key, char compare, char index) {
        // The two names end with Enter, while the case question and the two choosers each take a
        // single key. A further key or line would be read by the next step.
        keys.line(main_name).line(secondary_name).press(static_cast<uint8_t>(case_key));
        // Hands the script back, so that a test can add what happens during the sweep: answer('n',
        // 'a', 'a').idle(2).press(27).
        return keys.press(static_cast<uint8_t>(compare)).press(static_cast<uint8_t>(index));
    }

    Outcome run() { return run_program(TWINPURGE, console); }
    void run_until_waiting() { zortools::testing::run_until_waiting(TWINPURGE, console); }
    // For runs that changed nothing: the sentence ends with a plain full stop. Runs that marked
    // entries end with the undo hint instead, through changed_summary().
    std::string summary(const std::string& body) const {
        return "twinpurge: " + data_path() + ": " + body + ".";
    }
    // The same for a run that marked entries.
    std::string changed_summary(const std::string& body) const {
        return "twinpurge: " + data_path() + ": " + body +
               zortools::testing::undo_hint(secondary_name);
    }

    // The data file as it was, with entries `marked` given status 9.
    std::vector<uint8_t> marked(std::initializer_list<int> entries) const {
        // Entry 3, for example, gets its four status bytes at 3 * 128 = 384. Naming an entry that
        // had status 9 before changes nothing, so entry 8 of TEN_ENTRIES can be listed or left out
        // with the same result.
        std::vector<uint8_t> file = before;
        const uint8_t deleted[] = {0x00, 0x00, 0x10, 0x84};
        for (int n : entries) {
            std::copy(std::begin(deleted), std::end(deleted),
                      file.begin() + n * SECONDARY_RECORD_LENGTH);
        }
        return file;
    }

    // The closing screen of a check that went through every entry.
    void expect_closing_screen() const { expect_closing_screen(console.screen()); }
    // Rows 3 to 25 must be blank, so a remark or a leftover of the sweep fails here. Runs that add
    // a remark below the closing text are checked row by row in their own tests.
    static void expect_closing_screen(const Screen& screen) {
        EXPECT_EQ(screen.row_text(1), std::string(CLOSING_1) + std::string(19, ' '));
        EXPECT_EQ(screen.row_text(2), std::string(CLOSING_2) + std::string(18, ' '));
        for (int row = 3; row <= SCREEN_ROWS; ++row) {
            EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << "row " << row;
        }
        // During the sweep, the ESC bar stands in reverse colours on row 25 from column 68. Blank
        // text alone would not show that its colours are gone as well.
        EXPECT_EQ(screen.cell(25, 70).colours, NORMAL_COLOURS);
    }

    // The closing screen of any other end: it says what happened instead,
    // from row 1 on, and nothing else.
    static void expect_closing_text(const Screen& screen, const std::string& expected) {
        // The text is wrapped at words, so the rows are trimmed and joined with single blanks. The
        // expected text can then be written as one sentence whatever the length of the paths in
        // it.
        std::string shown;
        int row = 1;
        for (; row <= SCREEN_ROWS; ++row) {
            std::string text = screen.row_text(row);
            // On a blank row find_last_not_of() gives npos, and npos + 1 is 0, so the whole row is
            // erased and the loop ends there.
            text.erase(text.find_last_not_of(' ') + 1);
            if (text.empty()) break;
            shown += (shown.empty() ? "" : " ") + text;
        }
        EXPECT_EQ(shown, expected);
        // Goes on from the row where the first loop stopped. A second paragraph below a blank row
        // is therefore a failure, not ignored.
        for (; row <= SCREEN_ROWS; ++row) {
            EXPECT_EQ(screen.row_text(row), std::string(80, ' ')) << "row " << row;
        }
    }
    void expect_closing_text(const std::string& expected) const {
        expect_closing_text(console.screen(), expected);
    }
};

TEST_F(TwinpurgeTest, OpeningScreenAsksForBothCatalogsAndTheCaseQuestion) {
    // No answer follows the two names, so the run waits at the case question with the whole
    // opening screen still in view.
    keys.line(main_name).line(secondary_name);
    run_until_waiting();

    EXPECT_EQ(screen_text(screen(), 1, 21, 43), "[ ZOR SPECIAL UTILITY - Delete Duplicates ]");
    EXPECT_EQ(screen().cell(1, 1).character, 177);
    const std::pair<int, std::string_view> rows[] = {
        {5, "This utility compares two ZOR catalogs and deletes duplicate"},
        {6, "entries from the second catalog.  Use this utility before"},
        {7, "combining two catalogs to help prevent duplicate information"},
        {8, "in the resulting combined catalog.  The Main catalog is the"},
        {9, "catalog you'll be copying the entries to.  The secondary"},
        {10, "catalog is the one entries will be copied from."},
        {12, "BE SURE YOU HAVE BACKUP COPIES OF BOTH CATALOGS."},
        {15, "Enter the name of the main catalog: "},
        {17, "Enter the name of the secondary catalog: "},
        {19, "Are the indexes case sensitive (Y/N)? "},
    };
    for (const auto& [row, expected] : rows) {
        EXPECT_EQ(screen_text(screen(), row, 5, expected.size()), expected) << "row " << row;
        EXPECT_EQ(screen().cell(row, 5).colours, NORMAL_COLOURS);
    }
    // The names are echoed right behind their prompts, which are 36 and 41 characters long and
    // start in column 5, hence columns 41 and 46.
    EXPECT_EQ(screen_text(screen(), 15, 41, main_name.size()), main_name);
    EXPECT_EQ(screen_text(screen(), 17, 46, secondary_name.size()), secondary_name);
    EXPECT_EQ(screen().cursor_row(), 19);
    // Column 43 is 5 plus the 38 characters of the question.
    EXPECT_EQ(screen().cursor_column(), 43);
}

TEST_F(TwinpurgeTest, SecondaryChooserListsNamedLinesAndBarsTheRest) {
    // The case question takes the 'n' without Enter, and the chooser for the secondary catalog
    // comes up next.
    keys.line(main_name).line(secondary_name).press('n');
    run_until_waiting();

    EXPECT_EQ(screen_text(screen(), 19, 43, 1), " ");  // the answer is not echoed
    EXPECT_EQ(screen_text(screen(), 2, 30, 17), "SECONDARY CATALOG");
    const std::pair<int, std::string_view> explanation[] = {
        {5, "This utility will use the informa-"},  {6, "tion from one of the fields in the"},
        {7, "secondary catalog and look for that"}, {8, "information in the main catalog. If"},
        {9, "it finds it, it will assume that it"}, {10, "has found a duplicate entry."},
        {12, "Press the letter for the field in"},  {13, "the secondary catalog that you wish"},
        {14, "to use for the comparison."},
    };
    for (const auto& [row, expected] : explanation) {
        EXPECT_EQ(screen_text(screen(), row, 45, expected.size()), expected) << "row " << row;
    }
    EXPECT_EQ(screen_text(screen(), 3, 10, 18), "A   Title         ");
    EXPECT_EQ(screen_text(screen(), 6, 10, 18), "D   Notes         ");
    // Line k of the catalog is on row k + 2, so Notes, the fourth line, is on row 6 with the
    // letter D.
    for (int k : {5, 6, 21}) {  // blank labels
        EXPECT_EQ(screen_text(screen(), k + 2, 10, 18), std::string(18, ' '));
        EXPECT_EQ(screen().cell(k + 2, 10).colours, REVERSE_COLOURS) << "line " << k;
        EXPECT_EQ(screen().cell(k + 2, 27).colours, REVERSE_COLOURS) << "line " << k;
        EXPECT_EQ(screen().cell(k + 2, 28).colours, NORMAL_COLOURS) << "line " << k;
    }
    EXPECT_EQ(screen().cell(3, 10).colours, NORMAL_COLOURS);
    EXPECT_EQ(screen_text(screen(), 25, 68, 12), " ESC - EXIT ");
    EXPECT_EQ(screen().cell(25, 68).colours, REVERSE_COLOURS);
    EXPECT_EQ(screen_text(screen(), 15, 5, 20), std::string(20, ' '));  // the prompts are gone
}

TEST_F(TwinpurgeTest, MainChooserListsOnlyIndexedLines) {
    // The 'a' picks Title in the secondary catalog and brings up the second chooser, which uses
    // the same layout.
    keys.line(main_name).line(secondary_name).press('n').press('a');
    run_until_waiting();

    EXPECT_EQ(screen_text(screen(), 2, 30, 12), "MAIN CATALOG");
    const std::pair<int, std::string_view> explanation[] = {
        {5, "Press the letter for the field in"}, {6, "the main catalog that you wish"},
        {7, "to use for the comparison.  This"},  {8, "must be an indexed line and only"},
        {9, "indexed lines are shown on the"},    {10, "list."},
    };
    for (const auto& [row, expected] : explanation) {
        EXPECT_EQ(screen_text(screen(), row, 45, expected.size()), expected) << "row " << row;
    }
    // The first chooser's explanation reached down to row 14 and this one ends on row 10. Leftover
    // lines would show here if the area were not cleared.
    for (int row : {12, 13, 14})
        EXPECT_EQ(screen_text(screen(), row, 45, 35), std::string(35, ' '));
    // Kind codes 3, 5 and 7 with a label; 2, 4, 1, -1, 0, a blank label and
    // the undescribed lines give a bar.
    EXPECT_EQ(screen_text(screen(), 3, 10, 18), "A   Title         ");
    EXPECT_EQ(screen_text(screen(), 4, 10, 18), "B   Author        ");
    EXPECT_EQ(screen_text(screen(), 8, 10, 18), "F   Shelf         ");
    for (int k : {3, 4, 5, 7, 8, 9, 10, 21}) {
        EXPECT_EQ(screen().cell(k + 2, 10).colours, REVERSE_COLOURS) << "line " << k;
        EXPECT_EQ(screen_text(screen(), k + 2, 10, 18), std::string(18, ' ')) << "line " << k;
    }
}

TEST_F(TwinpurgeTest, ChoosersIgnoreEveryKeyButLettersOfLinesAndEsc) {
    keys.line(main_name).line(secondary_name).press('n');
    // There are 21 lines, so U is the last letter and V the first one past the end. '@', '[' and
    // '`' are the neighbours of the letter ranges in ASCII, where a range check that is off by one
    // would let them through.
    for (const char c : {'V', '[', '`', 'v', 'z', '1', ' ', '\r', '@'}) {
        keys.press(static_cast<uint8_t>(c));
    }
    keys.press(ExtendedKey::F1).press(ExtendedKey::F6).press(ExtendedKey::UP);
    keys.press('a');
    run_until_waiting();
    EXPECT_EQ(screen_text(screen(), 2, 30, 12), "MAIN CATALOG");  // only "a" was taken
    // With the script used up and the main chooser in view, exactly one key was accepted. Had an
    // earlier one counted as a choice, 'a' would have answered the second chooser and the sweep
    // would have begun.
    EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(TwinpurgeTest, EscOrF10InAChooserEndsOnTheClosingScreenWithoutOpeningTheData) {
    struct Case {
        const char* what;
        std::function<void(ScriptedBackend&)> keys;
    };
    const Case cases[] = {
        {"ESC in the secondary chooser", [](ScriptedBackend& k) { k.press(27); }},
        {"F10 in the secondary chooser", [](ScriptedBackend& k) { k.press(ExtendedKey::F10); }},
        {"ESC in the main chooser", [](ScriptedBackend& k) { k.press('a').press(27); }},
        {"F10 in the main chooser",
         [](ScriptedBackend& k) { k.press('a').press(ExtendedKey::F10); }},
    };
    // The data file is taken away before the runs. A program that opened it ahead of the choices
    // could not end with status 0 and an empty report, and one that created it would be caught by
    // the last check of the loop.
    std::filesystem::remove(data_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingBackend script;
        Console fresh(script);
        // Both names and the case answer are given first, so the steps of each case start in the
        // secondary chooser.
        script.line(main_name).line(secondary_name).press('n');
        c.keys(script);
        const Outcome result = run_program(TWINPURGE, fresh);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(report(result), "");
        EXPECT_EQ(result.summary, "twinpurge: ended before checking; nothing changed.");
        expect_closing_text(fresh.screen(),
                            "Nothing was checked: the program was ended before checking began. "
                            "No entry was marked deleted.");
        EXPECT_FALSE(std::filesystem::exists(data_path()));
    }
}

TEST_F(TwinpurgeTest, SweepMarksExactlyTheEntriesTheIndexHolds) {
    // Folding on, compared by Title, looked up in the index of Title: the plain run that most
    // other tests vary.
    answer('n', 'a', 'a');
    const Outcome result = run();

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(report(result), "");
    EXPECT_EQ(result.summary, changed_summary(FIVE_MARKED));
    // The unmarked entries matter as much as the marked ones: 2 and 7 are not in the index, 4 is
    // blank, 6 is longer than the key it resembles, and 9 has a letter that folding leaves alone.
    EXPECT_EQ(read_file(data_path()), marked({1, 3, 5, 8, 10}));
    expect_closing_screen();

    // Entry 10 is the last one checked and a duplicate, so this screen shows the end of the sweep
    // with its number, its lines and the final count of 5.
    const Screen& last = before_closing(keys);
    expect_text(last, 24, 1, "Total entries:  10 ");
    expect_text(last, 22, 1, "Index status is: OK   ");
    expect_text(last, 3, 1, "Checking entry:     10 ");
    expect_text(last, 4, 1, "Search status:  0    ");
    expect_text(last, 6, 1, "DELETING ENTRY:  10 ");
    expect_text(last, 7, 1, "Deleted      5 entries. ");
    expect_text(last, 10, 1, "TITLE 150            ");
    expect_text(last, 11, 1, "Jo                   ");
    expect_text(last, 12, 1, "Series       ");
    expect_text(last, 13, 1, "Notes on TITLE 150   ");  // 20 of 40 characters
    expect_text(last, 25, 68, " ESC - EXIT ");
}

TEST_F(TwinpurgeTest, MarksThatWereNotSavedAreNeverCalledACompleteCheck) {
    // The closing screen comes once the data file is finished: a failed
    // flush, or a file renamed over during the sweep, is told there.
    struct RenamingBackend : RecordingBackend {
        // Copies the file and renames the copy over it. The path then leads to a new file while
        // the program still holds the old one open, so its marks go where the path no longer
        // leads.
        std::string path;
        bool renamed = false;
        void show(const Screen& screen) override {
            RecordingBackend::show(screen);
            // Acts in the middle of the sweep, when the row for entry 5 is shown. The flag keeps
            // it to one time, as the same row can be shown more than once.
            if (!renamed && screen.text(3, 1, 22) == "Checking entry:      5") {
                std::filesystem::copy_file(path, path + ".new");
                std::filesystem::rename(path + ".new", path);
                renamed = true;
            }
        }
    };
    struct Case {
        const char* what;
        bool rename;
        std::string closing;
        std::string summary_end;
    };
    const Case cases[] = {
        {"the flush fails", false,
         "The marks were not saved: the changes could not be saved to the disk. Every entry was "
         "checked. 5 entries were marked deleted.",
         ", but the changes could not be saved to the disk"},
        {"renamed over", true,
         "The marks were not saved: the data file was replaced or deleted meanwhile: these "
         "changes are not in it. Every entry was checked. 5 entries were marked deleted.",
         ", but the data file was replaced or deleted meanwhile: these changes are not in it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from unmarked entries, since the case before may have written marks and
        // both expect the same count.
        make_secondary(TEN_ENTRIES);
        RenamingBackend script;
        script.path = data_path();
        // For the failed flush, the flag is set from the start, which switches the renaming off
        // and lets one backend serve both cases.
        script.renamed = !c.rename;
        Console fresh(script);
        script.line(main_name).line(secondary_name).press('n').press('a').press('a');
        // Armed only after the catalogs are written, so that it meets the run and not the
        // preparation. It is cleared right after the run to keep it away from the files the next
        // case writes.
        if (!c.rename) faults::fail_at(faults::Operation::SYNC, 1, EIO);
        const Outcome result = run_program(TWINPURGE, fresh);
        faults::clear();
        // Marks that did not reach the file are an error even though the sweep went through to the
        // end.
        EXPECT_EQ(result.status, 1);
        expect_closing_text(fresh.screen(), c.closing);
        const std::string body = FIVE_MARKED + c.summary_end;
        // After the renaming there is no undo hint, and the expected text brings its own full
        // stop. After the failed flush the hint is still given.
        EXPECT_EQ(result.summary,
                  c.rename ? "twinpurge: " + data_path() + ": " + body : changed_summary(body));
    }
}

TEST_F(TwinpurgeTest, CaseQuestionDecidesWhetherSearchKeysAreUpperCased) {
    struct Case {
        std::function<void(ScriptedBackend&)> press;
        std::initializer_list<int> marked;
    };
    auto key = [](uint8_t c) { return [c](ScriptedBackend& k) { k.press(c); }; };
    // Only Y and y mean that keys are searched as stored. Everything else, Enter, ESC and F10
    // included, counts as no and folds the case, which finds five entries instead of two.
    const Case cases[] = {
        {key('Y'), {3, 10}},  // as stored: only the capitals are found
        {key('y'), {3, 10}},
        {key('N'), {1, 3, 5, 8, 10}},
        {key('n'), {1, 3, 5, 8, 10}},
        {key('\r'), {1, 3, 5, 8, 10}},
        {key(' '), {1, 3, 5, 8, 10}},
        {key(27), {1, 3, 5, 8, 10}},  // ESC does not end the program here
        {[](ScriptedBackend& k) { k.press(ExtendedKey::F10); }, {1, 3, 5, 8, 10}},
    };
    for (const Case& c : cases) {
        // The file is restored each time; otherwise the marks of a folding run would stay and
        // spoil the two-entry cases.
        zortools::testing::write_file(data_path(), before);
        RecordingBackend script;
        Console fresh(script);
        script.line(main_name).line(secondary_name);
        c.press(script);
        script.press('a').press('a');
        EXPECT_EQ(run_program(TWINPURGE, fresh).status, 0);
        EXPECT_EQ(read_file(data_path()), marked(c.marked));
    }
}

TEST_F(TwinpurgeTest, ShortCompareLineIsADuplicateOnlyOfAKeyHoldingNothingMoreThanBlanks) {
    // Authors are 20 characters in the secondary catalog and keys of 60 in
    // the index: the search key is 52 characters long. The key it finds is
    // a duplicate only when nothing but blanks follows those 52 characters:
    // "JO" and 56 blanks and "X" is another author's name.
    IndexDescription authors;
    // Entry 10, "Jo", matches the third key as far as the search reaches, but the X at position 59
    // makes it another name. "Cy" also has a longer key that agrees for 52 characters, yet the
    // plain "CY" exists too, so entry 3 is a duplicate.
    authors.key_length = 60;
    authors.keys = {{"ANN", 1},
                    {"EVE", 2},
                    {"JO" + std::string(56, ' ') + "X", 3},
                    {"CY" + std::string(51, ' ') + "VOLUME 2", 4},
                    {"CY", 5},
                    {"", 6}};
    write_index(authors, dir / "MAINXX02.NDX");

    // The letter b picks Author in both catalogs, so the index looked for is MAINXX02, the one
    // written above.
    answer('n', 'b', 'b');
    EXPECT_EQ(run().summary, changed_summary("3 of 10 entries marked deleted"));
    EXPECT_EQ(read_file(data_path()), marked({1, 3, 5}));
}

TEST_F(TwinpurgeTest, BlankCompareLineIsNeverLookedUpNorMarkedWhateverTheKeyType) {
    // Years in a numeric index, compared from line 5 (a bar, and still
    // taken): a blank key would find the index's first key.
    CatalogDescription years = secondary_catalog(TEN_ENTRIES);
    // The index i starts at 0, so the blank lines belong to entries 3 and 5. The others hold 1980
    // + i, that is 1980 for entry 1 up to 1989 for entry 10.
    for (size_t i = 0; i < years.entries.size(); ++i) {
        years.entries[i].lines[4] = (i == 2 || i == 4) ? "" : std::to_string(1980 + i);
    }
    write_catalog(years, secondary_name);
    before = read_file(data_path());
    IndexDescription index;
    index.key_type = 1;
    index.key_length = 8;
    // The keys are 1980 to 1989 and cover the year of each filled line. The two blank entries are
    // thus the only ones that can stay unmarked.
    for (uint32_t n = 1; n <= 10; ++n) index.numeric_keys.push_back({1979.0 + n, n});
    write_index(index, dir / "MAINXX06.NDX");
    CatalogDescription main = main_catalog();
    // Replaces Shelf as the sixth line, so the letter is 'f' and the index is number 06. Kind 3 is
    // one of the kinds the main chooser offers.
    main.lines[5] = {"Year", 3, 4};
    write_catalog(main, main_name);

    answer('n', 'e', 'f');
    EXPECT_EQ(
        run().summary,
        changed_summary("8 of 10 entries marked deleted; 1 of them was marked deleted already"));
    // Eight marks, with entry 8 marked before and counted again. A blank treated as a number would
    // have added entries 3 or 5.
    EXPECT_EQ(read_file(data_path()), marked({1, 2, 4, 6, 7, 8, 9, 10}));
    expect_text(before_closing(keys), 4, 1, "Search status:  0  ");
}

TEST_F(TwinpurgeTest, NumericIndexLooksUpTheNumberTheWholeLineHolds) {
    // Years of 10 characters against numeric keys of 8 bytes: the key is the
    // number of the whole line, never the line cut to the key length.
    struct Line {
        // Besides the expected mark, a case says whether a search should take place at all. A
        // number missing from the index and a line that is no number both stay unmarked, and only
        // the search status tells them apart.
        std::string text;
        bool marked;
        bool looked_up;
    };
    const Line lines[] = {
        {"      1984", true, true},    // cut to 8 it would read 19, also a key
        {"       123", false, true},   // cut to 8 it would read 1
        {"1984      ", true, true},    //
        {"    19    ", true, true},    //
        {"19th cent.", false, false},  // no number
        {"1,984", false, false},       // two numbers
        {"1984 1985", false, false},   // two numbers
        {"", false, false},            // blank: not looked up, nor counted
        {"1E3", true, true},           // 1000
        {"-7", true, true},            //
        {"+19", true, true},           //
        {"2.50", true, true},          // 2.5
        {"1984.", true, true},         //
        {"      1985", false, true},   // not in the index
        {"inf", false, false},         //
        {"- 7", false, false},         //
        {"1e", false, false},          //
        {".", false, false},           //
    };
    // Title and author are the same throughout, so nothing but the fifth line can decide the
    // result.
    std::vector<Secondary> entries(std::size(lines), {0, "Title", "Author"});
    CatalogDescription years = secondary_catalog(entries);
    for (size_t i = 0; i < std::size(lines); ++i) years.entries[i].lines[4] = lines[i].text;
    write_catalog(years, secondary_name);
    before = read_file(data_path());
    IndexDescription index;
    index.key_type = 1;
    int record = 0;
    // The index holds 1 and 19 on purpose: they are what a line cut short would read as. 1000, -7
    // and 2.5 are there for the lines written with an exponent, a sign and a fraction.
    for (const double year : {1.0, 19.0, 1984.0, 1000.0, -7.0, 2.5}) {
        index.numeric_keys.push_back({year, static_cast<uint32_t>(++record)});
    }
    write_index(index, dir / "MAINXX06.NDX");
    CatalogDescription main = main_catalog();
    main.lines[5] = {"Year", 3, 4};
    write_catalog(main, main_name);

    answer('n', 'e', 'f');
    const Outcome result = run();

    std::vector<int> marked_entries;
    int not_numbers = 0;
    int first_not_number = 0;
    // Works out the expected figures from the table, so a new case needs no other change. As it
    // stands, 8 of 18 entries are marked, and 7 lines hold no single number, the first of them in
    // entry 5.
    for (size_t i = 0; i < std::size(lines); ++i) {
        const int n = static_cast<int>(i + 1);
        if (lines[i].marked) marked_entries.push_back(n);
        // The counter is raised only for lines that are neither looked up nor blank, because the
        // earlier conditions are tested first. It is still 0 at the first such line, which is how
        // that entry's number is kept.
        if (!lines[i].looked_up && !lines[i].text.empty() && not_numbers++ == 0) {
            first_not_number = n;
        }
    }
    // Built by hand because marked() takes a fixed list of numbers, while these come from the
    // table.
    std::vector<uint8_t> expected = before;
    for (const int n : marked_entries) {
        const uint8_t deleted[] = {0x00, 0x00, 0x10, 0x84};
        std::copy(std::begin(deleted), std::end(deleted),
                  expected.begin() + n * SECONDARY_RECORD_LENGTH);
    }
    EXPECT_EQ(read_file(data_path()), expected);
    EXPECT_EQ(result.status, 0);
    const std::string remark = std::to_string(not_numbers) +
                               " lines held no single number and were not looked up, first "
                               "entry " +
                               std::to_string(first_not_number);
    EXPECT_EQ(result.summary, changed_summary(std::to_string(marked_entries.size()) + " of " +
                                              std::to_string(std::size(lines)) +
                                              " entries marked deleted; " + remark));
    EXPECT_EQ(screen().row_text(1), std::string(CLOSING_1) + std::string(19, ' '));
    // The remark stands on row 4, apart from the closing text in the first two rows. The last
    // column asked for is one past the remark's length, to take in the full stop.
    EXPECT_EQ(screen().text(4, 1, static_cast<int>(remark.size()) + 1), remark + ".");

    // Each line as the sweep showed it: a line not looked up has no status.
    const std::vector<Screen>& shown = keys.shown();
    for (size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i].text);
        char checking[32];
        // The number is set right in six places, so it ends in column 22. Entry 1 can therefore
        // not be mistaken for entries 10 to 18, even though only the beginning of the row is
        // compared.
        std::snprintf(checking, sizeof checking, "Checking entry: %6zu", i + 1);
        // Searches from the end, since an entry may be shown before its lookup is done; the last
        // screen for it has the final status.
        const auto at = std::find_if(shown.rbegin(), shown.rend(), [&](const Screen& screen) {
            return screen.row_text(3).starts_with(checking);
        });
        // Has to stop the test, because the next line reads through the iterator.
        ASSERT_NE(at, shown.rend());
        const std::string status = at->row_text(4).substr(0, 18);
        // These 18 columns end with "0 " after a successful search and are blank behind the colon
        // when none was made. The two sides are compared as yes or no, so each line is checked in
        // both directions.
        EXPECT_EQ(status == "Search status:    ", !lines[i].looked_up) << status;
    }
}

TEST_F(TwinpurgeTest, OneLineWithoutANumberIsNamedByItsEntry) {
    CatalogDescription years = secondary_catalog(TEN_ENTRIES);
    // All entries hold a year that is in the index, except entry 7 with its Roman numeral. The
    // remark then speaks of one line in the singular and names its entry without the word "first".
    for (auto& entry : years.entries) entry.lines[4] = "1984";
    years.entries[6].lines[4] = "MCMLXXXIV";
    write_catalog(years, secondary_name);
    IndexDescription index;
    index.key_type = 1;
    index.numeric_keys = {{1984.0, 1}};
    write_index(index, dir / "MAINXX06.NDX");
    CatalogDescription main = main_catalog();
    main.lines[5] = {"Year", 3, 4};
    write_catalog(main, main_name);
    // Eight polls without a key let entries 1 to 8 be checked, and ESC is found at the ninth.
    // Eight less the one without a number gives 7 marks, and entry 8 had been marked before.
    answer('n', 'e', 'f').idle(8).press(27);
    EXPECT_EQ(run().summary,
              changed_summary("stopped by ESC after entry 8 of 10; 7 entries marked deleted; 1 of "
                              "them was marked deleted already; 1 "
                              "line held no single number and was not looked up, entry 7"));
    // The ending, then below it what the summary adds.
    EXPECT_EQ(screen().text(1, 1, 80),
              "Checking stopped by ESC after entry 8 of 10. 7 entries were marked deleted;     ");
    EXPECT_EQ(screen().text(2, 1, 34), "entries 9 to 10 were not checked. ");
    // The blank row separates the sentence on how the run ended from the remark, which makes this
    // closing screen unfit for expect_closing_text().
    EXPECT_EQ(screen().row_text(3), std::string(80, ' '));
    const std::string remark = "1 line held no single number and was not looked up, entry 7.";
    EXPECT_EQ(screen().row_text(4), remark + std::string(80 - remark.size(), ' '));
}

TEST_F(TwinpurgeTest, EscDuringTheSweepStopsBeforeTheNextEntry) {
    // The keyboard is polled once before each entry: two empty polls, the dropped 'x', one more
    // empty poll, then ESC. That is four entries checked, with the fifth poll ending the sweep.
    answer('n', 'a', 'a').idle(2).press('x').idle(1).press(27).press('q');
    const Outcome result = run();

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.summary,
              changed_summary("stopped by ESC after entry 4 of 10; 2 entries marked deleted"));
    // Entries 1 to 4 were checked; "x" was dropped on the way.
    EXPECT_EQ(read_file(data_path()), marked({1, 3}));
    // The 'q' is still in the script: after ESC the program reads no more keys, not even on the
    // closing screen.
    EXPECT_EQ(keys.keys_left(), 1u);
    expect_closing_text(
        "Checking stopped by ESC after entry 4 of 10. 2 entries were marked deleted; "
        "entries 5 to 10 were not checked.");
    const Screen& last = before_closing(keys);
    expect_text(last, 3, 1, "Checking entry:      4");
    expect_text(last, 7, 1, "Deleted      2 entries.");
    // Entry 4 is blank and was not marked, so the line for the last marked entry still names 3
    // while the row above it has moved on to 4.
    expect_text(last, 6, 1, "DELETING ENTRY:  3 ");
}

TEST_F(TwinpurgeTest, ClosingScreenTellsAStopInTheWordsOfTheSummary) {
    struct Case {
        const char* what;
        // Adds the event that ends the sweep. idle(n) lets n entries pass first, so the stop falls
        // between two entries and never in the middle of one.
        std::function<void(ScriptedBackend&)> stop;
        int status;
        std::string stopped;  // what the summary and the closing screen say
        std::string closing_rest;
    };
    const Case cases[] = {
        {"ESC at the first poll", [](ScriptedBackend& k) { k.press(27); }, 0,
         "stopped by ESC before entry 1 of 10", "No entry was marked deleted; entries 1 to 10"},
        {"ESC before the last entry", [](ScriptedBackend& k) { k.idle(9).press(27); }, 0,
         "stopped by ESC after entry 9 of 10", "4 entries were marked deleted; entry 10 was"},
        {"Ctrl-C at the first poll", [](ScriptedBackend& k) { k.stop(SIGINT); }, 128 + SIGINT,
         "stopped by SIGINT before entry 1 of 10", "No entry was marked deleted; entries 1 to 10"},
        {"SIGTERM after entry 3", [](ScriptedBackend& k) { k.idle(3).stop(SIGTERM); },
         128 + SIGTERM, "stopped by SIGTERM after entry 3 of 10",
         "2 entries were marked deleted; entries 4 to 10"},
    };
    // Each stop is tried on the unmarked file, so the number of marks depends only on how far the
    // sweep got: two after entry 3 and four after entry 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zortools::testing::write_file(data_path(), before);
        RecordingBackend script;
        Console fresh(script);
        script.line(main_name).line(secondary_name).press('n').press('a').press('a');
        c.stop(script);
        const Outcome result = run_program(TWINPURGE, fresh);
        // ESC is an ordinary end with status 0, while a signal gives 128 plus its number: 130 for
        // SIGINT and 143 for SIGTERM.
        EXPECT_EQ(result.status, c.status);
        const std::string start = "twinpurge: " + data_path() + ": " + c.stopped + "; ";
        // rfind() with position 0 can only match at the very start, so this asks whether the
        // summary begins with the text. What follows differs from case to case and is left open.
        EXPECT_EQ(result.summary.rfind(start, 0), 0u) << result.summary;
        // Puts the verb to the subject: a single entry left brings its own "was" in the table, a
        // range of entries gets "were" here.
        expect_closing_text(fresh.screen(), "Checking " + c.stopped + ". " + c.closing_rest +
                                                (c.closing_rest.ends_with("was") ? "" : " were") +
                                                " not checked.");
    }
}

TEST_F(TwinpurgeTest, NoEntriesOpensTheIndexAndChecksNothing) {
    // The file has its header slot and no entries. The index is still opened and its status shown,
    // but no row for a checked or marked entry may appear.
    make_secondary({});
    answer('n', 'a', 'a');
    EXPECT_EQ(run().summary, summary("0 of 0 entries marked deleted"));
    EXPECT_EQ(read_file(data_path()), before);
    expect_closing_screen();
    const Screen& last = before_closing(keys);
    expect_text(last, 24, 1, "Total entries:  0 ");
    expect_text(last, 22, 1, "Index status is: OK");
    EXPECT_EQ(last.row_text(3), std::string(80, ' '));
    EXPECT_EQ(last.row_text(6), std::string(80, ' '));
}

TEST_F(TwinpurgeTest, IndexThatCannotBeOpenedEndsWithItsStatusAndAReport) {
    struct Case {
        const char* what;
        char index_line;
        std::function<void(const TempDir&)> prepare;
        std::string row_22;
        std::string report;
    };
    const Case cases[] = {
        // A bar's letter is still taken; that line has no index.
        {"missing", 'd', [](const TempDir&) {}, "Index status is: Error:  2 ",
         "MAINXX04.NDX of line 4 of the main catalog could not be opened (status 2, "},
        {"read-only", 'a', [](const TempDir& d) { ::chmod((d / "MAINXX01.NDX").c_str(), 0444); },
         "Index status is: Error:  5 ", "MAINXX01.NDX of line 1 of the main catalog could not"},
        {"empty", 'a',
         [](const TempDir& d) {
             ::chmod((d / "MAINXX01.NDX").c_str(), 0644);
             // The case before left the file read-only, so it is made writable first. An empty
             // index must be told with its own status, 120, and not as a missing file.
             zortools::testing::write_file(d / "MAINXX01.NDX", {});
         },
         "Index status is: Error:  120 ", "(status 120, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Prepares the directory just before the run. The cases build on one another, as the file
        // changed by one is still there for the next.
        c.prepare(dir);
        RecordingBackend script;
        Console fresh(script);
        script.line(main_name)
            .line(secondary_name)
            .press('n')
            .press('a')
            .press(static_cast<uint8_t>(c.index_line));
        const Outcome result = run_program(TWINPURGE, fresh);

        EXPECT_EQ(result.status, 1);
        EXPECT_NE(report(result).find(c.report), std::string::npos) << report(result);
        EXPECT_NE(report(result).find("nothing was checked"), std::string::npos);
        // The index is opened before any entry is marked, so a failure at this point leaves the
        // data file as it was.
        EXPECT_EQ(read_file(data_path()), before);
        expect_text(before_closing(script), 22, 1, c.row_22);
        const std::string index = c.index_line == 'd' ? "MAINXX04.NDX" : "MAINXX01.NDX";
        EXPECT_EQ(result.summary, summary("nothing checked (the index " + dir / index +
                                          " could not be opened); nothing changed"));
        // The closing screen has to name the index too. Its first row is searched for the file
        // name only, since the path in front of it varies.
        EXPECT_EQ(fresh.screen().text(1, 1, 21), "Nothing was checked: ");
        EXPECT_NE(fresh.screen().row_text(1).find(index), std::string::npos);
    }
}

TEST_F(TwinpurgeTest, MainCatalogNamedThroughDirectoriesWithFullStopsFindsItsIndex) {
    // Typed from dir/work: only the file's own name decides whether ".NDX"
    // is added, never a directory on the way to it.
    struct Case {
        // The catalog and index columns say where the files are put, the typed column how a user
        // reaches them: in small letters, with steps up and down, or with a backslash.
        std::string typed;
        std::string catalog;  // where it lies, under dir
        std::string index;
    };
    const Case cases[] = {
        {"../cats/books", "cats/BOOKS", "cats/BOOKSX01.NDX"},
        {"./x", "work/X", "work/XXXXXX01.NDX"},
        {"v1.2/books", "work/v1.2/BOOKS", "work/v1.2/BOOKSX01.NDX"},
        {"..\\old.set\\BOOKS", "old.set/BOOKS", "old.set/BOOKSX01.NDX"},
        {"./../cats/../v.1/AB", "v.1/AB", "v.1/ABXXXX01.NDX"},
    };
    // The working directory belongs to the whole process and is set back at the end. The secondary
    // catalog and the data file are still reached by names built from the temporary directory.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::create_directories(dir.path() / "work");
    std::filesystem::current_path(dir.path() / "work");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::filesystem::create_directories((dir.path() / c.catalog).parent_path());
        write_catalog(main_catalog(), dir / c.catalog);
        write_index(title_index(), dir / c.index);
        // All cases mark the same secondary catalog, so it is restored before each of them.
        zortools::testing::write_file(data_path(), before);
        RecordingBackend script;
        Console fresh(script);
        script.line(c.typed).line(secondary_name).press('n').press('a').press('a');
        const Outcome result = run_program(TWINPURGE, fresh);
        EXPECT_EQ(result.status, 0) << report(result);
        EXPECT_EQ(result.summary, changed_summary(FIVE_MARKED));
        EXPECT_EQ(read_file(data_path()), marked({1, 3, 5, 8, 10}));
    }
    std::filesystem::current_path(home);
}

TEST_F(TwinpurgeTest, FullStopInTheMainCatalogsOwnNameGivesNoExtensionAndTheReportSaysSo) {
    write_catalog(main_catalog(), dir / "V1.0");
    // The index exists with the extension, yet the name the program builds is V1.0XX01 without
    // one. The test wants the failure and its explanation, not a silent use of the file beside it.
    write_index(title_index(), dir / "V1.0XX01.NDX");
    keys.line(dir / "V1.0").line(secondary_name).press('n').press('a').press('a');
    const Outcome result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(report(result).find("V1.0XX01 of line 1 of the main catalog could not be "
                                  "opened (status 2, "),
              std::string::npos)
        << report(result);
    EXPECT_NE(report(result).find("own name holds a full stop, so no \".NDX\" was added"),
              std::string::npos)
        << report(result);
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(TwinpurgeTest, IndexWithoutTheExtensionInADirectoryWithAFullStopIsPointedOut) {
    // The catalog application's own library made it so; it is not taken in
    // place of the file the name means, only named.
    std::filesystem::create_directory(dir / "old.v1");
    write_catalog(main_catalog(), dir / "old.v1/BOOKS");
    write_index(title_index(), dir / "old.v1/BOOKSX01");
    // The catalog's own name, BOOKS, holds no full stop, so ".NDX" is added and that file is
    // missing. The report then offers the file it noticed, with the full name it should be renamed
    // to.
    keys.line(dir / "old.v1/books").line(secondary_name).press('n').press('a').press('a');
    const Outcome result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(report(result).find("(status 2, the file does not exist); nothing was checked. "
                                  "There is a file " +
                                  dir / "old.v1/BOOKSX01" +
                                  " without the extension, as the catalog application names its "
                                  "indexes in a directory whose name holds a full stop: rename "
                                  "it to " +
                                  dir / "old.v1/BOOKSX01.NDX"),
              std::string::npos)
        << report(result);
    // Pointing the other file out is all that may happen: had the program used it, five entries
    // would be marked.
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(TwinpurgeTest, OneCatalogAsMainAndSecondaryIsRefusedBeforeAnythingIsMarked) {
    // The secondary catalog's own index, so that a check would mark entries.
    write_index(title_index(), dir / "NEWXXX01.NDX");
    std::filesystem::create_directory(dir.path() / "sub");
    // A hard link has a path of its own, so comparing names, however well they are tidied up,
    // cannot reveal that both catalogs share one data file.
    std::filesystem::create_hard_link(dir / "NEW.DAT", dir / "LINKED.DAT");
    std::filesystem::copy_file(dir / "NEW.SET", dir / "LINKED.SET");
    struct Case {
        std::string main;
        std::string secondary;
    };
    const std::string d = dir.path().string();
    // The pairs differ in case, extension, separators and steps through directories, and each of
    // them leads to NEW.DAT in the end.
    const Case cases[] = {
        {d + "/NEW", d + "/NEW"},
        {d + "/new", d + "/NEW"},
        {d + "/NEW.DAT", d + "/New.set"},
        {d + "/sub/../NEW", d + "/NEW"},
        {d + "/./NEW", d + "\\NEW"},
        {d + "/LINKED", d + "/NEW"},  // a hard link: one file under two names
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main + " and " + c.secondary);
        RecordingBackend script;
        Console fresh(script);
        script.line(c.main).line(c.secondary).press('n').press('a').press('a');
        const Outcome result = run_program(TWINPURGE, fresh);

        EXPECT_EQ(result.status, 1);
        // The messages name the file in one form whichever way it was typed, so the expected text
        // is the same for all the pairs.
        const std::string data = d + "/NEW.DAT";
        EXPECT_EQ(result.summary,
                  "twinpurge: nothing checked (the main and the secondary catalog are one "
                  "catalog, " +
                      data + "); nothing changed.");
        EXPECT_NE(report(result).find("are one catalog, with the data file " + data +
                                      "; nothing was checked. The main catalog "),
                  std::string::npos)
            << report(result);
        EXPECT_NE(report(result).find("; a catalog is not checked against itself"),
                  std::string::npos)
            << report(result);
        EXPECT_EQ(read_file(data_path()), before);
        expect_closing_text(fresh.screen(),
                            "Nothing was checked: the main and the secondary catalog are one "
                            "catalog, with the data file " +
                                data + ". No entry was marked deleted.");
        // The three keys left are the case answer and the two letters, so the refusal comes right
        // after the second name.
        EXPECT_EQ(script.keys_left(), 3u) << "ended before the case question";
    }
    // A copy is another catalog, checked as ever.
    std::filesystem::remove(dir / "LINKED.DAT");
    // The same content in a file of its own must be accepted, which shows that the refusal goes by
    // the file and not by what is in it.
    std::filesystem::copy_file(dir / "NEW.DAT", dir / "LINKED.DAT");
    write_index(title_index(), dir / "LINKED01.NDX");
    keys.line(d + "/LINKED").line(secondary_name).press('n').press('a').press('a');
    EXPECT_EQ(run().summary, changed_summary(FIVE_MARKED));
}

TEST_F(TwinpurgeTest, BaseNameLongerThanEightIsReportedBeforeAnyIndexIsOpened) {
    // CATALOG12 has nine characters, one more than the eight allowed. No index is written for it,
    // so a run that went as far as opening one would end with a different message.
    const std::string long_name = dir / "CATALOG12";
    write_catalog(main_catalog(), long_name);
    keys.line(long_name).line(secondary_name).press('n').press('a').press('a');
    const Outcome result = run();

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(report(result).find("CATALOG12 has a base name of 9 characters"), std::string::npos)
        << report(result);
    EXPECT_EQ(read_file(data_path()), before);
    expect_closing_text("Nothing was checked: the main catalog " + long_name +
                        " has a base name of 9 characters, too long to name its indexes by. "
                        "No entry was marked deleted.");
}

TEST_F(TwinpurgeTest, DamagedIndexStopsTheSweepAndSaysWhereItIsDamaged) {
    struct Case {
        const char* what;
        // Counted from the start of the root block. The first child pointer is at byte 4, so both
        // cases change the same place and differ only in the value put there.
        uint32_t offset_in_root;  // of the child pointer made bad
        uint32_t pointer;
        std::string damage;
    };
    // The root's first child pointer beyond the end of the file, or 0, which
    // read as a leaf would answer "not found" for every key. The root holds
    // one key, whose record number (0, as in every inner entry) gives away
    // that it is no leaf.
    const Case cases[] = {
        {"beyond the end", 4, 0x7F7F, "a child pointer to block 32639, beyond the file's"},
        {"zero", 4, 0, "a leaf entry with record number 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = index_file_bytes(title_index());
        // The first four bytes of the file hold the number of the root block, and blocks are 512
        // bytes long. For root r the pointer is therefore at byte 512 * r + 4.
        const uint32_t root = decode_u32(reinterpret_cast<const uint8_t*>(bytes.data()));
        encode_u32(reinterpret_cast<uint8_t*>(bytes.data()) + 512 * root + c.offset_in_root,
                   c.pointer);
        zortools::testing::write_file(dir / "MAINXX01.NDX", {bytes.begin(), bytes.end()});

        RecordingBackend script;
        Console fresh(script);
        script.line(main_name).line(secondary_name).press('n').press('a').press('a');
        const Outcome result = run_program(TWINPURGE, fresh);

        EXPECT_EQ(result.status, 1);
        const std::string block = "block " + std::to_string(root) + ": " + c.damage;
        // The block number in the message is the one worked out above, so the report has to lead
        // to the damaged block and not merely say that something is wrong.
        EXPECT_NE(report(result).find(
                      "at entry 1: the index " + dir / "MAINXX01.NDX" +
                      " could not be searched (status 130, the index is damaged: " + block),
                  std::string::npos)
            << report(result);
        // The failure comes at the first lookup, so the count is 0 and the data file stays
        // unchanged. The 130 in the report is the status of the index; the program itself ends
        // with 1.
        EXPECT_EQ(result.summary, summary("stopped by a failed lookup before entry 1 of 10; 0 "
                                          "entries marked deleted"));
        EXPECT_EQ(read_file(data_path()), before);
        const Screen& last = before_closing(script);
        expect_text(last, 4, 1, "Search status:  130  ");
        expect_text(last, 3, 1, "Checking entry:      1");
        EXPECT_EQ(last.row_text(6), std::string(80, ' '));
        std::string closing;
        // Joins the first four rows of the closing screen, trimmed, because the sentence contains
        // a path and its breaks fall in different places.
        for (int row = 1; row <= 4; ++row) {
            std::string text = fresh.screen().row_text(row);
            closing += text.erase(text.find_last_not_of(' ') + 1) + " ";
        }
        EXPECT_NE(closing.find("Checking stopped at entry 1 of 10: the index"), std::string::npos)
            << closing;
        EXPECT_NE(closing.find("No entry was marked deleted; entries 1 to 10 were not checked."),
                  std::string::npos)
            << closing;
    }
}

TEST_F(TwinpurgeTest, CrossLinkedIndexStopsTheSweepInsteadOfMissingDuplicates) {
    // 200 keys in nodes of 2 (leaves 1 to 100, block 151 and 152 under the
    // root, 153); block 151's first child pointer leads to its neighbour
    // 152, so that the keys under its true child are looked for there.
    IndexDescription index;
    index.key_length = 30;
    // Tiny nodes give a deep tree from few keys, which is needed for two inner blocks below the
    // root that can be linked wrongly.
    index.node_keys = 2;
    for (uint32_t n = 1; n <= 200; ++n) {
        char title[16];
        std::snprintf(title, sizeof title, "TITLE %03u", n);
        index.keys.push_back({title, n});
    }
    std::string bytes = index_file_bytes(index);
    // The block numbers in this test are written out, so it stops here if the builder lays the
    // tree out differently, before a wrong block is altered.
    ASSERT_EQ(decode_u32(reinterpret_cast<const uint8_t*>(bytes.data())), 153u);
    encode_u32(reinterpret_cast<uint8_t*>(bytes.data()) + 512 * 151 + 4, 152);
    zortools::testing::write_file(dir / "MAINXX01.NDX", {bytes.begin(), bytes.end()});
    // 100 entries, each a duplicate: first titles 151 to 200, which lie
    // under 152, then titles 1 to 50, which lie under 151's true first child.
    std::vector<Secondary> entries;
    for (int i = 0; i < 100; ++i) {
        char title[16];
        // The first half runs from 151 to 200, and the second from 50 - 49 = 1 up to 50. Found
        // titles thus come before those behind the bad link, and the sweep must stop just between
        // them.
        std::snprintf(title, sizeof title, "Title %03d", i < 50 ? 151 + i : i - 49);
        entries.push_back({0, title, "Author"});
    }
    make_secondary(entries);

    answer('n', 'a', 'a');
    const Outcome result = run();

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.summary,
              changed_summary("stopped by a failed lookup after entry 50 of 100; 50 "
                              "entries marked deleted"));
    // An index that simply answered "not found" would let the second half pass as new entries. The
    // key that breaks the bound set by block 151 is what reveals the wrong link, at entry 51.
    EXPECT_NE(report(result).find("at entry 51: the index " + dir / "MAINXX01.NDX" +
                                  " could not be searched (status 130, the index is damaged: "
                                  "block 152: a key out of order, above the bound that block 151 "
                                  "sets for it); the run stopped there, with 50 entries marked "
                                  "deleted"),
              std::string::npos)
        << report(result);
    std::vector<int> first_fifty(50);
    // Fills in 1 to 50: the marks made before the stop are kept.
    std::iota(first_fifty.begin(), first_fifty.end(), 1);
    std::vector<uint8_t> expected = before;
    for (const int n : first_fifty) {
        const uint8_t deleted[] = {0x00, 0x00, 0x10, 0x84};
        std::copy(std::begin(deleted), std::end(deleted),
                  expected.begin() + n * SECONDARY_RECORD_LENGTH);
    }
    EXPECT_EQ(read_file(data_path()), expected);
    expect_text(before_closing(keys), 4, 1, "Search status:  130  ");
}

TEST_F(TwinpurgeTest, SmallCatalogsAreNamedOnTheStatusRow) {
    // The mark goes by the name as typed, so the catalog is typed without a
    // path, from its own directory.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    write_index(title_index(), "SMALLX01.NDX");
    // SMALLER is cut to its first six characters, so its index is SMALLE01, while the five letters
    // of SMALL are filled up with one X.
    write_index(title_index(), "SMALLE01.NDX");
    for (const std::string name : {"SMALL", "small", "SMALLER", "MAIN"}) {
        SCOPED_TRACE(name);
        write_catalog(main_catalog(), name);
        RecordingBackend script;
        Console fresh(script);
        script.line(name).line(secondary_name).press('n').press('a').press('a');
        EXPECT_EQ(run_program(TWINPURGE, fresh).status, 0);
        // The comparison minds the case, so "small" expects the same blank row as MAIN, while
        // SMALL and SMALLER get the word. The data file is not restored between the runs, as only
        // this row is looked at.
        expect_text(before_closing(script), 22, 1,
                    name.starts_with("SMALL") ? "Index status is: OK Small "
                                              : "Index status is: OK       ");
    }
    std::filesystem::current_path(home);
}

TEST_F(TwinpurgeTest, StopAtAPromptStillEndsOnTheClosingScreen) {
    // The signal arrives at the prompt for the secondary catalog. There is no data file to name
    // yet, so the summary goes without its path, and the status is 128 plus the number of the
    // signal.
    keys.line(main_name).stop(SIGHUP);
    const Outcome result = run();
    EXPECT_EQ(result.status, 128 + SIGHUP);
    EXPECT_EQ(result.summary,
              "twinpurge: stopped by SIGHUP; ended before checking; nothing changed.");
    expect_closing_text(
        "Nothing was checked: the program was stopped before checking began. No "
        "entry was marked deleted.");
}

}  // namespace

namespace {

// Fakes the killed run by opening the data file for writing under the program's name and letting
// the object go without finishing it. The real run then has a journal to deal with besides its own
// work. The test pins the order of the parts in the summary: path, count with its remark on
// entries marked before, and only then the rest.
TEST_F(TwinpurgeTest,
       DuplicatesMarkedAlreadyAreToldRightBehindTheCountWhenARunIsMadeWhole) {
    // A twinpurge run on NEW was killed: its journal never ended. The next
    // run tells of it in the summary line; "1 of them" must still follow
    // the count it speaks of, not the sentence on the killed run.
    {
        WriteOptions killed;
        killed.program = "twinpurge";
        DataFile file = open_data_file(secondary_name, Access::READ_WRITE, killed);
        // It had marked entry 2, which is no duplicate (a check by another line).
        EntryRecord entry = file.read_entry(2);
        // Sets the same status a sweep would set. Entry 2 is not in the index, so the new run
        // neither marks nor counts it, and the figures in FIVE_MARKED still hold.
        set_entry_status(entry, STATUS_DELETED);
        file.write_entry(2, entry);
    }  // dropped without its end, as a killed program leaves it
    answer('n', 'a', 'a');
    const Outcome result = run();
    EXPECT_EQ(result.status, 0) << report(result);
    // Looks only at the beginning of the summary, up to the "; " behind the count, and leaves the
    // wording about the earlier run open.
    EXPECT_EQ(result.summary.rfind("twinpurge: " + data_path() + ": " + FIVE_MARKED + "; ", 0), 0u)
        << result.summary;
}

}  // namespace
