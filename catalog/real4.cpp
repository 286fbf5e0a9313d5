// SPDX-License-Identifier: MIT
#include "catalog/real4.h"

#include <cmath>
#include <stdexcept>

namespace zortools {

namespace {
constexpr int EXPONENT_BIAS = 128;
constexpr uint32_t HIDDEN_BIT = 1u << 23;
}  // namespace

double decode_real4(const uint8_t* p) {
    if (p[3] == 0) return 0.0;
    const uint32_t stored = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2] & 0x7F) << 16);
    const double m = static_cast<double>(HIDDEN_BIT | stored) / 16777216.0;  // / 2^24
    const double v = std::ldexp(m, static_cast<int>(p[3]) - EXPONENT_BIAS);
    return (p[2] & 0x80) ? -v : v;
}

void encode_real4(uint8_t* p, double v) {
    // Before any conversion: an infinity would reach the cast to uint32_t
    // below, whose result is undefined.
    if (std::isnan(v)) throw std::range_error("Real4 cannot hold NaN");
    if (std::isinf(v)) throw std::range_error("Real4 cannot hold an infinity");
    if (v == 0.0) {
        p[0] = p[1] = p[2] = p[3] = 0;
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
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    const uint32_t stored = mantissa & (HIDDEN_BIT - 1);
    p[0] = static_cast<uint8_t>(stored);
    p[1] = static_cast<uint8_t>(stored >> 8);
    p[2] = static_cast<uint8_t>(((stored >> 16) & 0x7F) | (negative ? 0x80 : 0));
    p[3] = static_cast<uint8_t>(exponent);
}

}  // namespace zortools
