// SPDX-License-Identifier: MIT
// zorundo: lists the runs that the journals keep for a catalog's data file,
// and takes one back: every change of the run gets its old bytes again
// where the entry still holds what the run wrote; an entry changed since
// keeps what it holds now and is named. Taking back is a run like any
// other: it takes the catalog's lock, keeps a journal of its own (so it can
// be taken back in turn) and ends with one summary line.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zortools::zorundo {

inline constexpr int EXIT_LEFT_OR_ERROR = 1;  // an error, or changes left as they are

// The text of --help.
extern const std::string_view HELP_TEXT;

// The whole program over the arguments behind its name: listings, the
// entries left and the summary line on out, every message (one line,
// "zorundo: " first) on err; gives the exit status.
int run_zorundo(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace zortools::zorundo
