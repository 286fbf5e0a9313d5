#include "articles/article_rule.h"

#include <algorithm>

#include "console/screen.h"

namespace zortools {

namespace {

constexpr std::string_view FIXING = "   fixing";

// Where "   fixing" goes: right behind the line, or over the end of a line
// too wide for the word to follow it on the row.
constexpr size_t FIXING_COLUMN_LIMIT = SCREEN_COLUMNS - FIXING.size() + 1;

// Row 5 holds one line at a time. All 80 columns are blanked, not only the
// first 78: a line of 71 characters and its "   fixing" reach column 80, and
// what they leave in columns 79 and 80 must not stay behind the next line.
// A line wider than the row shows its first 80 characters.
void show_examined_line(Console& console, std::string_view text) {
    console.put_text(EXAMINED_ROW, 1, std::string(SCREEN_COLUMNS, ' '));
    console.put_text(EXAMINED_ROW, 1, text.substr(0, SCREEN_COLUMNS));
}

void show_fixing(Console& console, std::string_view text) {
    const size_t column = std::min(text.size() + 1, FIXING_COLUMN_LIMIT);
    console.put_text(EXAMINED_ROW, static_cast<int>(column), FIXING);
}

}  // namespace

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

bool relocate_article(Console& console, DataFile& data, const ArticleTable& table,
                      EntryRecord& entry, int k, int64_t n) {
    const std::string text = line_text(entry, k);
    show_examined_line(console, text);
    const std::optional<std::string> relocated = relocated_line(text, table);
    if (!relocated) return false;
    show_fixing(console, text);
    set_line_text(entry, k, *relocated);
    data.write_entry(n, entry);
    return true;
}

}  // namespace zortools
