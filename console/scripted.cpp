// SPDX-License-Identifier: MIT
#include "console/scripted.h"

#include <string>

namespace zortools {

ScriptedBackend& ScriptedBackend::type(std::string_view text) {
    for (char c : text) press(static_cast<uint8_t>(c));
    return *this;
}

ScriptedBackend& ScriptedBackend::line(std::string_view text) {
    return type(text).press(ENTER_CODE);
}

ScriptedBackend& ScriptedBackend::press(uint8_t character) {
    steps_.push_back({InputEvent::of(character), 0, 0});
    return *this;
}

ScriptedBackend& ScriptedBackend::press(ExtendedKey key) {
    steps_.push_back({InputEvent::of(key), 0, 0});
    return *this;
}

ScriptedBackend& ScriptedBackend::stop(int signal_number) {
    // The signal number waits in the step; stop_signal() reports it only once poll or wait
    // delivers the stop.
    steps_.push_back({InputEvent::stop(), 0, signal_number});
    return *this;
}

ScriptedBackend& ScriptedBackend::idle(int polls) {
    // A count of 0 or less must add nothing, as a step with no idle polls is taken for a key.
    if (polls > 0) steps_.push_back({InputEvent{}, polls, 0});
    return *this;
}

size_t ScriptedBackend::keys_left() const {
    size_t keys = 0;
    // A scripted stop counts as a key here; a pause does not, however many polls it has left.
    for (const Step& step : steps_) keys += step.idle_polls == 0 ? 1 : 0;
    return keys;
}

std::optional<InputEvent> ScriptedBackend::poll(const Screen& screen) {
    if (steps_.empty()) {
        // With an empty script, 100000 polls in a row find nothing and the next one throws. A poll
        // that finds a step starts the count again.
        if (++empty_polls_ > POLL_LIMIT) {
            throw ScriptExhausted(
                "the program polls for a key the script does not have; screen:\n" +
                screen_dump(screen));
        }
        return std::nullopt;
    }
    empty_polls_ = 0;
    Step& step = steps_.front();
    if (step.idle_polls > 0) {
        // The last poll of a pause removes it but still gives nothing: after idle(2), the third
        // poll gets the next key.
        if (--step.idle_polls == 0) steps_.pop_front();
        return std::nullopt;
    }
    // Copied, because step refers to the front element that pop_front destroys.
    const InputEvent event = step.event;
    if (event.kind == InputEvent::Kind::STOP) stop_signal_ = step.signal_number;
    steps_.pop_front();
    return event;
}

InputEvent ScriptedBackend::wait(const Screen& screen) {
    while (!steps_.empty() && steps_.front().idle_polls > 0) steps_.pop_front();
    // Pauses have been dropped by now, since they only concern polls. A script with nothing but
    // pauses left therefore throws as an empty one does.
    if (steps_.empty()) {
        throw ScriptExhausted("the program waits for a key the script does not have; screen:\n" +
                              screen_dump(screen));
    }
    const InputEvent event = steps_.front().event;
    if (event.kind == InputEvent::Kind::STOP) stop_signal_ = steps_.front().signal_number;
    steps_.pop_front();
    return event;
}

std::string screen_dump(const Screen& screen) {
    std::string out;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        std::string text = screen.row_text(row);
        for (char& c : text) {
            // Each byte outside printable ASCII becomes one "#", so every row keeps its 80 columns
            // and box lines or shades cannot garble the message.
            if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126) c = '#';
        }
        out += text + "\n";
    }
    return out;
}

}  // namespace zortools
