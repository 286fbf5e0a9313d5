// SPDX-License-Identifier: MIT
#include "catalog/shown_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/cp437.h"

namespace zortools {

namespace {

// Text already without its trailing blanks. Runs of plain ASCII, the bulk of
// any catalog, go in one piece.
void append_trimmed(std::string& out, std::string_view cp437, ListingFormat format) {
    // In JSON a quote or a backslash ends a run, so that it can be escaped; in the other forms
    // both are copied as they are.
    const auto plain = [format](uint8_t byte) {
        return byte >= 32 && byte < 127 &&
               !(format == ListingFormat::JSON && (byte == '"' || byte == '\\'));
    };
    size_t i = 0;
    while (i < cp437.size()) {
        // Each pass copies the run of plain bytes from i, which may be empty, then handles the one
        // byte that ended it. In JSON the three bytes a"b give a, then an escaped quote, then b.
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

}  // namespace

std::string_view without_trailing_blanks(std::string_view text) {
    // Only the end moves, so blanks in front and inside stay, and a text of nothing but blanks
    // gives an empty view. The result points into the caller's bytes and lives no longer than they
    // do.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    return text.substr(0, end);
}

void append_text(std::string& out, std::string_view cp437, ListingFormat format) {
    append_trimmed(out, without_trailing_blanks(cp437), format);
}

// Picks one of three forms by size. A Real4 nearest to 0.1 decodes to a double slightly above it,
// which would print with many digits; as a float it prints as 0.1. The smallest Real4 is 2^-128,
// below a float's normal minimum of 2^-126, hence the last form.
void append_number(std::string& out, double value) {
    // Whole numbers below 2^53 are exact as integers.
    constexpr double EXACT = 9007199254740992.0;
    char digits[64];
    std::to_chars_result result{};
    // The integer form keeps a count such as 1000000 from coming out as 1e+06, and the bound keeps
    // the cast inside int64_t.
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
                // Only one byte is skipped, so reading resumes at the very next byte and a valid
                // sequence behind a broken one is kept.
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

}  // namespace zortools
