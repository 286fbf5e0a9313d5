// SPDX-License-Identifier: MIT
// notelink: gives the memo reference of one entry to any number of other
// entries of a catalog, so that they all show the same memo.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "runner/run.h"

namespace zortools {

// An entry number as typed: leading blanks, an optional sign, digits with an
// optional decimal point and exponent, read up to the first character that
// cannot continue the number; the fraction is dropped (12.9 is 12). Text that
// does not begin with a number is 0.
int64_t parse_entry_number(std::string_view text);

// The whole program on a console. File errors are thrown as CatalogError, a
// stop by the user as Interrupted.
void run_notelink(Console& console, Run& run);

inline constexpr Program NOTELINK{
    "notelink",
    "Gives the memo reference of one entry of a ZOR catalog to any number of other\n"
    "entries, so that they all show the same memo.",
    run_notelink};

}  // namespace zortools
