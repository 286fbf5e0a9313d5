/*
 * Builds the terminal backend, runs the program on a Console over it and holds back the outcome in
 * local variables until the terminal has been restored. Both entry points take this one path; the
 * plain one wraps its status in a ProgramResult with an empty report. The order at the end
 * matters: an error is drawn before restore(), and stderr is written only after it. A stop
 * outranks any status set before.
 */
#include "console/run.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "base/cp437.h"
#include "console/terminal.h"

namespace zortools {

namespace {

// The error report goes below what the program last wrote, on the screen's
// own rows: never so low that it would scroll the title away.
void show_error(Console& console, const std::string& error) {
    const Screen& screen = console.screen();
    // A cursor in column 1 means its row is still unused: from row 10, column 1 the report goes on
    // row 10, from column 5 on row 11.
    const int below = screen.cursor_row() + (screen.cursor_column() != 1 ? 1 : 0);
    const int row = std::min(below, SCREEN_ROWS - 1);
    std::string text = utf8_to_cp437("Error: " + error);
    // One cell less than what is left, as filling column 80 of row 25 would scroll: from row 24
    // there is room for 159 characters.
    const size_t room = static_cast<size_t>((SCREEN_ROWS - row + 1) * SCREEN_COLUMNS - 1);
    if (text.size() > room) text.resize(room);
    console.set_colours(NORMAL_COLOURS);
    console.clear_rows(row, row);
    console.put_text(row, 1, text);
}

}  // namespace

int run_in_terminal(std::string_view program_name, const std::function<int(Console&)>& program) {
    return run_reporting_in_terminal(program_name, [&](Console& console) {
        return ProgramResult{program(console), {}};
    });
}

int run_reporting_in_terminal(std::string_view program_name,
                              const std::function<ProgramResult(Console&)>& program) {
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
    std::string report;
    try {
        ProgramResult result = program(console);
        status = result.status;
        report = std::move(result.report);
    } catch (const Interrupted&) {
        status = 0;  // the stop signal gives the status below
    } catch (const std::exception& e) {
        error = e.what();
        status = 1;
    }

    if (!error.empty()) show_error(console, error);
    terminal->restore(&console.screen());
    if (!error.empty()) std::cerr << program_name << ": " << error << "\n";
    if (!report.empty()) std::cerr << program_name << ": " << report << "\n";
    // Tested however the program ended, so a signal that came during a normal return still counts.
    // SIGTERM (15) gives 143; a stop with no signal recorded counts as SIGINT and gives 130.
    if (console.stopped() || TerminalBackend::stop_signal() != 0) {
        const int signal_number = TerminalBackend::stop_signal();
        return 128 + (signal_number != 0 ? signal_number : SIGINT);
    }
    return status;
}

}  // namespace zortools
