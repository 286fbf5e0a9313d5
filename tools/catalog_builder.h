// SPDX-License-Identifier: MIT
// A catalog builder: writes a catalog's label file and data file from a
// readable description. Used by the demo, the tests and the benchmarks.
//
// The description, one item a line ('#' starts a comment line):
//
//   record-length 256               entry record length L (default 16 + S, at least 54)
//   entry-count 12                  the header's entry count (default: the entries given)
//   line 1 3 40 "Title"             line number, kind code, width, label (<= 14 characters)
//   entry 0 | 12 | The Hobbit | Tolkien, J. R. R.
//                                   status | memo reference | line 1 | line 2 | ...
//
// Entry fields are trimmed of blanks unless written in double quotes. Lines
// not given in an entry are blank; lines not described have width 0 and a
// blank label.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zortools {

struct CatalogDescription {
    struct Line {
        std::string label;
        int16_t kind_code = 0;
        int16_t width = 0;
    };
    struct Entry {
        double status = 0;
        double memo = 0;
        std::array<std::string, 21> lines;  // line k at index k - 1
        std::array<uint8_t, 4> field22{};
        std::array<uint8_t, 4> field23{};
        std::vector<uint8_t> rest;  // bytes behind the memo reference; zeros when short
    };

    int record_length = 0;  // 0: just long enough, 16 + S but at least 54
    std::optional<double> entry_count;
    int16_t header_item23 = 0;
    int16_t header_item24 = 0;
    std::array<Line, 21> lines;  // line k at index k - 1
    std::vector<Entry> entries;

    int line_sum() const;
    int effective_record_length() const;
};

// Reads a description; throws std::runtime_error naming the line at fault.
CatalogDescription parse_catalog_description(std::string_view text);

std::vector<uint8_t> label_file_bytes(const CatalogDescription& catalog);
std::vector<uint8_t> data_file_bytes(const CatalogDescription& catalog);

// Writes NAME.SET and NAME.DAT under exactly these names, replacing what was
// there. Throws std::runtime_error when a file cannot be written.
void write_catalog(const CatalogDescription& catalog, const std::string& catalog_name);

// Reads a description file and writes the catalog it describes.
void build_catalog_file(const std::string& description_path, const std::string& catalog_name);

}  // namespace zortools
