// SPDX-License-Identifier: MIT
// Test support: a large catalog for runs of the real programs, the same for
// every seed: all 21 lines in use, many of them beginning with "THE ",
// "The " or "the " (and some with "THE THE ", which a second conversion
// would change again), and line 1 a title that the main catalog's index
// holds for every seventh entry.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/catalog_builder.h"
#include "tools/index_builder.h"

namespace zortools::testing {

inline constexpr int ARTICLE_TITLE_WIDTH = 30;

// The title of entry n (line 1), as stored.
inline std::string article_title(int n) {
    static const char* const articles[] = {"THE ", "The ", "the ", "", "THE THE "};
    return std::string(articles[n % 5]) + "TITLE " + std::to_string(n);
}

inline CatalogDescription article_catalog(int entries) {
    CatalogDescription catalog;
    catalog.lines[0] = {"Title", 3, static_cast<int16_t>(ARTICLE_TITLE_WIDTH)};
    for (int k = 2; k <= 21; ++k) {
        catalog.lines[static_cast<size_t>(k - 1)] = {"Line " + std::to_string(k), 1,
                                                     static_cast<int16_t>(8 + k % 7 * 3)};
    }
    catalog.record_length = 16 + catalog.line_sum() + 4;
    const char* const starts[] = {"THE ", "The ", "the ", "THE THE ", "A ", "", "Theatre ", ""};
    uint32_t state = 2463534242u;
    for (int n = 1; n <= entries; ++n) {
        CatalogDescription::Entry entry;
        entry.memo = n;
        entry.lines[0] = article_title(n);
        for (size_t k = 1; k < 21; ++k) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            entry.lines[k] = std::string(starts[state % 8]) + "L" + std::to_string(state % 1000);
        }
        entry.rest = {0xA5, static_cast<uint8_t>(n), 0x5A, static_cast<uint8_t>(n >> 8)};
        catalog.entries.push_back(std::move(entry));
    }
    return catalog;
}

// The main catalog's index of line 1 for twinpurge: the titles of every
// seventh entry, in capitals, as the catalog application keeps them.
inline IndexDescription article_title_index(int entries) {
    IndexDescription index;
    index.key_length = ARTICLE_TITLE_WIDTH;
    index.key_expression = "UPPER(TITLE)";
    for (int n = 7; n <= entries; n += 7) {
        std::string key = article_title(n);
        for (char& c : key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        index.keys.push_back({key, static_cast<uint32_t>(n)});
    }
    return index;
}

// The number of entries a test of that kind runs on: the default, or the
// number the environment variable gives.
inline int entries_from_environment(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return fallback;
    const int n = std::atoi(value);
    return n > 0 ? n : fallback;
}

}  // namespace zortools::testing
