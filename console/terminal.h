// SPDX-License-Identifier: MIT
// The terminal backend: shows the screen model on a real terminal through
// ncursesw and reads keys decoded through terminfo.
//
// - CP437 characters are shown as their Unicode glyphs where the locale has
//   them, else as the terminal's line-drawing characters where one fits, else
//   as "?"; the PC colours as the terminal's (bright colours as bold on
//   terminals with 8 colours).
// - A terminal of 80 x 25 or more shows the whole screen. One of exactly 24
//   rows shows rows 2 to 25, and the title bar's text goes to the window
//   title where the terminal has one. A smaller one shows a request for more
//   room until it is resized; meanwhile only ESC (F10) and Ctrl-C act.
// - The terminal is drawn at a bounded rate while a program works, and always
//   before it waits for a key and when it ends.
// - The screen goes to the terminal on stdin and stdout, or to the
//   controlling terminal when either of them is not one (stdout sent to a
//   file or a pipe then gets the summary line alone).
// - The key poll makes no system call unless the terminal has signalled
//   input (SIGIO); waiting for a key blocks; ESC acts after a short delay.
//   A sequence that starts with ESC and that terminfo does not name (Home
//   as tmux sends it, Alt and a letter) is read whole and gives no key, so
//   that only ESC alone acts as ESC.
// - Ctrl-C, SIGTERM and SIGHUP stop the program: the key poll gives ESC, a
//   wait gives a stop, and the terminal is restored on the way out.
// - When the program ends the terminal gets its modes back, keys typed ahead
//   and not read are dropped, and the program's last screen stays visible
//   above the shell prompt. A fatal signal (base/fatal.h) gives the terminal
//   its modes back too.
#pragma once

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "console/console.h"

namespace zortools {

class TerminalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TerminalBackend : public ConsoleBackend {
  public:
    // Takes over the terminal on stdin and stdout, or the controlling
    // terminal when either is not one. Throws TerminalError when there is
    // none, or its type is unknown or cannot place the cursor.
    TerminalBackend();
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    void show(const Screen& screen) override;
    std::optional<InputEvent> poll(const Screen& screen) override;
    InputEvent wait(const Screen& screen) override;
    void bell() override;
    bool frame_due() const override;
    bool quiet() const override;
    int stop_signal() const override { return current_stop_signal(); }

    // Draws the last screen and gives the terminal back. Safe to call twice;
    // the destructor calls it without a screen.
    void restore(const Screen* last_screen);

    // The signal that stopped the program, or 0.
    static int current_stop_signal();

  private:
    // How one CP437 code is drawn: a character and the attributes it needs
    // (the alternate character set for line drawing).
    struct Glyph {
        wchar_t character = L'?';
        unsigned attributes = 0;
    };

    void open_controlling_terminal(FILE** input);
    void choose_glyphs();
    void define_function_keys();
    void find_window_title();
    void take_over_input();
    void give_back_input();
    void leave_cursor_below(const Screen& screen);
    void stay_on_main_screen();
    void set_layout();
    int first_row_for(const Screen& screen) const;
    void draw(const Screen& screen, bool now);
    void draw_too_small();
    void show_window_title(const Screen& screen);
    void on_resize(const Screen& screen);
    // The next key, if one is waiting; read_any tells whether anything was
    // read at all (a key no program uses gives nothing).
    std::optional<InputEvent> read_event(const Screen& screen, bool* read_any = nullptr);
    short colour_pair(uint8_t foreground, uint8_t background);

    bool restored_ = false;
    bool too_small_ = false;
    int first_row_ = 1;  // the model row on the terminal's top row: 2 when row 1 is left out
    bool drawn_once_ = false;
    uint64_t drawn_version_ = 0;
    Screen drawn_;
    std::array<short, 256> pairs_{};  // colour pair of each foreground/background, 0 = none yet
    short next_pair_ = 1;
    int colours_ = 0;  // colours the terminal has, 0 for none
    std::array<Glyph, 256> glyphs_{};
    const char* title_start_ = nullptr;  // terminfo tsl and fsl, when the terminal has a title
    const char* title_end_ = nullptr;
    std::string title_;  // the window title last sent
};

}  // namespace zortools
