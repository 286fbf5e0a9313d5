// SPDX-License-Identifier: MIT
#include "zorshow/options.h"

#include <optional>
#include <string_view>

namespace zortools::zorshow {

namespace {

// Turns the arguments into one Command: the options of a listing, a request for the help or the
// version, or a one-line error. parse_command_line walks the arguments once and looks up an option
// that takes a value in VALUE_OPTIONS, whose taker checks the value and stores it in the Options
// being built. A taker gives back the error text, or nothing when it took the value, and usage()
// adds the pointer to --help. The catalog's name is checked after the walk, so a bad option is
// told before a missing name.
constexpr std::string_view SEE_HELP = " (see zorshow --help)";

// A whole number written in decimal digits only; numbers too large for an
// int64_t are held as its largest value, which lies beyond every catalog.
std::optional<int64_t> whole_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, so the product cannot overflow. With value 922337203685477580
        // a digit 7 still fits and gives exactly MAX, while a digit 8 lowers the limit by one and
        // gives MAX by the other branch. Once at MAX the value stays there, but the remaining
        // characters are still checked to be digits.
        value = value > (MAX - digit) / 10 ? MAX : value * 10 + digit;
    }
    return value;
}

// Both ends belong to the range. range() checks the form only; order and bounds are left to the
// takers, whose limits differ.
struct Range {
    int64_t first = 0;
    int64_t last = 0;
};

// "A-B" or "N"; empty when malformed.
std::optional<Range> range(std::string_view text) {
    // Split at the first dash: "5" gives 5 to 5, "5-8" gives 5 to 8. "5-", "-5" and "1-2-3" are
    // malformed, because one side is then empty or holds a dash.
    const size_t dash = text.find('-');
    const std::optional<int64_t> first = whole_number(text.substr(0, dash));
    const std::optional<int64_t> last =
        dash == std::string_view::npos ? first : whole_number(text.substr(dash + 1));
    if (!first || !last) return std::nullopt;
    return Range{*first, *last};
}

std::optional<std::string> take_entries(std::string_view value, Options& options) {
    const std::optional<Range> r = range(value);
    const std::string quoted = "'" + std::string(value) + "'";
    if (!r) return "--entries takes A-B or N (entry numbers), not " + quoted;
    if (r->first < 1 || r->last < 1) return "--entries " + quoted + ": entries count from 1";
    if (r->first > r->last) return "--entries " + quoted + ": the range is reversed";
    options.first = r->first;
    options.last = r->last;
    return std::nullopt;
}

std::optional<std::string> take_lines(std::string_view value, Options& options) {
    const std::string quoted = "'" + std::string(value) + "'";
    // Filled aside and copied to the options at the end, so the chosen lines replace the default
    // of all lines and a refused list changes nothing.
    std::array<bool, LINE_COUNT + 1> lines{};
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        // Without a further comma the count is huge and substr cuts it to the end of the text. A
        // trailing comma, as in "1,", leaves an empty last item, which range() refuses.
        const std::string_view item = value.substr(start, comma - start);
        const std::optional<Range> r = range(item);
        if (!r) return "--lines takes line numbers and ranges such as 1,3,5-8, not " + quoted;
        if (r->first < 1 || r->last > LINE_COUNT) {
            return "--lines " + quoted + ": lines are numbered 1 to 21";
        }
        if (r->first > r->last) {
            return "--lines " + quoted + ": the range " + std::string(item) + " is reversed";
        }
        for (int64_t k = r->first; k <= r->last; ++k) lines[static_cast<size_t>(k)] = true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    options.lines = lines;
    return std::nullopt;
}

std::optional<std::string> take_format(std::string_view value, Options& options) {
    if (value == "text") {
        options.format = Format::TEXT;
    } else if (value == "tsv") {
        options.format = Format::TSV;
    } else if (value == "json") {
        options.format = Format::JSON;
    } else {
        return "--format takes text, tsv or json, not '" + std::string(value) + "'";
    }
    return std::nullopt;
}

using Taker = std::optional<std::string> (*)(std::string_view, Options&);

struct ValueOption {
    std::string_view name;
    Taker take;
};

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--entries", take_entries},
    {"--lines", take_lines},
    {"--format", take_format},
};

UsageError usage(std::string message) {
    return UsageError{std::move(message) + std::string(SEE_HELP)};
}

}  // namespace

Command parse_command_line(const std::vector<std::string>& arguments) {
    Options options;
    options.lines.fill(true);
    options.lines[0] = false;
    std::vector<std::string_view> seen;  // the options given so far
    std::vector<std::string> names;
    bool options_ended = false;

    // Notes a name and gives true the first time, false when it was noted before. The views kept
    // in seen point to string literals, here and in VALUE_OPTIONS, so they stay valid.
    const auto once = [&seen](std::string_view name) {
        for (const std::string_view s : seen) {
            if (s == name) return false;
        }
        seen.push_back(name);
        return true;
    };

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" counts as a name, and so does whatever follows "--", even when it starts with
        // a dash.
        if (options_ended || !argument.starts_with("-") || argument == "-") {
            names.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument == "--help") return ShowHelp{};
        if (argument == "--version") return ShowVersion{};
        if (argument == "--deleted") {
            if (!once("--deleted")) return usage("--deleted is given twice");
            options.deleted_only = true;
            continue;
        }

        // --name VALUE or --name=VALUE
        const size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (name == "--deleted" || name == "--help" || name == "--version") {
            return usage(std::string(name) + " takes no value");
        }
        const ValueOption* option = nullptr;
        for (const ValueOption& o : VALUE_OPTIONS) {
            if (o.name == name) option = &o;
        }
        if (option == nullptr) {
            return usage("unknown option '" + std::string(argument) + "'");
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is the value whatever it looks like: "--entries --deleted" fails
            // in take_entries. Advancing i keeps the loop from reading the value again as an
            // option or a name.
            value = arguments[++i];
        } else {
            return usage(std::string(name) + " needs a value");
        }
        if (!once(option->name)) return usage(std::string(option->name) + " is given twice");
        if (std::optional<std::string> error = option->take(value, options)) {
            return usage(std::move(*error));
        }
    }

    if (names.empty()) return usage("no catalog named: zorshow [OPTIONS] NAME");
    if (names.size() > 1) {
        return usage("one catalog at a time: '" + names[0] + "' and '" + names[1] + "' given");
    }
    if (names[0].empty()) return usage("the catalog's name is empty");
    options.name = names[0];
    return options;
}

}  // namespace zortools::zorshow
