// SPDX-License-Identifier: MIT
// Real4, the 4-byte real number of catalog files: known values and their
// bytes, whole numbers, every byte pattern with a non-zero exponent, zero and
// the values the format cannot hold.
#include "catalog/real4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

using namespace zortools;

namespace {

// Checks the 4-byte real format from both sides, encoding doubles to bytes and decoding bytes to
// doubles. Fixed byte tables anchor the format, and value_of_fields gives a second opinion
// computed from the bit fields, so an encoder and decoder that share a mistake still fail. The
// later tests cover the edges: zero, rounding, overflow and underflow. Bytes are mostly compared
// through hex, which makes a failure print them readably.
double decode(const Real4Bytes& bytes) {
    return decode_real4(bytes.data());
}

std::string hex(const Real4Bytes& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// The value the four bytes stand for, worked out from the field layout.
double value_of_fields(uint32_t mantissa, bool negative, int exponent) {
    // The leading mantissa bit is not stored, so 2^23 is added back; the exponent has a bias of
    // 128, and the further 24 puts the binary point in front of the mantissa. For the value 1 the
    // mantissa is 0 and the exponent byte 0x81 = 129, giving 2^23 * 2^(129 - 152) = 1.
    const double v = std::ldexp(static_cast<double>((1u << 23) + mantissa), exponent - 128 - 24);
    return negative ? -v : v;
}

struct KnownValue {
    double value;
    Real4Bytes bytes;  // in file order
};

}  // namespace

TEST(Real4, KnownValuesHaveTheirFileBytesBothWays) {
    // The sign is the top bit of the third byte, above the seven high mantissa bits: 21 has 0x28
    // there and -21 has 0xA8, with the other bytes equal.
    const KnownValue cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},        {1, {0x00, 0x00, 0x00, 0x81}},
        {2, {0x00, 0x00, 0x00, 0x82}},        {9, {0x00, 0x00, 0x10, 0x84}},
        {21, {0x00, 0x00, 0x28, 0x85}},       {3, {0x00, 0x00, 0x40, 0x82}},
        {5, {0x00, 0x00, 0x20, 0x83}},        {12, {0x00, 0x00, 0x40, 0x84}},
        {0.5, {0x00, 0x00, 0x00, 0x80}},      {0.75, {0x00, 0x00, 0x40, 0x80}},
        {-1, {0x00, 0x00, 0x80, 0x81}},       {-21, {0x00, 0x00, 0xA8, 0x85}},
        {257, {0x00, 0x80, 0x00, 0x89}},      {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
        {16777216, {0x00, 0x00, 0x00, 0x99}}, {-16777215, {0xFF, 0xFF, 0xFF, 0x98}},
    };
    for (const KnownValue& c : cases) {
        EXPECT_EQ(hex(real4_bytes(c.value)), hex(c.bytes)) << "encoding " << c.value;
        EXPECT_EQ(decode(c.bytes), c.value) << "decoding " << hex(c.bytes);
    }
}

TEST(Real4, WholeNumbersUpTo2To24RoundTripExactly) {
    // ASSERT_EQ returns from the lambda only, so the loops go on after a number that fails. For 0
    // the negated value is minus zero, which compares equal to the decoded 0.
    const auto check = [](double n) {
        const Real4Bytes bytes = real4_bytes(n);
        ASSERT_EQ(decode(bytes), n) << hex(bytes);
        ASSERT_EQ(decode(real4_bytes(-n)), -n);
    };
    for (int n = 0; n <= 70000; ++n) check(n);
    // The step is odd, so the samples run through all values of the low byte instead of repeating
    // a few.
    for (int n = 70001; n <= (1 << 24); n += 251) check(n);
    // The last stretch includes 2^24 - 1, which fills all 24 bits, and 2^24, where the exponent
    // byte steps from 0x98 to 0x99.
    for (int n = (1 << 24) - 300; n <= (1 << 24); ++n) check(n);
}

TEST(Real4, EveryPatternWithNonZeroExponentDecodesToItsValueAndReencodesToTheSameBytes) {
    const uint32_t mantissas[] = {0x000000, 0x000001, 0x7FFFFF, 0x7FFFFE, 0x555555, 0x2AAAAA,
                                  0x400000, 0x000100, 0x010000, 0x123456, 0x00FFFF, 0x654321};
    // Starts at 1 because exponent byte 0 means zero whatever the mantissa, and such patterns do
    // not come back as the same bytes. 255 exponents, 12 mantissas and 2 signs make 6120 patterns.
    for (int exponent = 1; exponent <= 255; ++exponent) {
        for (const uint32_t mantissa : mantissas) {
            for (const bool negative : {false, true}) {
                // Low mantissa byte first: 0x123456 with a minus sign becomes 56 34 92, then the
                // exponent, as 0x12 | 0x80 is 0x92.
                const Real4Bytes bytes = {
                    static_cast<uint8_t>(mantissa), static_cast<uint8_t>(mantissa >> 8),
                    static_cast<uint8_t>(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0)),
                    static_cast<uint8_t>(exponent)};
                const double v = decode(bytes);
                ASSERT_EQ(v, value_of_fields(mantissa, negative, exponent)) << hex(bytes);
                ASSERT_EQ(hex(real4_bytes(v)), hex(bytes));
            }
        }
    }
}

TEST(Real4, ZeroExponentByteReadsAsZeroWhateverTheOtherBytesAndReencodesAsZeroBytes) {
    const Real4Bytes cases[] = {
        {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x00}, {0x12, 0x34, 0x80, 0x00},
        {0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x7F, 0x00},
    };
    for (const Real4Bytes& bytes : cases) {
        const double v = decode(bytes);
        EXPECT_EQ(v, 0.0) << hex(bytes);
        EXPECT_EQ(hex(real4_bytes(v)), "00 00 00 00") << hex(bytes);
    }
    // A double keeps a sign on zero; it must not reach the sign bit of the file bytes.
    EXPECT_EQ(hex(real4_bytes(-0.0)), "00 00 00 00");
}

TEST(Real4, MantissaRoundsToTwentyFourBitsCarryingIntoTheExponent) {
    // 1 - 2^-26 is closer to 1 than to the largest Real4 below 1.
    EXPECT_EQ(hex(real4_bytes(1.0 - std::ldexp(1.0, -26))), "00 00 00 81");
    // 2^24 + 1 lies halfway between 2^24 and 2^24 + 2.
    const double v = decode(real4_bytes(16777217.0));
    // 2^24 + 1 needs 25 bits. Both neighbours are accepted, so the test leaves the direction of a
    // tie open.
    EXPECT_TRUE(v == 16777216.0 || v == 16777218.0) << v;
}

TEST(Real4, ValuesBeyondTheRangeAreRefusedAndTinyValuesBecomeZero) {
    // This is (2^24 - 1) * 2^103, just under 2^127. The power 2^127 itself would need exponent
    // byte 256, so it is the first one refused below.
    const double largest = value_of_fields(0x7FFFFF, false, 255);
    EXPECT_EQ(hex(real4_bytes(largest)), "FF FF 7F FF");
    EXPECT_EQ(hex(real4_bytes(-largest)), "FF FF FF FF");
    // Exponent byte 1 with an empty mantissa is 2^-128, the smallest size above zero.
    const double smallest = value_of_fields(0, false, 1);
    EXPECT_EQ(hex(real4_bytes(smallest)), "00 00 00 01");

    Real4Bytes bytes{};
    EXPECT_THROW(encode_real4(bytes.data(), std::ldexp(1.0, 127)), std::range_error);
    EXPECT_THROW(encode_real4(bytes.data(), -std::ldexp(1.0, 127)), std::range_error);
    // Refused before any conversion (make sanitize checks float casts).
    EXPECT_THROW(encode_real4(bytes.data(), std::numeric_limits<double>::infinity()),
                 std::range_error);
    EXPECT_THROW(encode_real4(bytes.data(), -std::numeric_limits<double>::infinity()),
                 std::range_error);
    EXPECT_THROW(encode_real4(bytes.data(), std::numeric_limits<double>::quiet_NaN()),
                 std::range_error);

    // Half the smallest, with mantissa bits set: the exponent byte would be 0.
    EXPECT_EQ(hex(real4_bytes(0.75 * std::ldexp(1.0, -128))), "00 00 00 00");
    // Far below the range the exponent byte would be negative; the result is still plain zero, and
    // the minus sign is dropped too.
    EXPECT_EQ(hex(real4_bytes(std::ldexp(1.0, -200))), "00 00 00 00");
    EXPECT_EQ(hex(real4_bytes(-std::ldexp(1.0, -200))), "00 00 00 00");
}
