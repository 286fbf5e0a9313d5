// SPDX-License-Identifier: MIT
#include "base/cp437.h"

#include <array>

namespace zortools {

namespace {

// Codes 0 to 31 show as the glyphs of the PC screen, 127 as a house.
// clang-format off
constexpr std::array<char16_t, 32> LOW = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

// Indexed by the byte minus 128, so the order of the entries is the encoding itself: 0x82 is entry
// 2, U+00E9. unicode_to_cp437 searches the same table backwards, so one changed entry alters both
// directions.
constexpr std::array<char16_t, 128> HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};
// clang-format on

}  // namespace

// Gives the character the PC screen draws for a byte, so a control code comes out as a glyph (1
// gives U+263A) and 0 as a blank. cp437_to_utf8 calls it for bytes from 128 up only.
char32_t cp437_to_unicode(uint8_t byte) {
    if (byte < 32) return LOW[byte];
    if (byte == 127) return 0x2302;
    if (byte < 128) return byte;
    return HIGH[byte - 128];
}

// Codes below 128 map to themselves, control codes included. The glyphs that cp437_to_unicode
// gives for bytes 1 to 31 and 127 are not searched for and yield nothing.
std::optional<uint8_t> unicode_to_cp437(char32_t c) {
    if (c < 128) return static_cast<uint8_t>(c);
    for (size_t i = 0; i < HIGH.size(); ++i) {
        if (HIGH[i] == c) return static_cast<uint8_t>(128 + i);
    }
    return std::nullopt;
}

// Each branch puts the top bits into a lead byte that tells the length, then six bits into each
// following byte: U+00E9 becomes C3 A9. The code is not checked for surrogates or an upper limit.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cp437_to_utf8(std::string_view text) {
    std::string out;
    // A lower bound only: bytes from 128 up grow to two or three bytes each.
    out.reserve(text.size());
    for (char ch : text) {
        const auto byte = static_cast<uint8_t>(ch);
        // Bytes below 128 are copied as they are, so a line feed stays a line feed instead of
        // becoming its screen glyph.
        if (byte < 128) {
            out += ch;
        } else {
            append_utf8(out, cp437_to_unicode(byte));
        }
    }
    return out;
}

// Returns the length of the well-formed sequence at i, or 0 if there is none, in which case *c is
// left untouched. The caller must keep i below text.size(); c may be null when only the length is
// wanted.
size_t utf8_sequence(std::string_view text, size_t i, char32_t* c) {
    const auto byte = [&text](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        if (c != nullptr) *c = lead;
        return 1;
    }
    size_t length = 0;
    // Bounds for the second byte, narrowed below for certain leads.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    char32_t code = 0;
    // C0 and C1 are left out because they could only encode, in two bytes, codes that fit in one.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        // A smaller second byte would spell a code below 0x800, which has a shorter form; F0 has
        // the same limit for codes below 0x10000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // Must come before the bytes behind the lead are read, as a sequence may be cut off by the end
    // of the text.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (c != nullptr) *c = code;
    return length;
}

std::string utf8_to_cp437(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        const size_t length = utf8_sequence(text, i, &c);
        const std::optional<uint8_t> byte = length == 0 ? std::nullopt : unicode_to_cp437(c);
        out += byte ? static_cast<char>(*byte) : '?';
        // A malformed byte is skipped alone, so decoding resumes at the next one: a cut-off E2 82
        // gives two question marks, while the whole E2 82 AC, which has no CP437 code, gives one.
        i += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace zortools
