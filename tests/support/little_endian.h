// SPDX-License-Identifier: MIT
// Test support: little-endian numbers read from and written into file bytes
// held as std::string, std::vector<uint8_t> or std::array, spelled out here
// so that tests do not check the code with the code's own helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zortools::testing {

template <typename Bytes>
uint32_t le_u32(const Bytes& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + i))) << (8 * i);
    return v;
}

template <typename Bytes>
uint16_t le_u16(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) |
                                 (static_cast<uint8_t>(bytes.at(at + 1)) << 8));
}

template <typename Bytes>
void put_le32(Bytes& bytes, size_t at, uint32_t v) {
    using Byte = std::remove_reference_t<decltype(bytes.at(0))>;
    for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<Byte>(v >> (8 * i));
}

template <typename Bytes>
void put_le16(Bytes& bytes, size_t at, uint16_t v) {
    using Byte = std::remove_reference_t<decltype(bytes.at(0))>;
    bytes.at(at) = static_cast<Byte>(v & 0xFF);
    bytes.at(at + 1) = static_cast<Byte>(v >> 8);
}

}  // namespace zortools::testing
