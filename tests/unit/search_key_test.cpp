// SPDX-License-Identifier: MIT
// How a compare line becomes a search key, and which keys count as blank.
#include <gtest/gtest.h>

#include "twinpurge/twinpurge.h"

using namespace zortools;

namespace {

// Checks the path from a typed compare line to a usable search key: fill or cut to length,
// upper-case, then the blank test. The last test checks which catalog lines a chooser offers,
// where the label must have something in its first ten characters and the main catalog also looks
// at the kind code.
TEST(SearchKey, IsTheLineFilledWithUpTo32BlanksAndCutToTheKeyLength) {
    struct Case {
        std::string line;
        int key_length;
        std::string key;
    };
    const Case cases[] = {
        {"ABCDEFGHIJ", 30, "ABCDEFGHIJ" + std::string(20, ' ')},
        {std::string(40, 'x'), 30, std::string(30, 'x')},
        {"", 30, std::string(30, ' ')},
        {std::string(20, 'y'), 60, std::string(20, 'y') + std::string(32, ' ')},  // 52 in all
        {"SMITH     ", 10, "SMITH     "},
        {"Ab", 2, "Ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search_key(c.line, c.key_length), c.key) << c.line << "/" << c.key_length;
    }
}

TEST(SearchKey, UpperCasingTouchesOnlyTheLettersAToZ) {
    // The literal is split after \x81 because b and e are hex digits and would be read as part of
    // the escape. The brace and the backquote are the codes right beside the small letters.
    std::string key =
        "Smith, \x82mile {x} \x81"
        "ber az`";
    upper_case(key);
    EXPECT_EQ(key,
              "SMITH, \x82MILE {X} \x81"
              "BER AZ`");
}

TEST(SearchKey, BlankMeansBlankInTheFirstTenCharactersOrTheWholeShorterKey) {
    EXPECT_TRUE(is_blank_key(std::string(30, ' ')));
    // Only the first ten characters count, so text from the eleventh on does not save the key from
    // being blank.
    EXPECT_TRUE(is_blank_key(std::string(10, ' ') + "LATE"));
    EXPECT_FALSE(is_blank_key(std::string(9, ' ') + "X"));
    EXPECT_FALSE(is_blank_key("X" + std::string(29, ' ')));
    // Keys shorter than ten characters: an empty line must not match an
    // index's blank key.
    EXPECT_TRUE(is_blank_key("    "));
    EXPECT_FALSE(is_blank_key("   1"));
    EXPECT_FALSE(is_blank_key(std::string(9, ' ') + "\xFF"));
}

TEST(ChooserLines, OfferedByLabelAndForTheMainCatalogByKindCode) {
    const std::string named = "Title         ";
    const std::string late = "          Mark";  // blank in its first ten
    EXPECT_TRUE(secondary_line_offered({named, 0}));
    // The X is the tenth character, the last one that counts; the kind code of -5 plays no part
    // for a secondary line.
    EXPECT_TRUE(secondary_line_offered({"         X    ", -5}));
    EXPECT_FALSE(secondary_line_offered({late, 3}));
    for (int16_t kind : std::initializer_list<int16_t>{3, 5, 6, 7, 100})
        EXPECT_TRUE(main_line_offered({named, kind})) << kind;
    // Kind 4 is refused although 3 and 5 are accepted, so the rule is not a plain lower limit.
    for (int16_t kind : std::initializer_list<int16_t>{4, 2, 1, 0, -1, -3})
        EXPECT_FALSE(main_line_offered({named, kind})) << kind;
    EXPECT_FALSE(main_line_offered({late, 3}));
}

}  // namespace
