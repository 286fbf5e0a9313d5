// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <algorithm>
#include <stdexcept>

namespace zortools {

Screen::Screen() = default;

void Screen::move_cursor(int row, int column) {
    // Tested before anything is assigned, so a throw leaves the cursor and version_ as they were.
    if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
        throw std::out_of_range("cursor position outside the 80 x 25 screen");
    }
    cursor_row_ = row;
    cursor_column_ = column;
    ++version_;
}

void Screen::clear() {
    // Scrolls already counted stay in scroll_count_; only the cells and the cursor start again.
    cells_.fill(Cell{' ', colours_});
    cursor_row_ = 1;
    cursor_column_ = 1;
    ++version_;
}

void Screen::write(std::string_view text) {
    // Most texts fit on the cursor's row: those go in without a wrap test
    // per character.
    const auto room = static_cast<size_t>(SCREEN_COLUMNS - cursor_column_);
    // room is one less than the cells left, because filling column 80 must wrap. From column 75,
    // five characters end with the cursor on 80; a sixth takes the loop below.
    if (text.size() <= room) {
        Cell* cell = &cells_[index(cursor_row_, cursor_column_)];
        for (const char ch : text) *cell++ = Cell{static_cast<uint8_t>(ch), colours_};
        cursor_column_ += static_cast<int>(text.size());
        ++version_;
        return;
    }
    for (char ch : text) {
        cells_[index(cursor_row_, cursor_column_)] = Cell{static_cast<uint8_t>(ch), colours_};
        // The wrap comes as soon as column 80 is filled, so the cursor never rests on column 81.
        // Writing 80 characters from the start of row 25 therefore scrolls and leaves the cursor
        // at row 25, column 1.
        if (++cursor_column_ > SCREEN_COLUMNS) line_end();
    }
    ++version_;
}

void Screen::line_end() {
    cursor_column_ = 1;
    if (cursor_row_ == SCREEN_ROWS) {
        scroll_up();
    } else {
        ++cursor_row_;
    }
    ++version_;
}

void Screen::put_at_cursor(uint8_t character) {
    cells_[index(cursor_row_, cursor_column_)] = Cell{character, colours_};
    ++version_;
}

void Screen::scroll_up() {
    // The ranges overlap, which std::copy allows here because the destination starts before the
    // source. The bottom row is blanked only after it has been copied up.
    std::copy(cells_.begin() + SCREEN_COLUMNS, cells_.end(), cells_.begin());
    std::fill(cells_.end() - SCREEN_COLUMNS, cells_.end(), Cell{' ', colours_});
    ++scroll_count_;
}

std::string Screen::text(int row, int first_column, int last_column) const {
    std::string out;
    for (int column = first_column; column <= last_column; ++column) {
        out += static_cast<char>(cell(row, column).character);
    }
    return out;
}

std::string Screen::row_text(int row) const {
    return text(row, 1, SCREEN_COLUMNS);
}

}  // namespace zortools
