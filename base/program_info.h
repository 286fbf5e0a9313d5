// SPDX-License-Identifier: MIT
// What every program of the set says of itself and how its answers end: the
// exit statuses they share, the --version text, and the way an answer to
// --help or --version is handed out.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace zortools {

// Exit statuses every program gives alike; 0 is done, 1 a failure (each
// program says which), 128 + n a stop by signal n.
inline constexpr int EXIT_USAGE = 2;            // a command line the program cannot take
inline constexpr int EXIT_INTERNAL_ERROR = 70;  // a fault of the program itself

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT": the signals that stop a program,
// as its summary line and its journal name them; "signal N" for any other.
std::string signal_name(int signal_number);

// "postdef (zortools) 0.3", then the copyright and licence line.
std::string version_text(std::string_view program);

// Hands an answer (the --help or --version text) to out: 0, or 1 with a
// line on err that names the program when out cannot take it (a full
// device, a closed pipe).
int answer(std::string_view program, std::string_view text, std::ostream& out, std::ostream& err);

// The line on err that says standard output could not take what was
// written: "PROGRAM: cannot write to standard output: CAUSE" (no cause when
// `error` is 0).
void tell_output_failure(std::string_view program, int error, std::ostream& err);

// A program whose standard output is a pipe nobody reads any more gets the
// write's error (EPIPE) instead of dying of SIGPIPE without a word: what a
// run did is still said on stderr, and the exit status tells the failure.
void ignore_broken_pipes();

// Started with standard input, output or error closed, a program's first
// open() would hand out descriptor 0, 1 or 2, and text meant for the
// terminal would go into a catalog's file. Each closed one is opened on
// /dev/null the wrong way round (input for writing, output and error for
// reading), so that nothing lands anywhere and a write to a closed
// standard output still fails as it would have. Call it first in main();
// false when /dev/null cannot be opened, and the program must stop.
bool hold_standard_descriptors();

}  // namespace zortools
