// SPDX-License-Identifier: MIT
#include "zorshow/listing.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/cp437.h"

namespace zortools::zorshow {

namespace {

// Writes a catalog listing as plain text, TSV or JSON by appending to a string the caller owns.
// The calls go in order: begin_listing once, append_entry for each entry to show, end_listing
// once; each switches on the listing's format and leaves the work to code for that format. The
// calls share the listing's count of shown entries, which append_entry raises and nothing here
// resets. JSON takes its commas and closing bracket from that count, so it must be zero when the
// first entry is appended.
constexpr std::string_view LINE_FALLBACK = "(line ";  // a line without a label: "(line 9)"

bool blank(std::string_view cp437) {
    return without_trailing_blanks(cp437).empty();
}

// The longest value, -9223372036854775808, takes 20 characters, so the buffer holds any int64_t.
// to_chars writes no terminating null, which is why the append stops at the returned pointer.
void append_integer(std::string& out, int64_t n) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, result.ptr);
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
        // Both conditions must hold: a labelled line of width 0 is still listed, and a line that
        // has a width but no label appears as "(no label)".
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

// Three fixed columns, then one for each listed line, unused ones included. append_tsv_entry must
// write its fields in the same order and number, or values slip under the wrong heading.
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
    // With no lines the bracket closes at once, giving "[]"; otherwise it goes on a row of its
    // own.
    out += first ? "],\n" : "\n  ],\n";
    // The array stays open here: append_json_entry fills it and end_listing closes it, so the
    // output is not complete JSON before that last call.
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
        // Lines holding only blanks are left out, so entries can show different numbers of lines.
        if (text.empty()) continue;
        out += "  ";
        append_line_name(out, line, Format::TEXT);
        out += ": ";
        append_text(out, text, Format::TEXT);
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
        // A blank line still gets its tab and field, which keeps later fields in their columns.
        append_text(out, line_view(entry, line.number), Format::TSV);
    }
    out += '\n';
}

void append_json_entry(const Listing& listing, int64_t number, const EntryRecord& entry,
                       bool deleted, std::string& out) {
    // The count does not yet include this entry, so 0 means it is the first and takes no comma
    // before it.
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
        // The key is the line number as a string, such as "9", so blank or repeated labels cannot
        // collide; the "labels" array ties numbers to labels.
        append_integer(out, line.number);
        out += "\": \"";
        append_text(out, line_view(entry, line.number), Format::JSON);
        out += '"';
    }
    out += "}}";
}

}  // namespace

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
    // A deleted entry is still written and counted, only marked as deleted.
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
    // Raised only after the entry is written: the first JSON entry must see 0, the second 1.
    ++listing.shown;
}

void end_listing(const Listing& listing, std::string& out) {
    switch (listing.format) {
        case Format::TEXT:
            out += '\n';
            append_integer(out, listing.shown);
            out += listing.shown == 1 ? " entry shown.\n" : " entries shown.\n";
            break;
        // TSV needs no ending, since each row already closed with its own newline.
        case Format::TSV:
            break;
        case Format::JSON:
            // Without entries this completes "[" to "[]"; otherwise it first ends the last entry's
            // row, which append_json_entry left without a newline.
            out += listing.shown == 0 ? "]\n}\n" : "\n  ]\n}\n";
            break;
    }
}

}  // namespace zortools::zorshow
