// SPDX-License-Identifier: MIT
#include "runner/program_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "base/fatal.h"
#include "base/program_info.h"
#include "console/headless.h"
#include "console/terminal.h"
#include "runner/command_line.h"

namespace zortools {

namespace {

std::string usage_text(const Program& program) {
    return "Usage: " + std::string(program.name) + "\n" + std::string(program.purpose) +
           "\n\n"
           "It takes no arguments: it runs full screen in an 80 x 25 (or 80 x 24) terminal\n"
           "and asks there for the catalog and everything else. Take a backup of a\n"
           "catalog before working on it. When it ends it prints one line saying what\n"
           "it changed.\n\n"
           "  --help     show this text\n"
           "  --version  show the version\n\n"
           "See the manual page: man " +
           std::string(program.name) + "\n";
}

// The errors, then the summary line; false when standard output could not
// take it (a full device, a closed pipe), which is said on stderr.
bool tell(const Program& program, const Outcome& outcome) {
    for (const std::string& error : outcome.errors) {
        std::cerr << program.name << ": " << error << "\n";
    }
    std::cerr.flush();
    return answer(program.name, outcome.summary + "\n", std::cout, std::cerr) == 0;
}

}  // namespace

int program_main(const Program& program, int argc, char** argv) {
    if (!hold_standard_descriptors()) return 1;
    ignore_broken_pipes();
    // A run from options draws nothing and needs no terminal: the terminal
    // is never taken over.
    if (argc > 1 && program.command_line != nullptr) {
        fatal::install_handlers();
        HeadlessBackend backend;
        int stop_signal = 0;
        const int status = run_command_line(program, {argv + 1, argv + argc}, backend, std::cout,
                                            std::cerr, &stop_signal);
        if (stop_signal != 0 && status == 128 + stop_signal) fatal::die(stop_signal);
        return status;
    }
    if (argc > 1) {
        const std::string argument = argv[1];
        if (argc == 2 && argument == "--help") {
            return answer(program.name, usage_text(program), std::cout, std::cerr);
        }
        if (argc == 2 && argument == "--version") {
            return answer(program.name, version_text(program.name), std::cout, std::cerr);
        }
        std::cerr << program.name << ": "
                  << (argument.starts_with("-") ? "unknown option " : "unexpected argument ") << "'"
                  << argument << "': it takes no arguments (see " << program.name << " --help)\n";
        return EXIT_USAGE;
    }

    fatal::install_handlers();
    std::unique_ptr<TerminalBackend> terminal;
    try {
        terminal = std::make_unique<TerminalBackend>();
    } catch (const TerminalError& e) {
        Run run{std::string(program.name)};
        Ending ending;
        ending.kind = Ending::Kind::FILE_ERROR;
        ending.error = e.what();
        tell(program, finish_run(run, ending));
        return 1;
    }

    Console console(*terminal);
    const Outcome outcome = run_program(program, console);
    terminal->restore(&console.screen());
    const bool told = tell(program, outcome);
    // Stopped by a signal, the program dies by it once it has said what it
    // did, so that its caller sees the signal: a shell script that ran it
    // stops too, and the shell reports 128 + the signal.
    const int stop_signal = console.stopped() ? console.stop_signal() : 0;
    if (stop_signal != 0 && outcome.status == 128 + stop_signal) fatal::die(stop_signal);
    return told || outcome.status != 0 ? outcome.status : 1;
}

}  // namespace zortools
