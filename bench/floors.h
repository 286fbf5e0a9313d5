// SPDX-License-Identifier: MIT
// The floors: the simplest loops that do a program's work on the same files,
// the yardstick the programs are measured against. No drawing, no key polls:
// chunked reads of the data file and one pwrite per changed entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zortools::bench {

struct FloorResult {
    int64_t entries = 0;  // gone through
    int64_t changed = 0;  // written
};

// postdef's work: in each of `lines` (in ascending order) of every entry, a
// leading "THE ", "The " or "the " is moved to the end as ", the".
FloorResult postdef_floor(const std::string& data_path, const std::vector<int>& lines);

// twinpurge's work, without an index file: the keys are read from a text
// file (one a line, blank-padded to key_length), sorted into one flat array
// of fixed-width keys, and each secondary entry's compare line is looked up
// by binary search; a found, non-blank key marks the entry deleted.
FloorResult twinpurge_floor(const std::string& keys_path, int key_length,
                            const std::string& data_path, int compare_line, bool fold);

}  // namespace zortools::bench
