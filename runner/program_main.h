// SPDX-License-Identifier: MIT
// The main function of every program: the command line (the programs take
// no arguments; --help and --version answer without touching the terminal),
// the terminal, the program's run, and what is said once the terminal is
// back: errors on stderr, the one summary line on stdout.
#pragma once

#include "runner/run.h"

namespace zortools {

// Exit status 2: an argument the program does not take.
inline constexpr int EXIT_USAGE = 2;

int program_main(const Program& program, int argc, char** argv);

}  // namespace zortools
