// SPDX-License-Identifier: MIT
#include "zorshow/listing.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/cp437.h"

namespace zortools::zorshow {

namespace {

constexpr std::string_view LINE_FALLBACK = "(line ";  // a line without a label: "(line 9)"

std::string_view without_trailing_blanks(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    return text.substr(0, end);
}

bool blank(std::string_view cp437) {
    return without_trailing_blanks(cp437).empty();
}

void append_integer(std::string& out, int64_t n) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, result.ptr);
}

// Text already without its trailing blanks. Runs of plain ASCII, the bulk of
// any catalog, go in one piece.
void append_trimmed(std::string& out, std::string_view cp437, Format format) {
    const auto plain = [format](uint8_t byte) {
        return byte >= 32 && byte < 127 &&
               !(format == Format::JSON && (byte == '"' || byte == '\\'));
    };
    size_t i = 0;
    while (i < cp437.size()) {
        size_t run = i;
        while (run < cp437.size() && plain(static_cast<uint8_t>(cp437[run]))) ++run;
        out.append(cp437.data() + i, run - i);
        if (run == cp437.size()) break;
        const auto byte = static_cast<uint8_t>(cp437[run]);
        if (byte == '"' || byte == '\\') {
            out += '\\';  // only JSON stops a run here
            out += static_cast<char>(byte);
        } else {
            append_utf8(out, cp437_to_unicode(byte));
        }
        i = run + 1;
    }
}

// The name a line goes by: its label, or "(line 9)" when the label is blank.
void append_line_name(std::string& out, const ListedLine& line, Format format) {
    if (blank(line.label)) {
        out += LINE_FALLBACK;
        append_integer(out, line.number);
        out += ')';
    } else {
        append_text(out, line.label, format);
    }
}

void begin_text(const Listing& listing, std::string& out) {
    out += "Catalog: ";
    out += listing.catalog;
    out += "\nData file: ";
    out += listing.data_file;
    out += "\nEntries: ";
    append_integer(out, listing.entry_count);
    out += '\n';
    for (const ListedLine& line : listing.lines) {
        if (line.width == 0 && blank(line.label)) continue;  // a line not in use
        out += "Line ";
        append_integer(out, line.number);
        out += ": ";
        if (blank(line.label)) {
            out += "(no label)";
        } else {
            append_text(out, line.label, Format::TEXT);
        }
        out += " (width ";
        append_integer(out, line.width);
        out += ", kind ";
        append_integer(out, line.kind_code);
        out += ")\n";
    }
}

void begin_tsv(const Listing& listing, std::string& out) {
    out += "entry\tdeleted\tmemo";
    for (const ListedLine& line : listing.lines) {
        out += '\t';
        append_line_name(out, line, Format::TSV);
    }
    out += '\n';
}

void begin_json(const Listing& listing, std::string& out) {
    out += "{\n  \"catalog\": ";
    append_json_string(out, listing.catalog);
    out += ",\n  \"data_file\": ";
    append_json_string(out, listing.data_file);
    out += ",\n  \"entry_count\": ";
    append_integer(out, listing.entry_count);
    out += ",\n  \"labels\": [";
    bool first = true;
    for (const ListedLine& line : listing.lines) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        out += "{\"line\": ";
        append_integer(out, line.number);
        out += ", \"label\": \"";
        append_text(out, line.label, Format::JSON);
        out += "\", \"kind\": ";
        append_integer(out, line.kind_code);
        out += ", \"width\": ";
        append_integer(out, line.width);
        out += '}';
    }
    out += first ? "],\n" : "\n  ],\n";
    out += "  \"entries\": [";
}

void append_text_entry(const Listing& listing, int64_t number, const EntryRecord& entry,
                       bool deleted, std::string& out) {
    out += "\nEntry ";
    append_integer(out, number);
    if (deleted) out += " (deleted)";
    out += "  memo ";
    append_number(out, memo_reference(entry));
    out += '\n';
    for (const ListedLine& line : listing.lines) {
        const std::string_view text = without_trailing_blanks(line_view(entry, line.number));
        if (text.empty()) continue;
        out += "  ";
        append_line_name(out, line, Format::TEXT);
        out += ": ";
        append_trimmed(out, text, Format::TEXT);
        out += '\n';
    }
}

void append_tsv_entry(const Listing& listing, int64_t number, const EntryRecord& entry,
                      bool deleted, std::string& out) {
    append_integer(out, number);
    out += deleted ? "\tyes\t" : "\tno\t";
    append_number(out, memo_reference(entry));
    for (const ListedLine& line : listing.lines) {
        out += '\t';
        append_text(out, line_view(entry, line.number), Format::TSV);
    }
    out += '\n';
}

void append_json_entry(const Listing& listing, int64_t number, const EntryRecord& entry,
                       bool deleted, std::string& out) {
    out += listing.shown == 0 ? "\n    " : ",\n    ";
    out += "{\"number\": ";
    append_integer(out, number);
    out += deleted ? ", \"deleted\": true" : ", \"deleted\": false";
    out += ", \"memo\": ";
    append_number(out, memo_reference(entry));
    out += ", \"lines\": {";
    bool first = true;
    for (const ListedLine& line : listing.lines) {
        out += first ? "\"" : ", \"";
        first = false;
        append_integer(out, line.number);
        out += "\": \"";
        append_text(out, line_view(entry, line.number), Format::JSON);
        out += '"';
    }
    out += "}}";
}

}  // namespace

void append_text(std::string& out, std::string_view cp437, Format format) {
    append_trimmed(out, without_trailing_blanks(cp437), format);
}

void append_number(std::string& out, double value) {
    // Whole numbers below 2^53 are exact as integers.
    constexpr double EXACT = 9007199254740992.0;
    char digits[64];
    std::to_chars_result result{};
    if (value == std::floor(value) && std::fabs(value) < EXACT) {
        result = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value));
    } else if (std::fabs(value) >= std::numeric_limits<float>::min()) {
        // A Real4 has a float's 24-bit mantissa: the shortest float form
        // gives the same bytes back.
        result = std::to_chars(digits, digits + sizeof digits, static_cast<float>(value));
    } else {
        // Below a float's normal range a Real4 still has all 24 bits.
        result = std::to_chars(digits, digits + sizeof digits, value);
    }
    out.append(digits, result.ptr);
}

void append_json_string(std::string& out, std::string_view utf8) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < utf8.size()) {
        const char c = utf8[i];
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x80) {
            const size_t length = utf8_sequence(utf8, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD
                ++i;
            } else {
                out.append(utf8.substr(i, length));
                i += length;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += HEX[byte >> 4];
                    out += HEX[byte & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void begin_listing(const Listing& listing, std::string& out) {
    switch (listing.format) {
        case Format::TEXT:
            begin_text(listing, out);
            break;
        case Format::TSV:
            begin_tsv(listing, out);
            break;
        case Format::JSON:
            begin_json(listing, out);
            break;
    }
}

void append_entry(Listing& listing, int64_t number, const EntryRecord& entry, std::string& out) {
    const bool deleted = entry_status(entry) == STATUS_DELETED;
    switch (listing.format) {
        case Format::TEXT:
            append_text_entry(listing, number, entry, deleted, out);
            break;
        case Format::TSV:
            append_tsv_entry(listing, number, entry, deleted, out);
            break;
        case Format::JSON:
            append_json_entry(listing, number, entry, deleted, out);
            break;
    }
    ++listing.shown;
}

void end_listing(const Listing& listing, std::string& out) {
    switch (listing.format) {
        case Format::TEXT:
            out += '\n';
            append_integer(out, listing.shown);
            out += listing.shown == 1 ? " entry shown.\n" : " entries shown.\n";
            break;
        case Format::TSV:
            break;
        case Format::JSON:
            out += listing.shown == 0 ? "]\n}\n" : "\n  ]\n}\n";
            break;
    }
}

}  // namespace zortools::zorshow
