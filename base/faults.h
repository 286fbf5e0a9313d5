// SPDX-License-Identifier: MIT
// A seam for tests of the failure paths: the Nth read, write or flush of a
// catalog's data through the file layer, or the Nth write or flush of a
// run's journal, fails with a chosen error number, as the system would fail
// it. Off unless a test arms it; costs one compare.
#pragma once

#include <functional>

namespace zortools::faults {

enum class Operation { READ, WRITE, SYNC, JOURNAL };

// From now on the nth operation of the kind (counting from 1) fails with
// `error`; the others succeed.
void fail_at(Operation operation, int nth, int error);
// From now on the nth operation of the kind runs `action` first and then
// goes on as ever: what another process does to the file at that moment.
void act_at(Operation operation, int nth, std::function<void()> action);
// Every fault cleared and every count back to 0.
void clear();

// Counts one operation of the kind: 0, or the error it is to fail with.
int check(Operation operation);

}  // namespace zortools::faults
