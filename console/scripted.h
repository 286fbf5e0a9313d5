// SPDX-License-Identifier: MIT
// A console backend for tests: the keys come from a script, and the screen is
// only the model. A program that waits for a key the script does not have
// fails at once with the screen it was showing, instead of hanging.
#pragma once

#include <csignal>
#include <deque>
#include <stdexcept>
#include <string_view>

#include "console/console.h"

namespace zortools {

class ScriptExhausted : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class ScriptedBackend : public ConsoleBackend {
  public:
    // Each byte of the text is one key (Enter is "\r").
    ScriptedBackend& type(std::string_view text);
    // The text and Enter.
    ScriptedBackend& line(std::string_view text);
    ScriptedBackend& press(uint8_t character);
    ScriptedBackend& press(ExtendedKey key);
    // The user stops the program (Ctrl-C, or another stop signal).
    ScriptedBackend& stop(int signal_number = SIGINT);
    // The next `polls` polls find no key waiting, as while a run works.
    ScriptedBackend& idle(int polls);

    size_t keys_left() const;

    // The longest run of empty polls taken for a program waiting on a key.
    static constexpr int POLL_LIMIT = 100000;

    void show(const Screen&) override {}
    std::optional<InputEvent> poll(const Screen& screen) override;
    InputEvent wait(const Screen& screen) override;
    void bell() override { ++bells_; }
    int stop_signal() const override { return stop_signal_; }

    // How many times a key was refused with the bell.
    int bells() const { return bells_; }

  private:
    struct Step {
        InputEvent event;
        int idle_polls;     // > 0: a pause instead of a key
        int signal_number;  // of a stop
    };
    std::deque<Step> steps_;
    int empty_polls_ = 0;
    int bells_ = 0;
    int stop_signal_ = 0;
};

// The screen as text, one row a line, for failure messages.
std::string screen_dump(const Screen& screen);

}  // namespace zortools
