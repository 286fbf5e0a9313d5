// SPDX-License-Identifier: MIT
// A run without a terminal stops at Ctrl-C, SIGTERM and SIGHUP as one on the
// terminal does: the signal is only noted, and the run looks at it between
// two entries, so that it ends in order, says where it stopped, and then
// dies by the signal for its caller to see.
#pragma once

namespace zortools {

// Takes over SIGINT, SIGTERM and SIGHUP while it lives; the default
// actions come back when it goes.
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
