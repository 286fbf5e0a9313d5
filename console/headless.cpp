// SPDX-License-Identifier: MIT
#include "console/headless.h"

#include <stdexcept>

namespace zortools {

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() = default;

std::optional<InputEvent> HeadlessBackend::poll(const Screen&) {
    // The signal is only read, so every later poll reports the stop as well.
    if (StopSignals::received() != 0) return InputEvent::stop();
    return std::nullopt;
}

InputEvent HeadlessBackend::wait(const Screen&) {
    if (StopSignals::received() != 0) return InputEvent::stop();
    // Not an Interrupted, so Console::wait_key_or_escape does not turn it into ESC.
    throw std::logic_error("a run from the command line waited for a key");
}

int HeadlessBackend::stop_signal() const {
    return StopSignals::received();
}

}  // namespace zortools
