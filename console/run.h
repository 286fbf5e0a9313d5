// Runs a program on the terminal and turns the ways it can end into an exit
// status: the program's own, 1 with an error report for a failed file
// operation, 128 + the signal for a stop by Ctrl-C, SIGTERM or SIGHUP. The
// terminal is restored on every path; an error report is shown on the screen
// and, once the terminal is back, on stderr.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace zortools {

int run_in_terminal(std::string_view program_name, const std::function<int(Console&)>& program);

// How a program ended in order: its exit status and, when the run did not do
// what the user asked although it ended on its own closing screen, a report
// that is printed on stderr once the terminal is back.
struct ProgramResult {
    int status = 0;
    std::string report;
};

int run_reporting_in_terminal(std::string_view program_name,
                              const std::function<ProgramResult(Console&)>& program);

}  // namespace zortools
