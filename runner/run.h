// SPDX-License-Identifier: MIT
// How a program's run ends, whichever way it ends: the flush and the checks
// the data file is owed, the exit status, the report on stderr and the one
// summary line on stdout that says what was changed, where, and whether the
// run went to its end.
//
// A program keeps a Run up to date as it works. The Run holds the data file,
// so that the file outlives the program's own code and is finished (flushed
// and checked) on every path: the end, ESC, an error, a signal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/grouped.h"
#include "base/program_info.h"
#include "base/shell_word.h"
#include "catalog/catalog.h"
#include "console/console.h"

namespace zortools {

class Preview;
struct CommandLine;

// Why a run did not do what it was asked: one value, made where the failure
// is found, from which every place a run's end is told tells it alike: the
// program's last screen, the summary line (summary_body) and the report on
// stderr (stop_report).
struct Stop {
    enum class Kind {
        NONE,          // the run did what it was asked, or was stopped by the user
        BEFORE_START,  // nothing was done: "nothing checked (REASON); nothing changed"
        AT_ENTRY,      // the run stopped at `entry`: "stopped by REASON after entry N"
    };
    Kind kind = Kind::NONE;
    std::string verb;    // what the run does, as "nothing ..." says it: "checked"
    std::string reason;  // in a few words, for the summary line: "a failed lookup"
    // Whole, with its files and the cause in words, for the screen and
    // stderr: "the index BOOKSX04.NDX could not be opened (status 2, ...)".
    std::string detail;
    std::string advice;  // what the user can do about it, for stderr; may be empty
    int64_t entry = 0;   // AT_ENTRY: the entry it stopped at

    explicit operator bool() const { return kind != Kind::NONE; }
};

struct Run {
    explicit Run(std::string program_name) : program(std::move(program_name)) {}

    std::string program;

    // The data file the run works on, opened for writing and locked; runs of
    // it that did not end are made whole first (show_repairs tells the user).
    // A dry run opens it for reading only, with a shared lock and no journal,
    // after the checks the run that writes makes of it.
    DataFile& open_data_file(std::string_view catalog);
    std::optional<DataFile> data;

    // A dry run: the run decides as a run that writes does, lists each change
    // here instead of making it, and writes nothing. Null for a run that
    // writes.
    Preview* preview = nullptr;
    bool dry_run() const { return preview != nullptr; }

    // The data file finished once the run is over (flushed, checked), before
    // the program's last screen, so that the screen can say whether what it
    // did is saved. Safe to call more than once; finish_run calls it.
    bool finish_data();
    bool data_finished = false;
    // Told when changes the program made never reached the file (from
    // that entry on), so that what it counts of them can be told truly.
    std::function<void(int64_t first_lost_entry)> on_changes_lost;
    std::vector<std::string> finish_errors;  // for stderr
    // What went wrong at the end, in a few words for the summary line and
    // the last screen: "the changes could not be saved to the disk".
    std::string finish_summary;

    // A run over the entries: begun with their count, kept up to date entry
    // by entry. `changed_what` completes "N entries ...": "marked deleted",
    // "changed (lines 1, 3)".
    bool entries_begun = false;
    bool finished = false;  // every entry was gone through
    int64_t entry_count = 0;
    int64_t entries_done = 0;  // entries gone through, in order from entry 1
    int64_t changed = 0;
    std::string changed_what;
    // Why the program itself stopped the run before its end ("ESC", "a failed
    // lookup"); empty when it went to its end.
    std::string stopped_by;

    // What the run did when it is no run over entries, or why nothing was
    // done: "the memo of entry 2 given to entries 5 and 7", "no line
    // selected; nothing changed". Empty: nothing changed.
    std::string result;

    // Set when the run ended in order but did not do what was asked: the
    // exit status becomes 1 and the report goes to stderr.
    std::string problem;
    // The same, where the program tells it in one value (Stop).
    Stop stop;

    // What the user should know of the entries gone through beyond the
    // count, each added to the summary behind it: "3 lines were too full:
    // their article was cut short, first entry 17 line 1".
    std::vector<std::string> remarks;
    // The same for the summary line only, where a program's last screen
    // keeps to its own words; told first, right behind the count.
    std::vector<std::string> summary_remarks;
};

// How the program's code ended.
struct Ending {
    enum class Kind { RETURNED, FILE_ERROR, INTERNAL_ERROR };
    Kind kind = Kind::RETURNED;
    std::string error;    // the message of an error
    int stop_signal = 0;  // the signal that stopped the program, or 0
};

// What the program tells the user once the terminal is back.
struct Outcome {
    int status = 0;
    std::vector<std::string> errors;  // lines for stderr, without the program's name
    std::string summary;              // the stdout line, with it
};

// Finishes the run's data file and gives the outcome. Exit status: 0 for a
// run that went to its end or was stopped with ESC, 1 for an error or a
// problem, 128 + the signal for a signal, EXIT_INTERNAL_ERROR for a fault of
// the program.
Outcome finish_run(Run& run, const Ending& ending);

// The report on stderr of the run's stop: the detail, what was done before
// it, and the advice; empty for a run that did not stop short.
std::string stop_report(const Run& run);

// Tells the user, from `row` on, which runs of the data file that did not
// end were made whole when it was opened; nothing when there were none.
// Gives the row behind the text.
int show_repairs(Console& console, const Run& run, int row);

// A program: its name, its code over a console, and how it runs from its
// command line (runner/command_line.h); a program without one takes no
// arguments.
struct Program {
    std::string_view name;
    std::string_view purpose;  // one line, for --help
    void (*code)(Console& console, Run& run);
    const CommandLine* command_line = nullptr;
};

// Runs a program's code on a console and ends it as finish_run says; an
// error is also shown on the screen below what the program last wrote.
Outcome run_program(const Program& program, Console& console);

// "entry 5", "entries 5 and 7", "entries 5, 7 and 9".
std::string entry_list(const std::vector<int64_t>& entries);

}  // namespace zortools
