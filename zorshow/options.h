// SPDX-License-Identifier: MIT
// zorshow's command line: what to show (entries, lines, only the deleted
// ones), in which form, and of which catalog; or --help, --version, or the
// one-line reason the command line cannot be taken.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/shown_text.h"

namespace zortools::zorshow {

using Format = ListingFormat;

struct Options {
    std::string name;  // the catalog as given, host text (UTF-8)
    // Entries first to last; numbers beyond the catalog's end are cut to it
    // when the catalog is open.
    int64_t first = 1;
    int64_t last = std::numeric_limits<int64_t>::max();
    std::array<bool, LINE_COUNT + 1> lines{};  // lines[k]: line k is shown (index 0 unused)
    bool deleted_only = false;
    Format format = Format::TEXT;
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;  // one line, without the program's name
};

using Command = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

// Reads the arguments behind the program's name. Options and the name may
// come in any order; "--" ends the options. --help and --version answer as
// soon as they are read.
Command parse_command_line(const std::vector<std::string>& arguments);

}  // namespace zortools::zorshow
