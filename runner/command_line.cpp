// SPDX-License-Identifier: MIT
#include "runner/command_line.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <ostream>
#include <variant>

#include "base/cp437.h"
#include "base/program_info.h"
#include "console/lines.h"

namespace zortools {

namespace {

constexpr std::string_view DRY_RUN = "--dry-run";
constexpr std::string_view FORMAT = "--format";
// An empty second field marks a flag that takes no value. A nonempty one, such as FORM, is the
// placeholder that the "needs a value" messages print.
constexpr OptionSpec COMMON_OPTIONS[] = {{DRY_RUN, ""}, {FORMAT, "FORM"}};

// Empty tags: parse returns one of these in place of Arguments, and run_command_line then prints
// the matching text without starting a run.
struct ShowHelp {};
struct ShowVersion {};
using Command = std::variant<Arguments, ShowHelp, ShowVersion>;

// The common options are searched first, so a program's own option of the same name would be
// hidden by them. Null means that neither list holds the name.
const OptionSpec* find_option(const CommandLine& line, std::string_view name) {
    for (const OptionSpec& o : COMMON_OPTIONS) {
        if (o.name == name) return &o;
    }
    for (const OptionSpec& o : line.options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Reads the arguments; --help and --version answer as soon as they are read.
Command parse(const CommandLine& line, const std::vector<std::string>& arguments) {
    // The loop only collects names and option values; rules that span several options are checked
    // after it, so the order in which options are typed does not matter to them.
    Arguments read;
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" counts as a name, and so does everything after "--", which lets a catalog
        // name begin with a dash.
        if (options_ended || !argument.starts_with("-") || argument == "-") {
            read.names.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // Arguments after this one are not looked at, but a mistake before it has already been
        // thrown. As the value of an option, as in "--format --help", the word is consumed below
        // and does not get here.
        if (argument == "--help") return ShowHelp{};
        if (argument == "--version") return ShowVersion{};
        const size_t equals = argument.find('=');
        // Without an equals sign the position is npos, and substr then takes the whole argument as
        // the name.
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const OptionSpec* option = find_option(line, name);
        if (option == nullptr) {
            // Only the forms with "=" get here, such as "--help=x", since the bare words were
            // answered above.
            if (name == "--help" || name == "--version") {
                throw UsageError(std::string(name) + " takes no value");
            }
            throw UsageError("unknown option " + quoted(argument));
        }
        std::string value;
        if (option->value.empty()) {
            if (equals != std::string::npos) {
                throw UsageError(std::string(name) + " takes no value");
            }
        } else if (equals != std::string::npos) {
            // Split at the first equals sign only: "--opt=a=b" gives the value "a=b".
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like, even with a leading dash, and moves
            // the index on so that it is not read again as a name or an option.
            value = arguments[++i];
        } else {
            throw UsageError(std::string(name) + " needs a value (" + std::string(name) + " " +
                             std::string(option->value) + ")");
        }
        // Catches both "--format=" and a separate empty argument, so an option that takes a value
        // has a nonempty one once stored.
        if (!option->value.empty() && value.empty()) {
            throw UsageError(std::string(name) + " needs a value (" + std::string(name) + " " +
                             std::string(option->value) + "), not an empty one");
        }
        // Refusing repeats also keeps the count of own options below right, as each common option
        // can add at most one entry.
        if (read.has(option->name)) throw UsageError(std::string(name) + " is given twice");
        read.given.emplace_back(option->name, value);
    }

    if (read.has(DRY_RUN)) read.dry_run = true;
    if (const std::optional<std::string> format = read.get(FORMAT)) {
        if (*format == "text") {
            read.format = PreviewFormat::TEXT;
        } else if (*format == "tsv") {
            read.format = PreviewFormat::TSV;
        } else if (*format == "json") {
            read.format = PreviewFormat::JSON;
        } else {
            throw UsageError("--format takes text, tsv or json, not " + quoted(*format));
        }
    }
    // True when something besides the common options was given. For "--dry-run --format tsv" the
    // size is 2 and the sum is 1 + 1, so it is false, and without a name there is nothing to run.
    const bool own_options =
        read.given.size() > (read.dry_run ? 1u : 0u) + (read.has(FORMAT) ? 1u : 0u);
    if (!own_options && read.names.empty()) {
        throw UsageError("nothing to do: " + std::string(read.dry_run ? DRY_RUN : FORMAT) +
                         " goes with the options of a run");
    }
    if (read.has(FORMAT) && !read.dry_run) {
        throw UsageError("--format goes with --dry-run: it is the form of the dry run's listing");
    }
    // Past these checks a program that takes a catalog has exactly one nonempty name, so its run
    // function can read names[0] without testing; any other program has none.
    if (line.takes_catalog) {
        if (read.names.empty()) throw UsageError("no catalog named");
        if (read.names.size() > 1) {
            throw UsageError("one catalog at a time: " + quoted(read.names[0]) + " and " +
                             quoted(read.names[1]) + " given");
        }
        if (read.names[0].empty()) throw UsageError("the catalog's name is empty");
    } else if (!read.names.empty()) {
        throw UsageError("unexpected argument " + quoted(read.names[0]) +
                         ": the catalogs are named by their options");
    }
    return read;
}

// The synopsis lines behind "Usage: ", each further one indented to match.
std::string usage_lines(const Program& program) {
    std::string text = "Usage: " + std::string(program.name) + "\n";
    std::string_view synopsis = program.command_line->synopsis;
    // Takes one synopsis line per pass. The seven blanks put before each are as wide as "Usage: ",
    // and a newline at the very end adds no empty line.
    while (!synopsis.empty()) {
        const size_t end = synopsis.find('\n');
        const std::string_view line = synopsis.substr(0, end);
        // A line that begins with a blank goes on with the one before.
        text += "       " + (line.starts_with(' ') ? "" : std::string(program.name) + " ") +
                std::string(line) + "\n";
        synopsis = end == std::string_view::npos ? "" : synopsis.substr(end + 1);
    }
    return text;
}

}  // namespace

std::optional<std::string> Arguments::get(std::string_view option) const {
    // A flag is stored with an empty value, so a flag that was given yields an empty string, while
    // an option not given yields nothing.
    for (const auto& [name, value] : given) {
        if (name == option) return value;
    }
    return std::nullopt;
}

std::string Arguments::need(std::string_view option) const {
    if (std::optional<std::string> value = get(option)) return *value;
    throw UsageError(std::string(option) + " is missing");
}

std::string help_text(const Program& program) {
    std::string help(program.command_line->help);
    constexpr std::string_view NAME = "{program}";
    // The search goes on behind the inserted name, so the replacement text is not scanned again
    // and the loop ends whatever the name holds.
    for (size_t at = help.find(NAME); at != std::string::npos; at = help.find(NAME, at)) {
        help.replace(at, NAME.size(), program.name);
        at += program.name.size();
    }
    return usage_lines(program) + std::string(program.purpose) + "\n" + help +
           "See the manual page: man " + std::string(program.name) + "\n";
}

std::string catalog_argument(std::string_view option, const std::string& given) {
    // The name is converted to CP437 and back; if the result differs from what was given, some
    // character was lost, and the name is refused rather than opened under another spelling.
    const std::string typed = utf8_to_cp437(given);
    if (cp437_to_utf8(typed) != given) {
        throw UsageError(std::string(option) + " " + quoted(given) +
                         ": the name holds characters that the PC character set (CP437) lacks");
    }
    return catalog_name(typed);
}

namespace {

constexpr std::string_view LINES_ARE = "lines are A to U (either case) or 1 to 21";

// The line a letter or a number names, if any.
std::optional<int> line_named(std::string_view name) {
    // A single character is tried as a letter first and, failing that, as a number below.
    if (name.size() == 1) {
        if (const std::optional<int> k = line_of_letter(static_cast<uint8_t>(name[0]))) return k;
    }
    if (!name.empty() && name.size() <= 2 &&
        name.find_first_not_of("0123456789") == std::string_view::npos) {
        const int k = std::stoi(std::string(name));
        if (k >= 1 && k <= LINE_COUNT) return k;
    }
    return std::nullopt;
}

// `value` is the option's whole text and serves only the message; `name` is the piece of it that
// is looked up.
int named_line_in(std::string_view option, std::string_view value, std::string_view name) {
    if (const std::optional<int> k = line_named(name)) return *k;
    throw UsageError(std::string(option) + " " + quoted(value) + ": " +
                     (name.empty() ? std::string("an empty name") : quoted(name)) +
                     " names no line; " + std::string(LINES_ARE));
}

}  // namespace

int line_argument(std::string_view option, std::string_view value) {
    return named_line_in(option, value, value);
}

// The result is indexed by line number, so element 0 stays false. "2,4-6" sets elements 2, 4, 5
// and 6; overlapping or repeated items just set the same element again.
std::array<bool, LINE_COUNT + 1> lines_argument(std::string_view option, std::string_view value) {
    std::array<bool, LINE_COUNT + 1> lines{};
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        // For the last item comma is npos, and substr cuts the huge length down to the end of the
        // value. A trailing comma leaves an empty item, which is refused as an empty name.
        const std::string_view item = value.substr(start, comma - start);
        const size_t dash = item.find('-');
        const int first = named_line_in(option, value, item.substr(0, dash));
        const int last = dash == std::string_view::npos
                             ? first
                             : named_line_in(option, value, item.substr(dash + 1));
        if (first > last) {
            throw UsageError(std::string(option) + " " + quoted(value) + ": the range " +
                             std::string(item) + " is reversed");
        }
        for (int k = first; k <= last; ++k) lines[static_cast<size_t>(k)] = true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return lines;
}

// Parses the arguments, runs the program's command-line function, and turns the way it ended into
// messages and an exit status. Help, version and usage errors return early, leaving *stop_signal
// untouched. The program must have a command line, as the pointer is followed unchecked.
int run_command_line(const Program& program, const std::vector<std::string>& arguments,
                     ConsoleBackend& backend, std::ostream& out, std::ostream& err,
                     int* stop_signal) {
    const CommandLine& line = *program.command_line;
    const auto refuse = [&](const UsageError& e) {
        err << program.name << ": " << e.what() << "\n"
            << usage_lines(program) << "See " << program.name << " --help or man " << program.name
            << ".\n";
        return EXIT_USAGE;
    };
    Command command;
    try {
        command = parse(line, arguments);
    } catch (const UsageError& e) {
        return refuse(e);
    }
    if (std::holds_alternative<ShowHelp>(command)) {
        return answer(program.name, help_text(program), out, err);
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        return answer(program.name, version_text(program.name), out, err);
    }
    const Arguments& given = std::get<Arguments>(command);

    Run run{std::string(program.name)};
    std::optional<Preview> preview;
    if (given.dry_run) {
        preview.emplace(program.name, given.format, line.preview, out);
        // The run holds a pointer into this local optional, so the preview must stay in place
        // until the run has been finished and the listing closed.
        run.preview = &*preview;
    }
    Console console(backend);
    Ending ending;
    try {
        line.run(given, console, run);
    } catch (const UsageError& e) {
        return refuse(e);
    } catch (const Interrupted&) {
        // The stop signal below tells how the run ended.
    } catch (const CatalogError& e) {
        ending.kind = Ending::Kind::FILE_ERROR;
        ending.error = e.what();
    } catch (const std::exception& e) {
        ending.kind = Ending::Kind::INTERNAL_ERROR;
        ending.error = std::string("internal error: ") + e.what() +
                       " (a fault of the program, not of the catalog; please report it)";
    }
    // Asked outside the handlers because a stopped run may also return normally, as a loop does
    // that sees the stop between two entries.
    if (console.stopped()) ending.stop_signal = console.stop_signal();
    Outcome outcome = finish_run(run, ending);

    // Errors are written and flushed before the summary goes out.
    for (const std::string& error : outcome.errors) err << program.name << ": " << error << "\n";
    err.flush();
    // The summary line, or the listing's end, must reach standard output.
    bool written = true;
    if (preview) {
        // In a dry run the summary is handed to the listing to close it, instead of being printed
        // as a line of its own.
        written = preview->finish(outcome.summary);
        if (!written) tell_output_failure(program.name, preview->output_error(), err);
    } else {
        written = answer(program.name, outcome.summary + "\n", out, err) == 0;
    }
    // Lost output turns success into status 1, but a failure status that the run already has is
    // kept.
    if (!written && outcome.status == 0) outcome.status = 1;
    if (stop_signal != nullptr) *stop_signal = ending.stop_signal;
    return outcome.status;
}

}  // namespace zortools
