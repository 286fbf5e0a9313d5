// Runs a program on the terminal and turns the ways it can end into an exit
// status: the program's own, 1 with an error report for a failed file
// operation, 128 + the signal for a stop by Ctrl-C, SIGTERM or SIGHUP. The
// terminal is restored on every path; an error report is shown on the screen
// and, once the terminal is back, on stderr.
#pragma once

#include <functional>
#include <string_view>

#include "console/console.h"

namespace zortools {

int run_in_terminal(std::string_view program_name, const std::function<int(Console&)>& program);

}  // namespace zortools
