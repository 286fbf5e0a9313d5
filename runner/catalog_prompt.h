// SPDX-License-Identifier: MIT
// The catalog prompt of every program: the prompt at its place, the name
// typed behind it, and the catalog's label file opened at once. A name that
// names no catalog (or a label file that cannot be opened) gets the reason on
// the screen below and the same prompt again, so that a mistyped name costs
// one more try, not the run.
#pragma once

#include <optional>
#include <string_view>

#include "catalog/catalog.h"
#include "console/console.h"

namespace zortools {

struct CatalogPrompt {
    int row;
    int column;
    std::string_view text;  // ends in a colon and a blank
    int message_row;        // the first of the rows the reason may take
};

// The rows from message_row on that a reason may take; they are cleared
// again once a catalog is open.
inline constexpr int CATALOG_MESSAGE_ROWS = 3;

// The label file of the catalog named; nothing when the user ends the
// program at the prompt (ESC on an empty line). Throws Interrupted when the
// user stops the program.
std::optional<LabelFile> prompt_for_catalog(Console& console, const CatalogPrompt& prompt);

}  // namespace zortools
