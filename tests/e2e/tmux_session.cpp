// SPDX-License-Identifier: MIT
#include "tests/e2e/tmux_session.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// Drives a terminal program through a tmux server of its own, by running the tmux client as a
// child process once for each action. The constructor writes a configuration into a new temporary
// directory and starts the server on a socket there. From then on each method builds a tmux
// command, tmux() puts the socket in front, and run_command() returns what the client printed. No
// screen contents are kept between calls, so the waits poll the server every 20 ms. A timeout
// comes back as false or nullopt, while a client that cannot be started throws.
extern char** environ;

namespace zortools::testing {

// argv needs at least the program's name, which is looked up on PATH. Only stdout is piped; stderr
// stays the caller's. The output is read to its end before waitpid, because a child that fills the
// pipe would block and never exit.
CommandResult run_command(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    ::posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> args;
    // These point into argv's own strings, which outlive the spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    CommandResult result;
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    char buffer[4096];
    ssize_t got = 0;
    // End of file comes only when no process holds the write end, so the parent's copy had to be
    // closed first.
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit code of 3 gives 3; death by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A word as the shell takes it whatever it holds: in single quotes, each
// single quote in it closed, escaped and opened again.
std::string shell_quoted(const std::string& word) {
    std::string quoted = "'";
    // it's becomes 'it'\''s', and an empty word becomes '', still one argument.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TmuxSession::TmuxSession(const std::string& command, const Options& options) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zortools-tmux-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    socket_ = directory_ + "/socket";
    const std::string config = directory_ + "/tmux.conf";
    {
        // The block closes the stream, so the settings have reached the file before tmux reads it.
        std::ofstream conf(config);
        // The status bar off so that the pane has all the rows; ESC passed on
        // at once; the pane kept after the program ends, to read its status.
        conf << "set -g status off\n"
                "set -g escape-time 0\n"
                "set -g remain-on-exit on\n"
                "set -g history-limit 100\n";
    }
    // The command stays unquoted so that the shell sees its operators. If cd fails, && skips its
    // first part, but whatever follows a semicolon in it still runs.
    const std::string shell_command = "cd " + shell_quoted(options.directory) +
                                      " && export TERM=" + shell_quoted(options.term) +
                                      " LC_ALL=" + shell_quoted(options.locale) + " && " + command;
    // Detached, since the client has no terminal to attach; the size must therefore be given here.
    const CommandResult started = run_command({"tmux", "-S", socket_, "-f", config, "new-session",
                                               "-d", "-x", std::to_string(options.columns), "-y",
                                               std::to_string(options.rows), shell_command});
    if (started.status != 0) throw std::runtime_error("tmux did not start: " + started.output);
}

// The server is killed first, as it can only be reached through the socket in the directory. The
// error_code overload keeps a failed removal from throwing out of the destructor.
TmuxSession::~TmuxSession() {
    tmux({"kill-server"});
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

CommandResult TmuxSession::tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_});
    return run_command(arguments);
}

void TmuxSession::type(const std::string& text) {
    // With -l, the text "Enter" is five letters and not the key.
    tmux({"send-keys", "-l", text});
}

void TmuxSession::press(const std::string& key) {
    tmux({"send-keys", key});
}

// Separate press() calls each start a client, leaving a gap in which the program could read the
// first key alone.
void TmuxSession::press_together(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

namespace {
// A newline ends a row and does not start another: "a\n\nb\n" gives "a", "" and "b". Empty text
// gives no rows.
std::vector<std::string> split_rows(const std::string& text) {
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}
}  // namespace

std::vector<std::string> TmuxSession::screen() const {
    return split_rows(tmux({"capture-pane", "-p"}).output);
}

std::vector<std::string> TmuxSession::screen_with_colours() const {
    return split_rows(tmux({"capture-pane", "-p", "-e"}).output);
}

std::vector<std::string> TmuxSession::screen_with_history() const {
    return split_rows(tmux({"capture-pane", "-p", "-S", "-"}).output);
}

std::string TmuxSession::screen_text() const {
    std::string all;
    for (const std::string& row : screen()) all += row + "\n";
    return all;
}

// Unlike screen(), -J also keeps trailing spaces.
std::string TmuxSession::joined_text() const {
    return tmux({"capture-pane", "-p", "-J"}).output;
}

// The test runs before the clock is checked, so it is tried at least once, and once more after a
// sleep that passes the deadline.
bool TmuxSession::wait_until(const std::function<bool(const std::vector<std::string>&)>& test,
                             std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (test(screen())) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The text must lie within one row; a match broken by wrapping is not found.
bool TmuxSession::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) const {
    return wait_until(
        [&text](const std::vector<std::string>& rows) {
            for (const std::string& row : rows) {
                if (row.find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout);
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) const {
    // "1 " alone is a pane whose terminal has closed but whose program tmux
    // has not collected yet, not a status of 0. tmux 3.3 can leave such a
    // program a zombie for good, having missed its SIGCHLD: one more makes
    // the server collect it.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string state =
            tmux({"display-message", "-p", "#{pane_dead} #{pane_dead_status} #{pid}"}).output;
        // "1 3 812" is an exit with status 3, as atoi stops at the space. With the status empty,
        // "1  812" has a space at index 2 and fails the digit test.
        if (state.rfind("1 ", 0) == 0 && state.size() > 2 &&
            std::isdigit(static_cast<unsigned char>(state[2]))) {
            return std::atoi(state.c_str() + 2);
        }
        // The server's pid follows the two spaces, at index 3. A program killed by a signal has an
        // empty status too, so it ends in nullopt at the timeout.
        if (state.rfind("1  ", 0) == 0) ::kill(std::atoi(state.c_str() + 3), SIGCHLD);
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> TmuxSession::scrollback() const {
    // Line -1 is the newest history line. With no history tmux would clamp the range to the pane's
    // first row, which is not scrollback.
    if (pane_format("#{history_size}") == "0") return {};
    return split_rows(tmux({"capture-pane", "-p", "-S", "-", "-E", "-1"}).output);
}

std::optional<int> TmuxSession::wait_for_death_signal(std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pane_format("#{pane_dead}") == "1") {
            const std::string signal = pane_format("#{pane_dead_signal}");
            if (!signal.empty()) return std::atoi(signal.c_str());
            // A status means a normal exit, so the answer is known without waiting out the
            // timeout.
            if (!pane_format("#{pane_dead_status}").empty()) return std::nullopt;
            // Not collected yet: see wait_for_exit.
            ::kill(std::atoi(pane_format("#{pid}").c_str()), SIGCHLD);
        }
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Drops the newline that display-message adds, so that callers can compare with "1" or test for
// empty.
std::string TmuxSession::pane_format(const std::string& format) const {
    std::string value = tmux({"display-message", "-p", format}).output;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

std::string TmuxSession::pane_title() const {
    std::string title = tmux({"display-message", "-p", "#{pane_title}"}).output;
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
}

// Looks only at the dead flag, so it can return true before tmux has collected the status that
// wait_for_exit needs.
bool TmuxSession::wait_for_end(std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (tmux({"display-message", "-p", "#{pane_dead}"}).output.rfind('1', 0) == 0) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int TmuxSession::pane_pid() const {
    // Gives 0 if tmux prints nothing.
    return std::atoi(tmux({"display-message", "-p", "#{pane_pid}"}).output.c_str());
}

void TmuxSession::resize(int columns, int rows) {
    // The single pane fills the window, so this sets the pane's size as well.
    tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string row_from(const std::vector<std::string>& screen, int row, int column) {
    if (row < 1 || static_cast<size_t>(row) > screen.size()) return "";
    // Columns count characters, not bytes: the shade and other glyphs are
    // several bytes of UTF-8.
    const std::string& text = screen[static_cast<size_t>(row - 1)];
    size_t at = 0;
    // For "aéb" and column 3, the first step passes "a" and the second both bytes of "é", leaving
    // "b". A column past the end gives an empty string.
    for (int c = 1; c < column && at < text.size(); ++c) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(at);
}

}  // namespace zortools::testing
