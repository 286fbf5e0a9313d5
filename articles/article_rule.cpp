// SPDX-License-Identifier: MIT
#include "articles/article_rule.h"

#include <algorithm>

namespace zortools {

namespace {

bool begins_with_prefix(std::string_view text, const ArticleTable& table) {
    const std::string_view start = text.substr(0, static_cast<size_t>(table.prefix_length));
    return std::find(table.prefixes.begin(), table.prefixes.end(), start) != table.prefixes.end();
}

// The rest of the line behind the prefix, without its trailing blanks. Only
// blanks (code 32) are trailing blanks; any other character is kept.
std::string_view kept_rest(std::string_view text, const ArticleTable& table) {
    const std::string_view rest = text.substr(static_cast<size_t>(table.prefix_length));
    const size_t last = rest.find_last_not_of(' ');
    return rest.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

}  // namespace

std::optional<std::string> relocated_line(std::string_view text, const ArticleTable& table) {
    if (!begins_with_prefix(text, table)) return std::nullopt;
    std::string line(kept_rest(text, table));
    line += table.suffix;
    line.resize(text.size(), ' ');
    return line;
}

bool suffix_cut_short(std::string_view text, const ArticleTable& table) {
    return begins_with_prefix(text, table) &&
           kept_rest(text, table).size() + table.suffix.size() > text.size();
}

}  // namespace zortools
