// The article relocation rule of postdef and postindef: a line that begins
// with an article gets the article moved to its end, in the form titles are
// sorted by ("THE HOBBIT" becomes "HOBBIT, the"). The two programs differ
// only in their ArticleTable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "console/console.h"

namespace zortools {

struct ArticleTable {
    std::span<const std::string_view> prefixes;  // tested in this order, trailing blank included
    int prefix_length = 0;                       // P, the length of every prefix
    std::string_view suffix;                     // the same whichever prefix matched
    std::string_view title;                      // the title bar
    std::string_view first_explanation;          // the opening screen's row 5
};

inline constexpr std::string_view DEFINITE_PREFIXES[] = {"THE ", "The ", "the "};
inline constexpr ArticleTable DEFINITE_ARTICLES{
    DEFINITE_PREFIXES, 4, ", the", "[ ZOR SPECIAL UTILITY - Change The ]",
    "This utility will find entries that have the word THE"};

inline constexpr std::string_view INDEFINITE_PREFIXES[] = {"A ", "a "};
inline constexpr ArticleTable INDEFINITE_ARTICLES{
    INDEFINITE_PREFIXES, 2, ", a", "[ ZOR SPECIAL UTILITY - Change `A'  ]",
    "This utility will find entries that have the word `A'"};

// The row on which each examined line is shown.
inline constexpr int EXAMINED_ROW = 5;

// The new text of a line of text.size() characters, or nothing when its
// first P characters are none of the prefixes (compared exactly, case
// included; a line shorter than P never matches). The new text is the rest of
// the line without its trailing blanks, then the suffix, filled with blanks
// or cut to the line's width.
std::optional<std::string> relocated_line(std::string_view text, const ArticleTable& table);

// Shows line k of the entry on row 5 and, when it begins with an article,
// adds "   fixing" behind it, stores the new text in the entry and writes the
// entry to entry n of the data file. An entry whose line does not change is
// not written. True when the line changed.
bool relocate_article(Console& console, DataFile& data, const ArticleTable& table,
                      EntryRecord& entry, int k, int64_t n);

}  // namespace zortools
