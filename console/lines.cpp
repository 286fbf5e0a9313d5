// SPDX-License-Identifier: MIT
#include "console/lines.h"

#include <string>

namespace zortools {

std::optional<int> line_of_letter(uint8_t c) {
    if (c < 65 || c > 117) return std::nullopt;
    if (c > 85 && c < 97) return std::nullopt;  // "V" to "Z" and "[" to "`"
    // Lower case is folded before 64 comes off: "c" is 99, becomes 67 and gives 3, as "C" does.
    return (c > 90 ? c - 32 : c) - 64;
}

void list_line(Console& console, int k, int gap, std::string_view label) {
    // gap must not be negative: the cast to size_t would make it huge.
    console.put_text(line_list_row(k), LINE_LETTER_COLUMN,
                     std::string(1, line_letter(k)) + std::string(static_cast<size_t>(gap), ' ') +
                         std::string(label),
                     LineEnd::WITH);
}

}  // namespace zortools
