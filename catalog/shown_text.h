// SPDX-License-Identifier: MIT
// Catalog values as the listings show them, in the three forms zorshow and a
// dry run's listing share: plain text, TSV and JSON.
//
// Catalog text is CP437; every byte is shown as the character the PC screen
// shows for it, in UTF-8, as the programs of this set show it: codes 1 to 31
// and 127 are glyphs (9 is U+25CB, 10 U+25D9), never control codes, so no
// form ever holds a tab or a newline inside a field. Trailing blanks are
// dropped; a byte 0 counts as a blank, as it shows as one.
#pragma once

#include <string>
#include <string_view>

namespace zortools {

enum class ListingFormat { TEXT, TSV, JSON };

// The text without its trailing blanks (and bytes 0).
std::string_view without_trailing_blanks(std::string_view text);

// CP437 text without its trailing blanks, in UTF-8 (for JSON with '"' and
// '\' escaped).
void append_text(std::string& out, std::string_view cp437, ListingFormat format);
// A Real4's value: whole numbers in digits, others in the fewest digits that
// give the same Real4 back.
void append_number(std::string& out, double value);
// A JSON string of host text (UTF-8): quotes, backslashes and control codes
// escaped, bytes that are not UTF-8 replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace zortools
