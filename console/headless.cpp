// SPDX-License-Identifier: MIT
#include "console/headless.h"

#include <signal.h>

#include <stdexcept>

namespace zortools {

namespace {

volatile sig_atomic_t g_stop_signal = 0;

extern "C" void on_command_line_stop_signal(int signal_number) {
    if (g_stop_signal == 0) g_stop_signal = signal_number;
}

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void set_stop_handlers(bool install) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = install ? on_command_line_stop_signal : SIG_DFL;
    // Nothing waits here but file reads and writes: they go on.
    action.sa_flags = SA_RESTART;
    for (const int s : STOP_SIGNALS) ::sigaction(s, &action, nullptr);
}

}  // namespace

HeadlessBackend::HeadlessBackend() {
    g_stop_signal = 0;
    set_stop_handlers(true);
}

HeadlessBackend::~HeadlessBackend() {
    set_stop_handlers(false);
}

std::optional<InputEvent> HeadlessBackend::poll(const Screen&) {
    if (g_stop_signal != 0) return InputEvent::stop();
    return std::nullopt;
}

InputEvent HeadlessBackend::wait(const Screen&) {
    if (g_stop_signal != 0) return InputEvent::stop();
    throw std::logic_error("a run from the command line waited for a key");
}

int HeadlessBackend::stop_signal() const {
    return g_stop_signal;
}

}  // namespace zortools
