// SPDX-License-Identifier: MIT
// Drives a real program in a real terminal for end-to-end tests: a private
// tmux server with one pane (80 x 25 unless asked otherwise), keys sent as a
// user would type them, the pane's text, colours and title read back, and the
// exit status once the program has ended. Each session has its own socket
// and is killed with it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zortools::testing {

struct CommandResult {
    int status = -1;
    std::string output;
};

// A word as the shell takes it, whatever characters it holds.
std::string shell_quoted(const std::string& word);

// Runs a program with arguments (no shell) and collects its stdout.
CommandResult run_command(const std::vector<std::string>& argv);

class TmuxSession {
  public:
    struct Options {
        std::string term = "xterm-256color";
        std::string directory = ".";
        int columns = 80;
        int rows = 25;
        std::string locale = "C.UTF-8";  // LC_ALL
    };

    // Starts `command` (a shell command line, run in options.directory with
    // TERM and LC_ALL set) in a new pane. "exec PROGRAM" makes the
    // pane's status the program's own.
    TmuxSession(const std::string& command, const Options& options);
    explicit TmuxSession(const std::string& command) : TmuxSession(command, Options{}) {}
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Literal text, each character a key.
    void type(const std::string& text);
    // Named keys as tmux knows them: Enter, Escape, F10, Up, BSpace, C-c ...
    void press(const std::string& key);
    // Several named keys in one go: they reach the program together, as
    // keys typed ahead of it do.
    void press_together(const std::vector<std::string>& keys);

    // The pane's rows of text (UTF-8), trailing blanks removed by tmux.
    std::vector<std::string> screen() const;
    // The rows the terminal scrolled away above the pane, then the pane's.
    std::vector<std::string> screen_with_history() const;
    // The pane with colour escapes (capture-pane -e), one string per row.
    std::vector<std::string> screen_with_colours() const;
    std::string screen_text() const;
    // The text with the lines that wrapped at the pane's edge joined, as the
    // program wrote them.
    std::string joined_text() const;

    // Waits until the screen satisfies the test; false after the timeout.
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& test,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    bool wait_for_text(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    // The program's exit status once the pane's program has ended; waits up
    // to the timeout. A program killed by a signal has none.
    std::optional<int> wait_for_exit(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // Whether the pane's program has ended, by exit or by a signal, within
    // the timeout.
    bool wait_for_end(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    // The rows that went above the pane into its scrollback, oldest first.
    std::vector<std::string> scrollback() const;

    // The signal the pane's program was killed by, once it has ended by one;
    // waits up to the timeout. Nothing for a program that exited.
    std::optional<int> wait_for_death_signal(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    // A tmux format of the pane (display-message -p), e.g. "#{keypad_flag}".
    std::string pane_format(const std::string& format) const;

    // The pane's title, as a program sets it through the terminal's status
    // line; tmux starts it as the host's name.
    std::string pane_title() const;

    // The process id of the pane's program.
    int pane_pid() const;

    void resize(int columns, int rows);

  private:
    CommandResult tmux(std::vector<std::string> arguments) const;

    std::string directory_;  // holds the socket and the configuration
    std::string socket_;
};

// The text of a screen row from a column (1-based), as the terminal shows it.
std::string row_from(const std::vector<std::string>& screen, int row, int column);

}  // namespace zortools::testing
