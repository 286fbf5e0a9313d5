// SPDX-License-Identifier: MIT
#include "base/stop_signals.h"

#include <signal.h>

namespace zortools {

namespace {

// Swaps a handler in for three signals and keeps what was there in g_before and g_taken, by
// position in STOP_SIGNALS. The handler stores just the first signal number, and received() reads
// it whenever the run asks. This state is global, so a second taking before the give-back would
// overwrite the saved actions.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

struct sigaction g_before[3];
bool g_taken[3] = {false, false, false};

volatile sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop_signal_without_terminal(int signal_number) {
    if (g_stop_signal == 0) g_stop_signal = signal_number;
}

}  // namespace

void take_stop_signals(void (*handler)(int), int flags) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    action.sa_flags = flags;
    for (int i = 0; i < 3; ++i) {
        struct sigaction now {};
        ::sigaction(STOP_SIGNALS[i], nullptr, &now);
        // Giving back skips an ignored signal too, as g_before gets nothing for it.
        g_taken[i] = now.sa_handler != SIG_IGN;
        if (g_taken[i]) ::sigaction(STOP_SIGNALS[i], &action, &g_before[i]);
    }
}

void give_back_stop_signals() {
    for (int i = 0; i < 3; ++i) {
        if (g_taken[i]) ::sigaction(STOP_SIGNALS[i], &g_before[i], nullptr);
        g_taken[i] = false;
    }
}

StopSignals::StopSignals() {
    g_stop_signal = 0;
    // Nothing waits here but file reads and writes: they go on.
    take_stop_signals(note_stop_signal_without_terminal, SA_RESTART);
}

StopSignals::~StopSignals() {
    give_back_stop_signals();
}

int StopSignals::received() {
    return g_stop_signal;
}

}  // namespace zortools
