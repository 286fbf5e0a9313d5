// SPDX-License-Identifier: MIT
// twinpurge, the real binary in a real terminal, on the sample catalogs: BOOKS
// with its indexes as the main catalog and NEWBOOKS, twelve of whose titles
// BOOKS already holds, as the secondary catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/support/article_catalog.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"
#include "tools/index_builder.h"

using namespace zortools;
using namespace zortools::testing;

namespace {

const std::string TWINPURGE = TWINPURGE_PATH;
constexpr size_t RECORD_LENGTH = 256;  // of the sample catalogs
// The entries of NEWBOOKS whose titles BOOKS holds, some in other capitals.
constexpr int DUPLICATES[] = {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35};

struct TwinpurgeEndToEnd : ::testing::Test {
    TempDir dir;
    std::vector<uint8_t> before;

    void SetUp() override {
        for (const char* file : {"BOOKS.SET", "BOOKS.DAT", "BOOKSX01.NDX", "BOOKSX02.NDX",
                                 "NEWBOOKS.SET", "NEWBOOKS.DAT"}) {
            std::filesystem::copy_file(std::string(SAMPLE_DIR) + "/" + file, dir / file);
        }
        before = read_file(dir / "NEWBOOKS.DAT");
    }

    std::vector<uint8_t> with_duplicates_marked() const {
        std::vector<uint8_t> file = before;
        const uint8_t deleted[] = {0x00, 0x00, 0x10, 0x84};
        for (const int n : DUPLICATES) {
            std::copy_n(
                deleted, 4,
                file.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(n) * RECORD_LENGTH));
        }
        return file;
    }

    // twinpurge under a shell that shows its exit status once it has ended.
    static std::string command() { return TWINPURGE + "; echo \"status=$?\"; sleep 30"; }
    TmuxSession::Options options(const std::string& term = "xterm-256color") const {
        return {.term = term, .directory = dir.path().string()};
    }

    static void enter(TmuxSession& session, const std::string& text) {
        session.type(text);
        session.press("Enter");
    }

    // Types both names and answers the case question.
    static void start(TmuxSession& session, const std::string& answer) {
        ASSERT_TRUE(session.wait_for_text("Enter the name of the main catalog:"))
            << session.screen_text();
        enter(session, "books");
        ASSERT_TRUE(session.wait_for_text("Enter the name of the secondary catalog:"));
        enter(session, "newbooks");
        ASSERT_TRUE(session.wait_for_text("Are the indexes case sensitive (Y/N)?"));
        session.type(answer);
        ASSERT_TRUE(session.wait_for_text("SECONDARY CATALOG")) << session.screen_text();
    }

    // The closing screen stays, the summary line follows right below it,
    // then the shell.
    static void expect_closing_screen(const TmuxSession& session,
                                      const std::vector<std::string>& closing,
                                      const std::string& summary, int status) {
        ASSERT_TRUE(session.wait_for_text("status=" + std::to_string(status)))
            << session.screen_text();
        const std::vector<std::string> rows = session.screen();
        for (size_t i = 0; i < closing.size(); ++i) EXPECT_EQ(rows[i], closing[i]);
        // The summary line, wrapped by the terminal where it is longer than a row.
        size_t row = closing.size();
        std::string line = rows[row];
        while (rows[row].size() == 80 && row + 1 < rows.size()) line += rows[++row];
        EXPECT_EQ(line, summary) << session.screen_text();
        EXPECT_EQ(rows[row + 1], "status=" + std::to_string(status)) << session.screen_text();
    }
    static const std::vector<std::string>& complete() {
        static const std::vector<std::string> rows = {
            "Checking complete. Use the 'Eliminate Deleted' feature on the",
            "Utilities Menu to permanently eliminate the duplicate entries."};
        return rows;
    }
};

TEST_F(TwinpurgeEndToEnd, MarksTheDuplicatesOfTheSecondaryCatalog) {
    TmuxSession session(command(), options());
    ASSERT_NO_FATAL_FAILURE(start(session, "n"));
    std::vector<std::string> rows = session.screen();
    EXPECT_EQ(row_from(rows, 3, 10), "A   Title");
    EXPECT_EQ(row_from(rows, 25, 68), " ESC - EXIT");

    session.type("a");
    ASSERT_TRUE(session.wait_for_text("MAIN CATALOG")) << session.screen_text();
    rows = session.screen();
    EXPECT_EQ(row_from(rows, 4, 10).substr(0, 10), "B   Author");
    EXPECT_EQ(row_from(rows, 5, 10).substr(0, 18), std::string(18, ' '));  // Publisher: kind 2
    EXPECT_EQ(row_from(rows, 6, 10).substr(0, 8), "D   Year");

    session.type("a");
    expect_closing_screen(session, complete(),
                          "twinpurge: NEWBOOKS.DAT: 12 of 40 entries marked deleted. Undo with: "
                          "zorundo --undo NEWBOOKS",
                          0);
    EXPECT_EQ(read_file(dir / "NEWBOOKS.DAT"), with_duplicates_marked());
    for (const char* file : {"BOOKS.DAT", "BOOKSX01.NDX"}) {
        EXPECT_EQ(read_file(dir / file), read_file(std::string(SAMPLE_DIR) + "/" + file)) << file;
    }
}

TEST_F(TwinpurgeEndToEnd, CaseSensitiveAnswerFindsOnlyTitlesTypedInCapitals) {
    // The indexes hold titles in capitals; only "NEVER LET ME GO" and its
    // like, typed in capitals, are found without folding.
    TmuxSession session(command(), options("linux"));
    ASSERT_NO_FATAL_FAILURE(start(session, "y"));
    session.type("a");
    ASSERT_TRUE(session.wait_for_text("MAIN CATALOG"));
    session.type("a");
    expect_closing_screen(session, complete(),
                          "twinpurge: NEWBOOKS.DAT: 4 of 40 entries marked deleted. Undo with: "
                          "zorundo --undo NEWBOOKS",
                          0);
    std::vector<uint8_t> expected = before;
    const uint8_t deleted[] = {0x00, 0x00, 0x10, 0x84};
    for (const size_t n : {5u, 14u, 23u, 32u}) {
        std::copy_n(deleted, 4, expected.begin() + static_cast<ptrdiff_t>(n * RECORD_LENGTH));
    }
    EXPECT_EQ(read_file(dir / "NEWBOOKS.DAT"), expected);
}

TEST_F(TwinpurgeEndToEnd, F10InAChooserEndsOnAClosingScreenThatSaysNothingWasChecked) {
    TmuxSession session(command(), options());
    ASSERT_NO_FATAL_FAILURE(start(session, "n"));
    session.press("F10");
    expect_closing_screen(
        session,
        {"Nothing was checked: the program was ended before checking began. No entry was",
         "marked deleted."},
        "twinpurge: ended before checking; nothing changed.", 0);
    EXPECT_EQ(read_file(dir / "NEWBOOKS.DAT"), before);
}

TEST_F(TwinpurgeEndToEnd, EscAtTheFirstPromptEndsWithNothingOpened) {
    std::filesystem::remove(dir / "BOOKS.SET");  // an open would fail
    TmuxSession session(command(), options());
    ASSERT_TRUE(session.wait_for_text("Enter the name of the main catalog:"));
    session.type("boo");
    session.press("Escape");  // clears the name
    ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& rows) {
        return row_from(rows, 15, 41).empty();
    })) << session.screen_text();
    session.press("Escape");
    expect_closing_screen(
        session,
        {"Nothing was checked: the program was ended before checking began. No entry was",
         "marked deleted."},
        "twinpurge: ended before checking; nothing changed.", 0);
}

TEST_F(TwinpurgeEndToEnd, OneCatalogAsMainAndSecondaryEndsBeforeTheCaseQuestion) {
    std::filesystem::create_directory(dir.path() / "sub");
    for (const std::string secondary : {"BOOKS", "sub/../books.dat"}) {
        SCOPED_TRACE(secondary);
        TmuxSession session(TWINPURGE + " 2>stderr.txt; echo \"status=$?\"; sleep 30", options());
        ASSERT_TRUE(session.wait_for_text("Enter the name of the main catalog:"));
        enter(session, "books");
        ASSERT_TRUE(session.wait_for_text("Enter the name of the secondary catalog:"));
        enter(session, secondary);
        ASSERT_TRUE(session.wait_for_text("status=1")) << session.screen_text();
        const std::string data = secondary == "BOOKS" ? "BOOKS.DAT" : "sub/../BOOKS.DAT";
        const std::vector<std::string> rows = session.screen();
        EXPECT_EQ(rows[0] + " " + rows[1],
                  "Nothing was checked: the main and the secondary catalog are one catalog, with "
                  "the data file " +
                      data + ". No entry was marked deleted.")
            << session.screen_text();
        EXPECT_NE(session.joined_text().find("twinpurge: nothing checked (the main and the "
                                             "secondary catalog are one catalog, " +
                                             data + "); nothing changed.\nstatus=1"),
                  std::string::npos)
            << session.screen_text();
        const std::vector<uint8_t> err = read_file(dir / "stderr.txt");
        EXPECT_EQ(std::string(err.begin(), err.end()),
                  "twinpurge: the main and the secondary catalog are one catalog, with the "
                  "data file " +
                      data +
                      "; nothing was checked. The main catalog books and the secondary "
                      "catalog " +
                      secondary.substr(0, secondary.size() - (secondary == "BOOKS" ? 0 : 4)) +
                      " lead to it; a catalog is not checked against itself\n");
        EXPECT_EQ(read_file(dir / "BOOKS.DAT"), read_file(std::string(SAMPLE_DIR) + "/BOOKS.DAT"));
    }
}

TEST_F(TwinpurgeEndToEnd, MissingIndexEndsOnTheClosingScreenAndSaysWhyOnStderr) {
    TmuxSession session(command(), options());
    ASSERT_NO_FATAL_FAILURE(start(session, "n"));
    session.type("a");
    ASSERT_TRUE(session.wait_for_text("MAIN CATALOG"));
    session.type("d");  // Year is indexed, but BOOKSX04.NDX is not here
    ASSERT_TRUE(session.wait_for_text("status=1")) << session.screen_text();
    const std::vector<std::string> rows = session.screen();
    EXPECT_EQ(rows[0],
              "Nothing was checked: the index BOOKSX04.NDX of line 4 of the main catalog could");
    EXPECT_EQ(rows[1],
              "not be opened (status 2, the file does not exist). No entry was marked deleted.");
    std::string text = session.screen_text();
    std::erase(text, '\n');  // the report is longer than a row
    EXPECT_NE(text.find("twinpurge: the index BOOKSX04.NDX of line 4 of the main catalog could "
                        "not be opened (status 2, the file does not exist)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("twinpurge: NEWBOOKS.DAT: nothing checked (the index BOOKSX04.NDX could "
                        "not be opened); nothing changed."),
              std::string::npos)
        << text;
    EXPECT_EQ(read_file(dir / "NEWBOOKS.DAT"), before);
}

}  // namespace

namespace {

TEST_F(TwinpurgeEndToEnd, OnTwentyFourRowsTheClosingScreenIsShownWhole) {
    // The lists leave the title row out; the closing screen, which says on
    // row 1 how the check ended, is shown from row 1.
    TmuxSession session(command(),
                        {.term = "xterm-256color", .directory = dir.path().string(), .rows = 24});
    ASSERT_NO_FATAL_FAILURE(start(session, "n"));
    EXPECT_EQ(row_from(session.screen(), 1, 30).substr(0, 17), "SECONDARY CATALOG");
    session.type("a");
    ASSERT_TRUE(session.wait_for_text("MAIN CATALOG"));
    session.type("a");
    expect_closing_screen(session, complete(),
                          "twinpurge: NEWBOOKS.DAT: 12 of 40 entries marked deleted. Undo with: "
                          "zorundo --undo NEWBOOKS",
                          0);
    EXPECT_EQ(read_file(dir / "NEWBOOKS.DAT"), with_duplicates_marked());
    // Only the last screen: the one before it was drawn over, not pushed
    // into the scrollback above the closing text.
    for (const std::string& row : session.scrollback()) {
        EXPECT_EQ(row, "") << session.screen_text();
    }
}

}  // namespace

namespace {

// The journals in the tests' journal directory.
std::vector<std::filesystem::path> journals() {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& file :
         std::filesystem::directory_iterator(test_journal_directory(), ignored)) {
        if (file.path().extension() == ".zorj") found.push_back(file.path());
    }
    return found;
}

// Whether a journal other than those given has been begun within the time:
// a run that writes has opened its data file then.
bool wait_for_a_new_journal(const std::vector<std::filesystem::path>& before,
                            std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        for (const std::filesystem::path& journal : journals()) {
            if (std::find(before.begin(), before.end(), journal) == before.end()) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

TEST(TwinpurgeSweepEndToEnd, ADataFileRenamedOverDuringTheSweepIsNeverCalledChecked) {
    // 100,000 secondary entries, every seventh a title of the main
    // catalog's index; the file is replaced by a copy once the run has
    // opened it (its journal begun), while the sweep goes on or just before
    // it, which takes a tenth of a second. Whether the sweep finds that at
    // its next read or at its end, the last screen never says the check is
    // complete, and the summary says the marks are not in the file.
    TempDir dir;
    constexpr int ENTRIES = 100000;
    write_catalog(article_catalog(ENTRIES), dir / "BIG");
    CatalogDescription main;
    main.record_length = 64;
    main.lines[0] = {"Title", 3, ARTICLE_TITLE_WIDTH};
    main.entries.resize(1);
    write_catalog(main, dir / "MAIN");
    write_index(article_title_index(ENTRIES), dir / "MAINXX01.NDX");
    std::filesystem::copy_file(dir / "BIG.DAT", dir / "BIG.NEW");

    TmuxSession session(TWINPURGE + "; echo \"status=$?\"; sleep 30",
                        {.term = "xterm-256color", .directory = dir.path().string()});
    for (const auto& [prompt, answer] : std::vector<std::pair<std::string, std::string>>{
             {"Enter the name of the main catalog:", "MAIN"},
             {"Enter the name of the secondary catalog:", "BIG"}}) {
        ASSERT_TRUE(session.wait_for_text(prompt)) << session.screen_text();
        session.type(answer);
        session.press("Enter");
    }
    ASSERT_TRUE(session.wait_for_text("Are the indexes case sensitive (Y/N)?"));
    session.type("n");
    ASSERT_TRUE(session.wait_for_text("SECONDARY CATALOG"));
    session.type("a");
    ASSERT_TRUE(session.wait_for_text("MAIN CATALOG"));
    const std::vector<std::filesystem::path> before = journals();
    session.type("a");
    ASSERT_TRUE(wait_for_a_new_journal(before, std::chrono::seconds(10))) << session.screen_text();
    std::filesystem::rename(dir / "BIG.NEW", dir / "BIG.DAT");

    ASSERT_TRUE(session.wait_for_text("status=1", std::chrono::seconds(30)))
        << session.screen_text();
    const std::string shown = session.joined_text();
    EXPECT_EQ(shown.find("Checking complete"), std::string::npos) << shown;
    EXPECT_NE(shown.find("replaced or deleted"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Undo with"), std::string::npos) << shown;
}

}  // namespace
