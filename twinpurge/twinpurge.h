// twinpurge: marks as deleted every entry of a secondary catalog whose text
// in a chosen line is already a key of the main catalog's index for one of
// its lines, before the secondary catalog is copied into the main one.
#pragma once

#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "console/console.h"
#include "console/run.h"

namespace zortools {

// A secondary line is offered for comparison when its label names it.
bool secondary_line_offered(const LineLabel& label);
// A main line is offered when it is also indexed: kind code 3 or above, but
// not 4.
bool main_line_offered(const LineLabel& label);

// The search key for a compare line's text: the text and 32 blanks, cut to
// the index's key length.
std::string search_key(std::string_view line, int key_length);

// "a" to "z" in capitals; every other byte, the PC's accented letters
// included, as it is.
void upper_case(std::string& key);

// A key whose first ten characters (all of it when shorter) are blanks
// stands for an empty line, which is never a duplicate.
bool is_blank_key(std::string_view key);

// The whole program on a console. Every run that ends in order ends on the
// closing screen; when it did not do what was asked (no index, a failed
// lookup) the result holds a non-zero status and a report for stderr. File
// errors are thrown as CatalogError.
ProgramResult run_twinpurge(Console& console);

}  // namespace zortools
