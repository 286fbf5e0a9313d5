// SPDX-License-Identifier: MIT
// What tests need to provoke inside the catalog layer, beyond what programs
// call.
#pragma once

#include <cstddef>

namespace zortools::catalog_test_hooks {

// The bytes of changes a sweep keeps waiting before they go to the journal
// and the file (0: as the programs have it), so that a test sees a run's
// journal in many batches.
void set_batch_bytes(size_t bytes);

// From now on data files write every change with a system call, as on a
// file system that cannot map files (false: as ever).
void refuse_mapping(bool refused);

}  // namespace zortools::catalog_test_hooks
