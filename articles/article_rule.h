// SPDX-License-Identifier: MIT
// The article relocation rule of postdef and postindef: a line that begins
// with an article gets the article moved to its end, in the form titles are
// sorted by ("THE HOBBIT" becomes "HOBBIT, the"). The two programs differ
// only in their ArticleTable.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zortools {

struct ArticleTable {
    std::span<const std::string_view> prefixes;  // tested in this order, trailing blank included
    int prefix_length = 0;                       // P, the length of every prefix
    std::string_view suffix;                     // the same whichever prefix matched
};

inline constexpr std::string_view DEFINITE_PREFIXES[] = {"THE ", "The ", "the "};
inline constexpr ArticleTable DEFINITE_ARTICLES{DEFINITE_PREFIXES, 4, ", the"};

inline constexpr std::string_view INDEFINITE_PREFIXES[] = {"A ", "a "};
inline constexpr ArticleTable INDEFINITE_ARTICLES{INDEFINITE_PREFIXES, 2, ", a"};

// What became of a line.
enum class Relocation {
    NONE,       // it begins with no article and stays as it was
    MOVED,      // the article went to its end
    CUT_SHORT,  // the article went to its end, but the line was too full
                // to hold all of it ("A MOUSE" of width 7 became "MOUSE, ")
};

// Every prefix of a table is P characters long: the rule compares the first
// P characters of a line with each.
constexpr bool prefixes_are_p_long(const ArticleTable& table) {
    for (const std::string_view prefix : table.prefixes) {
        if (prefix.size() != static_cast<size_t>(table.prefix_length)) return false;
    }
    return true;
}
static_assert(prefixes_are_p_long(DEFINITE_ARTICLES));
static_assert(prefixes_are_p_long(INDEFINITE_ARTICLES));

// The new text of a line of text.size() characters, or nothing when its
// first P characters are none of the prefixes (compared exactly, case
// included; a line shorter than P never matches). The new text is the rest of
// the line without its trailing blanks, then the suffix, filled with blanks
// or cut to the line's width.
std::optional<std::string> relocated_line(std::string_view text, const ArticleTable& table);

// The rule applied to a line of `width` characters in place: the line gets
// the text relocated_line gives, and what became of it is told (CUT_SHORT
// where suffix_cut_short holds). A line that begins with no prefix is left
// as it is.
Relocation relocate_in_place(char* line, size_t width, const ArticleTable& table);

// Whether the suffix of a line that begins with a prefix does not fit whole:
// the rest of the line without its trailing blanks leaves fewer than the
// suffix's characters of the width ("A MOUSE" of width 7 becomes "MOUSE, ").
// False for a line that begins with no prefix.
bool suffix_cut_short(std::string_view text, const ArticleTable& table);

}  // namespace zortools
