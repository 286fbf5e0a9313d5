// SPDX-License-Identifier: MIT
// Lines chosen by letter: line k (1 to 21) is shown and chosen as the letter
// of code 64 + k, "A" to "U", typed in either case.
#pragma once

#include <optional>
#include <string_view>

#include "console/console.h"

namespace zortools {

// Where line k is listed: row k + 2, its letter at column 10.
inline constexpr int LINE_LETTER_COLUMN = 10;
inline constexpr int line_list_row(int k) {
    return k + 2;
}

// The line a key's first character chooses: "A".."U" and "a".."u" give 1 to
// 21; every other code (digits, blanks, "V".."Z", the six characters between
// "Z" and "a", "v".."z", 0 of extended keys, the function-key codes) gives
// nothing.
std::optional<int> line_of_letter(uint8_t c);

// The letter that shows line k.
inline char line_letter(int k) {
    return static_cast<char>(64 + k);
}

// One row of a line list: line k at its row, its letter at column 10, then
// `gap` blanks and the 14-character label, with a line end.
void list_line(Console& console, int k, int gap, std::string_view label);

}  // namespace zortools
