// SPDX-License-Identifier: MIT
// Letter case as the catalog application and its index library know it:
// only the ASCII letters "a" to "z" and "A" to "Z" have a case; the PC
// character set's accented letters and every other byte stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zortools {

inline constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// "a" to "z" in capitals, in place; the text keeps its length. Eight bytes
// at a time: in each, the bytes from "a" to "z" (their high bit clear) lose
// the bit of 32.
inline void upper_case_ascii(std::string& text) {
    constexpr uint64_t ONES = 0x0101010101010101;
    constexpr uint64_t HIGH = 0x8080808080808080;
    char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t low = word & ~HIGH;  // no byte carries into the next below
        const uint64_t from_a = low + (0x80 - 'a') * ONES;
        const uint64_t past_z = low + (0x80 - 'z' - 1) * ONES;
        const uint64_t lower = from_a & ~past_z & ~word & HIGH;
        word ^= lower >> 2;
        std::memcpy(p, &word, 8);
    }
    for (; n > 0; --n, ++p) *p = ascii_upper(*p);
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace zortools
