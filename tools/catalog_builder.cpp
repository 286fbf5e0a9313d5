// SPDX-License-Identifier: MIT
#include "tools/catalog_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/coding.h"
#include "catalog/catalog.h"
#include "catalog/real4.h"

namespace zortools {

namespace {

// Turns a readable catalog description into the bytes of a label file and a data file. The parser
// goes through the text line by line, sends each item to a helper by its keyword and stops at the
// first bad one with its line number. The two byte builders then lay out the filled
// CatalogDescription, which may also be made in code without the parser. Line widths tie it
// together: they limit entry fields, set the record length and give each field its offset.
std::string trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// A field as written: quotes keep blanks, otherwise trimmed.
std::string field_text(std::string_view raw) {
    std::string t = trim(raw);
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return t;
}

[[noreturn]] void bad(int line_number, const std::string& why) {
    throw std::runtime_error("description line " + std::to_string(line_number) + ": " + why);
}

long to_integer(const std::string& word, int line_number, long low, long high) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a value left by an earlier call
    // would look like a failure here.
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    // An empty word needs its own check: strtol then leaves end at the terminator and returns 0,
    // which could pass as a number. A non-NUL at end catches trailing characters, as in 12x.
    if (word.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
        bad(line_number, "expected a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", found \"" + word + "\"");
    }
    return v;
}

// No range is checked here; a value too large for a Real4 is refused by encode_real4 when the data
// file is built.
double to_real(const std::string& word, int line_number) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || *end != '\0') bad(line_number, "expected a number, found \"" + word + "\"");
    return v;
}

void parse_line_item(std::istringstream& words, int line_number, CatalogDescription& catalog) {
    std::string number;
    std::string kind;
    std::string width;
    words >> number >> kind >> width;
    // A missing word leaves its string empty, which to_integer refuses, so all three numbers are
    // required. Describing the same line twice keeps the later values.
    const auto k = to_integer(number, line_number, 1, 21);
    CatalogDescription::Line& line = catalog.lines[static_cast<size_t>(k - 1)];
    line.kind_code = static_cast<int16_t>(to_integer(kind, line_number, -32768, 32767));
    line.width = static_cast<int16_t>(to_integer(width, line_number, -32768, 32767));
    std::string label;
    // Takes everything behind the width, so a label may contain blanks without quotes. With
    // nothing there the label stays empty.
    std::getline(words, label);
    line.label = field_text(label);
    if (line.label.size() > 14) bad(line_number, "a label holds at most 14 characters");
}

// Fields are checked against the widths known so far, so the line items must come before the
// entries that use them. A line not yet described has width 0 and takes only an empty field.
void parse_entry_item(const std::string& rest, int line_number, CatalogDescription& catalog) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = rest.find('|', start);
        // The split comes before quotes are looked at, so a bar ends a field even between quotes.
        // A bar at the very end adds one empty field.
        fields.push_back(
            field_text(rest.substr(start, bar == std::string::npos ? bar : bar - start)));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (fields.size() < 2)
        bad(line_number, "an entry needs at least a status and a memo reference");
    if (fields.size() > 23) bad(line_number, "an entry has at most 21 lines");
    CatalogDescription::Entry entry;
    entry.status = to_real(fields[0], line_number);
    entry.memo = to_real(fields[1], line_number);
    for (size_t i = 2; i < fields.size(); ++i) {
        const size_t k = i - 1;
        const int width = catalog.lines[k - 1].width;
        if (static_cast<int>(fields[i].size()) > width) {
            bad(line_number, "line " + std::to_string(k) + " is wider than its " +
                                 std::to_string(width) + " characters: \"" + fields[i] + "\"");
        }
        entry.lines[k - 1] = fields[i];
    }
    catalog.entries.push_back(std::move(entry));
}

}  // namespace

int CatalogDescription::line_sum() const {
    int sum = 0;
    // A negative width takes no room, just as data_file_bytes writes no characters for it.
    for (const Line& line : lines) sum += line.width > 0 ? line.width : 0;
    return sum;
}

// With line widths adding up to 40 the default is 16 + 40 = 56; with 30 it is 54, as 46 would be
// too short for the header.
int CatalogDescription::effective_record_length() const {
    // The least that works: every line, and no less than the header, which
    // fills the first slot.
    return record_length != 0 ? record_length
                              : std::max(4 * FIELD_LENGTH + line_sum(), HEADER_READ_LENGTH);
}

CatalogDescription parse_catalog_description(std::string_view text) {
    CatalogDescription catalog;
    std::istringstream in{std::string(text)};
    std::string raw;
    int line_number = 0;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so messages give the line's place in
        // the text.
        ++line_number;
        const std::string item = trim(raw);
        if (item.empty() || item[0] == '#') continue;
        std::istringstream words(item);
        std::string keyword;
        words >> keyword;
        std::string rest;
        std::getline(words, rest);
        std::istringstream rest_words(rest);
        if (keyword == "record-length") {
            // A length of 0 means the same as leaving the item out.
            catalog.record_length =
                static_cast<int>(to_integer(trim(rest), line_number, -32768, 32767));
        } else if (keyword == "entry-count") {
            // Kept as an optional so that a written 0 differs from no item at all, and the count
            // may differ from the entries given.
            catalog.entry_count = to_real(trim(rest), line_number);
        } else if (keyword == "line") {
            parse_line_item(rest_words, line_number, catalog);
        } else if (keyword == "entry") {
            parse_entry_item(rest, line_number, catalog);
        } else {
            bad(line_number, "unknown item \"" + keyword + "\"");
        }
    }
    return catalog;
}

std::vector<uint8_t> label_file_bytes(const CatalogDescription& catalog) {
    // Starting from blanks pads short labels without further work.
    std::vector<uint8_t> bytes(LINE_COUNT * LABEL_RECORD_LENGTH, ' ');
    for (size_t i = 0; i < LINE_COUNT; ++i) {
        const CatalogDescription::Line& line = catalog.lines[i];
        uint8_t* record = bytes.data() + i * LABEL_RECORD_LENGTH;
        // A description made in code has not passed the parser's length check; the cut keeps a
        // long label out of the kind code behind it.
        std::memcpy(record, line.label.data(), std::min<size_t>(line.label.size(), LABEL_LENGTH));
        encode_i16(record + LABEL_LENGTH, line.kind_code);
    }
    return bytes;
}

std::vector<uint8_t> data_file_bytes(const CatalogDescription& catalog) {
    const int length = catalog.effective_record_length();
    // Must come before the cast to size_t, which would turn a negative length into a huge one. It
    // also ensures that the fields of an entry end inside its slot, so slot - offset below cannot
    // wrap around.
    if (length < HEADER_READ_LENGTH || length < 4 * FIELD_LENGTH + catalog.line_sum()) {
        throw std::runtime_error("the record length must be at least 54 and hold every line");
    }
    const auto slot = static_cast<size_t>(length);
    std::vector<uint8_t> bytes(slot * (catalog.entries.size() + 1), 0);

    CatalogHeader header;
    header.entry_count = catalog.entry_count.value_or(static_cast<double>(catalog.entries.size()));
    for (size_t i = 0; i < LINE_COUNT; ++i) header.widths[i] = catalog.lines[i].width;
    header.record_length = static_cast<int16_t>(length);
    header.item23 = catalog.header_item23;
    header.item24 = catalog.header_item24;
    encode_header(header, bytes.data());

    for (size_t n = 0; n < catalog.entries.size(); ++n) {
        const CatalogDescription::Entry& entry = catalog.entries[n];
        // Slot 0 holds the header, so entry n starts one slot further on: with length 56 the first
        // is at byte 56, the second at 112.
        uint8_t* p = bytes.data() + (n + 1) * slot;
        encode_real4(p, entry.status);
        size_t offset = 4;
        for (size_t i = 0; i < 21; ++i) {
            const auto width = static_cast<size_t>(std::max<int16_t>(catalog.lines[i].width, 0));
            std::memset(p + offset, ' ', width);
            std::memcpy(p + offset, entry.lines[i].data(), std::min(width, entry.lines[i].size()));
            offset += width;
        }
        std::memcpy(p + offset, entry.field22.data(), 4);
        std::memcpy(p + offset + 4, entry.field23.data(), 4);
        encode_real4(p + offset + 8, entry.memo);
        // Two raw 4-byte fields and the memo reference; the offset is now 16 plus the sum of the
        // widths.
        offset += 12;
        // copy_n, not memcpy: an empty rest has no data pointer to copy from.
        std::copy_n(entry.rest.begin(), std::min(entry.rest.size(), slot - offset), p + offset);
    }
    return bytes;
}

namespace {
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}
}  // namespace

void write_catalog(const CatalogDescription& catalog, const std::string& catalog_name) {
    write_bytes(catalog_name + ".SET", label_file_bytes(catalog));
    write_bytes(catalog_name + ".DAT", data_file_bytes(catalog));
}

void build_catalog_file(const std::string& description_path, const std::string& catalog_name) {
    std::ifstream in(description_path);
    if (!in)
        throw std::runtime_error("cannot read " + description_path + ": " + std::strerror(errno));
    std::stringstream text;
    // An empty file puts the string stream in a failed state, but str() still returns an empty
    // text, which describes a catalog with no entries.
    text << in.rdbuf();
    write_catalog(parse_catalog_description(text.str()), catalog_name);
}

}  // namespace zortools
