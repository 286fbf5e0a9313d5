// SPDX-License-Identifier: MIT
// A run stops at Ctrl-C, SIGTERM and SIGHUP between two entries: the signal
// is only noted, and the run looks at it there, so that it ends in order,
// says where it stopped, and then dies by the signal for its caller to see.
// A signal its caller ignored (nohup, a job a shell without job control put
// in the background) stays ignored: the run was asked to go on whatever
// comes.
#pragma once

namespace zortools {

// Takes SIGINT, SIGTERM and SIGHUP over with `handler` (`flags` as
// sigaction's), all but those ignored now; give_back_stop_signals puts back
// what was there before. One taking at a time.
void take_stop_signals(void (*handler)(int), int flags);
void give_back_stop_signals();

// The stop signals noted while it lives, for a run without a terminal.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first of them that came since, or 0.
    static int received();
};

}  // namespace zortools
