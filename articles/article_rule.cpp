// SPDX-License-Identifier: MIT
#include "articles/article_rule.h"

#include <algorithm>

namespace zortools {

std::optional<std::string> relocated_line(std::string_view text, const ArticleTable& table) {
    const auto length = static_cast<size_t>(table.prefix_length);
    const std::string_view start = text.substr(0, length);
    if (std::find(table.prefixes.begin(), table.prefixes.end(), start) == table.prefixes.end()) {
        return std::nullopt;
    }
    // Only blanks (code 32) are trailing blanks; any other character is kept.
    const std::string_view rest = text.substr(length);
    const size_t last = rest.find_last_not_of(' ');
    std::string line(rest.substr(0, last == std::string_view::npos ? 0 : last + 1));
    line += table.suffix;
    line.resize(text.size(), ' ');
    return line;
}

}  // namespace zortools
