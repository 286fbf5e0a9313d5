// SPDX-License-Identifier: MIT
// The console backend of a run from the command line: no terminal at all.
// The screen stays a model that nobody is shown (the console then keeps its
// texts aside instead of building screens), no key ever comes, and Ctrl-C,
// SIGTERM and SIGHUP stop the run as they do on the terminal: the key poll
// between entries gives a stop, and the run ends at the next entry boundary.
#pragma once

#include "base/stop_signals.h"
#include "console/console.h"

namespace zortools {

class HeadlessBackend : public ConsoleBackend {
  public:
    // Takes over SIGINT, SIGTERM and SIGHUP until it is destroyed.
    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    void show(const Screen&) override {}
    std::optional<InputEvent> poll(const Screen& screen) override;
    // A run without a terminal has nobody to wait for: a stop when one came,
    // else a fault of the program (std::logic_error).
    InputEvent wait(const Screen& screen) override;
    bool frame_due() const override { return false; }
    int stop_signal() const override;

  private:
    StopSignals stop_signals_;
};

}  // namespace zortools
