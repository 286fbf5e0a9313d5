// SPDX-License-Identifier: MIT
// The line under the version that every program's --version prints: who
// holds the copyright and under which licence the programs are given (the
// LICENSE file, and the copyright file installed beside the manual pages).
#pragma once

namespace zortools {

inline constexpr const char* LICENCE_LINE =
    "Copyright 2026 the zortools developers. Licence: MIT, without warranty.";

}  // namespace zortools
