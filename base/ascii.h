// SPDX-License-Identifier: MIT
// Letter case as the catalog application and its index library know it:
// only the ASCII letters "a" to "z" and "A" to "Z" have a case; the PC
// character set's accented letters and every other byte stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace zortools {

inline constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// "a" to "z" in capitals, in place; the text keeps its length.
inline void upper_case_ascii(std::string& text) {
    for (char& c : text) c = ascii_upper(c);
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace zortools
