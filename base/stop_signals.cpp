// SPDX-License-Identifier: MIT
#include "base/stop_signals.h"

#include <signal.h>

namespace zortools {

namespace {

volatile sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop_signal_without_terminal(int signal_number) {
    if (g_stop_signal == 0) g_stop_signal = signal_number;
}

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void set_handlers(bool install) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = install ? note_stop_signal_without_terminal : SIG_DFL;
    // Nothing waits here but file reads and writes: they go on.
    action.sa_flags = SA_RESTART;
    for (const int s : STOP_SIGNALS) ::sigaction(s, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals() {
    g_stop_signal = 0;
    set_handlers(true);
}

StopSignals::~StopSignals() {
    set_handlers(false);
}

int StopSignals::received() {
    return g_stop_signal;
}

}  // namespace zortools
