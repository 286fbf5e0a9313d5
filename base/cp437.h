// SPDX-License-Identifier: MIT
// The PC text screen's character set (code page 437): catalog text, typed
// names and the screen all hold single bytes of it. These functions carry it
// to and from Unicode for the terminal and the host's file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zortools {

// The Unicode character a CP437 byte shows as (177 is U+2592, a medium
// shade; 0 shows as a blank).
char32_t cp437_to_unicode(uint8_t byte);

// The CP437 byte of a typed Unicode character, or nothing when the character
// set has none. Control codes and ASCII map to themselves.
std::optional<uint8_t> unicode_to_cp437(char32_t c);

// The UTF-8 form of CP437 text: bytes below 128 unchanged, the others through
// the table.
std::string cp437_to_utf8(std::string_view text);

// CP437 text from UTF-8, for showing host text (file names in messages) on
// the screen; characters the set lacks, and bytes that are no UTF-8, become
// "?".
std::string utf8_to_cp437(std::string_view text);

// UTF-8 encoding of one character.
void append_utf8(std::string& out, char32_t c);

// The length of the well-formed UTF-8 sequence at text[i], its character in
// *c when c is given; 0 when the bytes there are none (a stray byte, a
// sequence cut short or overlong, a surrogate, beyond U+10FFFF).
size_t utf8_sequence(std::string_view text, size_t i, char32_t* c = nullptr);

}  // namespace zortools
