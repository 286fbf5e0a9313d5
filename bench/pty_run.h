// SPDX-License-Identifier: MIT
// Runs one of the real programs under a pseudo-terminal of 80 x 25, with
// its keys typed ahead, and measures it from the outside: wall time from
// fork to reaping, peak RSS, and every byte it sent to the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zortools::bench {

struct PtyRun {
    double seconds = 0;
    long peak_rss_kb = 0;         // the child's, from wait4
    uint64_t terminal_bytes = 0;  // all the pty master read
    int exit_status = -1;         // the exit status, or -1 when killed by a signal
    int signal = 0;
    bool timed_out = false;  // killed after the timeout
    std::string tail;        // the last bytes it sent, for reports
};

struct PtyCommand {
    std::string program;    // a path
    std::string directory;  // it runs from here
    std::string keys;       // typed ahead, all at once, before it starts
    double timeout_seconds = 300;
    // Variables set for it (or taken away, where the value is empty).
    std::vector<std::pair<std::string, std::string>> environment;
};

// The locale the programs run under: C.UTF-8 when this system has it (or
// another UTF-8 locale), else empty, which leaves the C locale.
std::string utf8_locale();

// TERM=xterm-256color and LC_ALL=utf8_locale(). The terminal starts without
// echo and line editing, so that the keys wait as typed until the program
// reads them (as after a shell's own input handling); the program sets its
// modes as usual. Throws std::runtime_error when no pty can be had.
PtyRun run_in_pty(const PtyCommand& command);

}  // namespace zortools::bench
