// SPDX-License-Identifier: MIT
// A screen program run from its command line, for scripts, cron and ssh:
// the options in place of the dialogue, the same run on a console that no
// terminal shows, and, with --dry-run, the run's decisions listed instead of
// written. The program's code for the work itself is the dialogue's; only
// the way to its choices differs.
//
// The command line: options and names in any order, "--" ends the options,
// "--name VALUE" or "--name=VALUE", each option once. Every program takes
// --dry-run and --format text|tsv|json (the dry run's listing, as zorshow's
// forms) besides its own. Options it cannot take end it with exit status 2,
// a line that says what is wrong and the usage, before anything is written.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "runner/preview.h"
#include "runner/run.h"

namespace zortools {

// An option of a program: its name and, for one that takes a value, the
// value's name in the usage ("--lines", "LINES"); without one it is a flag.
struct OptionSpec {
    std::string_view name;
    std::string_view value;
};

// Options that cannot be taken (exit status 2): the message says what is
// wrong, in a few words behind the program's name.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the command line holds, read.
struct Arguments {
    std::vector<std::pair<std::string_view, std::string>> given;  // option, value ("" for a flag)
    std::vector<std::string> names;                               // the names behind the options
    bool dry_run = false;
    PreviewFormat format = PreviewFormat::TEXT;

    // The value of an option given, or nothing.
    std::optional<std::string> get(std::string_view option) const;
    bool has(std::string_view option) const { return get(option).has_value(); }
    // The value of an option the run cannot go without; a UsageError names
    // it when it is missing.
    std::string need(std::string_view option) const;
};

struct CommandLine {
    std::string_view synopsis;  // the usage of a run from options, without the name
    // For --help: what the options do, and examples; "{program}" stands for
    // the program's name.
    std::string_view help;
    std::span<const OptionSpec> options;  // besides --dry-run, --format, --help, --version
    bool takes_catalog;                   // one name behind the options: the catalog
    PreviewForm preview;                  // the dry run's listing
    // The run. It reads its options and opens its catalogs as the dialogue
    // does (a UsageError for options that do not fit, thrown before the data
    // file is opened) and then does the dialogue's work; file errors are
    // thrown as CatalogError.
    void (*run)(const Arguments& arguments, Console& console, Run& run);
};

// The whole program from its command line (the arguments behind its name):
// --help, --version, or the run on a console over `backend`, which shows
// nothing. The dry run's listing and the summary line go to out, messages to
// err; gives the exit status. A run that a stop signal ended gives 128 + the
// signal, and the signal in *stop_signal, so that the caller can die by it.
int run_command_line(const Program& program, const std::vector<std::string>& arguments,
                     ConsoleBackend& backend, std::ostream& out, std::ostream& err,
                     int* stop_signal = nullptr);

// The text of --help.
std::string help_text(const Program& program);

// A catalog named on the command line (host text, UTF-8) as the catalog layer
// takes names typed at a prompt: in the PC character set, a .SET or .DAT
// dropped. A UsageError when the name cannot be written in that set.
std::string catalog_argument(std::string_view option, const std::string& given);

// A line named on the command line: its letter (A to U, either case), as the
// screens show it, or its number (1 to 21). A UsageError says what is wrong.
int line_argument(std::string_view option, std::string_view value);

// Lines named on the command line: letters or numbers, comma-separated, and
// ranges of them ("A,C", "1,3", "A-D"). Index k is line k.
std::array<bool, LINE_COUNT + 1> lines_argument(std::string_view option, std::string_view value);

}  // namespace zortools
