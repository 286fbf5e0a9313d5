// SPDX-License-Identifier: MIT
// What tests need to provoke inside the catalog layer, beyond what programs
// call.
#pragma once

namespace zortools::catalog_test_hooks {

// While set, data files opened from then on act as on a file system that
// cannot map files: entries are read and written with system calls.
void refuse_mappings(bool refuse);

}  // namespace zortools::catalog_test_hooks
