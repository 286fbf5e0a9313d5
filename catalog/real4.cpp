// SPDX-License-Identifier: MIT
#include "catalog/real4.h"

#include <cmath>
#include <stdexcept>

#include "base/coding.h"

namespace zortools {

namespace {
constexpr int EXPONENT_BIAS = 128;
constexpr uint32_t HIDDEN_BIT = 1u << 23;
// The four bytes as one little-endian word: the mantissa's 23 stored bits,
// the sign in bit 23 (bit 7 of byte 2), the exponent in the top byte.
constexpr uint32_t MANTISSA_BITS = HIDDEN_BIT - 1;
constexpr uint32_t SIGN_BIT = HIDDEN_BIT;
constexpr int EXPONENT_SHIFT = 24;
}  // namespace

double decode_real4(const uint8_t* p) {
    const uint32_t word = decode_u32(p);
    const auto exponent = static_cast<int>(word >> EXPONENT_SHIFT);
    if (exponent == 0) return 0.0;
    const double m = static_cast<double>(HIDDEN_BIT | (word & MANTISSA_BITS)) / 16777216.0;  // 2^24
    const double v = std::ldexp(m, exponent - EXPONENT_BIAS);
    return (word & SIGN_BIT) != 0 ? -v : v;
}

void encode_real4(uint8_t* p, double v) {
    // Before any conversion: an infinity would reach the cast to uint32_t
    // below, whose result is undefined.
    if (std::isnan(v)) throw std::range_error("Real4 cannot hold NaN");
    if (std::isinf(v)) throw std::range_error("Real4 cannot hold an infinity");
    if (v == 0.0) {
        encode_u32(p, 0);
        return;
    }
    const bool negative = v < 0;
    int e = 0;
    const double m = std::frexp(std::fabs(v), &e);  // 0.5 <= m < 1
    auto mantissa = static_cast<uint32_t>(std::nearbyint(std::ldexp(m, 24)));
    if (mantissa == (1u << 24)) {  // rounding carried into the next power of two
        mantissa = HIDDEN_BIT;
        ++e;
    }
    const int exponent = e + EXPONENT_BIAS;
    if (exponent > 255) throw std::range_error("Real4 cannot hold this value");
    if (exponent < 1) {
        encode_u32(p, 0);
        return;
    }
    encode_u32(p, (mantissa & MANTISSA_BITS) | (negative ? SIGN_BIT : 0) |
                      (static_cast<uint32_t>(exponent) << EXPONENT_SHIFT));
}

}  // namespace zortools
