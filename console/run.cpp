#include "console/run.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "catalog/cp437.h"
#include "console/terminal.h"

namespace zortools {

int run_in_terminal(std::string_view program_name, const std::function<int(Console&)>& program) {
    std::unique_ptr<TerminalBackend> terminal;
    try {
        terminal = std::make_unique<TerminalBackend>();
    } catch (const std::exception& e) {
        std::cerr << program_name << ": " << e.what() << "\n";
        return 1;
    }

    Console console(*terminal);
    int status = 0;
    std::string error;
    try {
        status = program(console);
    } catch (const Interrupted&) {
        status = 0;  // the stop signal gives the status below
    } catch (const std::exception& e) {
        error = e.what();
        status = 1;
    }

    if (!error.empty()) {
        if (console.screen().cursor_column() != 1) console.line_end();
        console.set_colours(NORMAL_COLOURS);
        console.write(utf8_to_cp437("Error: " + error));
    }
    terminal->restore(&console.screen());
    if (!error.empty()) std::cerr << program_name << ": " << error << "\n";
    if (console.stopped() || TerminalBackend::stop_signal() != 0) {
        const int signal_number = TerminalBackend::stop_signal();
        return 128 + (signal_number != 0 ? signal_number : SIGINT);
    }
    return status;
}

}  // namespace zortools
