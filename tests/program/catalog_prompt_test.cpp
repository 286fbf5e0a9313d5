// SPDX-License-Identifier: MIT
// The catalog prompts of every program, on the scripted console with
// catalogs on disk: a name that names no catalog is told on the screen and
// asked for again at the same prompt, where ESC still ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "articles/articles.h"
#include "console/scripted.h"
#include "notelink/notelink.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"
#include "twinpurge/twinpurge.h"

using namespace zortools;
using zortools::testing::report;
using zortools::testing::TempDir;

namespace {

struct PromptCase {
    std::string what;
    const Program* program;
    bool after_main;  // twinpurge's secondary prompt: the main catalog is named first
    int row;
    int column;
    std::string prompt;
    int message_row;
    std::string next;   // a text of what comes once a catalog is named
    std::string ended;  // the summary when ESC ends the program at the prompt
};

const std::vector<PromptCase>& prompt_cases() {
    static const std::vector<PromptCase> cases = {
        {"twinpurge, main", &TWINPURGE, false, 15, 5, "Enter the name of the main catalog: ", 21,
         "Enter the name of the secondary catalog: ",
         "twinpurge: ended before checking; nothing changed."},
        {"twinpurge, secondary", &TWINPURGE, true, 17, 5,
         "Enter the name of the secondary catalog: ", 21, "Are the indexes case sensitive (Y/N)?",
         "twinpurge: ended before checking; nothing changed."},
        {"postdef", &POSTDEF, false, 10, 10, "Enter the name of the catalog: ", 14,
         "you wish to change.", "postdef: ended before any entry was read; nothing changed."},
        {"postindef", &POSTINDEF, false, 10, 10, "Enter the name of the catalog: ", 14,
         "you wish to change.", "postindef: ended before any entry was read; nothing changed."},
        {"notelink", &NOTELINK, false, 11, 10, "Enter the name of the catalog: ", 15,
         "by other entries: ", "notelink: ended before any entry was read; nothing changed."},
    };
    return cases;
}

CatalogDescription small_catalog() {
    CatalogDescription catalog;
    catalog.record_length = 64;
    catalog.lines[0] = {"Title", 3, 30};
    for (int n = 1; n <= 3; ++n) {
        CatalogDescription::Entry entry;
        entry.memo = n;
        entry.lines[0] = "The Title " + std::to_string(n);
        entry.rest.assign(64 - 16 - 30, 0xA5);
        catalog.entries.push_back(entry);
    }
    return catalog;
}

bool shows(const Screen& screen, const std::string& text) {
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        if (screen.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

// The rows from `row` on, each without its trailing blanks, joined by a
// blank: a paragraph as it was broken between words.
std::string paragraph(const Screen& screen, int row, int rows) {
    std::string text;
    for (int r = row; r < row + rows; ++r) {
        std::string line = screen.row_text(r);
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) continue;
        text += (text.empty() ? "" : " ") + line;
    }
    return text;
}

struct CatalogPromptTest : ::testing::Test {
    TempDir dir;
    std::string books = dir / "BOOKS";
    std::string newbooks = dir / "NEWBOOKS";
    std::string mistyped = dir / "BOKS";
    std::string told = "No catalog " + mistyped + ": its label file BOKS.SET is not in " +
                       std::filesystem::canonical(dir.path()).string();

    void SetUp() override {
        write_catalog(small_catalog(), books);
        write_catalog(small_catalog(), newbooks);
    }

    // The keys up to the prompt of the case.
    void reach_prompt(ScriptedBackend& keys, const PromptCase& c) const {
        if (c.after_main) keys.line(books);
    }

    std::vector<uint8_t> with_a_catalog_books_beside(const char* books_label);
};

TEST_F(CatalogPromptTest, NameOfNoCatalogIsToldAndTheSamePromptAsksAgain) {
    for (const PromptCase& c : prompt_cases()) {
        SCOPED_TRACE(c.what);
        ScriptedBackend keys;
        Console console(keys);
        reach_prompt(keys, c);
        // First a name long enough to take two more rows, then a short one.
        keys.line(dir / std::string(150, 'x')).line(mistyped);
        zortools::testing::run_until_waiting(*c.program, console);
        const Screen& screen = console.screen();
        EXPECT_EQ(paragraph(screen, c.message_row, 3), told) << screen_dump(screen);
        // The prompt again, with nothing typed behind it, and the cursor there.
        EXPECT_EQ(
            screen.text(c.row, c.column, 80),
            c.prompt + std::string(static_cast<size_t>(81 - c.column) - c.prompt.size(), ' '));
        EXPECT_EQ(screen.row_text(c.row + 1), std::string(80, ' '));
        EXPECT_EQ(screen.row_text(c.row + 2), std::string(80, ' '));
        EXPECT_EQ(screen.cursor_row(), c.row);
        EXPECT_EQ(screen.cursor_column(), c.column + static_cast<int>(c.prompt.size()));
        EXPECT_FALSE(shows(screen, c.next)) << screen_dump(screen);

        // A name of a catalog there: the program goes on, the message gone.
        ScriptedBackend again;
        Console on(again);
        reach_prompt(again, c);
        again.line(mistyped).line(c.after_main ? newbooks : books);
        zortools::testing::run_until_waiting(*c.program, on);
        EXPECT_TRUE(shows(on.screen(), c.next)) << screen_dump(on.screen());
        EXPECT_FALSE(shows(on.screen(), "BOKS")) << screen_dump(on.screen());
    }
}

TEST_F(CatalogPromptTest, EscAtThePromptAskedAgainEndsTheProgramWithNothingCreated) {
    for (const PromptCase& c : prompt_cases()) {
        SCOPED_TRACE(c.what);
        ScriptedBackend keys;
        Console console(keys);
        reach_prompt(keys, c);
        keys.line(mistyped).line(dir / "nowhere/BOOKS").press(ESC_CODE);
        const Outcome outcome = run_program(*c.program, console);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(report(outcome), "");
        EXPECT_EQ(outcome.summary, c.ended);
        EXPECT_EQ(keys.keys_left(), 0u);  // both names taken at the prompt, then ESC
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"BOOKS.DAT", "BOOKS.SET", "NEWBOOKS.DAT", "NEWBOOKS.SET"}));
}

// BOOKS's label file renamed to `books_label`, and beside it the label file
// of a catalog "books" whose data file is gone, its line 1 another line:
// BOOKS.DAT as it is then.
std::vector<uint8_t> CatalogPromptTest::with_a_catalog_books_beside(const char* books_label) {
    std::filesystem::rename(books + ".SET", dir / books_label);
    CatalogDescription other = small_catalog();
    other.lines[0] = {"Shelf mark", 1, 30};
    write_catalog(other, dir / "books");
    std::filesystem::remove(dir / "books.DAT");
    return zortools::testing::read_file(books + ".DAT");
}

// Beside the catalog BOOKS (its label file BOOKS.SET, or Books.SET, a
// mixed-case pair) lies the label file of a catalog "books" whose data file
// is gone; its line 1 is another line. The name "books" finds books.SET as
// typed: its data file is missing, and BOOKS.DAT is never taken for it.
TEST_F(CatalogPromptTest, ALabelFileIsNeverPairedWithAnotherCatalogsDataFile) {
    for (const char* books_label : {"BOOKS.SET", "Books.SET"}) {
        SCOPED_TRACE(books_label);
        const std::vector<uint8_t> before = with_a_catalog_books_beside(books_label);

        ScriptedBackend keys;
        Console console(keys);
        keys.line(dir / "books").type("a").press(ExtendedKey::F6);
        const Outcome outcome = run_program(POSTDEF, console);
        EXPECT_TRUE(zortools::testing::read_file(books + ".DAT") == before)
            << "BOOKS.DAT was changed through the label file of another catalog:\n"
            << outcome.summary << "\n"
            << screen_dump(console.screen());
        EXPECT_EQ(outcome.summary.find("BOOKS.DAT"), std::string::npos) << outcome.summary;
        std::filesystem::rename(dir / books_label, books + ".SET");
    }
}

TEST_F(CatalogPromptTest, ADataFileTwoLabelFilesCouldClaimIsPairedWithNeither) {
    const std::vector<uint8_t> before = with_a_catalog_books_beside("Books.SET");

    // Nor is Books.SET paired with it by a guess: BOOKS.DAT differs from
    // either label file's name only in case, and which catalog's it is
    // cannot be told. Alone beside it, Books.SET is its label file.
    ScriptedBackend own_keys;
    Console own(own_keys);
    own_keys.line(dir / "Books").type("a").press(ExtendedKey::F6);
    EXPECT_NE(run_program(POSTDEF, own).status, 0);
    EXPECT_TRUE(zortools::testing::read_file(books + ".DAT") == before);
    std::filesystem::remove(dir / "books.SET");
    ScriptedBackend alone_keys;
    Console alone(alone_keys);
    alone_keys.line(dir / "Books").type("a").press(ExtendedKey::F6);
    const Outcome own_run = run_program(POSTDEF, alone);
    EXPECT_EQ(own_run.status, 0) << own_run.summary << report(own_run);
    EXPECT_NE(own_run.summary.find("BOOKS.DAT: 3 of 3 entries changed"), std::string::npos)
        << own_run.summary;
}

}  // namespace
