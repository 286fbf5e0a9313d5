// SPDX-License-Identifier: MIT
// zorshow's listing of a catalog in its three forms (text, TSV, JSON): the
// part before the entries, one entry, and the part after them, each
// appended to a string that the caller writes out, so that a listing of any
// length is made one entry at a time.
//
// Catalog text is CP437; every byte is shown as the character the PC screen
// shows for it, in UTF-8, as the other programs of this set show it: codes 1
// to 31 and 127 are glyphs (9 is U+25CB, 10 U+25D9), never control codes, so
// no form ever holds a tab or a newline inside a field. Trailing blanks are
// dropped; a byte 0 counts as a blank, as it shows as one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "zorshow/options.h"

namespace zortools::zorshow {

struct ListedLine {
    int number = 0;     // 1 to LINE_COUNT
    std::string label;  // CP437, as stored (LABEL_LENGTH characters)
    int16_t kind_code = 0;
    int width = 0;
};

struct Listing {
    Format format = Format::TEXT;
    std::string catalog;    // UTF-8
    std::string data_file;  // the path as found on this system
    int64_t entry_count = 0;
    std::vector<ListedLine> lines;  // the lines shown, in line order
    int64_t shown = 0;              // entries appended so far
};

void begin_listing(const Listing& listing, std::string& out);
void append_entry(Listing& listing, int64_t number, const EntryRecord& entry, std::string& out);
void end_listing(const Listing& listing, std::string& out);

// The pieces, for tests. CP437 text without its trailing blanks, in UTF-8
// (for JSON with '"' and '\' escaped).
void append_text(std::string& out, std::string_view cp437, Format format);
// A Real4's value: whole numbers in digits, others in the fewest digits that
// give the same Real4 back.
void append_number(std::string& out, double value);
// A JSON string of host text (UTF-8): quotes, backslashes and control codes
// escaped, bytes that are not UTF-8 replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace zortools::zorshow
