// SPDX-License-Identifier: MIT
// Keys as the utilities see them. A key is one character, or two for the
// extended keys (arrows, Home, ..., and the function keys before they are
// assigned), the first of code 0 and the second the key's PC scan code.
// After assign_function_keys, F1 to F10 give single codes instead.
#pragma once

#include <cstdint>
#include <string>

namespace zortools {

inline constexpr uint8_t ESC_CODE = 27;
inline constexpr uint8_t ENTER_CODE = 13;
inline constexpr uint8_t BACKSPACE_CODE = 8;
inline constexpr uint8_t F6_CODE = 174;  // the START key of the article movers

// The code F1..F10 give once assigned: F1..F7 are 169..175, F8 176, F9 177
// and F10 27, the code of ESC, so that F10 acts as ESC.
inline constexpr uint8_t function_key_code(int n) {
    return n == 10 ? ESC_CODE : static_cast<uint8_t>(168 + n);
}

// Keys that have no character of their own.
// clang-format off
enum class ExtendedKey : uint8_t {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    SHIFT_F1, SHIFT_F2, SHIFT_F3, SHIFT_F4, SHIFT_F5,
    SHIFT_F6, SHIFT_F7, SHIFT_F8, SHIFT_F9, SHIFT_F10,
    UP, DOWN, LEFT, RIGHT, HOME, END, PAGE_UP, PAGE_DOWN, INSERT, DEL, SHIFT_TAB,
};
// clang-format on

// The PC scan code an extended key gives as its second character.
uint8_t scan_code(ExtendedKey key);

// One key as a program gets it.
struct Key {
    std::string chars;  // one character, or 0 and a scan code
    uint8_t first() const { return static_cast<uint8_t>(chars.at(0)); }
    // True for exactly the single character c.
    bool is(uint8_t c) const { return chars.size() == 1 && first() == c; }
};

// What a backend reads from the user: a character of the PC character set,
// an extended key, or a stop (Ctrl-C, a termination signal, a hang-up).
struct InputEvent {
    enum class Kind : uint8_t { CHARACTER, EXTENDED, STOP };
    Kind kind = Kind::CHARACTER;
    uint8_t character = 0;
    ExtendedKey key = ExtendedKey::F1;

    static InputEvent of(uint8_t c) { return {Kind::CHARACTER, c, ExtendedKey::F1}; }
    static InputEvent of(ExtendedKey k) { return {Kind::EXTENDED, 0, k}; }
    static InputEvent stop() { return {Kind::STOP, 0, ExtendedKey::F1}; }
};

}  // namespace zortools
