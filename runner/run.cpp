#include "runner/run.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>

#include "base/cp437.h"

namespace zortools {

namespace {

// Entries named one by one in a summary; more are counted.
constexpr size_t LISTED_ENTRIES = 20;

std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal_number);
    }
}

std::string entries(int64_t n) {
    return grouped(n) + (n == 1 ? " entry" : " entries");
}

// The body of the summary line, behind "PROGRAM: FILE: ".
std::string summary_body(const Run& run, const Ending& ending) {
    std::string stopped_by = run.stopped_by;
    if (ending.stop_signal != 0) {
        stopped_by = signal_name(ending.stop_signal);
    } else if (ending.kind != Ending::Kind::RETURNED) {
        stopped_by = "an error";
    }
    if (run.entries_begun) {
        const std::string changed = entries(run.changed) + " " + run.changed_what;
        if (run.finished && stopped_by.empty()) {
            return grouped(run.changed) + " of " + entries(run.entry_count) + " " +
                   run.changed_what;
        }
        if (stopped_by.empty()) stopped_by = "ESC";
        const std::string where =
            run.entries_done == 0 ? "before entry 1" : "after entry " + grouped(run.entries_done);
        return "stopped by " + stopped_by + " " + where + " of " + grouped(run.entry_count) + "; " +
               changed;
    }
    const std::string body = run.result.empty() ? "nothing changed" : run.result;
    return stopped_by.empty() ? body : "stopped by " + stopped_by + "; " + body;
}

// An error shown below what the program last wrote, on the screen's own
// rows: never so low that it would scroll the title away.
void show_error(Console& console, const std::string& text_utf8) {
    const Screen& screen = console.screen();
    const int below = screen.cursor_row() + (screen.cursor_column() != 1 ? 1 : 0);
    const int row = std::min(below, SCREEN_ROWS - 1);
    std::string text = utf8_to_cp437(text_utf8);
    const size_t room = static_cast<size_t>((SCREEN_ROWS - row + 1) * SCREEN_COLUMNS - 1);
    if (text.size() > room) text.resize(room);
    console.set_colours(NORMAL_COLOURS);
    console.clear_rows(row, row);
    console.put_text(row, 1, text);
}

}  // namespace

std::string stop_signal_name(int signal_number) {
    return signal_name(signal_number);
}

DataFile& Run::open_data_file(std::string_view catalog) {
    data.emplace(zortools::open_data_file(catalog, Access::READ_WRITE));
    return *data;
}

std::string grouped(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return n < 0 ? "-" + digits : digits;
}

std::string entry_list(const std::vector<int64_t>& list) {
    std::string text = list.size() == 1 ? "entry " : "entries ";
    const size_t shown = std::min(list.size(), LISTED_ENTRIES);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) text += (i + 1 == shown && shown == list.size()) ? " and " : ", ";
        text += grouped(list[i]);
    }
    if (shown < list.size())
        text += " and " + grouped(static_cast<int64_t>(list.size() - shown)) + " more";
    return text;
}

Outcome finish_run(Run& run, const Ending& ending) {
    Outcome outcome;
    if (!ending.error.empty()) outcome.errors.push_back(ending.error);
    if (!run.problem.empty()) outcome.errors.push_back(run.problem);

    // The file is owed its flush and its checks however the run ended.
    std::string but;
    if (run.data) {
        try {
            run.data->finish();
        } catch (const FinishError& e) {
            outcome.errors.push_back(e.what());
            but = ", but " + e.summary;
        } catch (const CatalogError& e) {
            outcome.errors.push_back(e.what());
        }
    }

    std::string line = run.program + ": ";
    if (run.data) line += run.data->path() + ": ";
    line += summary_body(run, ending);
    for (const std::string& remark : run.remarks) line += "; " + remark;
    line += but + ".";
    outcome.summary = std::move(line);

    if (ending.stop_signal != 0) {
        outcome.status = 128 + ending.stop_signal;
    } else if (ending.kind == Ending::Kind::INTERNAL_ERROR) {
        outcome.status = EXIT_INTERNAL_ERROR;
    } else if (!outcome.errors.empty()) {
        outcome.status = 1;
    }
    return outcome;
}

Outcome run_program(const Program& program, Console& console) {
    Run run{std::string(program.name)};
    Ending ending;
    try {
        program.code(console, run);
    } catch (const Interrupted&) {
        // The stop signal below tells how the run ended.
    } catch (const CatalogError& e) {
        ending.kind = Ending::Kind::FILE_ERROR;
        ending.error = e.what();
        show_error(console, "Error: " + ending.error);
    } catch (const std::exception& e) {
        ending.kind = Ending::Kind::INTERNAL_ERROR;
        ending.error = std::string("internal error: ") + e.what() +
                       " (a fault of the program, not of the catalog; please report it)";
        show_error(console, "Internal error: " + std::string(e.what()));
    }
    if (console.stopped()) ending.stop_signal = console.stop_signal();
    return finish_run(run, ending);
}

}  // namespace zortools
