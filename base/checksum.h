// SPDX-License-Identifier: MIT
// CRC-32C (Castagnoli) of a run of bytes, for records that must be told
// apart from what a crash or a power cut left half written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zortools {

// The CRC-32C of n bytes, continuing from `crc` (0 to start).
uint32_t crc32c(const void* data, size_t n, uint32_t crc = 0);

}  // namespace zortools
