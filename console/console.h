// SPDX-License-Identifier: MIT
// The console frame every utility draws and reads through: the colours, the
// title bar, blank-filled clearing, key labels, the function-key assignment,
// the line input, the key poll and the single-key wait.
//
// A Console owns the screen model and talks to the user through a backend:
// the terminal for real runs, a script in tests. The model is the truth; the
// backend only shows it.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace zortools {

// The seam between the console and what shows it and reads keys.
class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;
    // The screen changed; the backend may show it now or a little later.
    virtual void show(const Screen& screen) = 0;
    // A key that is waiting, or nothing; returns at once.
    virtual std::optional<InputEvent> poll(const Screen& screen) = 0;
    // Shows the screen as it stands and waits for a key.
    virtual InputEvent wait(const Screen& screen) = 0;
    // Sounds the terminal's bell: a key was refused.
    virtual void bell() {}
    // Whether the backend would show the screen now if it changed: while it
    // would not, the console may keep texts aside instead of building
    // screens nobody sees.
    virtual bool frame_due() const { return true; }
    // Whether a poll would find nothing to do now: no frame due, no input
    // signalled, no stop. False when the backend cannot tell cheaply; then
    // the console polls.
    virtual bool quiet() const { return false; }
    // The signal that stopped the program, once a STOP event was given.
    virtual int stop_signal() const = 0;
};

// The user stopped the program (Ctrl-C, a termination signal, a hang-up)
// while it waited for typed input. A program's main ends on it.
class Interrupted : public std::runtime_error {
  public:
    Interrupted() : std::runtime_error("stopped by the user") {}
};

enum class LineEnd { WITHOUT, WITH };

// The longest line the line input takes: room for a long path to a catalog.
// At the limit further characters are refused with the bell, so that what
// the screen shows is always the whole of what is used.
inline constexpr size_t READ_LINE_MAX = 255;

// The key label of every program that reads single keys, at row 25.
inline constexpr std::string_view EXIT_LABEL = " ESC - EXIT ";
inline constexpr int EXIT_LABEL_COLUMN = 68;

// Texts put at fixed places while a run goes through entries (a counter, a
// line being examined) are kept aside while the backend has no frame to
// show, and go into the screen model when someone looks: a frame, a key poll
// or wait, or the screen() accessor. A later text over the same columns of a
// row replaces an earlier one unseen. The model is exact whenever it is
// looked at; only screens nobody would see are not built.
class Console {
  public:
    explicit Console(ConsoleBackend& backend) : backend_(backend) {}

    const Screen& screen() const {
        settle();
        return screen_;
    }

    void set_colours(Colours colours) { screen_.set_colours(colours); }
    Colours colours() const { return screen_.colours(); }

    // Whether the backend would show the screen now if it changed: while it
    // would not, texts put are kept aside, and a run may keep its own texts
    // aside too (live_texts.h).
    bool frame_due() const { return backend_.frame_due(); }

    // What is put or cleared from hold() to the matching release() reaches
    // the backend together at release(): a frame never shows a screen half
    // built. Nothing waits for a key in between.
    void hold() { ++holding_; }
    void release();

    // NORMAL_COLOURS, the screen cleared, and the title bar on row 1: 80
    // shade characters (177) with the title over them from title_column, all
    // in REVERSE_COLOURS; the cursor ends at row 2, column 1.
    void open_frame(std::string_view title, int title_column);

    // Positions the cursor and writes the text in the current colours.
    void put_text(int row, int column, std::string_view text, LineEnd end = LineEnd::WITHOUT);

    // Writes the text from column 1 of a row on, broken between words to fit
    // the rows, down to last_row at most; gives the row behind the last one
    // written.
    int put_paragraph(int row, std::string_view text, int last_row = SCREEN_ROWS);

    // Writes at the cursor, as a console does: text, text and a line end, a
    // line end alone. At the bottom the screen scrolls.
    void write(std::string_view text);
    void write_line(std::string_view text);
    void line_end();

    // Every cell of the screen blank in the current colours, the cursor at
    // row 1, column 1.
    void clear_screen();

    // 79 blanks from column 1 of each row; column 80 is not touched.
    void clear_rows(int first_row, int last_row);
    // 65 blanks from row 25, column 1; columns 66 to 80 keep what they show.
    void clear_bottom_row();
    // The label at row 25 from column, in REVERSE_COLOURS.
    void show_key_label(int column, std::string_view text);

    // From now on F1 to F10 give single codes (function_key_code).
    void assign_function_keys() { function_keys_assigned_ = true; }

    // Reads a line typed at the cursor, echoed in NORMAL_COLOURS, up to Enter;
    // Backspace takes back the last character, ESC (and F10 once the
    // function keys are assigned) all of them. The cursor ends at the start
    // of the next row. Nothing when ESC comes on an empty line: the user
    // ends the program there, as ESC does elsewhere. Throws Interrupted when
    // the user stops the program.
    std::optional<std::string> read_line();

    // The next waiting key, or nothing; never waits and echoes nothing. Once
    // the user has stopped the program every poll gives ESC, so that a run
    // ends at the next entry boundary as it would for ESC.
    std::optional<Key> poll_key();

    // Waits for one key and gives its first character, without echo. Throws
    // Interrupted when the user stops the program.
    uint8_t wait_key();

    // Waits for a whole key without spending the processor on it (what a loop
    // calling poll_key until it gives a key would do). Unlike wait_key, a
    // stop does not throw: it gives ESC, as the poll does, so that the
    // choosers end the program as for ESC.
    Key wait_key_or_escape();

    // One poll between entries of a run: true when the key waiting is ESC
    // (or F10, or the user stopped the program); any other key is dropped.
    bool escape_pressed();

    // True once the user stopped the program (Ctrl-C and the like), and the
    // signal that did it.
    bool stopped() const { return stopped_; }
    int stop_signal() const { return backend_.stop_signal(); }

  private:
    Key translate(const InputEvent& event) const;
    InputEvent wait_event();
    void changed() const;

    // A text kept aside, with the colours it was put in.
    struct Pending {
        uint8_t row;
        uint8_t column;
        uint8_t length;
        bool line_end;
        Colours colours;
        std::array<char, SCREEN_COLUMNS> text;
    };
    static constexpr size_t PENDING_LIMIT = 32;
    // Keeps the text aside if it can go into the model later with the same
    // effect: it fits on its row and neither it nor its line end scrolls.
    bool defer(int row, int column, std::string_view text, LineEnd end);
    // Puts every text kept aside into the model, in order.
    void settle() const;

    ConsoleBackend& backend_;
    mutable Screen screen_;
    mutable std::array<Pending, PENDING_LIMIT> pending_{};
    mutable size_t pending_count_ = 0;
    int holding_ = 0;
    mutable bool held_change_ = false;  // the screen changed while held
    bool function_keys_assigned_ = false;
    bool stopped_ = false;
};

// Holds a console's screen (Console::hold) for as long as it lives.
class HeldScreen {
  public:
    explicit HeldScreen(Console& console) : console_(console) { console_.hold(); }
    ~HeldScreen() { console_.release(); }
    HeldScreen(const HeldScreen&) = delete;
    HeldScreen& operator=(const HeldScreen&) = delete;

  private:
    Console& console_;
};

}  // namespace zortools
