// SPDX-License-Identifier: MIT
// Test support: what a screen model shows in part of a row.
#pragma once

#include <string>

#include "console/screen.h"

namespace zortools::testing {

// The characters of `length` columns of a row, from `column` on.
inline std::string screen_text(const Screen& screen, int row, int column, size_t length) {
    return screen.text(row, column, column + static_cast<int>(length) - 1);
}

}  // namespace zortools::testing
