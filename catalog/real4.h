// SPDX-License-Identifier: MIT
// Real4: the 4-byte real number of catalog files (entry count, entry status,
// memo reference).
//
//   byte 0..1  mantissa bits 0..15
//   byte 2     bit 7 sign, bits 0..6 mantissa bits 16..22
//   byte 3     exponent biased by 128; 0 means the number is zero
//
// value = (-1)^sign * m * 2^(exponent - 128), m = (2^23 + mantissa) / 2^24.
// Whole numbers up to 2^24 convert exactly both ways, and so does every
// value decoded from four bytes whose exponent byte is not 0.
#pragma once

#include <array>
#include <cstdint>

namespace zortools {

inline constexpr int REAL4_SIZE = 4;

using Real4Bytes = std::array<uint8_t, REAL4_SIZE>;

// The value of the four bytes at p. An exponent byte of 0 reads as 0,
// whatever the other bytes hold.
double decode_real4(const uint8_t* p);

// Writes v to the four bytes at p, rounding the mantissa to 24 bits; zero is
// four zero bytes. Throws std::range_error for a value the format cannot hold
// (too large, infinite, or not a number) before it converts anything; values
// too small to hold are written as zero.
void encode_real4(uint8_t* p, double v);

inline Real4Bytes real4_bytes(double v) {
    Real4Bytes bytes{};
    encode_real4(bytes.data(), v);
    return bytes;
}

}  // namespace zortools
