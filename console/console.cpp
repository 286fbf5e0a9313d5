// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zortools {

namespace {
constexpr uint8_t SHADE = 177;
constexpr int CLEARED_COLUMNS = 79;
constexpr int BOTTOM_ROW_CLEARED_COLUMNS = 65;
}  // namespace

// Settles first, so that texts kept aside from the old screen cannot be drawn over the new frame
// later. The clearing comes before the reverse colours, so the rest of the screen is blank in
// NORMAL_COLOURS.
void Console::open_frame(std::string_view title, int title_column) {
    settle();
    screen_.set_colours(NORMAL_COLOURS);
    screen_.clear();
    screen_.set_colours(REVERSE_COLOURS);
    screen_.write(std::string(SCREEN_COLUMNS, static_cast<char>(SHADE)));
    // The 80 shade characters fill row 1 and carry the cursor on to the next row, so it has to
    // come back for the title.
    screen_.move_cursor(1, title_column);
    screen_.write(title);
    screen_.line_end();
    screen_.set_colours(NORMAL_COLOURS);
    changed();
}

void Console::clear_screen() {
    settle();
    screen_.clear();
    changed();
}

void Console::put_text(int row, int column, std::string_view text, LineEnd end) {
    // A text kept aside returns without changed(); settle() reports it when it enters the model.
    // If it cannot be kept aside, the earlier ones go in first, so the order of writing holds.
    if (!backend_.frame_due() && defer(row, column, text, end)) return;
    settle();
    screen_.move_cursor(row, column);
    screen_.write(text);
    if (end == LineEnd::WITH) screen_.line_end();
    changed();
}

// Text that does not fit by last_row is dropped. An empty text, or a row already past the limit,
// writes nothing and gives row back unchanged.
int Console::put_paragraph(int row, std::string_view text, int last_row) {
    settle();
    while (!text.empty() && row <= std::min(last_row, SCREEN_ROWS)) {
        // Column 80 of row 25 stays free: a character there would scroll.
        const size_t width = row == SCREEN_ROWS ? SCREEN_COLUMNS - 1 : SCREEN_COLUMNS;
        size_t cut = text.size();
        if (cut > width) {
            // The search takes in one character beyond the width, so a word that ends exactly at
            // column 80 with a blank behind it stays whole. With no blank, or only one at the very
            // start, the text is cut at the width, as a cut at 0 would leave an empty row.
            const size_t blank = text.substr(0, width + 1).rfind(' ');
            cut = (blank == std::string_view::npos || blank == 0) ? width : blank;
        }
        screen_.move_cursor(row, 1);
        screen_.write(text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        ++row;
    }
    changed();
    return row;
}

void Console::write(std::string_view text) {
    settle();
    screen_.write(text);
    changed();
}

void Console::write_line(std::string_view text) {
    settle();
    screen_.write(text);
    screen_.line_end();
    changed();
}

void Console::line_end() {
    settle();
    screen_.line_end();
    changed();
}

void Console::clear_rows(int first_row, int last_row) {
    settle();
    // Stopping at column 79 lets row 25 be cleared too without scrolling the screen.
    const std::string blanks(CLEARED_COLUMNS, ' ');
    for (int row = first_row; row <= last_row; ++row) {
        screen_.move_cursor(row, 1);
        screen_.write(blanks);
    }
    changed();
}

void Console::clear_bottom_row() {
    settle();
    screen_.move_cursor(SCREEN_ROWS, 1);
    screen_.write(std::string(BOTTOM_ROW_CLEARED_COLUMNS, ' '));
    changed();
}

// Leaves NORMAL_COLOURS set afterwards, whatever colours were in use before the call.
void Console::show_key_label(int column, std::string_view text) {
    settle();
    screen_.set_colours(REVERSE_COLOURS);
    screen_.move_cursor(SCREEN_ROWS, column);
    screen_.write(text);
    screen_.set_colours(NORMAL_COLOURS);
    changed();
}

bool Console::defer(int row, int column, std::string_view text, LineEnd end) {
    if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) return false;
    // Ten characters from column 71 give 70 + 10 = 80 and just fit. This limit also keeps the text
    // within Pending's array and its length within a byte.
    const size_t last = static_cast<size_t>(column - 1) + text.size();  // the last column written
    if (last > SCREEN_COLUMNS) return false;
    // Filling the row to column 80 moves the cursor on as a line end does.
    const int line_ends = (last == SCREEN_COLUMNS ? 1 : 0) + (end == LineEnd::WITH ? 1 : 0);
    // A text that fills row 24 and has a line end moves on two rows, 24 + 2 = 26, and is refused;
    // without the line end it reaches row 25 and is kept.
    if (row + line_ends > SCREEN_ROWS) return false;

    // Texts kept aside that this one covers whole are never seen.
    size_t kept = 0;
    // Closes the gaps in place and keeps the order, which matters where texts overlap only in
    // part. A 4-character counter at column 10 is dropped for a 5-character one there, but a
    // shorter new text leaves the longer old one waiting.
    for (size_t i = 0; i < pending_count_; ++i) {
        const Pending& p = pending_[i];
        const bool covered = p.row == row && p.column >= column &&
                             p.column + p.length <= column + static_cast<int>(text.size());
        if (covered) continue;
        if (kept != i) pending_[kept] = p;
        ++kept;
    }
    pending_count_ = kept;
    // settle() empties the list, so the new text then takes the first place.
    if (pending_count_ == PENDING_LIMIT) settle();

    Pending& p = pending_[pending_count_++];
    p.row = static_cast<uint8_t>(row);
    p.column = static_cast<uint8_t>(column);
    p.length = static_cast<uint8_t>(text.size());
    p.line_end = end == LineEnd::WITH;
    // The colours may be changed before the text is drawn, so they are stored with it.
    p.colours = screen_.colours();
    std::copy(text.begin(), text.end(), p.text.begin());
    return true;
}

// Const because the screen() accessor calls it, which is why the members it changes are mutable.
// The colours in use are put back at the end, as each text sets its own.
void Console::settle() const {
    if (pending_count_ == 0) return;
    const Colours current = screen_.colours();
    for (size_t i = 0; i < pending_count_; ++i) {
        const Pending& p = pending_[i];
        screen_.set_colours(p.colours);
        screen_.move_cursor(p.row, p.column);
        screen_.write(std::string_view(p.text.data(), p.length));
        if (p.line_end) screen_.line_end();
    }
    pending_count_ = 0;
    screen_.set_colours(current);
    changed();
}

// While the screen is held a change is only noted, and release() shows it once for all of them.
void Console::changed() const {
    if (holding_ > 0) {
        held_change_ = true;
        return;
    }
    backend_.show(screen_);
}

void Console::release() {
    if (--holding_ > 0) return;
    // With holds nested, only the outermost release gets here. The count goes up again so that
    // changed(), called from settle(), only notes the change; otherwise the screen would be shown
    // there and perhaps once more below.
    ++holding_;
    settle();  // what was kept aside into the screen, not yet shown
    --holding_;
    if (std::exchange(held_change_, false)) backend_.show(screen_);
}

// Callers must take out STOP events first, as one would read as F1 here. With the function keys
// assigned, F6 has value 5, so n is 6 and the code 174; UP gives 0 and 72.
Key Console::translate(const InputEvent& event) const {
    if (event.kind == InputEvent::Kind::CHARACTER) {
        return Key{std::string(1, static_cast<char>(event.character))};
    }
    if (function_keys_assigned_ && event.key <= ExtendedKey::F10) {
        const int n = static_cast<int>(event.key) + 1;
        return Key{std::string(1, static_cast<char>(function_key_code(n)))};
    }
    return Key{std::string{'\0', static_cast<char>(scan_code(event.key))}};
}

std::optional<Key> Console::poll_key() {
    if (backend_.frame_due()) settle();  // the backend is about to show the screen
    // Once a stop was seen the backend is not asked again, and the answer stays ESC.
    if (!stopped_) {
        std::optional<InputEvent> event = backend_.poll(screen_);
        if (!event) return std::nullopt;
        if (event->kind != InputEvent::Kind::STOP) return translate(*event);
        stopped_ = true;
    }
    return Key{std::string(1, static_cast<char>(ESC_CODE))};
}

InputEvent Console::wait_event() {
    settle();
    // A stop that an earlier poll took from the backend ends a wait too, instead of leaving the
    // program waiting for a key.
    if (stopped_) throw Interrupted();
    InputEvent event = backend_.wait(screen_);
    if (event.kind == InputEvent::Kind::STOP) {
        stopped_ = true;
        throw Interrupted();
    }
    return event;
}

uint8_t Console::wait_key() {
    // An extended key comes back as 0 and its scan code is lost.
    return translate(wait_event()).first();
}

Key Console::wait_key_or_escape() {
    try {
        return translate(wait_event());
    } catch (const Interrupted&) {
        return Key{std::string(1, static_cast<char>(ESC_CODE))};
    }
}

bool Console::escape_pressed() {
    // Between entries of a run nearly every poll finds nothing: told so by
    // the backend, without a poll.
    if (!stopped_ && backend_.quiet()) return false;
    const std::optional<Key> key = poll_key();
    return key && key->is(ESC_CODE);
}

std::optional<std::string> Console::read_line() {
    // Where each echoed character went, so that Backspace can take it back
    // even after the echo wrapped to the next row or scrolled the screen.
    struct Spot {
        int row;
        int column;
        uint64_t scrolls;
    };
    std::vector<Spot> spots;
    std::string text;
    const auto take_back = [&] {
        const Spot spot = spots.back();
        spots.pop_back();
        text.pop_back();
        // Each scroll since the character was echoed moved it up a row: typed on row 25 with two
        // scrolls since, it is now on row 23. Below row 1 it has left the screen, and only the
        // text gets shorter.
        const auto row = static_cast<int64_t>(spot.row) -
                         static_cast<int64_t>(screen_.scroll_count() - spot.scrolls);
        if (row >= 1) {
            screen_.move_cursor(static_cast<int>(row), spot.column);
            screen_.put_at_cursor(' ');
        }
    };
    screen_.set_colours(NORMAL_COLOURS);
    for (;;) {
        const Key key = translate(wait_event());
        if (key.is(ESC_CODE)) {
            if (text.empty()) return std::nullopt;
            while (!text.empty()) take_back();
            changed();
            continue;
        }
        // Extended keys are two characters long, so arrows and the like are dropped here.
        if (key.chars.size() != 1) continue;  // no editing keys but Backspace and ESC
        const uint8_t c = key.first();
        if (c == ENTER_CODE || c == '\n') {
            screen_.line_end();
            changed();
            return text;
        }
        if (c == BACKSPACE_CODE) {
            if (text.empty()) continue;
            take_back();
            changed();
            continue;
        }
        if (c < 32) continue;
        if (text.size() >= READ_LINE_MAX) {
            backend_.bell();
            continue;
        }
        // The place is noted before the write moves the cursor. spots and text grow and shrink
        // together, which take_back relies on.
        spots.push_back({screen_.cursor_row(), screen_.cursor_column(), screen_.scroll_count()});
        text += static_cast<char>(c);
        screen_.write(std::string_view(&text.back(), 1));
        changed();
    }
}

}  // namespace zortools
