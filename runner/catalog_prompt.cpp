// SPDX-License-Identifier: MIT
#include "runner/catalog_prompt.h"

#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "base/cp437.h"

namespace zortools {

namespace {

// Every column, 80 included, which clear_rows leaves: a long name's echo and
// a reason broken over rows both reach it. Column 80 of row 25 is never
// written, as that would scroll.
void blank_rows(Console& console, int first, int last) {
    for (int row = first; row <= last; ++row) {
        const size_t width = row == SCREEN_ROWS ? SCREEN_COLUMNS - 1 : SCREEN_COLUMNS;
        console.put_text(row, 1, std::string(width, ' '));
    }
}

}  // namespace

std::optional<LabelFile> prompt_for_catalog(Console& console, const CatalogPrompt& prompt) {
    const int last_message_row = prompt.message_row + CATALOG_MESSAGE_ROWS - 1;
    bool message_shown = false;
    for (;;) {
        console.put_text(prompt.row, prompt.column, prompt.text);
        const std::optional<std::string> typed = console.read_line();
        if (!typed) return std::nullopt;
        const int below_name = console.screen().cursor_row();  // a long name takes more rows
        try {
            LabelFile labels = open_label_file(catalog_name(*typed));
            if (message_shown) blank_rows(console, prompt.message_row, last_message_row);
            return labels;
        } catch (const CatalogError& e) {
            std::string reason = utf8_to_cp437(e.what());
            if (!reason.empty()) reason[0] = ascii_upper(reason[0]);
            blank_rows(console, prompt.row, std::max(prompt.row, below_name - 1));
            blank_rows(console, prompt.message_row, last_message_row);
            console.put_paragraph(prompt.message_row, reason, last_message_row);
            message_shown = true;
        }
    }
}

}  // namespace zortools
