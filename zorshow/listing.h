// SPDX-License-Identifier: MIT
// zorshow's listing of a catalog in its three forms (text, TSV, JSON): the
// part before the entries, one entry, and the part after them, each
// appended to a string that the caller writes out, so that a listing of any
// length is made one entry at a time.
// Each value is shown as catalog/shown_text.h says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/shown_text.h"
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

}  // namespace zortools::zorshow
