// SPDX-License-Identifier: MIT
// The catalogs the end-to-end benchmark runs the programs on, generated once
// and kept in a data directory (build/bench-data):
//
//   P<n>.SET/.DAT   a book catalog of n entries for postdef
//   S<n>.SET/.DAT   a secondary catalog of n entries for twinpurge, half of
//                   whose titles the main catalog holds (some in other capitals)
//   MAIN.SET/.DAT   the main catalog, MAIN_ENTRIES entries
//   MAINXX01.NDX    its title index, keys in capitals, as the catalog
//                   application keeps it (the index builder's layout)
//   MAINXX01.TXT    the same keys as text, one a line, for twinpurge's floor
//
// Every catalog has the same 14 lines (entry record length 300). The data
// are deterministic; a STAMP file holds the generator's version, and a
// directory made by another version is emptied and made anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zortools::bench {

inline constexpr int RECORD_LENGTH = 300;
inline constexpr int TITLE_LINE = 1;    // the main catalog's indexed line
inline constexpr int SERIES_LINE = 3;   // with the title, the lines postdef treats
inline constexpr int TITLE_WIDTH = 40;  // and so the index's key length
inline constexpr int64_t MAIN_ENTRIES = 1000000;

inline constexpr const char* MAIN_CATALOG = "MAIN";
inline constexpr const char* MAIN_INDEX = "MAINXX01.NDX";
inline constexpr const char* MAIN_KEYS = "MAINXX01.TXT";

std::string postdef_catalog(int64_t entries);    // "P10000"
std::string secondary_catalog(int64_t entries);  // "S10000"

// Makes whatever of the above is missing in `dir` for these sizes (the main
// catalog always). Says on stderr what it makes. Throws std::runtime_error.
void ensure_bench_data(const std::string& dir, const std::vector<int64_t>& sizes);

}  // namespace zortools::bench
