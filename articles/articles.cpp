#include "articles/articles.h"

#include <array>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "console/lines.h"
#include "console/numbers.h"

namespace zortools {

namespace {

constexpr int TITLE_COLUMN = 21;
constexpr std::string_view EXPLANATION_2 = "as the first word and move it so that it is the last";
constexpr std::string_view EXPLANATION_3 = "word on the line.";
constexpr std::string_view CATALOG_PROMPT = "Enter the name of the catalog: ";
constexpr std::string_view START_LABEL = " F6 - START ";
constexpr std::string_view EXIT_LABEL = " ESC - EXIT ";
constexpr int START_LABEL_COLUMN = 50;
constexpr int EXIT_LABEL_COLUMN = 68;
constexpr std::string_view INSTRUCTION_1 = "Press the letter for each line you";
constexpr std::string_view INSTRUCTION_2 = "you wish to change.";
constexpr int LABEL_GAP = 4;
constexpr std::string_view TOTAL_ENTRIES = "Total entries: ";
constexpr std::string_view CONVERTING = "Converting: ###### ";
constexpr int COUNT_ROW = 24;
constexpr int CONVERTING_COLUMN = 40;

using Selection = std::array<bool, LINE_COUNT + 1>;  // line k at index k

void show_opening_screen(Console& console, const ArticleTable& table) {
    console.open_frame(table.title, TITLE_COLUMN);
    console.put_text(5, 5, table.first_explanation);
    console.put_text(6, 5, EXPLANATION_2);
    console.put_text(7, 5, EXPLANATION_3);
    console.put_text(10, 10, CATALOG_PROMPT);
}

void show_selection_screen(Console& console, const LabelFile& labels) {
    console.clear_rows(2, 12);
    console.show_key_label(START_LABEL_COLUMN, START_LABEL);
    console.show_key_label(EXIT_LABEL_COLUMN, EXIT_LABEL);
    console.put_text(4, 45, INSTRUCTION_1, LineEnd::WITH);
    console.put_text(5, 45, INSTRUCTION_2, LineEnd::WITH);
    for (int k = 1; k <= LINE_COUNT; ++k) {
        list_line(console, k, LABEL_GAP, read_line_label(labels, k).label);
    }
}

// The letter as typed, capital or small, highlighted in front of the line's
// label: columns 9 to 12 of row k + 2.
void highlight(Console& console, int k, char typed) {
    console.set_colours(REVERSE_COLOURS);
    console.put_text(k + 2, 9, std::string{' ', typed, ' ', ' '});
    console.set_colours(NORMAL_COLOURS);
}

// The selected lines once F6 is pressed, or nothing for ESC (or F10, or a
// stop). Selecting a line again only highlights it anew; nothing unselects.
std::optional<Selection> select_lines(Console& console) {
    Selection selected{};
    for (;;) {
        const Key key = console.read_key();
        const uint8_t c = key.first();
        if (c == ESC_CODE) return std::nullopt;
        if (c == F6_CODE) return selected;
        if (const std::optional<int> k = line_of_letter(c)) {
            selected[*k] = true;
            highlight(console, *k, key.chars[0]);
        }
    }
}

bool any_selected(const Selection& selected) {
    for (int k = 1; k <= LINE_COUNT; ++k) {
        if (selected[k]) return true;
    }
    return false;
}

}  // namespace

int run_articles(Console& console, const ArticleTable& table) {
    show_opening_screen(console, table);
    const std::string catalog_name = console.read_line();
    const LabelFile labels = open_label_file(catalog_name);
    console.assign_function_keys();

    show_selection_screen(console, labels);
    const std::optional<Selection> selected = select_lines(console);
    if (!selected) return 0;  // the data file stays unopened

    console.clear_rows(2, 24);
    console.clear_bottom_row();
    DataFile data = open_data_file(catalog_name);
    const int64_t count = data.entry_count();
    console.put_text(COUNT_ROW, 1, std::string(TOTAL_ENTRIES) + number_text(count), LineEnd::WITH);
    if (!any_selected(*selected)) return 0;

    for (int64_t n = 1; n <= count; ++n) {
        // Looked at only between entries: the entry under way is finished.
        const std::optional<Key> key = console.poll_key();
        if (key && key->is(ESC_CODE)) return 0;
        console.put_text(COUNT_ROW, CONVERTING_COLUMN, six_column_text(CONVERTING, n),
                         LineEnd::WITH);
        // Each change is written by the rule, so a later line of the entry is
        // treated on the record that already holds the earlier change.
        EntryRecord entry = data.read_entry(n);
        for (int k = 1; k <= LINE_COUNT; ++k) {
            if ((*selected)[k]) relocate_article(console, data, table, entry, k, n);
        }
    }
    return 0;
}

}  // namespace zortools
