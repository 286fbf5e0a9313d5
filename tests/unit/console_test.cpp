// SPDX-License-Identifier: MIT
// The console frame on the screen model: frame operations, writing and
// scrolling, key codes, the key poll and the line input; texts kept aside
// until a frame is due.
#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/live_texts.h"
#include "console/numbers.h"
#include "console/scripted.h"

using namespace zortools;

namespace {

// Drives a Console through a scripted backend and checks the screen model it leaves, cell by cell
// where colours matter and as row texts elsewhere. The fixture tests script keys first, then call
// the console, then read the screen, so a check depends on every call before it in the test. The
// last two tests run two consoles side by side on the same texts: one puts them at once, the other
// has a backend whose frames are seldom due, and the screens must agree. Rows and columns count
// from 1, while substr on a row's text counts from 0.
constexpr uint8_t SHADE = 177;

struct ConsoleTest : ::testing::Test {
    // Declared before console because members are built in declaration order and console is
    // constructed from it. Keys scripted on it later in a test still reach the console.
    ScriptedBackend keys;
    Console console{keys};

    const Screen& screen() const { return console.screen(); }

    // Every cell holds 'X' in colours 14 on 4, but for the last cell of row
    // 25: writing there would scroll the screen, as on a PC.
    void fill_screen() {
        // The odd colours make untouched cells tell themselves apart from blanked ones: a test
        // that expects NORMAL_COLOURS on a cleared cell can't pass on a cell that was left alone.
        // They are set back afterwards so that the operation under test starts from the usual
        // colours.
        console.set_colours({14, 4});
        console.put_text(1, 1, std::string(SCREEN_ROWS * SCREEN_COLUMNS - 1, 'X'));
        console.set_colours(NORMAL_COLOURS);
    }
};

TEST_F(ConsoleTest, OpenFrameDrawsShadedTitleBarOverABlueScreen) {
    // The screen is filled first so that the blanks found below row 1 must come from open_frame
    // itself and not from a screen that started empty.
    fill_screen();
    console.open_frame("[ TITLE ]", 19);

    const std::string row1 = screen().row_text(1);
    // The title starts at column 19, which is index 18 in the row's text. Its nine characters take
    // columns 19 to 27, hence the bounds of the shade check below.
    EXPECT_EQ(row1.substr(18, 9), "[ TITLE ]");
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        EXPECT_EQ(screen().cell(1, column).colours, REVERSE_COLOURS) << column;
        if (column < 19 || column > 27) {
            EXPECT_EQ(screen().cell(1, column).character, SHADE);
        }
    }
    for (int row = 2; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // argument in two.
            EXPECT_EQ(screen().cell(row, column), (Cell{' ', NORMAL_COLOURS}))
                << row << "," << column;
        }
    }
    // Opening a frame also leaves the cursor at the start of the first row under the title bar.
    EXPECT_EQ(screen().cursor_row(), 2);
    EXPECT_EQ(screen().cursor_column(), 1);
    EXPECT_EQ(screen().colours(), NORMAL_COLOURS);
}

TEST_F(ConsoleTest, ClearRowsBlanksColumnsOneTo79AndLeavesColumn80AndOtherRows) {
    fill_screen();
    // Both bounds are inclusive: rows 2 and 24 are blanked, rows 1 and 25 keep their fill.
    console.clear_rows(2, 24);
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const bool cleared = row >= 2 && row <= 24;
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            // fill_screen leaves this one cell unwritten, so it holds no 'X' to compare with.
            if (row == 25 && column == 80) continue;
            const Cell expected =
                cleared && column < 80 ? Cell{' ', NORMAL_COLOURS} : Cell{'X', Colours{14, 4}};
            EXPECT_EQ(screen().cell(row, column), expected) << row << "," << column;
        }
    }
}

TEST_F(ConsoleTest, ClearBottomRowRemovesStartLabelAndKeepsExitLabel) {
    // The twelve characters take columns 50 to 61. The exit label takes 68 to 79 and so stays
    // clear of column 80, where writing on row 25 would scroll the screen.
    console.open_frame("[ T ]", 21);
    console.show_key_label(50, " F6 - START ");
    console.show_key_label(68, " ESC - EXIT ");
    EXPECT_EQ(screen().text(25, 50, 61), " F6 - START ");
    EXPECT_EQ(screen().cell(25, 50).colours, REVERSE_COLOURS);
    // The label is drawn in reverse colours, but the colours for the next text must be the normal
    // ones again.
    EXPECT_EQ(screen().colours(), NORMAL_COLOURS);

    console.clear_bottom_row();
    // The blanking must reach past the start label's end at column 61 and stop before the exit
    // label at column 68; columns 66 and 67 are not checked.
    EXPECT_EQ(screen().text(25, 1, 65), std::string(65, ' '));
    EXPECT_EQ(screen().cell(25, 50).colours, NORMAL_COLOURS);
    EXPECT_EQ(screen().text(25, 68, 79), " ESC - EXIT ");
    EXPECT_EQ(screen().cell(25, 68).colours, REVERSE_COLOURS);
}

TEST_F(ConsoleTest, PutTextPlacesTextAndLeavesCursorBehindOrOnTheNextRow) {
    console.open_frame("[ T ]", 21);
    console.put_text(5, 10, "abc");
    EXPECT_EQ(screen().text(5, 10, 12), "abc");
    EXPECT_EQ(screen().cursor_row(), 5);
    EXPECT_EQ(screen().cursor_column(), 13);

    console.put_text(7, 10, "de", LineEnd::WITH);
    EXPECT_EQ(screen().cursor_row(), 8);
    EXPECT_EQ(screen().cursor_column(), 1);
}

TEST_F(ConsoleTest, WritingPastTheBottomScrollsTheWholeScreenUp) {
    console.open_frame("[ T ]", 21);
    // The line end takes the cursor from row 24 to the start of row 25, which is where write then
    // puts its text.
    console.put_text(24, 1, "second last", LineEnd::WITH);
    console.write("last");
    console.line_end();  // row 25 ends: everything moves up one row

    EXPECT_EQ(screen().text(23, 1, 11), "second last");
    EXPECT_EQ(screen().text(24, 1, 4), "last");
    EXPECT_EQ(screen().row_text(25), std::string(80, ' '));
    EXPECT_EQ(screen().cell(25, 1).colours, NORMAL_COLOURS);
    EXPECT_NE(screen().cell(1, 1).character, SHADE);  // the title bar went up and away
    EXPECT_EQ(screen().cursor_row(), 25);
    EXPECT_EQ(screen().cursor_column(), 1);
}

TEST_F(ConsoleTest, TextWrapsFromColumn80ToTheNextRow) {
    console.open_frame("[ T ]", 21);
    // Three characters fit in columns 78 to 80; the other two go on at row 4, column 1, and leave
    // the cursor at column 3.
    console.put_text(3, 78, "abcde");
    EXPECT_EQ(screen().text(3, 78, 80), "abc");
    EXPECT_EQ(screen().text(4, 1, 2), "de");
    EXPECT_EQ(screen().cursor_row(), 4);
    EXPECT_EQ(screen().cursor_column(), 3);
}

// One key with the characters a poll must give for it. The flag tells whether assign_function_keys
// is called before the key is pressed.
struct KeyCase {
    ExtendedKey key;
    bool assigned;
    // A key without a character of its own gives two: a zero, then its code. Such values are built
    // with braces, since a plain literal would end at the zero, and parentheses would pick the
    // constructor that takes a count and a character.
    std::string expected;
};

TEST_F(ConsoleTest, ExtendedKeysGiveCodesAsAssigned) {
    // Unassigned, F1 to F10 give a zero and 59 to 68. Assigned, F1 to F9 give the single
    // characters 169 to 177, so F6 is 168 + 6 = 174, and F10 gives ESC. F11 and the arrows keep
    // their two characters even then. The cast on 133 is needed because braces refuse a constant
    // that doesn't fit a signed char.
    const KeyCase cases[] = {
        {ExtendedKey::F1, false, std::string{'\0', 59}},
        {ExtendedKey::F10, false, std::string{'\0', 68}},
        {ExtendedKey::F1, true, "\xA9"},   // 169
        {ExtendedKey::F2, true, "\xAA"},   // 170
        {ExtendedKey::F6, true, "\xAE"},   // 174, START
        {ExtendedKey::F7, true, "\xAF"},   // 175
        {ExtendedKey::F8, true, "\xB0"},   // 176
        {ExtendedKey::F9, true, "\xB1"},   // 177
        {ExtendedKey::F10, true, "\x1B"},  // ESC
        {ExtendedKey::F11, true, std::string{'\0', static_cast<char>(133)}},
        {ExtendedKey::UP, true, std::string{'\0', 72}},
        {ExtendedKey::DOWN, true, std::string{'\0', 80}},
        {ExtendedKey::LEFT, true, std::string{'\0', 75}},
        {ExtendedKey::RIGHT, true, std::string{'\0', 77}},
        {ExtendedKey::DEL, false, std::string{'\0', 83}},
    };
    for (const KeyCase& c : cases) {
        // A new backend and console for every case, so that one case's key assignment doesn't
        // carry over to the next.
        ScriptedBackend script;
        Console fresh(script);
        if (c.assigned) fresh.assign_function_keys();
        script.press(c.key);
        const std::optional<Key> key = fresh.poll_key();
        // Has to be an ASSERT: going on with an empty optional would dereference nothing on the
        // next line.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->chars, c.expected) << static_cast<int>(c.key) << " assigned " << c.assigned;
    }
}

TEST_F(ConsoleTest, PollGivesNothingWhenNoKeyWaitsAndCharactersAsTyped) {
    // idle(1) makes one poll come back empty before the "u". The last poll shows that a script at
    // its end gives a poll nothing, whereas a wait for a line fails with ScriptExhausted.
    keys.idle(1).type("u").press(ESC_CODE);
    EXPECT_FALSE(console.poll_key().has_value());
    EXPECT_EQ(console.poll_key()->chars, "u");
    EXPECT_TRUE(console.poll_key()->is(ESC_CODE));
    EXPECT_FALSE(console.poll_key().has_value());
}

TEST_F(ConsoleTest, StopActsAsEscapeInPollsAndEndsWaits) {
    // The stop stands before the "x", so the typed character must not turn up in the polls that
    // follow.
    keys.stop().type("x");
    EXPECT_TRUE(console.poll_key()->is(ESC_CODE));
    EXPECT_TRUE(console.poll_key()->is(ESC_CODE));  // stays stopped
    EXPECT_TRUE(console.stopped());
    // A poll can report a stop as ESC, but these two waits throw, so their callers leave through
    // the exception and not through a return value.
    EXPECT_THROW(console.wait_key(), Interrupted);
    EXPECT_THROW(console.read_line(), Interrupted);
}

TEST_F(ConsoleTest, WaitKeyGivesTheFirstCharacterWithoutEcho) {
    console.open_frame("[ T ]", 21);
    console.put_text(19, 5, "Question? ");
    // UP gives a zero and 72. wait_key returns the zero and drops the 72, or the second call would
    // return 72 in place of 'y'.
    keys.press(ExtendedKey::UP).type("y");
    EXPECT_EQ(console.wait_key(), 0);  // an arrow key's first character
    EXPECT_EQ(console.wait_key(), 'y');
    // The question takes columns 5 to 14, so an echo would show from column 15 on.
    EXPECT_EQ(screen().text(19, 15, 16), "  ");
}

TEST_F(ConsoleTest, ReadLineEchoesBehindThePromptAndEndsOnTheNextRow) {
    console.open_frame("[ T ]", 21);
    console.put_text(11, 10, "Name: ");
    // The prompt ends at column 15 and the typed text starts at 16. Backspace takes the "x" off
    // "boox", "ks" completes "books", and the arrow key adds nothing to the line. line("") ends
    // the input without more text.
    keys.type("boox").press(BACKSPACE_CODE).type("ks").press(ExtendedKey::LEFT).line("");
    EXPECT_EQ(console.read_line(), "books");
    EXPECT_EQ(screen().text(11, 16, 22), "books  ");
    for (int column = 16; column <= 20; ++column) {
        EXPECT_EQ(screen().cell(11, column).colours, NORMAL_COLOURS);
    }
    EXPECT_EQ(screen().cursor_row(), 12);
    EXPECT_EQ(screen().cursor_column(), 1);
}

TEST_F(ConsoleTest, ReadLineBackspaceWorksAcrossTheRowEndAndStopsAtThePrompt) {
    console.open_frame("[ T ]", 21);
    console.put_text(3, 78, "");
    // The first backspace comes while nothing is typed and must leave line and screen as they are.
    keys.press(BACKSPACE_CODE).type("abcd");  // "abc" to columns 78..80, "d" on row 4
    // The two backspaces take away the "d" on row 4 and then the "c" in column 80 of row 3, so the
    // "Z" lands in column 80.
    keys.press(BACKSPACE_CODE).press(BACKSPACE_CODE).line("Z");
    EXPECT_EQ(console.read_line(), "abZ");
    EXPECT_EQ(screen().text(3, 78, 80), "abZ");
    // The "d" must be blanked on the screen as well as dropped from the line, even though the
    // cursor went back over the row end.
    EXPECT_EQ(screen().cell(4, 1).character, ' ');
}

TEST_F(ConsoleTest, ReadLineTakesALongPathWholeAndRefusesVisiblyAtItsLimit) {
    console.open_frame("[ T ]", 21);
    console.put_text(5, 1, "");
    // 17 + 180 + 7 = 204 characters, which runs over three rows of the screen.
    const std::string path = "/home/reader/zor/" + std::string(180, 'd') + "/BOOKS2";
    keys.line(path);
    EXPECT_EQ(console.read_line(), path);
    EXPECT_EQ(keys.bells(), 0);

    // At the limit every further character is refused with the bell, not
    // echoed, and the text on the screen is the text given.
    console.put_text(10, 1, "");
    const std::string longest(READ_LINE_MAX, 'n');
    // The line is full after the first text, so the six characters of "BOOKS2" ring six bells.
    // Backspace then makes room for one character and the "x" takes it, which gives READ_LINE_MAX
    // - 1 times 'n' and an "x".
    keys.type(longest).type("BOOKS2").press(BACKSPACE_CODE).line("x");
    const std::optional<std::string> typed = console.read_line();
    EXPECT_EQ(typed, longest.substr(0, READ_LINE_MAX - 1) + "x");
    EXPECT_EQ(keys.bells(), 6);
    std::string shown;
    // Four rows hold 320 characters. A READ_LINE_MAX above that needs more rows here, or the
    // substr calls below run past the text.
    for (int row = 10; row <= 13; ++row) shown += screen().row_text(row);
    EXPECT_EQ(shown.substr(0, READ_LINE_MAX), *typed);
    EXPECT_EQ(shown.substr(READ_LINE_MAX).find_first_not_of(' '), std::string::npos);
    EXPECT_GE(READ_LINE_MAX, 255u);
}

TEST_F(ConsoleTest, ReadLineEscapeClearsTypedTextAndOnAnEmptyLineEndsTheInput) {
    console.open_frame("[ T ]", 21);
    console.put_text(11, 10, "Name: ");
    // With text on the line, ESC wipes it and the input goes on; the next case shows that on an
    // empty line it ends the input with nullopt.
    keys.type("wrong").press(ESC_CODE).line("books");
    EXPECT_EQ(console.read_line(), "books");
    EXPECT_EQ(screen().text(11, 16, 22), "books  ");

    console.put_text(12, 10, "Name: ");
    keys.press(ESC_CODE);
    EXPECT_EQ(console.read_line(), std::nullopt);

    // F10 counts as ESC once the function keys are assigned, and not before.
    console.put_text(13, 10, "Name: ");
    // Before the assignment F10 is a zero and 68, which the line input passes over.
    keys.press(ExtendedKey::F10).line("a");
    EXPECT_EQ(console.read_line(), "a");
    console.assign_function_keys();
    // The first F10 wipes "ab" and the second, now on an empty line, ends the input.
    keys.type("ab").press(ExtendedKey::F10).press(ExtendedKey::F10);
    EXPECT_EQ(console.read_line(), std::nullopt);
    // No prompt was put for this input: the line before it ended on row 13, so "ab" was echoed
    // from row 14, column 1.
    EXPECT_EQ(screen().text(14, 1, 3), "   ");
}

TEST_F(ConsoleTest, ScriptThatRunsOutFailsClearlyInsteadOfHanging) {
    console.open_frame("[ WAITING ]", 21);
    try {
        // Nothing is scripted, so the wait can't end. The exception's text must hold the title
        // bar's text, which tells which frame was waiting for a key.
        console.read_line();
        FAIL() << "read_line returned without keys";
    } catch (const ScriptExhausted& e) {
        EXPECT_NE(std::string(e.what()).find("[ WAITING ]"), std::string::npos);
    }
}

}  // namespace

namespace {

TEST_F(ConsoleTest, WaitKeyOrEscapeGivesWholeKeysAndEscapeOnceStopped) {
    console.assign_function_keys();
    // The wait must last through three empty polls. Unlike wait_key, it gives both characters of
    // an arrow key and answers a stop with ESC, again and again, instead of throwing.
    keys.idle(3).press(ExtendedKey::RIGHT).press(ExtendedKey::F6).stop();
    EXPECT_EQ(console.wait_key_or_escape().chars, (std::string{'\0', 77}));
    EXPECT_TRUE(console.wait_key_or_escape().is(F6_CODE));
    EXPECT_TRUE(console.wait_key_or_escape().is(ESC_CODE));
    EXPECT_TRUE(console.wait_key_or_escape().is(ESC_CODE));
}

}  // namespace

namespace {

// A backend that has a frame to show only now and then, as a terminal that
// draws some tens of times a second: the console keeps texts aside between.
class SeldomFrames : public ScriptedBackend {
  public:
    // A frame is due on every so-many-th question: with 7, six answers are no and the seventh is
    // yes; with 1 every answer is yes. Must not be 0, as it is a divisor.
    int every = 7;
    // Mutable because frame_due is const and still has to count.
    mutable int asked = 0;
    bool frame_due() const override { return ++asked % every == 0; }
};

TEST(ConsoleTextsKeptAside, GiveTheSameScreenAsTextsPutAtOnceWheneverItIsLookedAt) {
    ScriptedBackend eager_keys;
    SeldomFrames seldom_keys;
    Console eager(eager_keys);
    Console seldom(seldom_keys);
    // A fixed seed repeats the same steps on every run with the same standard library, so a
    // failing step can be reached again.
    std::mt19937 random(20261220);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (Console* c : {&eager, &seldom}) c->open_frame("[ T ]", 21);
    for (int step = 0; step < 20000; ++step) {
        // Of ten equally likely values, 0 clears up to three rows, 1 writes at the cursor, 2 to 5
        // put a text at a fixed place and 6 to 9 put one at the random place.
        const int what = pick(0, 9);
        const int row = pick(1, SCREEN_ROWS);
        const int column = pick(1, SCREEN_COLUMNS);
        // Lengths from 0 to 90 take in empty texts and texts longer than a row. The letter changes
        // with the step, so a stale text differs from the one that should have replaced it.
        std::string text(static_cast<size_t>(pick(0, 90)), static_cast<char>('A' + step % 26));
        const LineEnd end = pick(0, 1) == 0 ? LineEnd::WITH : LineEnd::WITHOUT;
        const Colours colours = pick(0, 3) == 0 ? REVERSE_COLOURS : NORMAL_COLOURS;
        // Every random value is drawn before this loop, so both consoles get exactly the same
        // calls.
        for (Console* c : {&eager, &seldom}) {
            c->set_colours(colours);
            if (what == 0) {
                // Clamped to the last row: from row 24 this clears 24 and 25.
                c->clear_rows(row, std::min(row + 2, SCREEN_ROWS));
            } else if (what == 1) {
                c->write(text.substr(0, 5));
            } else {
                // Mostly progress texts at fixed places, as a run puts them.
                const int r = what < 6 ? 3 + what : row;
                // A value of 2 gives row 5, column 21, and 5 gives row 8, column 51. Cut to 20
                // characters, these texts end by column 70 and don't wrap.
                const int k = what < 6 ? 1 + 10 * what : column;
                c->put_text(r, k, what < 6 ? std::string_view(text).substr(0, 20) : text, end);
            }
        }
        // The screens are compared seldom on purpose: looking after every step would leave hardly
        // any texts kept aside for the test to exercise.
        if (step % 997 == 0 || step == 19999) {
            const Screen& a = eager.screen();
            const Screen& b = seldom.screen();
            for (int r = 1; r <= SCREEN_ROWS; ++r) {
                for (int k = 1; k <= SCREEN_COLUMNS; ++k) {
                    ASSERT_EQ(a.cell(r, k), b.cell(r, k))
                        << "step " << step << ", row " << r << ", column " << k;
                }
            }
            ASSERT_EQ(a.cursor_row(), b.cursor_row()) << step;
            ASSERT_EQ(a.cursor_column(), b.cursor_column()) << step;
            ASSERT_EQ(a.colours(), b.colours()) << step;
        }
    }
}

}  // namespace

namespace {

// A backend with a frame due only now and then that compares every screen
// it is shown with the screens of a console that puts every text at once:
// as it stands, or as it stood before its last text (a console shows what it
// kept aside before it puts the next text).
class SeldomCompared : public SeldomFrames {
  public:
    // Not owned. Must be set before a console shows a screen here, since show reads it whenever
    // the screen differs from before_last.
    const Console* reference = nullptr;
    // The reference's screen as copied just before its latest text; the test renews it ahead of
    // each such text.
    Screen before_last;
    int shown = 0;
    std::string first_difference;  // empty while every screen shown was one of them

    // The first mismatch is kept and later ones are ignored, because they would mostly follow from
    // it. The message compares with the reference's present screen, not with before_last.
    void show(const Screen& screen) override {
        ++shown;
        if (!first_difference.empty() || difference(screen, before_last).empty()) return;
        first_difference = difference(screen, reference->screen());
    }

    // Compares characters and the cursor but not colours, and describes the first row that
    // differs. An empty result means the two agree.
    static std::string difference(const Screen& a, const Screen& b) {
        for (int r = 1; r <= SCREEN_ROWS; ++r) {
            if (a.row_text(r) != b.row_text(r)) {
                return "row " + std::to_string(r) + ": [" + a.row_text(r) + "] for [" +
                       b.row_text(r) + "]";
            }
        }
        if (a.cursor_row() != b.cursor_row() || a.cursor_column() != b.cursor_column()) {
            return "the cursor at " + std::to_string(a.cursor_row()) + ", " +
                   std::to_string(a.cursor_column()) + " for " + std::to_string(b.cursor_row()) +
                   ", " + std::to_string(b.cursor_column());
        }
        return {};
    }
};

TEST(LiveTexts, EveryFrameAndTheEndShowWhatPuttingEveryTextAtOnceShows) {
    // A run's texts as the programs put them: a counter that grows, a row
    // blanked before a line of varying width is put on it with a mark behind
    // it now and then, a fixed-width line put with a line end, and a status
    // that a count follows for some entries.
    for (const int every : {1, 3, 50}) {
        SCOPED_TRACE(every);
        ScriptedBackend eager_keys;
        SeldomCompared seldom_keys;
        seldom_keys.every = every;
        Console eager(eager_keys);
        Console seldom(seldom_keys);
        // Set ahead of open_frame, which may already show a screen. The loop below opens eager's
        // frame first, so the reference is ready when seldom opens its own.
        seldom_keys.reference = &eager;
        for (Console* c : {&eager, &seldom}) c->open_frame("[ T ]", 21);
        LiveTexts live(seldom);
        LiveTexts::Slot& counter = live.slot(24, 40, LineEnd::WITH, "Converting: ###### ");
        // Three slots share row 5, so the order in which they are put decides what the row shows.
        // The mark brings its own column with each put.
        LiveTexts::Slot& blank = live.slot(5, 1);
        LiveTexts::Slot& line = live.slot(5, 1);
        LiveTexts::Slot& mark = live.slot(5, 1);
        LiveTexts::Slot& listed = live.slot(10, 1, LineEnd::WITH);
        LiveTexts::Slot& status = live.slot(4, 1);
        LiveTexts::Slot& deleted = live.slot(7, 1, LineEnd::WITHOUT, "Deleted ###### entries.");
        static const std::string blanks(SCREEN_COLUMNS, ' ');
        // A text put at once, after the screen it is put on is kept.
        const auto put = [&](Console& c, int row, int column, std::string_view t,
                             LineEnd end = LineEnd::WITHOUT) {
            // Has to come before put_text, while eager's screen still lacks the new text. In the
            // loop below each text goes to eager first and to its slot second, so a frame shown
            // from the slot finds both permitted screens in place.
            seldom_keys.before_last = c.screen();
            c.put_text(row, column, t, end);
        };
        std::mt19937 random(20261221);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        const int shown_at_start = seldom_keys.shown;
        int64_t marked = 0;
        std::string text;
        for (int64_t n = 1; n <= 3000; ++n) {
            live.look();
            // From entry 2519 on the number has seven digits (2519 * 397 = 1,000,043), so the slot
            // must also agree with six_column_text once the number outgrows the six marks.
            six_column_text(text, "Converting: ###### ", n * 397);
            put(eager, 24, 40, text, LineEnd::WITH);
            counter.put_number(n * 397);
            for (int k = 0; k < 2; ++k) {
                // An empty text leaves the row blank; one of 80 characters fills it and moves the
                // cursor on to the next row.
                const std::string examined(static_cast<size_t>(pick(0, 80)),
                                           static_cast<char>('a' + n % 26));
                put(eager, 5, 1, blanks);
                // These blanks remain visible beside a shorter line: after a line of 30
                // characters, columns 31 to 80 still show them, and the previous mark is gone.
                blank.put_lasting(blanks);
                put(eager, 5, 1, examined);
                line.put(examined);
                if (pick(0, 2) == 0) {
                    // The mark is nine characters long, so at column 72 it just ends in column 80.
                    // Behind a longer line it covers the line's last characters instead of
                    // wrapping.
                    const int column = std::min<int>(static_cast<int>(examined.size()) + 1, 72);
                    put(eager, 5, column, "   fixing");
                    mark.put_lasting(column, "   fixing");
                }
            }
            const std::string row(20, static_cast<char>('A' + n % 26));
            put(eager, 10, 1, row, LineEnd::WITH);
            listed.put(row);
            // The two trailing blanks matter when " 0 " follows " 122 ": without them the last "2"
            // in column 19 would stay on the screen.
            text = "Search status: " + std::string(pick(0, 1) == 0 ? " 0 " : " 122 ") + "  ";
            put(eager, 4, 1, text);
            status.put(text);
            if (pick(0, 1) == 0) {
                // Counted up here, before put_number reads it, so both consoles show the same
                // number. In about half of the entries this text isn't put, and the old one must
                // stay.
                six_column_text(text, "Deleted ###### entries.", ++marked);
                put(eager, 7, 1, text);
                deleted.put_number(marked);
            }
            // Checked at every entry so that a failure names the entry where the screens first
            // parted.
            ASSERT_EQ(seldom_keys.first_difference, "") << "entry " << n;
        }
        // Brings the last texts to the screen; after it seldom must match eager's present screen,
        // no longer the one before its last text.
        live.catch_up();
        EXPECT_EQ(SeldomCompared::difference(seldom.screen(), eager.screen()), "");
        // Where a frame is always due every text is shown as it is put;
        // where frames are seldom, fewer than one an entry.
        const int frames = seldom_keys.shown - shown_at_start;
        if (every == 1) {
            // An entry puts seven texts for certain, two marks with a chance of one in three and
            // the deleted count with one in two: about 8.17 on average, or some 24,500 over the
            // run, against a bound of 24,000. Fewer texts in the loop call for a lower bound.
            EXPECT_GT(frames, 3000 * 8);
        } else if (every == 50) {
            EXPECT_LT(frames, 3000);
        }
    }
}

}  // namespace
