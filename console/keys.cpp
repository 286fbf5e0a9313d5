// SPDX-License-Identifier: MIT
#include "console/keys.h"

namespace zortools {

uint8_t scan_code(ExtendedKey key) {
    const auto k = static_cast<int>(key);
    // Relies on F1 to F10 being the first ten enumerators in order: F1 gives 59 and F10 gives 68.
    if (key <= ExtendedKey::F10) return static_cast<uint8_t>(59 + k);
    if (key >= ExtendedKey::SHIFT_F1 && key <= ExtendedKey::SHIFT_F10) {
        // Counts from SHIFT_F1, so these ten must stay together and in order too: 84 to 93.
        return static_cast<uint8_t>(84 + (k - static_cast<int>(ExtendedKey::SHIFT_F1)));
    }
    // The codes left follow no order of the enumerators, so each is listed; a key added without a
    // case gives 0.
    switch (key) {
        case ExtendedKey::F11:
            return 133;
        case ExtendedKey::F12:
            return 134;
        case ExtendedKey::HOME:
            return 71;
        case ExtendedKey::UP:
            return 72;
        case ExtendedKey::PAGE_UP:
            return 73;
        case ExtendedKey::LEFT:
            return 75;
        case ExtendedKey::RIGHT:
            return 77;
        case ExtendedKey::END:
            return 79;
        case ExtendedKey::DOWN:
            return 80;
        case ExtendedKey::PAGE_DOWN:
            return 81;
        case ExtendedKey::INSERT:
            return 82;
        case ExtendedKey::DEL:
            return 83;
        case ExtendedKey::SHIFT_TAB:
            return 15;
        default:
            return 0;
    }
}

}  // namespace zortools
