// SPDX-License-Identifier: MIT
#include "runner/run.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <exception>

#include "base/ascii.h"
#include "base/cp437.h"
#include "base/program_info.h"
#include "runner/preview.h"

namespace zortools {

namespace {

// Entries named one by one in a summary; more are counted.
constexpr size_t LISTED_ENTRIES = 20;

std::string entries(int64_t n) {
    return grouped(n) + (n == 1 ? " entry" : " entries");
}

// The body of the summary line, behind "PROGRAM: FILE: ".
std::string summary_body(const Run& run, const Ending& ending) {
    std::string stopped_by =
        run.stop.kind == Stop::Kind::AT_ENTRY ? run.stop.reason : run.stopped_by;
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
    const std::string body =
        run.stop.kind == Stop::Kind::BEFORE_START
            ? "nothing " + run.stop.verb + " (" + run.stop.reason + "); nothing changed"
        : run.result.empty() ? "nothing changed"
                             : run.result;
    return stopped_by.empty() ? body : "stopped by " + stopped_by + "; " + body;
}

// The catalog of a data file as the file layer found it: the name the user
// typed, with the letter case of the files on the disk.
std::string catalog_of(const std::string& data_path) {
    const size_t n = data_path.size();
    if (n >= 4 && equal_ignoring_ascii_case(std::string_view(data_path).substr(n - 4), ".DAT")) {
        return data_path.substr(0, n - 4);
    }
    return data_path;
}

// How the run ended, as its journal keeps it.
journal::Status journal_status(const Run& run, const Ending& ending) {
    journal::Status status;
    status.after_entry = run.entries_begun ? run.entries_done : -1;
    if (ending.stop_signal != 0) {
        status.ending = journal::Ending::SIGNAL;
        status.signal = static_cast<uint8_t>(ending.stop_signal);
    } else if (ending.kind != Ending::Kind::RETURNED || !run.finish_errors.empty()) {
        status.ending = journal::Ending::ERROR;
    } else if (run.stop.kind == Stop::Kind::AT_ENTRY) {
        status.ending = journal::Ending::STOPPED;
        status.reason = run.stop.reason;
    } else if (run.stopped_by == "ESC" ||
               (run.entries_begun && !run.finished && run.stopped_by.empty())) {
        status.ending = journal::Ending::ESC;
    } else if (!run.stopped_by.empty()) {
        status.ending = journal::Ending::STOPPED;
        status.reason = run.stopped_by;
    } else {
        status.ending = journal::Ending::END;
    }
    return status;
}

// An error shown below what the program last wrote, on the screen's own
// rows: never so low that it would scroll the title away, and on row 25 only
// in the columns left of the key labels' place, so that " ESC - EXIT " stays.
void show_error(Console& console, const std::string& text_utf8) {
    const Screen& screen = console.screen();
    const int below = screen.cursor_row() + (screen.cursor_column() != 1 ? 1 : 0);
    const int row = std::min(below, SCREEN_ROWS - 1);
    std::string text = utf8_to_cp437(text_utf8);
    constexpr size_t BOTTOM_ROW_ROOM = 65;  // what clear_bottom_row clears
    const size_t room = static_cast<size_t>(SCREEN_ROWS - row) * SCREEN_COLUMNS + BOTTOM_ROW_ROOM;
    if (text.size() > room) text.resize(room);
    const int last_row =
        row + static_cast<int>((std::max<size_t>(text.size(), 1) - 1) / SCREEN_COLUMNS);
    console.set_colours(NORMAL_COLOURS);
    console.clear_rows(row, std::min(last_row, SCREEN_ROWS - 1));
    if (last_row == SCREEN_ROWS) console.clear_bottom_row();
    console.put_text(row, 1, text);
}

}  // namespace

DataFile& Run::open_data_file(std::string_view catalog) {
    if (dry_run()) {
        data.emplace(preview->open_data_file(catalog, remarks));
        return *data;
    }
    WriteOptions options;
    options.program = program;
    data.emplace(zortools::open_data_file(catalog, Access::READ_WRITE, options));
    return *data;
}

bool Run::finish_data() {
    if (!data) return true;
    if (!data_finished) {
        data_finished = true;
        try {
            data->finish();
        } catch (const FinishError& e) {
            finish_errors.push_back(e.what());
            finish_summary = e.summary;
        } catch (const CatalogError& e) {
            finish_errors.push_back(e.what());
        }
        // Changes that never reached the file are not counted as made.
        if (data->changes_lost() > 0 && entries_begun) {
            changed = std::max<int64_t>(0, changed - data->changes_lost());
            entries_done = std::min(entries_done, data->first_lost_entry() - 1);
            finished = false;
        }
        if (data->changes_lost() > 0 && on_changes_lost) on_changes_lost(data->first_lost_entry());
    }
    return finish_errors.empty();
}

int show_repairs(Console& console, const Run& run, int row) {
    if (!run.data) return row;
    for (const journal::Repair& repair : run.data->repairs()) {
        std::string text = journal::repair_text(repair, run.data->path());
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        row = console.put_paragraph(row, utf8_to_cp437(text + "."));
    }
    return row;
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

std::string stop_report(const Run& run) {
    const Stop& stop = run.stop;
    std::string text;
    switch (stop.kind) {
        case Stop::Kind::NONE:
            return "";
        case Stop::Kind::BEFORE_START:
            text = stop.detail + "; nothing was " + stop.verb;
            break;
        case Stop::Kind::AT_ENTRY:
            text = "at entry " + grouped(stop.entry) + ": " + stop.detail + "; the run stopped " +
                   "there, with " + entries(run.changed) + " " + run.changed_what;
            break;
    }
    return stop.advice.empty() ? text : text + ". " + stop.advice;
}

Outcome finish_run(Run& run, const Ending& ending) {
    Outcome outcome;
    if (!ending.error.empty()) outcome.errors.push_back(ending.error);
    if (!run.problem.empty()) outcome.errors.push_back(run.problem);

    // The file is owed its flush and its checks however the run ended, and
    // then its journal the run's ending.
    run.finish_data();
    if (run.stop) outcome.errors.push_back(stop_report(run));  // the counts as they stand now
    for (const std::string& error : run.finish_errors) outcome.errors.push_back(error);
    const bool journaled = run.data && run.data->journaled();
    if (run.data) {
        try {
            run.data->end_journal(journal_status(run, ending));
        } catch (const CatalogError& e) {
            outcome.errors.push_back(e.what());
        }
    }

    std::string line = run.program + ": ";
    if (run.data) line += run.data->path() + ": ";
    line += summary_body(run, ending);
    // Those of the summary line only first: they tell of the count itself.
    for (const std::string& remark : run.summary_remarks) line += "; " + remark;
    if (run.data) {
        for (const journal::Repair& repair : run.data->repairs()) {
            line += "; " + journal::repair_text(repair, run.data->path());
        }
    }
    for (const std::string& remark : run.remarks) line += "; " + remark;
    if (!run.finish_summary.empty()) line += ", but " + run.finish_summary;
    if (run.data && run.data->entry_left_torn() != 0) {
        line += "; entry " + grouped(run.data->entry_left_torn()) +
                " may be half written: the next program to open the catalog puts it back as it "
                "was";
    }
    // A run whose changes went into a file that its name no longer names has
    // nothing there to take back.
    if (run.dry_run()) {
        line += "; dry run: nothing was written.";
    } else if (run.data && run.data->written() && run.data->still_named()) {
        line += journaled
                    ? ". Undo with: zorundo --undo " + shell_word(catalog_of(run.data->path()))
                    : "; no journal was kept.";
    } else {
        line += ".";
    }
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
