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

// The same from the command line: notelink --from N --to 5,7,9 CATALOG
// (--to also takes ranges, 5-9), with --clear for a source without a memo.
extern const CommandLine NOTELINK_COMMAND_LINE;

inline constexpr Program NOTELINK{
    "notelink",
    "Gives the memo reference of one entry of a ZOR catalog to any number of other\n"
    "entries, so that they all show the same memo.",
    run_notelink, &NOTELINK_COMMAND_LINE};

}  // namespace zortools
