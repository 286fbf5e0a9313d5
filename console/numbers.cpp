// SPDX-License-Identifier: MIT
#include "console/numbers.h"

#include <charconv>

namespace zortools {

namespace {

constexpr std::string_view FIELD = "######";

// The decimal digits of n, with "-" for a negative number.
std::string_view digits_of(int64_t n, char (&buffer)[24]) {
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)error;  // 24 characters hold every 64-bit number
    return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

}  // namespace

std::string number_text(int64_t n) {
    std::string out;
    // The empty label leaves only the number form: 7 gives " 7 " and -7 gives "-7 ".
    labelled_number(out, "", n);
    return out;
}

void labelled_number(std::string& out, std::string_view label, int64_t n, std::string_view after) {
    char buffer[24];
    // after is read once out has been overwritten, so it must not be a view into out.
    out.assign(label);
    if (n >= 0) out += ' ';
    out += digits_of(n, buffer);
    out += ' ';
    out += after;
}

std::string six_column_text(std::string_view text, int64_t n) {
    std::string out;
    six_column_text(out, text, n);
    return out;
}

void six_column_text(std::string& out, std::string_view text, int64_t n) {
    out.assign(text);
    const size_t at = out.find(FIELD);
    // A text without the field stays as it is, and the number is not shown.
    if (at == std::string::npos) return;
    char buffer[24];
    const std::string_view digits = digits_of(n, buffer);
    // The sign counts as a column: -12345 fills the field exactly, while 1234567 makes the text
    // one character longer.
    if (digits.size() >= FIELD.size()) {
        out.replace(at, FIELD.size(), digits);
    } else {
        const size_t blanks = FIELD.size() - digits.size();
        // For 12, the first four marks become blanks and the last two the digits, so the length
        // stays the same.
        out.replace(at, blanks, blanks, ' ');
        out.replace(at + blanks, digits.size(), digits);
    }
}

}  // namespace zortools
