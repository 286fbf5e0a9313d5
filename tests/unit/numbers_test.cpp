// SPDX-License-Identifier: MIT
// The number form and the six-column form.
#include "console/numbers.h"

#include <gtest/gtest.h>

using namespace zortools;

// Checks two ways of putting a number into text: number_text, which keeps a leading place for the
// sign, and six_column_text, which writes over the run of # marks in a message.
TEST(NumberText, BlankOrSignThenDigitsThenBlank) {
    EXPECT_EQ(number_text(250), " 250 ");
    EXPECT_EQ(number_text(0), " 0 ");
    EXPECT_EQ(number_text(7), " 7 ");
    EXPECT_EQ(number_text(-12), "-12 ");
}

TEST(SixColumnText, NumberRightAlignedInTheField) {
    EXPECT_EQ(six_column_text("Checking entry: ######", 12), "Checking entry:     12");
    EXPECT_EQ(six_column_text("Deleted ###### entries.", 2), "Deleted      2 entries.");
    EXPECT_EQ(six_column_text("Converting: ###### ", 999999), "Converting: 999999 ");
    // Seven digits do not fit the field, so it grows and pushes the text behind it right; no digit
    // is cut.
    EXPECT_EQ(six_column_text("Converting: ###### ", 1234567), "Converting: 1234567 ");
}
