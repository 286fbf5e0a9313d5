// SPDX-License-Identifier: MIT
#include "articles/article_rule.h"

#include <algorithm>
#include <cstring>

namespace zortools {

namespace {

bool begins_with_prefix(std::string_view text, const ArticleTable& table) {
    const auto p = static_cast<size_t>(table.prefix_length);
    if (text.size() < p) return false;
    for (const std::string_view prefix : table.prefixes) {
        // Most lines differ from every prefix in their first character.
        if (p > 0 && text[0] != prefix[0]) continue;
        if (std::memcmp(text.data(), prefix.data(), p) == 0) return true;
    }
    return false;
}

// The rest of the line behind the prefix, without its trailing blanks. Only
// blanks (code 32) are trailing blanks; any other character is kept.
std::string_view kept_rest(std::string_view text, const ArticleTable& table) {
    const std::string_view rest = text.substr(static_cast<size_t>(table.prefix_length));
    const size_t last = rest.find_last_not_of(' ');
    return rest.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

}  // namespace

Relocation relocate_in_place(char* line, size_t width, const ArticleTable& table) {
    const std::string_view text(line, width);
    if (!begins_with_prefix(text, table)) return Relocation::NONE;
    const std::string_view rest = kept_rest(text, table);
    const size_t kept = rest.size();  // at most width - P
    const size_t suffix = std::min(table.suffix.size(), width - kept);
    std::memmove(line, rest.data(), kept);
    std::memcpy(line + kept, table.suffix.data(), suffix);
    std::memset(line + kept + suffix, ' ', width - kept - suffix);
    return kept + table.suffix.size() > width ? Relocation::CUT_SHORT : Relocation::MOVED;
}

std::optional<std::string> relocated_line(std::string_view text, const ArticleTable& table) {
    std::string line(text);
    if (relocate_in_place(line.data(), line.size(), table) == Relocation::NONE) {
        return std::nullopt;
    }
    return line;
}

bool suffix_cut_short(std::string_view text, const ArticleTable& table) {
    return begins_with_prefix(text, table) &&
           kept_rest(text, table).size() + table.suffix.size() > text.size();
}

}  // namespace zortools
