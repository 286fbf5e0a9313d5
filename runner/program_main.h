// SPDX-License-Identifier: MIT
// The main function of every program: the command line (--help and
// --version answer without touching the terminal; options run the program
// without a terminal, runner/command_line.h), the terminal, the program's
// run, and what is said once the terminal is back: errors on stderr, the one
// summary line on stdout.
#pragma once

#include "runner/run.h"

namespace zortools {

int program_main(const Program& program, int argc, char** argv);

}  // namespace zortools
