// SPDX-License-Identifier: MIT
// notelink as a whole, on the scripted console with catalogs on disk: its
// screens, what it writes to the data file, and how it ends.
#include "notelink/notelink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "catalog/catalog.h"
#include "catalog/real4.h"
#include "console/scripted.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"

using namespace zortools;
using zortools::testing::read_file;
using zortools::testing::report;
using zortools::testing::screen_text;
using zortools::testing::TempDir;
using zortools::testing::undo_hint;

namespace {

// Entry n starts at byte n * RECORD_LENGTH, so entry 2 at 180, because slot 0 belongs to the
// header. The builder gets this value through twelve_entries() and the byte comparisons below use
// it again, so a change here reaches both sides.
constexpr int RECORD_LENGTH = 90;  // more than 16 + S: the slot has a rest
// Has to match the lengths that twelve_entries() gives its two lines. If one of them changes
// alone, MEMO_OFFSET points into the wrong bytes and the comparisons check something other than
// the memo.
constexpr int S = 30 + 20;         // two lines in use
// Counted from the start of a slot: 12 + 50 = 62. The memo reference takes bytes 62 to 65, and the
// rest of the slot begins at 66, which is 16 + S.
constexpr int MEMO_OFFSET = 12 + S;

// Twelve entries; entry n has memo reference 100 + n, except entry 3 (no
// memo). Fields 22, 23 and the
// rest of each slot hold junk that must survive.
CatalogDescription twelve_entries() {
    // Texts, memo references and junk differ from entry to entry. Bytes read from a neighbouring
    // slot, or written into one, therefore show up when a test compares the whole file.
    CatalogDescription catalog;
    catalog.record_length = RECORD_LENGTH;
    catalog.lines[0] = {"Title", 3, 30};
    catalog.lines[1] = {"Author", 5, 20};
    for (int n = 1; n <= 12; ++n) {
        CatalogDescription::Entry entry;
        // Entry 3 is the source for the tests of a source without a memo, and also a target that
        // gains one. Tests that need another such entry overwrite the bytes of entry 4 on disk.
        entry.memo = n == 3 ? 0 : 100 + n;
        entry.lines[0] = "Title " + std::to_string(n);
        entry.lines[1] = "Author " + std::to_string(n);
        entry.field22 = {0xDE, 0xAD, static_cast<uint8_t>(n), 0x01};
        entry.field23 = {0xBE, 0xEF, static_cast<uint8_t>(n), 0x02};
        // Fills the slot to its end with 90 - 16 - 50 = 24 bytes. The largest value is 0xA0 + 12 +
        // 23 = 195, so the cast to a byte loses nothing.
        for (int i = 0; i < RECORD_LENGTH - 16 - S; ++i) {
            entry.rest.push_back(static_cast<uint8_t>(0xA0 + n + i));
        }
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// A test scripts its keys first, then runs the program once on the console, then looks at the
// screen and at the file on disk. The order of the members matters: the name is built from the
// directory, and the console is built on the key script, so both must be declared after what they
// use. Tests that run the program several times make a fresh script and console for each run and
// share only the catalog.
struct NotelinkTest : ::testing::Test {
    TempDir dir;
    std::string name = dir / "BOOKS";
    ScriptedBackend keys;
    Console console{keys};
    std::vector<uint8_t> before;

    // Each test starts with the twelve entries on disk. A test that needs another catalog calls
    // make() again, which writes over this one under the same name.
    void SetUp() override { make(twelve_entries()); }

    void make(const CatalogDescription& catalog) {
        write_catalog(catalog, name);
        // The comparisons measure against these bytes, so they have to be read again whenever a
        // test changes the file before a run. Tests that patch the file directly do this
        // themselves.
        before = read_file(data_path());
    }
    std::string data_path() const { return name + ".DAT"; }
    const Screen& screen() const { return console.screen(); }

    // Runs notelink to its end; the script must end it.
    Outcome run() { return run_program(NOTELINK, console); }

    // Runs notelink until it waits for more keys than the script has.
    void run_until_waiting() { zortools::testing::run_until_waiting(NOTELINK, console); }

    // For entry 2 this gives bytes 2 * 90 + 62 = 242 up to 245. There is no bounds check, so the
    // file passed in must reach to the end of slot n.
    std::vector<uint8_t> memo_bytes(const std::vector<uint8_t>& file, int n) const {
        const auto at = static_cast<ptrdiff_t>(n * RECORD_LENGTH + MEMO_OFFSET);
        return {file.begin() + at, file.begin() + at + 4};
    }

    // The file as it was, with entry n's memo reference replaced.
    std::vector<uint8_t> with_memo(std::vector<uint8_t> file, int n,
                                   const std::vector<uint8_t>& memo) const {
        // The file came in by value, so the caller's copy stays as it was and calls can be nested
        // to describe several targets: with_memo(with_memo(before, 5, m), 3, m).
        std::copy(memo.begin(), memo.end(), file.begin() + n * RECORD_LENGTH + MEMO_OFFSET);
        return file;
    }
};

TEST_F(NotelinkTest, OpeningScreenShowsTitleIntroductionAndCatalogPrompt) {
    // type() sends no Enter, so the run is still inside the name prompt when the keys give out,
    // and the opening screen is there to be examined.
    keys.type("BOO");
    run_until_waiting();

    EXPECT_EQ(screen_text(screen(), 1, 19, 38), "[ ZOR SPECIAL UTILITY - Attach Memos ]");
    EXPECT_EQ(screen().cell(1, 1).character, 177);
    EXPECT_EQ(screen().cell(1, 19).colours, REVERSE_COLOURS);
    EXPECT_EQ(screen_text(screen(), 5, 5, 50),
              "This utility will take the memo from one entry and");
    EXPECT_EQ(screen_text(screen(), 6, 5, 50),
              "attach that memo to as many other entries as you'd");
    EXPECT_EQ(screen_text(screen(), 7, 5, 49), "like.  It allows you to type a memo once and then");
    EXPECT_EQ(screen_text(screen(), 8, 5, 46), "use it multiple times throughout your catalog.");
    EXPECT_EQ(screen_text(screen(), 11, 10, 31), "Enter the name of the catalog: ");
    // The prompt starts in column 10 and is 31 characters long with its closing blank, so the
    // first typed character falls in column 41.
    EXPECT_EQ(screen_text(screen(), 11, 41, 3), "BOO");  // echoed right behind the prompt
    EXPECT_EQ(screen().cell(5, 5).colours, NORMAL_COLOURS);
    EXPECT_EQ(screen().cell(11, 41).colours, NORMAL_COLOURS);
}

TEST_F(NotelinkTest, SecondScreenShowsEntryCountAndSourcePrompt) {
    keys.line(name);
    run_until_waiting();

    EXPECT_EQ(screen_text(screen(), 1, 19, 38), "[ ZOR SPECIAL UTILITY - Attach Memos ]");
    // The whole row is compared: 34 characters of text and 46 blanks make 80, so anything left
    // over from the opening screen would fail here.
    EXPECT_EQ(screen().row_text(2), "    Total entries in catalog:  12 " + std::string(46, ' '));
    EXPECT_EQ(screen_text(screen(), 5, 5, 41), "Entry number that has the memo to be used");
    EXPECT_EQ(screen_text(screen(), 6, 5, 18), "by other entries: ");
    // These rows must be blank in full. Row 11 held the catalog prompt a moment before, so this
    // also proves that the screen was cleared between the two.
    for (int row : {3, 4, 7, 8, 9, 10, 11, 12, 24, 25}) {
        EXPECT_EQ(screen().row_text(row), std::string(80, ' ')) << "row " << row;
    }
    EXPECT_EQ(screen().cursor_row(), 6);
    // Column 23 is 5 + 18, right behind the 18 characters of the second prompt row.
    EXPECT_EQ(screen().cursor_column(), 23);
}

TEST_F(NotelinkTest, AttachLoopRunsDownTheScreenLineByLine) {
    // The script stops after one whole round, so the screen shows the confirmation for entry 5 and
    // the start of the next round below it. A round takes six rows: the hint moves from row 11 to
    // 17 and the prompt from 12 to 18.
    keys.line(name).line("2").line("5");
    run_until_waiting();

    EXPECT_EQ(screen_text(screen(), 6, 23, 1), "2");
    EXPECT_EQ(screen_text(screen(), 9, 5, 24), "Memo information loaded.");
    EXPECT_EQ(screen().row_text(10), std::string(80, ' '));
    EXPECT_EQ(screen_text(screen(), 11, 1, 23), "Enter zero (0) to exit.");
    EXPECT_EQ(screen_text(screen(), 12, 1, 43), "Enter new entry number to attach memo to: 5");
    EXPECT_EQ(screen().row_text(13), std::string(80, ' '));
    EXPECT_EQ(screen_text(screen(), 14, 1, 27), "Memo attached to entry:  5 ");
    EXPECT_EQ(screen().row_text(15), std::string(80, ' '));
    EXPECT_EQ(screen().row_text(16), std::string(80, ' '));
    EXPECT_EQ(screen_text(screen(), 17, 1, 23), "Enter zero (0) to exit.");
    EXPECT_EQ(screen_text(screen(), 18, 1, 42), "Enter new entry number to attach memo to: ");
    EXPECT_EQ(screen().cursor_row(), 18);
    EXPECT_EQ(screen().cursor_column(), 43);
}

TEST_F(NotelinkTest, AttachingCopiesTheSourceMemoBytesAndNothingElse) {
    // Entry 3 starts without a memo and so gains one, while entry 5 has its own replaced. The
    // summary must list the targets in the order typed, not in the order of their numbers.
    keys.line(name).line("2").line("5").line("3").line("0");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.summary, "notelink: " + data_path() +
                                   ": the memo of entry 2 given to entries 5 and 3" +
                                   undo_hint(name));

    const std::vector<uint8_t> source = memo_bytes(before, 2);
    // Comparing the whole file, not just two memo fields, is what proves the "nothing else":
    // titles, junk fields, slot rests and the header must come out byte for byte as they went in.
    EXPECT_EQ(read_file(data_path()), with_memo(with_memo(before, 5, source), 3, source));
}

TEST_F(NotelinkTest, SourceWithoutAMemoAsksWhetherToClearTheTargetsMemosAndWritesNothingBefore) {
    // Entry 3 holds 0; entry 4 junk behind an exponent byte of 0, which reads as 0.
    zortools::testing::write_file(data_path(), with_memo(before, 4, {0x12, 0x34, 0x56, 0x00}));
    before = read_file(data_path());
    keys.line(name).line("3");
    run_until_waiting();
    const std::string question = "Entry 3 has no memo. Clear the memo of every target (Y/N)? ";
    EXPECT_EQ(screen_text(screen(), 8, 5, question.size()), question);
    EXPECT_EQ(screen().cursor_row(), 8);
    // The cursor waits right behind the question, whose text ends in a blank.
    EXPECT_EQ(screen().cursor_column(), 5 + static_cast<int>(question.size()));
    EXPECT_EQ(screen().row_text(9), std::string(80, ' '));  // no "Memo information loaded."
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(NotelinkTest, AnswerToTheClearQuestionGoesOnToTheTargetsOrAsksForTheSourceAgain) {
    zortools::testing::write_file(data_path(), with_memo(before, 4, {0x12, 0x34, 0x56, 0x00}));
    before = read_file(data_path());
    const std::vector<uint8_t> zeros(4, 0);
    struct Case {
        const char* what;
        int source;
        std::function<void(ScriptedBackend&)> answer;
        bool clears;
    };
    // Makes a step that presses one key. The byte is captured by value because the step runs
    // later, inside the loop over the cases.
    const auto key = [](uint8_t c) { return [c](ScriptedBackend& k) { k.press(c); }; };
    const Case cases[] = {
        {"Y", 3, key('Y'), true},
        {"y", 4, key('y'), true},
        {"other keys first, then Y", 3,
         [](ScriptedBackend& k) { k.type("x1 \r").press(ExtendedKey::F6).press('Y'); }, true},
        {"N", 3, key('N'), false},
        {"n", 4, key('n'), false},
        {"ESC", 3, key(ESC_CODE), false},
        {"F10", 3, [](ScriptedBackend& k) { k.press(ExtendedKey::F10); }, false},
    };
    // The file is put back before each case, since the one before has changed it, and a fresh
    // script and console keep leftover keys and screens out of the next run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zortools::testing::write_file(data_path(), before);
        ScriptedBackend script;
        Console fresh(script);
        script.line(name).line(std::to_string(c.source));
        c.answer(script);
        // Cleared: targets 7 and 9. Asked again: the source 6, target 7.
        if (c.clears) {
            // Two targets, so that the list in the summary and the count of confirmations cover
            // more than a single clearing.
            script.line("7").line("9").line("0");
        } else {
            script.line("6").line("7").line("0");
        }
        const Outcome outcome = run_program(NOTELINK, fresh);
        EXPECT_EQ(outcome.status, 0);
        // Nothing may be left in the script. An answer taken too early, or a prompt skipped, would
        // leave keys over or shift the later numbers to other prompts.
        EXPECT_EQ(script.keys_left(), 0u);
        if (c.clears) {
            EXPECT_EQ(outcome.summary,
                      "notelink: " + data_path() + ": entry " + std::to_string(c.source) +
                          " has no memo; memo cleared of entries 7 and 9" + undo_hint(name));
            // The targets get four zero bytes even when the source is entry 4, whose own bytes are
            // 12 34 56 00. Clearing writes a plain zero and does not copy the junk of the source.
            EXPECT_EQ(read_file(data_path()), with_memo(with_memo(before, 7, zeros), 9, zeros));
            EXPECT_EQ(screen_text(fresh.screen(), 9, 5, 24), "Memo information loaded.");
            int cleared = 0;
            for (int row = 1; row <= SCREEN_ROWS; ++row) {
                const std::string text = screen_text(fresh.screen(), row, 1, 28);
                cleared += text == "Memo cleared from entry:  7 " ||
                           text == "Memo cleared from entry:  9 ";
            }
            EXPECT_EQ(cleared, 2);
        } else {
            EXPECT_EQ(outcome.summary, "notelink: " + data_path() +
                                           ": the memo of entry 6 given to entry 7" +
                                           undo_hint(name));
            // After a refusal the old source plays no further part: entry 7 receives the reference
            // of entry 6, which is 106.
            EXPECT_EQ(read_file(data_path()), with_memo(before, 7, memo_bytes(before, 6)));
        }
    }
}

TEST_F(NotelinkTest, ClearingWithNoTargetChangesNothingAndSaysSo) {
    // The question is answered with yes, but zero at the first target prompt ends the run, so
    // agreeing to clear must not touch the file by itself.
    keys.line(name).line("3").press('y').line("0");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.summary, "notelink: " + data_path() +
                                   ": entry 3 has no memo; memo cleared of no entry; nothing "
                                   "changed.");
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(NotelinkTest, SourceOutsideTheCatalogGetsAMessageAndANewPrompt) {
    keys.line(name).line("13");
    run_until_waiting();
    EXPECT_EQ(screen_text(screen(), 8, 5, 54),
              "There is no entry 13; the entries are numbered 1 to 12");
    // The rejected number has to be wiped from the prompt, or "13" would stand in front of the
    // next answer.
    EXPECT_EQ(screen_text(screen(), 6, 23, 3), "   ");
    EXPECT_EQ(screen().cursor_row(), 6);
}

TEST_F(NotelinkTest, TargetTheFileNoLongerHoldsGetsAMessageAndANewPromptNeverTheConfirmation) {
    // Another program cuts the file to 8 slots (7 entries) while notelink
    // waits for the second target; entry 10 is then not there to be given
    // the memo, and entry 4 still is.
    struct CuttingBackend : ScriptedBackend {
        // Stands in for the other program. show() gets the screens as the run puts them up, which
        // makes it a place to change the file at a known moment without a second process.
        std::string path;
        int prompts = 0;
        void show(const Screen& screen) override {
            const std::string shown = screen.text(screen.cursor_row(), 1, 42);
            // Both tests are needed in this order: the counter moves only when the cursor's row
            // holds the prompt, so other screens do not count and the cut happens once, at the
            // second match.
            if (shown == "Enter new entry number to attach memo to: " && ++prompts == 2) {
                // Leaves 8 * 90 = 720 bytes: the header slot and entries 1 to 7. Entry 10 would
                // start at byte 900, while entries 4 and 5 are still whole.
                std::filesystem::resize_file(path, 8 * RECORD_LENGTH);
            }
        }
    };
    CuttingBackend script;
    script.path = data_path();
    Console fresh(script);
    script.line(name).line("2").line("5").line("10").line("4").line("0");
    const Outcome outcome = run_program(NOTELINK, fresh);
    EXPECT_EQ(outcome.status, 0) << report(outcome);
    std::string screen;  // the rows one after another, as the text runs on
    // The message is longer than one row, so the rows are joined without a separator before
    // searching; otherwise the break at column 80 would split the text.
    for (int row = 1; row <= SCREEN_ROWS; ++row) screen += fresh.screen().row_text(row);
    EXPECT_NE(screen.find("The data file no longer holds entry 10: it was cut short while "
                          "notelink had it open. Nothing was written."),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Memo attached to entry:  10"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Memo attached to entry:  4"), std::string::npos) << screen;
    EXPECT_NE(outcome.summary.find("the memo of entry 2 given to entries 5 and 4"),
              std::string::npos)
        << outcome.summary;
    std::vector<uint8_t> expected =
        with_memo(with_memo(before, 5, memo_bytes(before, 2)), 4, memo_bytes(before, 2));
    // The expected file stays cut. A write for entry 10 would have grown it again, and the
    // comparison would show that.
    expected.resize(8 * RECORD_LENGTH);
    EXPECT_EQ(read_file(data_path()), expected);
}

TEST_F(NotelinkTest, AttachingToTheSourceItselfOrTwiceChangesNothingMore) {
    // Entry 6 is first given its own memo, which leaves its bytes the same, so only entry 9
    // differs in the expected file. The summary names each target once although 9 was typed twice.
    keys.line(name).line("6").line("6").line("9").line("9").line("0");
    EXPECT_EQ(run().summary, "notelink: " + data_path() +
                                 ": the memo of entry 6 given to entries 6 and 9" +
                                 undo_hint(name));
    EXPECT_EQ(read_file(data_path()), with_memo(before, 9, memo_bytes(before, 6)));

    int confirmations = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        confirmations += screen_text(screen(), row, 1, 27) == "Memo attached to entry:  9 " ? 1 : 0;
    }
    // Each typed target is confirmed on the screen, also the repeated one; only the summary leaves
    // the repetition out.
    EXPECT_EQ(confirmations, 2);
}

TEST_F(NotelinkTest, EntryNumbersAreReadAsNumbersWithTheFractionDropped) {
    // Source 2, then targets 12, 10 and 11: leading blanks and a plus sign are accepted, "12.9"
    // loses its fraction, " 1e1" is 10, and the letters behind 11 are ignored.
    keys.line(name).line("  2").line("12.9").line(" 1e1").line("+11xyz").line("0");
    EXPECT_EQ(run().status, 0);
    const std::vector<uint8_t> memo = memo_bytes(before, 2);
    EXPECT_EQ(read_file(data_path()),
              with_memo(with_memo(with_memo(before, 12, memo), 10, memo), 11, memo));
}

TEST_F(NotelinkTest, ZeroEmptyLineOrLetterAtTargetPromptEndsWithoutWriting) {
    // Apart from ESC, these all read as the number 0: "-0.5" is cut towards zero, and text without
    // a leading number counts as none. A target of -1 is different and gets a message.
    for (const std::string ending : {"0", "", "x", "-0.5", " .", "\x1b"}) {
        ScriptedBackend script;
        Console fresh(script);
        // ESC acts at once and needs no Enter, so that case presses an ordinary key behind it
        // instead.
        script.line(name).line("2").type(ending).press(ending == "\x1b" ? '0' : '\r');
        if (ending == "\x1b") script.press('\r');  // after ESC, "0" was never needed
        const Outcome outcome = run_program(NOTELINK, fresh);
        EXPECT_EQ(outcome.status, 0) << ending;
        EXPECT_EQ(outcome.summary, "notelink: " + data_path() +
                                       ": the memo of entry 2 given to no other entry; nothing "
                                       "changed.");
        EXPECT_EQ(read_file(data_path()), before) << "ending with \"" << ending << "\"";
    }
}

TEST_F(NotelinkTest, SourceOutsideTheEntriesGetsAMessageAndANewPrompt) {
    // Zero ends the program at the target prompt but not here: it is an entry number like any
    // other that is out of range, and the prompt comes again for 13.
    keys.line(name).line("0").line("13");
    run_until_waiting();
    EXPECT_EQ(screen_text(screen(), 8, 5, 55),
              "There is no entry 13; the entries are numbered 1 to 12.");
    EXPECT_EQ(screen_text(screen(), 6, 5, 18), "by other entries: ");
    EXPECT_EQ(screen_text(screen(), 6, 23, 3), "   ");  // the wrong number is gone
    EXPECT_EQ(screen().cursor_row(), 6);
    EXPECT_EQ(screen().cursor_column(), 23);

    ScriptedBackend script;
    Console fresh(script);
    // The same with a negative number, then a valid source, to see that the run recovers and
    // attaches as usual.
    script.line(name).line("-3").line("8").line("1").line("0");
    EXPECT_EQ(run_program(NOTELINK, fresh).status, 0);
    EXPECT_EQ(fresh.screen().row_text(8), std::string(80, ' '));  // message gone once valid
    EXPECT_EQ(read_file(data_path()), with_memo(before, 1, memo_bytes(before, 8)));
}

TEST_F(NotelinkTest, TargetOutsideTheEntriesGetsAMessageAndNothingIsWritten) {
    // Both targets are refused. The second message is six rows below the first, on row 20, so a
    // refused target takes as much of the screen as an attachment.
    keys.line(name).line("2").line("13").line("-1");
    run_until_waiting();
    EXPECT_EQ(screen_text(screen(), 14, 1, 55),
              "There is no entry 13; the entries are numbered 1 to 12.");
    EXPECT_EQ(screen_text(screen(), 17, 1, 23), "Enter zero (0) to exit.");
    EXPECT_EQ(screen_text(screen(), 20, 1, 55),
              "There is no entry -1; the entries are numbered 1 to 12.");
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(NotelinkTest, LongTranscriptScrollsTheScreen) {
    keys.line(name).line("2");
    // Without scrolling, the seventh prompt would fall on row 12 + 6 * 6 = 48. It stands on 25, so
    // the text has moved up 23 rows, and the sixth confirmation moves from 44 to 21.
    for (int n = 1; n <= 6; ++n) keys.line(std::to_string(n));
    run_until_waiting();
    // Each attachment takes six rows; the prompt for the seventh is on row 25.
    EXPECT_EQ(screen_text(screen(), 25, 1, 42), "Enter new entry number to attach memo to: ");
    EXPECT_EQ(screen_text(screen(), 24, 1, 23), "Enter zero (0) to exit.");
    EXPECT_EQ(screen_text(screen(), 21, 1, 27), "Memo attached to entry:  6 ");
    EXPECT_NE(screen().cell(1, 1).character, 177);  // the title bar scrolled away
    EXPECT_EQ(screen().cell(25, 1).colours, NORMAL_COLOURS);
}

TEST_F(NotelinkTest, CatalogWithNoEntriesSaysSoAndEnds) {
    CatalogDescription empty = twelve_entries();
    empty.entries.clear();
    make(empty);
    // The name is the only input. The run has to end by itself, without asking for a source that
    // could not exist.
    keys.line(name);
    EXPECT_EQ(run().summary,
              "notelink: " + data_path() + ": the catalog holds no entries; nothing changed.");
    EXPECT_EQ(screen_text(screen(), 2, 5, 29), "Total entries in catalog:  0 ");
    EXPECT_EQ(screen_text(screen(), 5, 5, 30), "This catalog holds no entries.");
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(NotelinkTest, LowerCaseNameFindsUpperCaseFilesCopiedFromDos) {
    keys.line(dir / "books").line("2").line("5").line("0");
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(read_file(data_path()), with_memo(before, 5, memo_bytes(before, 2)));
    // Nothing may be created under the name as typed. These two checks need a file system that
    // tells upper from lower case.
    EXPECT_FALSE(std::filesystem::exists(dir / "books.SET"));
    EXPECT_FALSE(std::filesystem::exists(dir / "books.DAT"));
}

TEST_F(NotelinkTest, MissingCatalogIsToldWithWhatWasLookedForAndCreatesNothing) {
    struct Case {
        std::string typed;
        std::string error;
        bool asked_again;  // the label file is missing: told at the prompt
    };
    const std::string where = std::filesystem::canonical(dir.path()).string();
    // HALF gets a label file but no data file, which is the one case here that passes the name
    // prompt and fails afterwards.
    std::filesystem::copy_file(dir / "BOOKS.SET", dir / "HALF.SET");
    const Case cases[] = {
        {dir / "NOSUCH",
         "no catalog " + dir / "NOSUCH" + ": its label file NOSUCH.SET is not in " + where, true},
        {dir / "HALF", "no catalog " + dir / "HALF" + ": its data file HALF.DAT is not in " + where,
         false},
        {dir / "NOSUCH.DAT",
         "no catalog " + dir / "NOSUCH" + ": its label file NOSUCH.SET is not in " + where, true},
        {dir / "nowhere/BOOKS",
         "no catalog " + dir / "nowhere/BOOKS" + ": there is no directory " + dir / "nowhere",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedBackend script;
        Console fresh(script);
        script.line(c.typed);
        // A missing label file or directory is told at the prompt, which then waits again, so the
        // script needs a key to leave it. HALF ends by itself with status 1.
        if (c.asked_again) script.press(ESC_CODE);  // ends at the prompt asked again
        const Outcome outcome = run_program(NOTELINK, fresh);
        EXPECT_EQ(outcome.status, c.asked_again ? 0 : 1);
        EXPECT_EQ(report(outcome), c.asked_again ? "" : c.error + "\n");
        EXPECT_EQ(outcome.summary, c.asked_again ? "notelink: ended before any entry was read; "
                                                   "nothing changed."
                                                 : "notelink: stopped by an error; ended before "
                                                   "any entry was read; nothing changed.");
        // On the screen, below what the program showed.
        std::string shown;
        for (int row = 12; row <= SCREEN_ROWS; ++row) shown += fresh.screen().row_text(row);
        // At the prompt the message starts with a capital, so the first letter is exchanged; when
        // the run stops, the same text follows "Error: " unchanged.
        const std::string told = c.asked_again ? "N" + c.error.substr(1) : "Error: " + c.error;
        // Only the first 40 characters are looked for, which keeps the check clear of how the long
        // paths are broken across rows.
        EXPECT_NE(shown.find(told.substr(0, 40)), std::string::npos) << shown;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    // The directory must hold just the files the test put there, so no failed attempt left a new
    // one behind.
    EXPECT_EQ(files, (std::vector<std::string>{"BOOKS.DAT", "BOOKS.SET", "HALF.SET"}));
}

TEST_F(NotelinkTest, TargetIsReadWhenItsNumberIsTypedAndOnlyItsMemoReferenceWritten) {
    // Another program edits entry 5's title while notelink waits at the
    // target prompt, long after the entries around it were first read.
    struct EditingBackend : ScriptedBackend {
        std::function<void()> edit;
        InputEvent wait(const Screen& screen) override {
            // Screen::text() takes the first and last column, so 5 to 28 are the 24 characters of
            // the message; screen_text() takes a length instead.
            if (edit && screen.text(9, 5, 28) == "Memo information loaded.") {
                // exchange() empties the function before it is called, so the edit is made once
                // although wait() comes round again for later keys.
                std::exchange(edit, nullptr)();
            }
            return ScriptedBackend::wait(screen);
        }
    };
    EditingBackend script;
    Console fresh(script);
    script.line(name).line("2").line("5").line("0");
    std::vector<uint8_t> edited = before;
    // The title starts at byte 4 of the slot, so these 16 characters go to bytes 454 to 469 of the
    // file. If the program wrote back a copy of entry 5 read earlier, the old title would return.
    std::copy_n("EDITED ELSEWHERE", 16, edited.begin() + 5 * RECORD_LENGTH + 4);
    script.edit = [&] { zortools::testing::write_file(data_path(), edited); };
    EXPECT_EQ(run_program(NOTELINK, fresh).status, 0);
    EXPECT_EQ(read_file(data_path()), with_memo(edited, 5, memo_bytes(before, 2)));
}

TEST_F(NotelinkTest, EntryBeyondTheEndOfTheFileIsAnErrorNotAGrownFile) {
    CatalogDescription catalog = twelve_entries();
    // 15 passes the range check against the promised 20, but its slot would start at byte 1350 of
    // a file that has 13 * 90 = 1170. The failure comes when the entry is read, not at the prompt.
    catalog.entry_count = 20;  // the header promises more than the file holds
    make(catalog);
    keys.line(name).line("2").line("15");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(report(outcome).find("entry 15"), std::string::npos) << report(outcome);
    EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(NotelinkTest, StopAtAPromptKeepsEveryAttachmentMade) {
    // The signal arrives at the second target prompt, after entry 5 was written. The status is 128
    // plus the signal number, so 143 for SIGTERM.
    keys.line(name).line("2").line("5").stop(SIGTERM);
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    EXPECT_EQ(outcome.summary, "notelink: " + data_path() +
                                   ": stopped by SIGTERM; the memo of entry 2 given to entry 5" +
                                   undo_hint(name));
    EXPECT_EQ(read_file(data_path()), with_memo(before, 5, memo_bytes(before, 2)));
}

TEST(ParseEntryNumber, ReadsTheLeadingNumberAndDropsTheFraction) {
    // An exponent without digits is left out, so "3e" and "3e+" are 3, and reading stops at the
    // first character that does not belong to the number. Results are held to 10 to the 15th in
    // size, which is what "1e99" gives.
    const std::pair<std::string, int64_t> cases[] = {
        {"12", 12},    {"12.9", 12}, {"   7", 7}, {"+3", 3}, {"-4", -4}, {"1e2", 100},
        {"2.5E1", 25}, {"3e", 3},    {"3e+", 3},  {"5x", 5}, {"6 7", 6}, {".9", 0},
        {"", 0},       {"abc", 0},   {".", 0},    {"-", 0},  {"0", 0},   {"1e99", 1000000000000000},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_entry_number(text), expected) << "\"" << text << "\"";
    }
}

TEST(ParseEntryNumber, DropsAFractionHoweverCloseItComesToTheNextWholeNumber) {
    // As doubles these round up to the next whole number before the
    // fraction could be dropped.
    const std::pair<std::string, int64_t> cases[] = {
        {"0.99999999999999999", 0},
        {"2.9999999999999999", 2},
        {"-2.9999999999999999", -2},
        {"999999999999999.99", 999999999999999},
        {"1.99999999999999999e1", 19},
        {"123456789012.999999", 123456789012},
        {"0.00012e4", 1},
        {"000120e-1", 12},
        {"1e-99999999999999999999", 0},
        {"12e99999999999999999999", 1000000000000000},
        {"-12e99999999999999999999", -1000000000000000},
    };
    // The table also covers a point moved by the exponent, as in 0.00012e4 = 1.2, read as 1, and
    // exponents of twenty digits, which are too long for a 64-bit integer and still have to give 0
    // or the limit with the right sign.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_entry_number(text), expected) << "\"" << text << "\"";
    }
}

}  // namespace
