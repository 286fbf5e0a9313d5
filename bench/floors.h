// SPDX-License-Identifier: MIT
// The floors: the simplest loops that do a program's work on the same files,
// the yardstick the programs are measured against. No drawing, no key polls,
// no journal: chunked reads of the data file, the rule applied in memory, one
// pwrite per changed entry, and one fdatasync at the end, the durability the
// programs promise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zortools::bench {

struct FloorResult {
    int64_t entries = 0;      // gone through
    int64_t changed = 0;      // written
    double sync_seconds = 0;  // the fdatasync at the end
};

enum class Article {
    DEFINITE,    // postdef: "THE ", "The " or "the " moved to the end as ", the"
    INDEFINITE,  // postindef: "A " or "a " moved to the end as ", a"
};

// postdef's and postindef's work: in each of `lines` (in ascending order) of
// every entry, a leading article is moved to the end of the line.
FloorResult article_floor(const std::string& data_path, const std::vector<int>& lines,
                          Article article);

// twinpurge's work, without an index file: the keys are read from a text
// file (one a line, blank-padded to key_length), sorted into one flat array
// of fixed-width keys, and each secondary entry's compare line is looked up
// by binary search; a found, non-blank key marks the entry deleted.
FloorResult twinpurge_floor(const std::string& keys_path, int key_length,
                            const std::string& data_path, int compare_line, bool fold);

}  // namespace zortools::bench
