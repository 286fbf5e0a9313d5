// SPDX-License-Identifier: MIT
// The 80 x 25 text screen as a model in memory: cells of a CP437 character
// with a foreground and background colour of the 16-colour palette, a cursor
// and the current colours. Every screen operation of the utilities works on
// this model; a terminal only shows it, and tests read it directly.
//
// Writing follows a PC console: text goes in at the cursor in the current
// colours, wraps from column 80 to the next row, and a row passing the bottom
// scrolls the whole screen up, the new bottom row blank in the current
// colours. Rows and columns count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zortools {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

struct Colours {
    uint8_t foreground = 15;
    uint8_t background = 1;
    bool operator==(const Colours&) const = default;
};

inline constexpr Colours NORMAL_COLOURS{15, 1};
inline constexpr Colours REVERSE_COLOURS{1, 15};

struct Cell {
    uint8_t character = ' ';
    Colours colours{7, 0};
    bool operator==(const Cell&) const = default;
};

class Screen {
  public:
    Screen();

    const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    Colours colours() const { return colours_; }
    // How many times the screen has scrolled since it was made.
    uint64_t scroll_count() const { return scroll_count_; }
    // Grows with every change, so a viewer can tell whether it is behind.
    uint64_t version() const { return version_; }

    void set_colours(Colours colours) { colours_ = colours; }
    void move_cursor(int row, int column);

    // Every cell blank in the current colours, the cursor at row 1, column 1.
    void clear();

    // Writes the text at the cursor without a line end.
    void write(std::string_view text);
    // Moves the cursor to column 1 of the next row, scrolling at the bottom.
    void line_end();
    // Sets the cell under the cursor in the current colours; the cursor stays.
    void put_at_cursor(uint8_t character);

    // The characters of a row, or of columns first..last of it.
    std::string row_text(int row) const;
    std::string text(int row, int first_column, int last_column) const;

  private:
    static size_t index(int row, int column) {
        return static_cast<size_t>((row - 1) * SCREEN_COLUMNS + (column - 1));
    }
    void scroll_up();

    std::array<Cell, SCREEN_ROWS * SCREEN_COLUMNS> cells_{};
    int cursor_row_ = 1;
    int cursor_column_ = 1;
    Colours colours_{7, 0};
    uint64_t scroll_count_ = 0;
    uint64_t version_ = 0;
};

}  // namespace zortools
