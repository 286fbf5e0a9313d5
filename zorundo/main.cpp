// SPDX-License-Identifier: MIT
// zorundo: list the runs kept for a ZOR catalog, and take one back.
#include <iostream>

#include "base/fatal.h"
#include "base/program_info.h"
#include "base/stop_signals.h"
#include "zorundo/zorundo.h"

int main(int argc, char** argv) {
    if (!zortools::hold_standard_descriptors()) return 1;
    std::ios::sync_with_stdio(false);
    zortools::ignore_broken_pipes();
    const int status =
        zortools::zorundo::run_zorundo({argv + 1, argv + argc}, std::cout, std::cerr);
    // Stopped by Ctrl-C, SIGTERM or SIGHUP: once it has said where, it dies
    // by the signal, so that a calling script stops too.
    const int signal = zortools::StopSignals::received();
    if (signal != 0 && status == 128 + signal) zortools::fatal::die(signal);
    return status;
}
