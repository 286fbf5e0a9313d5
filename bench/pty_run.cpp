// SPDX-License-Identifier: MIT
#include "bench/pty_run.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zortools::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Bound on the tail handed back. While reading, the string may grow to twice this, and run_in_pty
// makes the final cut.
constexpr size_t TAIL_BYTES = 4096;

// Trims only past 8192 bytes and then back to 4096, so the erase that shifts the string is not
// paid on each read. With 8000 bytes held and 500 added, the first 4404 go.
void keep_tail(std::string& tail, const char* bytes, size_t n) {
    tail.append(bytes, n);
    if (tail.size() > 2 * TAIL_BYTES) tail.erase(0, tail.size() - TAIL_BYTES);
}

// Raw input: no echo, no line editing, Enter arrives as CR as a terminal
// sends it; output as a terminal driver gives it.
void set_raw_input(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw std::runtime_error("tcgetattr on the pty failed");
    // ISIG stays set, so a Ctrl-C byte among the keys still raises SIGINT until the program
    // changes its modes.
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | IEXTEN));
    t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    t.c_iflag |= IUTF8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr on the pty failed");
}

// Leaves through _exit on failure, so the exit handlers and stdio buffers copied from the parent
// do not run or flush twice. 126 means the setup failed and 127 that execv did; the caller sees
// both as an ordinary exit_status.
[[noreturn]] void exec_in_child(int slave, const PtyCommand& command, const std::string& locale) {
    // Starts a new session with the slave as its controlling terminal and as descriptors 0 to 2.
    // The child's pid thereby becomes its process group, which the kill of -pid on a timeout
    // relies on.
    if (::login_tty(slave) != 0) _exit(126);
    if (::chdir(command.directory.c_str()) != 0) _exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    if (!locale.empty()) {
        ::setenv("LC_ALL", locale.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
        ::setenv("LANG", "C", 1);
    }
    // ncurses would take these over the terminal's own size.
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    // Applied after the defaults above, so an entry here can override TERM or LC_ALL; of two with
    // the same name the later wins.
    for (const auto& [name, value] : command.environment) {
        if (value.empty()) {
            ::unsetenv(name.c_str());
        } else {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // "/usr/bin/vi" gives an argv[0] of "vi". The path itself goes to execv unsearched, and a
    // relative one counts from the directory just entered.
    const char* name = std::strrchr(command.program.c_str(), '/');
    char* const argv[] = {const_cast<char*>(name != nullptr ? name + 1 : command.program.c_str()),
                          nullptr};
    ::execv(command.program.c_str(), argv);
    _exit(127);
}

}  // namespace

std::string utf8_locale() {
    // Tried in order of preference; newlocale tests a name without changing this process's own
    // locale.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, nullptr)) {
            ::freelocale(l);
            return name;
        }
    }
    return {};
}

PtyRun run_in_pty(const PtyCommand& command) {
    static const std::string locale = utf8_locale();
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    // Done before the fork, so the keys meet these modes however soon the parent writes them.
    set_raw_input(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    PtyRun run;
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) exec_in_child(slave, command, locale);
    ::close(slave);

    // Typed ahead: a few dozen bytes, which the terminal's input queue holds.
    if (::write(master, command.keys.data(), command.keys.size()) !=
        static_cast<ssize_t>(command.keys.size())) {
        ::kill(pid, SIGKILL);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // Read all it sends, so that it never waits for the terminal, until the
    // last descriptor of the terminal closes (the read gives EIO).
    char buffer[65536];
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(command.timeout_seconds));
    for (bool open = true; open;) {
        // The 100 ms limit lets the deadline be checked even when the program sends nothing.
        pollfd p{master, POLLIN, 0};
        ::poll(&p, 1, 100);
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.terminal_bytes += static_cast<uint64_t>(got);
                keep_tail(run.tail, buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // EAGAIN only means that the queue is drained for now; end of file or another error
            // ends the reading.
            if (got == 0 || errno != EAGAIN) open = false;
            break;
        }
        if (open && Clock::now() > deadline) {
            run.timed_out = true;
            ::kill(-pid, SIGKILL);  // its session: it leads one of its own
            open = false;
        }
    }

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(master);
    run.peak_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    // After a timeout kill this is normally 9, with exit_status still -1.
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    if (run.tail.size() > TAIL_BYTES) run.tail.erase(0, run.tail.size() - TAIL_BYTES);
    return run;
}

}  // namespace zortools::bench
