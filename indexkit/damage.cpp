// SPDX-License-Identifier: MIT
#include "indexkit/damage.h"

#include "indexkit/index_format.h"

namespace zortools::indexkit {

// The kind decides what `first` and `second` mean, so each case words them itself and leaves out
// those its kind does not fill. The block prefix is put on once, at the end.
std::string damage_text(const Damage& damage) {
    const auto number = [](uint64_t v) { return std::to_string(v); };
    const std::string first = number(damage.first);
    const std::string second = number(damage.second);
    // The header holds the only pointer that is not a child pointer.
    const std::string pointer = damage.block == 0 ? "a root pointer" : "a child pointer";
    std::string what;
    switch (damage.kind) {
        case DamageKind::NONE:
            // Returns before the prefix is added, so that no damage gives an empty text.
            return {};
        case DamageKind::NUMERIC_KEYS_TOO_SHORT:
            what = "numeric keys of " + first + " bytes, too short for a number's " +
                   number(NUMERIC_KEY_LENGTH);
            break;
        case DamageKind::POINTER_TO_HEADER:
            what = pointer + " to block 0, the header itself";
            break;
        case DamageKind::POINTER_BEYOND_END:
            what = pointer + " to block " + first + ", beyond the file's " + second + " blocks";
            break;
        case DamageKind::POINTER_ON_PATH:
            what = pointer + " back to block " + first + ", already on the path";
            break;
        case DamageKind::TOO_DEEP:
            what =
                pointer + " to block " + first + ", deeper than the " + second + " levels followed";
            break;
        case DamageKind::CUT_SHORT:
            // Only the bytes present are recorded; the full size is always BLOCK_SIZE.
            what = "cut short by the end of the file, " + first + " of " + number(BLOCK_SIZE) +
                   " bytes";
            break;
        case DamageKind::ENTRIES_OVERFLOW:
            // `second` is the entry length, with child pointer, record number and filler, not the
            // key length alone. 46 entries of 11 bytes take 506; the key count and the last child
            // pointer add 4 each, making 514, over the 512 of a block.
            what = first + " keys of " + second +
                   " bytes and a last child pointer, more than a block holds";
            break;
        case DamageKind::TOO_MANY_KEYS:
            what = first + " keys, more than the " + second + " a block holds";
            break;
        case DamageKind::MIXED_CHILDREN:
            // sound_node records no entry number for this, so the text can name only the block.
            what = "a child pointer of 0 among child pointers of other blocks";
            break;
        case DamageKind::LEAF_RECORD_ZERO:
            what = "a leaf entry with record number 0";
            break;
        case DamageKind::KEY_BELOW_BOUND:
            // `first` need not be the parent: a bound set higher up holds until a lower node
            // narrows it.
            what = "a key out of order, below the bound that block " + first + " sets for it";
            break;
        case DamageKind::KEY_ABOVE_BOUND:
            what = "a key out of order, above the bound that block " + first + " sets for it";
            break;
    }
    return "block " + number(damage.block) + ": " + what;
}

}  // namespace zortools::indexkit
