// SPDX-License-Identifier: MIT
// What a key seek found wrong with an index, kept for each open index so that
// a caller can say more than STATUS_DAMAGED: the block where the damage lies
// and what is wrong there. The texts all read "block B: what", B being the
// node at fault or the block whose pointer is wrong (0, the header, for the
// root pointer and the key length). A key out of order along the path down
// names the node that holds it and the node whose entry sets the bound.
#pragma once

#include <cstdint>
#include <string>

namespace zortools::indexkit {

enum class DamageKind : uint8_t {
    NONE,
    NUMERIC_KEYS_TOO_SHORT,  // first: the key length
    POINTER_TO_HEADER,       // a root or child pointer of 0
    POINTER_BEYOND_END,      // first: the block pointed to; second: the file's blocks
    POINTER_ON_PATH,         // first: the block pointed to, already passed on the way down
    TOO_DEEP,                // first: the block pointed to; second: the levels followed
    CUT_SHORT,               // first: the bytes the file still has of the block
    ENTRIES_OVERFLOW,        // first: the key count; second: the entry length
    TOO_MANY_KEYS,           // first: the key count; second: the keys a block holds
    MIXED_CHILDREN,          // child pointers of 0 and of other blocks in one node
    LEAF_RECORD_ZERO,        // a leaf entry with record number 0
    KEY_BELOW_BOUND,         // first: the block whose entry before the pointer sets the bound
    KEY_ABOVE_BOUND,         // first: the block whose entry at the pointer sets the bound
};

struct Damage {
    DamageKind kind = DamageKind::NONE;
    uint32_t block = 0;
    uint64_t first = 0;
    uint64_t second = 0;
};

// The text for a damage, empty for none:
//   block 0: numeric keys of 5 bytes, too short for a number's 8
//   block 0: a root pointer to block 0, the header itself
//   block 3: a child pointer to block 9000, beyond the file's 420 blocks
//   block 3: a child pointer back to block 1, already on the path
//   block 64: a child pointer to block 65, deeper than the 64 levels followed
//   block 5: cut short by the end of the file, 50 of 512 bytes
//   block 1: 46 keys of 11 bytes and a last child pointer, more than a block holds
//   block 12: 40 keys, more than the 12 a block holds
//   block 7: a child pointer of 0 among child pointers of other blocks
//   block 7: a leaf entry with record number 0
//   block 147: a key out of order, below the bound that block 153 sets for it
//   block 152: a key out of order, above the bound that block 151 sets for it
std::string damage_text(const Damage& damage);

}  // namespace zortools::indexkit
