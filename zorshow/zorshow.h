// SPDX-License-Identifier: MIT
// zorshow: shows a ZOR catalog's labels and entries on standard output, as
// text, TSV or JSON, for checking what a run of the other programs did and
// for scripts. It only reads: both files are opened read-only, without the
// lock, so it works on read-only catalogs and beside a program that has the
// catalog open. Entries are read one at a time into one record and the
// listing is written out in pieces, so memory stays small on any catalog.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zortools::zorshow {

inline constexpr int EXIT_CATALOG_ERROR = 1;  // a missing or damaged catalog, or no output

// The text of --help.
extern const std::string_view HELP_TEXT;

// The whole program over the arguments behind its name: the listing on out,
// every message (one line, "zorshow: " first) on err; gives the exit status.
int run_zorshow(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace zortools::zorshow
