// SPDX-License-Identifier: MIT
// Little-endian encoding and decoding of the integers stored in catalog and
// index files. Every place where a number touches file bytes goes through
// these helpers, so byte order lives in one file.
#pragma once

#include <cstdint>
#include <cstring>

namespace zortools {

inline uint16_t decode_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline int16_t decode_i16(const uint8_t* p) {
    return static_cast<int16_t>(decode_u16(p));
}

inline uint32_t decode_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t decode_u64(const uint8_t* p) {
    return static_cast<uint64_t>(decode_u32(p)) | (static_cast<uint64_t>(decode_u32(p + 4)) << 32);
}

// An 8-byte IEEE 754 double, as numeric index keys are stored.
inline double decode_f64(const uint8_t* p) {
    const uint64_t bits = decode_u64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void encode_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void encode_i16(uint8_t* p, int16_t v) {
    encode_u16(p, static_cast<uint16_t>(v));
}

inline void encode_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void encode_u64(uint8_t* p, uint64_t v) {
    encode_u32(p, static_cast<uint32_t>(v));
    encode_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void encode_f64(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    encode_u64(p, bits);
}

}  // namespace zortools
