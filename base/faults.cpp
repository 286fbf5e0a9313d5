// SPDX-License-Identifier: MIT
#include "base/faults.h"

#include <array>
#include <cstddef>

namespace zortools::faults {

namespace {

struct Fault {
    int count = 0;
    int nth = 0;  // 0: none
    int error = 0;
};

std::array<Fault, 4> g_faults{};
bool g_armed = false;

}  // namespace

void fail_at(Operation operation, int nth, int error) {
    Fault& fault = g_faults[static_cast<size_t>(operation)];
    fault = Fault{0, nth, error};
    g_armed = true;
}

void clear() {
    g_faults = {};
    g_armed = false;
}

int check(Operation operation) {
    if (!g_armed) return 0;
    Fault& fault = g_faults[static_cast<size_t>(operation)];
    return ++fault.count == fault.nth ? fault.error : 0;
}

}  // namespace zortools::faults
