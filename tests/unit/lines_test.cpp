// SPDX-License-Identifier: MIT
// Choosing and listing lines by letter.
#include "console/lines.h"

#include <gtest/gtest.h>

#include "console/scripted.h"

using namespace zortools;

TEST(LineOfLetter, CapitalAndSmallLettersAToUChooseLines1To21AndNothingElseDoes) {
    for (int c = 0; c < 256; ++c) {
        std::optional<int> expected;
        if (c >= 'A' && c <= 'U') expected = c - 'A' + 1;
        if (c >= 'a' && c <= 'u') expected = c - 'a' + 1;
        EXPECT_EQ(line_of_letter(static_cast<uint8_t>(c)), expected) << "code " << c;
    }
    EXPECT_EQ(line_of_letter('u'), 21);
    EXPECT_FALSE(line_of_letter('V'));
    EXPECT_FALSE(line_of_letter('['));
    EXPECT_FALSE(line_of_letter('z'));
    EXPECT_FALSE(line_of_letter(0));    // an arrow key's first character
    EXPECT_FALSE(line_of_letter(174));  // F6
}

TEST(ListLine, LetterAtColumn10ThenTheGapAndTheLabelOnRowKPlus2) {
    ScriptedBackend keys;
    Console console(keys);
    console.open_frame("[ T ]", 21);
    list_line(console, 1, 4, "Title         ");
    list_line(console, 21, 3, "Notes     x   ");
    EXPECT_EQ(console.screen().text(3, 10, 28), "A    Title         ");
    EXPECT_EQ(console.screen().text(23, 10, 27), "U   Notes     x   ");
    EXPECT_EQ(console.screen().cursor_row(), 24);
    EXPECT_EQ(console.screen().cursor_column(), 1);
}
