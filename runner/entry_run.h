// SPDX-License-Identifier: MIT
// The run over every entry of a catalog that twinpurge's sweep and the
// article movers share. It holds their common promises in one place:
// - ESC (and F10, and a stop signal, which polls as ESC) is looked at only
//   between entries, so the entry under way is always finished;
// - an entry is written once, with every change the program made to it;
//   unchanged entries are not written; changes go to the journal and the
//   file in batches, in the order of the entries, so that a stop leaves the
//   entries before some entry changed and those after it as they were;
// - the Run's counts say at every moment how far the run got;
// - a dry run decides every entry as the run that writes does, counts what
//   it would change, and writes nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "catalog/catalog.h"
#include "console/console.h"
#include "console/live_texts.h"
#include "runner/run.h"

namespace zortools {

enum class EntryVerdict {
    UNCHANGED,  // nothing to write
    CHANGED,    // write what the program changed, and count the entry
    STOP,       // write nothing and stop the run here (the program says why)
};

// Goes through entries 1 to the data file's entry count. Before each entry
// it polls for ESC and calls show(n); then it reads the entry, hands it to
// treat(n, entry) and writes what treat changed. The texts show and treat
// put go through `live`, which puts them when the terminal would show them:
// it looks before each entry's poll, which may draw, and is caught up on
// every way out of the run (its end, ESC, a stop, an error), so that the
// screen holds what the run put whenever anyone looks at it.
template <typename Show, typename Treat>
void run_entries(Console& console, Run& run, DataFile& data, LiveTexts& live,
                 std::string changed_what, Show show, Treat treat) {
    run.entries_begun = true;
    run.entry_count = data.entry_count();
    run.changed_what = std::move(changed_what);
    EntryRecord entry;
    data.begin_sweep();
    try {
        for (int64_t n = 1; n <= run.entry_count; ++n) {
            live.look();  // the poll may draw the screen
            if (console.escape_pressed()) {
                run.stopped_by = "ESC";
                live.catch_up();
                data.end_sweep();
                return;
            }
            show(n);
            data.read_entry(n, entry);
            const EntryVerdict verdict = treat(n, entry);
            if (verdict == EntryVerdict::STOP) {
                live.catch_up();
                data.end_sweep();
                return;
            }
            if (verdict == EntryVerdict::CHANGED) {
                if (!run.dry_run()) data.write_entry(n, entry);
                ++run.changed;
            }
            run.entries_done = n;
        }
    } catch (...) {
        live.catch_up();
        throw;
    }
    live.catch_up();
    data.end_sweep();
    run.finished = true;
}

}  // namespace zortools
