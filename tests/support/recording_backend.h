// SPDX-License-Identifier: MIT
// Test support: a scripted backend that keeps every screen it is shown, so
// that a test can look at what a run showed on its way, not only at the
// screen it ended on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/scripted.h"

namespace zortools::testing {

class RecordingBackend : public ScriptedBackend {
  public:
    void show(const Screen& screen) override { shown_.push_back(screen); }

    const std::vector<Screen>& shown() const { return shown_; }

    // The states a row went through, one after another, over the screens
    // from the first one `from` takes on: all-blank states and repeats are
    // left out.
    std::vector<std::string> row_states(int row,
                                        const std::function<bool(const Screen&)>& from) const {
        std::vector<std::string> states;
        bool started = false;
        for (const Screen& screen : shown_) {
            started = started || from(screen);
            if (!started) continue;
            std::string state = screen.row_text(row);
            if (state.find_first_not_of(' ') == std::string::npos) continue;
            if (states.empty() || states.back() != state) states.push_back(std::move(state));
        }
        return states;
    }

  private:
    std::vector<Screen> shown_;
};

}  // namespace zortools::testing
