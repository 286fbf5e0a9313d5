// SPDX-License-Identifier: MIT
// zorshow's listing pieces: Real4 values as numbers that give the same bytes
// back, CP437 text in UTF-8 for each form, and JSON strings of host text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "catalog/real4.h"
#include "zorshow/listing.h"

using namespace zortools;
using namespace zortools::zorshow;

namespace {

// Checks the pieces a listing is put together from; each appends to a string the caller owns.
// Numbers must be short yet give the same Real4 bytes when read back. Catalog text is converted
// from CP437 to UTF-8 and escaped only for the JSON form, while host text is already UTF-8 and is
// checked for bad sequences.
std::string number(double value) {
    std::string out;
    append_number(out, value);
    return out;
}

TEST(ZorshowNumber, WholeNumbersInDigitsOthersInTheFewestDigits) {
    // The last two values pass through Real4 bytes first, so they carry only 24 bits. The double
    // that comes back is not exactly 0.1, yet the digits 0.1 are enough to find the same Real4
    // again.
    const struct {
        double value;
        const char* shown;
    } cases[] = {
        {0, "0"},
        {9, "9"},
        {-3, "-3"},
        {2.5, "2.5"},
        {16777216, "16777216"},      // 2^24
        {1073741824, "1073741824"},  // 2^30, still whole
        {decode_real4(real4_bytes(0.1).data()), "0.1"},
        {decode_real4(real4_bytes(-1e30).data()), "-1e+30"},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.value), c.shown) << c.value;
}

TEST(ZorshowNumber, EveryRealGivesTheSameBytesBackFromItsNumber) {
    // Exponents over the whole range, with mantissas that fill all 24 bits.
    for (int exponent = 1; exponent <= 255; ++exponent) {
        for (const uint32_t mantissa : {0u, 1u, 0x2AAAAAu, 0x555555u, 0x7FFFFFu}) {
            for (const bool negative : {false, true}) {
                const Real4Bytes bytes = {
                    static_cast<uint8_t>(mantissa & 0xFF),
                    static_cast<uint8_t>((mantissa >> 8) & 0xFF),
                    static_cast<uint8_t>(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0)),
                    static_cast<uint8_t>(exponent)};
                const std::string shown = number(decode_real4(bytes.data()));
                // The comparison is between bytes, not texts: the shown number may differ slightly
                // from the value as long as it rounds to the same Real4.
                EXPECT_EQ(real4_bytes(std::strtod(shown.c_str(), nullptr)), bytes) << shown;
            }
        }
    }
}

TEST(ZorshowText, TrailingBlanksAndNulsGoControlCodesBecomeGlyphs) {
    // Strings with NULs need an explicit length, since a plain literal would end at the first one.
    // In the first case the length of 8 also takes in the literal's own closing NUL.
    const struct {
        const char* name;
        std::string cp437;
        std::string text;  // the text and TSV forms
        std::string json;
    } cases[] = {
        {"blanks and NULs at the end", std::string("ab  \0 \0", 8), "ab", "ab"},
        {"leading and inner blanks stay", "  a  b ", "  a  b", "  a  b"},
        {"inner NUL shows as a blank", std::string("a\0b", 3), "a b", "a b"},
        {"nothing but blanks", std::string(" \0 ", 3), "", ""},
        {"letters and the shade", "\x82\x81\x94\xB1\xFF", "éüö▒\u00A0", "éüö▒\u00A0"},
        {"tab, newline, return, escape, DEL", "\t\n\r\x1B\x7F", "○◙♪←⌂", "○◙♪←⌂"},
        {"quote and backslash", "\"C:\\ZOR\"", "\"C:\\ZOR\"", "\\\"C:\\\\ZOR\\\""},
    };
    for (const auto& c : cases) {
        for (const Format format : {Format::TEXT, Format::TSV, Format::JSON}) {
            // Starting with a character already in the string shows that append_text adds to the
            // output and that trimming stops at the new text. For the case of nothing but blanks,
            // the > alone must remain.
            std::string out = ">";
            append_text(out, c.cp437, format);
            // The JSON form here has no quotes around it; append_json_string below writes its own.
            EXPECT_EQ(out, ">" + (format == Format::JSON ? c.json : c.text))
                << c.name << ", form " << static_cast<int>(format);
        }
    }
}

TEST(ZorshowJsonString, EscapesQuotesBackslashesAndControlsAndReplacesBadUtf8) {
    // In the malformed cases each rejected byte gives one U+FFFD: the cut E2 96 gives two, the
    // surrogate ED A0 80 three. DEL is escaped as well, although JSON asks for that only below
    // 0x20.
    const struct {
        const char* name;
        std::string utf8;
        std::string json;
    } cases[] = {
        {"plain", "/tmp/BOOKS.DAT", "\"/tmp/BOOKS.DAT\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"named escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {"other controls", std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"UTF-8 kept", "é▒😀", "\"é▒😀\""},
        {"a stray byte",
         "a\xFF"
         "b",
         "\"a\uFFFD"
         "b\""},
        {"a cut sequence", "a\xE2\x96", "\"a\uFFFD\uFFFD\""},
        {"an overlong slash", "\xC0\xAF", "\"\uFFFD\uFFFD\""},
        {"a surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.utf8);
        EXPECT_EQ(out, c.json) << c.name;
    }
}

}  // namespace
