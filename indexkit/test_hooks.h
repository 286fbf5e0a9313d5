// SPDX-License-Identifier: MIT
// What tests need to see and provoke inside the index kit, beyond the
// operations a program calls.
#pragma once

#include <cstdint>

namespace zortools::indexkit::test_hooks {

// Closes every index and gives back the kit's working memory, so that the
// next call is the kit's first call again.
void reset_kit();

// While set, the kit cannot get memory: its first call gives
// STATUS_NO_MEMORY, and the first seek of an index, which takes the index's
// block buffers, gives STATUS_NO_BUFFER.
void fail_memory(bool fail);

// Reads of index files (one block, or a chunk of many) since the program
// started.
int64_t reads();

}  // namespace zortools::indexkit::test_hooks
