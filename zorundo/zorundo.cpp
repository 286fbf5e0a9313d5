// SPDX-License-Identifier: MIT
#include "zorundo/zorundo.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <ostream>
#include <variant>

#include "base/cp437.h"
#include "base/grouped.h"
#include "base/program_info.h"
#include "base/shell_word.h"
#include "base/stop_signals.h"
#include "catalog/catalog.h"
#include "catalog/journal.h"

namespace zortools::zorundo {

const std::string_view HELP_TEXT =
    "Usage: zorundo CATALOG\n"
    "       zorundo --undo [--run RUN] [--dry-run] CATALOG\n"
    "       zorundo --repair CATALOG\n"
    "Lists the runs kept for the data file of the ZOR catalog CATALOG (the file\n"
    "CATALOG.DAT), newest first, or takes one back. Every run of twinpurge,\n"
    "postdef, postindef, notelink and zorundo that writes keeps a journal of the\n"
    "old and new bytes of each change it makes.\n"
    "\n"
    "Options:\n"
    "  --undo      take back the newest run not taken back yet (zorundo's own\n"
    "              runs aside): every change gets its old bytes again where the\n"
    "              entry still holds what the run wrote; an entry changed since\n"
    "              keeps what it holds now and is listed\n"
    "  --run RUN   with --undo: the run to take back, by its id as the list\n"
    "              shows it (a zorundo run taken back puts back what it took,\n"
    "              with the takings back of the same run not taken back yet)\n"
    "  --dry-run   says what --undo would do, and writes nothing\n"
    "  --repair    only makes whole what runs that did not end (killed, a crash,\n"
    "              a power cut) left half written; every program of the set\n"
    "              does this first when it opens the catalog to write\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Journals are kept in $ZORTOOLS_JOURNAL_DIR, else $XDG_STATE_HOME/zortools,\n"
    "else ~/.local/state/zortools; the 10 newest runs of each data file at least.\n"
    "ZORTOOLS_JOURNAL=off runs without a journal.\n"
    "\n"
    "Exit status: 0 done (every change went back); 1 an error, or changes left\n"
    "as they are; 2 a command line zorundo cannot take; 128 + n stopped by\n"
    "signal n (130: Ctrl-C).\n"
    "\n"
    "See the manual page: man zorundo\n";

namespace {

constexpr std::string_view PREFIX = "zorundo: ";
constexpr std::string_view SEE_HELP = " (see zorundo --help)";
constexpr std::string_view PROGRAM = "zorundo";

struct Options {
    std::string name;  // as given, UTF-8
    bool undo = false;
    bool dry_run = false;
    bool repair = false;
    std::string run;
};

struct Usage {
    std::string message;
};

// Options and the name in any order; "--" ends the options.
std::variant<Options, Usage, std::string_view> parse(const std::vector<std::string>& arguments) {
    Options options;
    std::vector<std::string> names;
    bool options_ended = false;
    const auto usage = [](const std::string& message) {
        return Usage{message + std::string(SEE_HELP)};
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || !argument.starts_with("-") || argument == "-") {
            names.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help" || argument == "--version") {
            return std::string_view(argument == "--help" ? "help" : "version");
        } else if (argument == "--undo") {
            options.undo = true;
        } else if (argument == "--dry-run") {
            options.dry_run = true;
        } else if (argument == "--repair") {
            options.repair = true;
        } else if (argument == "--run" || argument.starts_with("--run=")) {
            if (!options.run.empty()) return usage("--run is given twice");
            if (argument != "--run") {
                options.run = argument.substr(6);
            } else if (i + 1 < arguments.size()) {
                options.run = arguments[++i];
            } else {
                return usage("--run needs the id of a run");
            }
            if (options.run.empty()) return usage("--run needs the id of a run");
        } else {
            return usage("unknown option '" + argument + "'");
        }
    }
    if (options.dry_run) options.undo = true;
    if (!options.run.empty() && !options.undo) return usage("--run goes with --undo");
    if (options.repair && options.undo) return usage("--repair goes with no other option");
    if (names.empty()) return usage("no catalog named: zorundo [--undo] CATALOG");
    if (names.size() > 1) {
        return usage("one catalog at a time: '" + names[0] + "' and '" + names[1] + "' given");
    }
    if (names[0].empty()) return usage("the catalog's name is empty");
    options.name = names[0];
    return options;
}

std::string entries(int64_t n) {
    return grouped(n) + (n == 1 ? " entry" : " entries");
}

// The catalog as the file layer found it: its data file without ".DAT".
std::string catalog_of(const std::string& data_path) {
    const size_t n = data_path.size();
    if (n >= 4 && (data_path.substr(n - 4) == ".DAT" || data_path.substr(n - 4) == ".dat")) {
        return data_path.substr(0, n - 4);
    }
    return data_path;
}

bool same_file(const journal::Identity& run, const DataFile::Identity& file, int record_length) {
    return journal::same_file(run, file.device, file.inode, file.birth_ns) &&
           run.record_length == record_length;
}

// "yes" / "no", and how: the listing's taken-back column.
std::string taken_back_text(const journal::Status& status) {
    if (!status.taken_back) return "no";
    return status.left > 0 ? "yes, " + entries(status.left) + " left" : "yes";
}

void list_runs(const std::string& catalog, std::ostream& out) {
    const DataFile data = open_data_file(catalog, Access::READ_ONLY);
    const DataFile::Identity file = data.identity();
    const journal::Place place = journal::place();
    const std::vector<journal::Journal> runs =
        journal::runs_of(place, file.absolute_path, file.device, file.inode, file.birth_ns);
    if (runs.empty()) {
        out << "No runs are kept for " << data.path() << " (journals in " << place.directory
            << ").\n";
        return;
    }
    // Columns as wide as what they hold; the ending, of any length, last.
    const auto entries_text = [](const journal::Journal& run) {
        return run.live || run.status.state == journal::State::RUNNING
                   ? std::string("-")
                   : grouped(run.status.entries_changed);
    };
    size_t id_width = 3;
    size_t entries_width = 7;
    size_t taken_width = 10;
    for (const journal::Journal& run : runs) {
        id_width = std::max(id_width, run.identity.run_id.size());
        entries_width = std::max(entries_width, entries_text(run).size());
        taken_width = std::max(taken_width, taken_back_text(run.status).size());
    }
    const auto left = [](std::string text, size_t width) {
        return text + std::string(width > text.size() ? width - text.size() : 0, ' ') + "  ";
    };
    const auto right = [](std::string text, size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text + "  ";
    };
    out << "Runs kept for " << data.path() << ", newest first:\n"
        << left("RUN", id_width) << left("WHEN", 19) << left("PROGRAM", 9)
        << right("ENTRIES", entries_width) << left("TAKEN BACK", taken_width) << "HOW IT ENDED\n";
    for (const journal::Journal& run : runs) {
        const journal::Identity& id = run.identity;
        std::string how = run.live ? "going on now" : journal::ending_text(run.status);
        if (!id.undoes.empty()) how += "; took back " + id.undoes;
        if (!same_file(id, file, data.layout().record_length)) {
            how += " (on another file of that name: cannot be taken back)";
        }
        out << left(id.run_id, id_width) << left(journal::local_time(id.started_ns), 19)
            << left(id.program, 9) << right(entries_text(run), entries_width)
            << left(taken_back_text(run.status), taken_width) << how << "\n";
    }
}

// What taking a run back finds for each of its changes.
struct Tally {
    int64_t back = 0;     // changes written back
    int64_t already = 0;  // changes as before them already
    // Entries left as they are, each as often as a change of it was left:
    // those that hold something else now, and those the file no longer
    // holds (it was cut short since).
    std::vector<int64_t> changed_since;
    std::vector<int64_t> gone;
};

// The entries of a list, in order, each once.
std::vector<int64_t> each_once(std::vector<int64_t> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// "3 entries changed since (listed above) and 2 entries no longer in the
// file": what a taking back left as it was; empty when it left nothing.
std::string left_text(const std::vector<int64_t>& changed_since, const std::vector<int64_t>& gone,
                      std::string_view listed) {
    std::string text;
    if (!changed_since.empty()) {
        text = entries(static_cast<int64_t>(changed_since.size())) + " changed since" +
               std::string(listed);
    }
    if (!gone.empty()) {
        text += (text.empty() ? "" : " and ") + entries(static_cast<int64_t>(gone.size())) +
                " no longer in the file";
    }
    return text;
}

int repair(const std::string& catalog, std::ostream& out, std::ostream& err) {
    WriteOptions options;
    options.program = std::string(PROGRAM);
    DataFile data = open_data_file(catalog, Access::READ_WRITE, options);
    // What was repaired when the file was opened is told even when the
    // flush after it fails.
    std::string not_saved;
    try {
        data.finish();
    } catch (const FinishError& e) {
        err << PREFIX << e.what() << "\n";
        not_saved = ", but " + e.summary;
    }
    journal::Status status;
    status.ending = journal::Ending::END;
    status.after_entry = -1;
    data.end_journal(status);
    std::string line = std::string(PREFIX) + data.path() + ": ";
    if (data.repairs().empty()) {
        line += "nothing to repair: no run of it left an entry half written.";
    } else {
        for (size_t i = 0; i < data.repairs().size(); ++i) {
            line += (i > 0 ? "; " : "") + journal::repair_text(data.repairs()[i], data.path());
        }
        line += not_saved + ".";
    }
    out << line << "\n";
    return not_saved.empty() ? 0 : EXIT_LEFT_OR_ERROR;
}

// The run --undo takes back: the one named, or the newest of the four
// programs' runs not taken back yet.
std::optional<journal::Journal> chosen_run(const std::vector<journal::Journal>& runs,
                                           const Options& options) {
    for (const journal::Journal& run : runs) {
        if (!options.run.empty()) {
            if (run.identity.run_id == options.run) return run;
            continue;
        }
        // A run still going on is the newest: refused as such, rather than
        // the one before it taken back under its feet.
        if (run.identity.program == PROGRAM || run.status.taken_back) continue;
        return run;
    }
    return std::nullopt;
}

int undo(const std::string& catalog, const Options& options, std::ostream& out, std::ostream& err) {
    // The run is chosen on what the journals say before anything is opened
    // to write; the catalog's own check of its files comes first.
    DataFile::Identity file;
    int record_length = 0;
    std::string shown;
    {
        const DataFile data = open_data_file(catalog, Access::READ_ONLY);
        file = data.identity();
        record_length = data.layout().record_length;
        shown = data.path();
    }
    const journal::Place place = journal::place();
    const std::vector<journal::Journal> runs =
        journal::runs_of(place, file.absolute_path, file.device, file.inode, file.birth_ns);
    const std::optional<journal::Journal> chosen = chosen_run(runs, options);
    const std::string hint = "zorundo " + shell_word(catalog_of(shown)) + " lists them";
    // A refusal is said on stderr whole, and in the summary line in short.
    const auto refuse = [&](const std::string& reason) {
        out << PREFIX << shown << ": nothing taken back (" << reason << "); nothing changed.\n";
        return EXIT_LEFT_OR_ERROR;
    };
    if (!chosen) {
        if (!options.run.empty()) {
            err << PREFIX << "no run " << options.run << " is kept for " << shown << " (" << hint
                << ")\n";
            return refuse("no run " + options.run + " is kept");
        }
        out << PREFIX << shown << ": nothing to take back: no run of it is kept that is not "
            << "taken back already.\n";
        return 0;
    }
    const journal::Identity& target = chosen->identity;
    const std::string what = "the " + target.program + " run " + target.run_id;
    if (chosen->live) {
        err << PREFIX << what << " is still going on; nothing was written\n";
        return refuse(what + " is still going on");
    }
    if (!same_file(target, file, record_length)) {
        err << PREFIX << what << " changed another file of that name (" << target.path
            << ", device " << target.device << ", inode " << target.inode
            << ", entry record length " << target.record_length << "); " << shown
            << " is not that file now, so it is not taken back; nothing was written\n";
        return refuse(what + " changed another file of that name");
    }

    // Ctrl-C, SIGTERM and SIGHUP are noted from before the file is opened
    // to write (which makes runs that did not end whole and begins this
    // run's journal, seconds on a large file), and looked at between two
    // changes: a taking back stopped ends on its summary line.
    std::optional<StopSignals> stop_signals;
    if (!options.dry_run) stop_signals.emplace();
    std::optional<DataFile> writing;
    std::optional<DataFile> reading;
    // A dry run says what the taking back would do, so it is refused where
    // the taking back would be: a file that cannot be written (opened to
    // write, nothing written), one another program works on. The shared
    // lock it holds keeps a writer from starting meanwhile.
    std::optional<File> probe;
    if (options.dry_run) {
        reading.emplace(open_data_file(catalog, Access::READ_ONLY));
        probe.emplace(open_file(reading->path(), Access::READ_WRITE));
        if (!probe->try_lock_shared()) throw in_use(reading->catalog_name(), reading->path());
    } else {
        WriteOptions write_options;
        write_options.program = std::string(PROGRAM);
        write_options.undoes = target.run_id;
        writing.emplace(open_data_file(catalog, Access::READ_WRITE, write_options));
    }
    DataFile& data = writing ? *writing : *reading;
    // What making runs whole did when the file was opened, in the summary
    // line as every program tells it.
    std::string repaired;
    bool repair_wrote = false;
    for (const journal::Repair& r : data.repairs()) {
        repaired += "; " + journal::repair_text(r, shown);
        repair_wrote = repair_wrote || !r.torn.empty();
    }
    const std::string nothing_changed = repaired + (repair_wrote ? "." : "; nothing changed.");
    // Read again: a repair when the file was opened may have changed it.
    const std::optional<journal::Journal> run = journal::read_journal(chosen->file);
    if (!run) {
        out << PREFIX << shown << ": nothing of " << what
            << " reached the file; nothing to take back" << repaired << ".\n";
        return 0;
    }

    // A run's changes are taken back from the last to the first, so that an
    // entry it changed twice ends as it was before the first change, and
    // only where the entry holds what the run wrote. Taking back a zorundo
    // run takes back with it the takings back of the same run that are not
    // taken back yet (one cut off, then one that finished it): the entries
    // are then as after that run again, and nothing is written where none
    // of them wrote. The newest first.
    std::vector<journal::Journal> sources;
    const journal::Journal* undone_run = nullptr;  // the run a zorundo run took back
    for (const journal::Journal& j : runs) {
        if (j.file == chosen->file) {
            sources.push_back(*run);  // as read again
            continue;
        }
        if (target.undoes.empty() || !same_file(j.identity, file, record_length)) continue;
        if (j.identity.run_id == target.undoes) undone_run = &j;
        if (j.identity.undoes != target.undoes || j.status.taken_back) continue;
        if (std::optional<journal::Journal> read = journal::read_journal(j.file)) {
            sources.push_back(std::move(*read));
        }
    }

    // A journal that holds fewer changes than its run made cannot take the
    // run back: nothing is written then.
    for (const journal::Journal& source : sources) {
        int64_t readable = 0;
        journal::for_each_batch(source, [&](const uint8_t* payload, size_t n) {
            journal::for_each_change(payload, n, [&](const journal::Change&) { ++readable; });
        });
        if (source.status.state != journal::State::RUNNING && readable < source.status.changes) {
            err << PREFIX << "the journal " << source.file << " of the " << source.identity.program
                << " run " << source.identity.run_id << " is damaged: " << grouped(readable)
                << " of its " << grouped(source.status.changes)
                << " changes can be read; the run is not taken back and nothing was written\n";
            return refuse("its journal is damaged");
        }
    }

    // An error, Ctrl-C, SIGTERM or SIGHUP while the changes go back stops
    // the taking back (a signal between two changes): what went back is
    // told, and the run is not marked taken back, so that taking it back
    // again puts back the rest. `signal` is 0 for an error; `finish_failed`
    // what the file's finish said when that was the error (it is not
    // tried again, nor told twice).
    const auto stopped = [&](int signal, const FinishError* finish_failed) {
        std::string not_saved;
        if (finish_failed != nullptr) {
            not_saved = ", but " + finish_failed->summary;
        } else {
            try {
                data.finish();
            } catch (const FinishError& f) {
                err << PREFIX << f.what() << "\n";
                not_saved = ", but " + f.summary;
            } catch (const CatalogError& f) {
                err << PREFIX << f.what() << "\n";
            }
        }
        const std::string my_run = data.run_id();
        const bool journaled = data.journaled();
        journal::Status ended;
        ended.ending = signal != 0 ? journal::Ending::SIGNAL : journal::Ending::ERROR;
        ended.signal = static_cast<uint8_t>(signal);
        ended.after_entry = -1;
        try {
            data.end_journal(ended);
        } catch (const CatalogError& f) {
            err << PREFIX << f.what() << "\n";
        }
        const int64_t back = data.changes_applied();
        const std::string name = shell_word(catalog_of(shown));
        std::string line = std::string(PREFIX) + shown + ": stopped by " +
                           (signal != 0 ? signal_name(signal) : "an error") +
                           " while taking back " + what;
        if (back == 0) {
            line += nothing_changed;
        } else {
            line += ": " + entries(back) + " went back before it" + not_saved +
                    "; the run is not marked taken back: zorundo --undo --run " + target.run_id +
                    " " + name + " takes back the rest" + repaired +
                    (journaled ? ". Undo with: zorundo --undo --run " + my_run + " " + name
                               : "; no journal was kept.");
        }
        out << line << "\n";
        return signal != 0 ? 128 + signal : EXIT_LEFT_OR_ERROR;
    };

    Tally tally;
    EntryRecord entry;
    const auto signalled = [&] { return writing ? StopSignals::received() : 0; };
    try {
        if (writing) data.begin_sweep(false);
        const auto take = [&](const journal::Change& change) {
            if (signalled() != 0) return;
            if (!data.holds_entry(change.entry) ||
                static_cast<int>(change.offset) + change.length > record_length) {
                tally.gone.push_back(change.entry);
                return;
            }
            data.read_entry(change.entry, entry);
            uint8_t* at = entry.bytes.data() + change.offset;
            const uint8_t* wanted = change.old_bytes;
            // Only where the entry holds just what the run left: any other
            // bytes there, a mix of old and new among them, are an edit since
            // (what a stop left half written was made whole when the file was
            // opened).
            switch (journal::compare(at, change)) {
                case journal::Holds::OLD:
                case journal::Holds::NEW:
                    if (std::equal(at, at + change.length, wanted)) {
                        ++tally.already;
                        return;
                    }
                    break;
                case journal::Holds::TORN:
                case journal::Holds::OTHER:
                    tally.changed_since.push_back(change.entry);
                    return;
            }
            if (writing) {
                std::copy_n(wanted, change.length, at);
                data.write_entry(change.entry, entry);
            }
            ++tally.back;
        };
        const auto each_batch = [&](const uint8_t* payload, size_t n) {
            std::vector<journal::Change> changes;
            journal::for_each_change(payload, n,
                                     [&](const journal::Change& c) { changes.push_back(c); });
            std::for_each(changes.rbegin(), changes.rend(), take);
        };
        for (const journal::Journal& source : sources) {
            journal::for_each_batch_backwards(source, each_batch);
        }
        if (signalled() != 0) return stopped(signalled(), nullptr);
        const std::vector<int64_t> changed_since = each_once(tally.changed_since);
        const std::vector<int64_t> gone = each_once(tally.gone);
        for (const int64_t n : changed_since) {
            out << "entry " << grouped(n) << ": changed since; left as it is\n";
        }
        // A file cut short since takes away a run of entries at its end: told
        // once, not entry by entry.
        if (!gone.empty()) {
            const std::string held =
                data.held_entries() == 0
                    ? "which holds no entry now"
                    : "which holds entries 1 to " + grouped(data.held_entries()) + " now";
            out << (gone.size() == 1
                        ? "entry " + grouped(gone.front()) + ": no longer in the file, " + held +
                              "; left as it is"
                        : entries(static_cast<int64_t>(gone.size())) + " of the run, from entry " +
                              grouped(gone.front()) + " on: no longer in the file, " + held +
                              "; left as they are")
                << "\n";
        }

        const auto left_count = static_cast<int64_t>(changed_since.size() + gone.size());
        const int status = left_count == 0 ? 0 : EXIT_LEFT_OR_ERROR;
        std::string line = std::string(PREFIX) + shown + ": ";
        const std::string left =
            left_count == 0 ? "" : " but for " + left_text(changed_since, gone, " (listed above)");
        const std::string as_they_were = undone_run == nullptr
                                             ? (tally.back == 1 ? "as it was" : "as they were")
                                             : "as the " + undone_run->identity.program + " run " +
                                                   undone_run->identity.run_id + " left " +
                                                   (tally.back == 1 ? "it" : "them");
        if (options.dry_run) {
            line += "taking back " + what + " would put " + entries(tally.back) + " back " +
                    as_they_were +
                    (tally.already > 0 ? " (" + grouped(tally.already) +
                                             (tally.already == 1 ? " is" : " are") + " so already)"
                                       : "") +
                    (left_count == 0
                         ? ""
                         : "; " + left_text(changed_since, gone, "") + " would be left as " +
                               (left_count == 1 ? "it is" : "they are")) +
                    "; nothing was written.";
            out << line << "\n";
            return status;
        }

        data.finish();
        const std::string my_run = data.run_id();
        const bool journaled = data.journaled();
        const std::string by = journaled ? my_run : "a run without a journal";

        // Marked before this run's own journal ends (whose end removes the
        // oldest journals), as the entries now are: the runs taken back
        // here; the runs that a taken-back zorundo run had taken back, in
        // again; and where that zorundo run had put a run in again (it took
        // back a taking back), that run taken back again, as it was before.
        // The bytes are back by now: a mark that cannot be written is told,
        // and the others still made.
        bool unmarked = false;
        const auto mark = [&](const journal::Journal& j, bool taken_back, int64_t left_entries,
                              const std::string& taken_by) {
            const std::optional<journal::Journal> now = journal::read_journal(j.file);
            if (!now) return;
            journal::Status marked = now->status;
            marked.taken_back = taken_back;
            marked.taken_back_by = taken_back ? taken_by : "";
            marked.taken_back_ns = journal::now_ns();
            marked.left = taken_back ? left_entries : 0;
            try {
                journal::rewrite_status(*now, marked);
            } catch (const CatalogError& e) {
                err << PREFIX << e.what() << "\n";
                unmarked = true;
            }
        };
        for (const journal::Journal& source : sources) {
            mark(source, true, source.file == run->file ? left_count : 0, by);
        }
        if (!target.undoes.empty()) {
            // What any of the takings back taken back here had taken back.
            for (const journal::Journal& j : runs) {
                if (!j.status.taken_back) continue;
                for (const journal::Journal& source : sources) {
                    if (j.status.taken_back_by == source.identity.run_id) {
                        mark(j, false, 0, "");
                        break;
                    }
                }
            }
            if (undone_run != nullptr && !undone_run->identity.undoes.empty()) {
                for (const journal::Journal& j : runs) {
                    if (j.identity.run_id == undone_run->identity.undoes && !j.status.taken_back) {
                        mark(j, true, 0, undone_run->identity.run_id);
                    }
                }
            }
        }
        journal::Status ended;
        ended.ending = journal::Ending::END;
        ended.after_entry = -1;
        data.end_journal(ended);

        const std::string not_marked =
            unmarked ? "; the journals could not all be marked as the entries now are (told "
                       "above), so the list of runs may say otherwise"
                     : "";
        line += what + " taken back" + left + ": ";
        if (tally.back == 0) {
            line += "its " + entries(tally.already) + (tally.already == 1 ? " was" : " were") +
                    " so already" + not_marked + nothing_changed;
        } else {
            line +=
                entries(tally.back) + (tally.back == 1 ? " is " : " are ") +
                (undone_run == nullptr ? "as before it again" : as_they_were + " again") +
                (tally.already > 0 ? " (" + grouped(tally.already) +
                                         (tally.already == 1 ? " was" : " were") + " so already)"
                                   : "") +
                repaired + not_marked;
            line += journaled ? ". Undo with: zorundo --undo --run " + my_run + " " +
                                    shell_word(catalog_of(shown))
                              : "; no journal was kept.";
        }
        out << line << "\n";
        return unmarked ? EXIT_LEFT_OR_ERROR : status;
    } catch (const CatalogError& e) {
        if (!writing) throw;
        err << PREFIX << e.what() << "\n";
        return stopped(0, dynamic_cast<const FinishError*>(&e));
    }
}

}  // namespace

int run_zorundo(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto command = parse(arguments);
    if (const auto* usage = std::get_if<Usage>(&command)) {
        err << PREFIX << usage->message << "\n";
        return EXIT_USAGE;
    }
    if (const auto* asked = std::get_if<std::string_view>(&command)) {
        return answer(PROGRAM, *asked == "help" ? std::string(HELP_TEXT) : version_text(PROGRAM),
                      out, err);
    }
    const Options& options = std::get<Options>(command);
    // The catalog layer takes names as typed on the PC screen, in CP437.
    const std::string typed = utf8_to_cp437(options.name);
    if (cp437_to_utf8(typed) != options.name) {
        err << PREFIX << "the catalog name '" << options.name
            << "' holds characters that the PC character set (CP437) lacks\n";
        return EXIT_USAGE;
    }
    const std::string catalog = catalog_name(typed);
    try {
        int status = 0;
        if (options.repair) {
            status = repair(catalog, out, err);
        } else if (options.undo) {
            status = undo(catalog, options, out, err);
        } else {
            list_runs(catalog, out);
        }
        if (answer(PROGRAM, "", out, err) != 0) return EXIT_LEFT_OR_ERROR;
        return status;
    } catch (const CatalogError& e) {
        err << PREFIX << e.what() << "\n";
        // Before anything was opened to write: the catalog not there, in use,
        // the journal not writable.
        if (options.undo || options.repair) {
            out << PREFIX << "stopped by an error; nothing "
                << (options.undo ? "taken back" : "repaired") << "; nothing changed.\n";
        }
        return EXIT_LEFT_OR_ERROR;
    } catch (const std::exception& e) {
        err << PREFIX << "internal error: " << e.what()
            << " (a fault of the program, not of the catalog; please report it)\n";
        return EXIT_INTERNAL_ERROR;
    }
}

}  // namespace zortools::zorundo
