// SPDX-License-Identifier: MIT
// twinpurge: marks as deleted every entry of a secondary catalog whose text
// in a chosen line is already a key of the main catalog's index for one of
// its lines, before the secondary catalog is copied into the main one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "console/console.h"
#include "runner/run.h"

namespace zortools {

// A secondary line is offered for comparison when its label names it.
bool secondary_line_offered(const LineLabel& label);
// A main line is offered when it is also indexed: kind code 3 or above, but
// not 4.
bool main_line_offered(const LineLabel& label);

// The search key for a compare line's text: the text and 32 blanks, cut to
// the index's key length.
std::string search_key(std::string_view line, int key_length);
void search_key(std::string_view line, int key_length, std::string& key);

// "a" to "z" in capitals; every other byte, the PC's accented letters
// included, as it is.
void upper_case(std::string& key);

// A key whose first ten characters (all of it when shorter) are blanks
// stands for an empty line, which is never looked up and never a duplicate.
bool is_blank_key(std::string_view key);

// The number a compare line holds for a numeric index: the line's text
// without the blanks around it, when that is one decimal number (a sign,
// digits with a decimal point, an exponent: "1984", "-2.5", "1.5E3").
// Nothing for a line that holds no number or more than one ("19th cent.",
// "1,984", "1984 1985"), or only blanks.
std::optional<std::string_view> single_number(std::string_view line);

// Whether the key a lookup found for a search key is a duplicate of it: the
// index key may be longer than the search key (a line narrower than the
// index's keys by more than the 32 blanks of the fill) and then must hold
// nothing but blanks behind it.
bool found_key_matches(std::string_view found, size_t search_length);

// The whole program on a console. Every run that ends in order ends on the
// closing screen, which says whether the check went through every entry;
// when it did not do what was asked (no index, a failed lookup) the run
// holds a problem for stderr. File errors are thrown as CatalogError.
void run_twinpurge(Console& console, Run& run);

// The same check from the command line: twinpurge --main MAIN --main-line A
// --secondary SEC --line A --ignore-case. The lines must be ones the
// choosers list (the main line an indexed one); then it checks and sweeps as
// the dialogue does, and ends without the closing screen.
extern const CommandLine TWINPURGE_COMMAND_LINE;

inline constexpr Program TWINPURGE{
    "twinpurge",
    "Marks as deleted every entry of a secondary ZOR catalog whose chosen line is\n"
    "already a key of the main catalog's index, before the two are merged.",
    run_twinpurge, &TWINPURGE_COMMAND_LINE};

}  // namespace zortools
