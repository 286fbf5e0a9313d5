// SPDX-License-Identifier: MIT
// Choosing and listing lines by letter.
#include "console/lines.h"

#include <gtest/gtest.h>

#include "console/scripted.h"

using namespace zortools;

// Checks how key codes map to line numbers and how one line of a lettered list is drawn. The first
// test runs a table through line_of_letter, where an empty optional means the key chooses nothing.
// The second draws the first and last lines on a scripted console and reads the screen text back.
TEST(LineOfLetter, CapitalAndSmallLettersAToUChooseLines1To21AndNothingElseDoes) {
    struct Case {
        uint8_t key;
        std::optional<int> line;
    };
    const Case cases[] = {
        {'A', 1},   {'a', 1},  {'C', 3},  {'c', 3},  {'U', 21}, {'u', 21}, {'@', {}},
        {'V', {}},  {'Z', {}}, {'[', {}}, {'`', {}}, {'v', {}}, {'z', {}}, {'0', {}},
        {' ', {}},  {27, {}},  {13, {}},  {0, {}},  // an arrow key's first character
        {174, {}},                                  // F6 once the function keys are assigned
        {0x82, {}},                                 // the PC's e acute
    };
    for (const Case& c : cases) EXPECT_EQ(line_of_letter(c.key), c.line) << "code " << int{c.key};
}

TEST(ListLine, LetterAtColumn10ThenTheGapAndTheLabelOnRowKPlus2) {
    ScriptedBackend keys;
    Console console(keys);
    console.open_frame("[ T ]", 21);
    list_line(console, 1, 4, "Title         ");
    list_line(console, 21, 3, "Notes     x   ");
    // The end column is inclusive: a letter, a gap of 4 and 14 label characters make 19 cells,
    // columns 10 to 28. With a gap of 3 the text ends at 27.
    EXPECT_EQ(console.screen().text(3, 10, 28), "A    Title         ");
    EXPECT_EQ(console.screen().text(23, 10, 27), "U   Notes     x   ");
    EXPECT_EQ(console.screen().cursor_row(), 24);
    EXPECT_EQ(console.screen().cursor_column(), 1);
}
