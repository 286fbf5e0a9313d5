// SPDX-License-Identifier: MIT
// Whole numbers as the messages and summary lines show them.
#pragma once

#include <cstdint>
#include <string>

namespace zortools {

// A whole number with a comma between groups of three digits: 1,204.
inline std::string grouped(int64_t n) {
    const auto magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::string digits = std::to_string(magnitude);
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return n < 0 ? "-" + digits : digits;
}

}  // namespace zortools
