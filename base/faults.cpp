// SPDX-License-Identifier: MIT
#include "base/faults.h"

#include <array>
#include <cstddef>
#include <utility>

namespace zortools::faults {

namespace {

// One slot per kind of operation: check() raises count and the fault fires when count reaches nth,
// so it fires once and is then spent.
struct Fault {
    int count = 0;
    int nth = 0;  // 0: none
    int error = 0;
    std::function<void()> action;  // act_at: run, and the operation goes on
};

// Indexed by the numeric value of Operation, from READ at 0 to JOURNAL at 3; a new enumerator
// needs a larger array.
std::array<Fault, 4> g_faults{};
bool g_armed = false;

}  // namespace

void fail_at(Operation operation, int nth, int error) {
    Fault& fault = g_faults[static_cast<size_t>(operation)];
    // Replacing the whole slot restarts its count and drops any earlier action; the other kinds
    // keep theirs.
    fault = Fault{0, nth, error, {}};
    g_armed = true;
}

void act_at(Operation operation, int nth, std::function<void()> action) {
    Fault& fault = g_faults[static_cast<size_t>(operation)];
    fault = Fault{0, nth, 0, std::move(action)};
    g_armed = true;
}

void clear() {
    g_faults = {};
    g_armed = false;
}

int check(Operation operation) {
    if (!g_armed) return 0;
    Fault& fault = g_faults[static_cast<size_t>(operation)];
    // With nth 3, calls one and two return 0, the third fires, and the fourth no longer matches.
    if (++fault.count != fault.nth) return 0;
    if (fault.action) fault.action();
    return fault.error;
}

}  // namespace zortools::faults
