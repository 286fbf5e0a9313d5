// SPDX-License-Identifier: MIT
#include "notelink/notelink.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/catalog.h"
#include "console/keys.h"
#include "console/numbers.h"
#include "runner/catalog_prompt.h"
#include "runner/command_line.h"
#include "runner/run.h"

namespace zortools {

namespace {

constexpr std::string_view TITLE = "[ ZOR SPECIAL UTILITY - Attach Memos ]";
constexpr int TITLE_COLUMN = 19;
constexpr std::string_view INTRODUCTION[] = {
    "This utility will take the memo from one entry and",
    "attach that memo to as many other entries as you'd",
    "like.  It allows you to type a memo once and then",
    "use it multiple times throughout your catalog.",
};
constexpr std::string_view CATALOG_PROMPT = "Enter the name of the catalog: ";
constexpr std::string_view TOTAL_ENTRIES = "Total entries in catalog: ";
constexpr std::string_view SOURCE_PROMPT_1 = "Entry number that has the memo to be used";
constexpr std::string_view SOURCE_PROMPT_2 = "by other entries: ";
constexpr std::string_view MEMO_LOADED = "Memo information loaded.";
constexpr std::string_view EXIT_HINT = "Enter zero (0) to exit.";
constexpr std::string_view TARGET_PROMPT = "Enter new entry number to attach memo to: ";
constexpr std::string_view ATTACHED = "Memo attached to entry: ";
constexpr std::string_view CLEARED = "Memo cleared from entry: ";
constexpr std::string_view NO_ENTRIES = "This catalog holds no entries.";

constexpr int INTRODUCTION_ROW = 5;
constexpr int INTRODUCTION_COLUMN = 5;  // and of every text placed after it
constexpr int CATALOG_PROMPT_ROW = 11;
constexpr int CATALOG_PROMPT_COLUMN = 10;
// Why a typed name names no catalog: below the rows that the longest name
// typed at the prompt takes.
constexpr int CATALOG_MESSAGE_ROW = 15;
constexpr int TOTAL_ENTRIES_ROW = 2;
constexpr int SOURCE_PROMPT_ROW = 5;
constexpr int SOURCE_ROW = 6;
constexpr int SOURCE_MESSAGE_ROW = 8;
constexpr int MEMO_LOADED_ROW = 9;
// Where a run of the catalog that did not end is told of, between the count
// and the source prompt.
constexpr int REPAIR_ROW = 3;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string no_such_entry(int64_t n, int64_t count) {
    return "There is no entry " + std::to_string(n) + "; the entries are numbered 1 to " +
           std::to_string(count) + ".";
}

std::string no_longer_held(int64_t n) {
    return "The data file no longer holds entry " + std::to_string(n) +
           ": it was cut short while notelink had it open. Nothing was written.";
}

// A source without a memo clears the memo of every target: asked first.
std::string clear_question(int64_t n) {
    return "Entry " + std::to_string(n) + " has no memo. Clear the memo of every target (Y/N)? ";
}

// Y or N, one key, not echoed; ESC (or F10) is N. Other keys are ignored.
bool ask_yes_no(Console& console) {
    for (;;) {
        const Key key = console.wait_key_or_escape();
        const uint8_t c = key.first();
        if (c == 'Y' || c == 'y') return true;
        if (c == 'N' || c == 'n' || c == ESC_CODE) return false;
    }
}

// The catalog's data file opened to attach memos, the dialogue's and the
// command line's alike, its entry count shown; nothing when it holds no
// entries (the screen says so).
DataFile* open_for_attaching(Console& console, Run& run, const std::string& catalog) {
    console.assign_function_keys();
    console.clear_rows(2, 24);
    console.clear_bottom_row();

    DataFile& data = run.open_data_file(catalog);
    show_repairs(console, run, REPAIR_ROW);
    const int64_t count = data.entry_count();
    console.put_text(TOTAL_ENTRIES_ROW, INTRODUCTION_COLUMN,
                     std::string(TOTAL_ENTRIES) + number_text(count), LineEnd::WITH);
    if (count == 0) {
        console.put_text(SOURCE_PROMPT_ROW, INTRODUCTION_COLUMN, NO_ENTRIES, LineEnd::WITH);
        run.result = "the catalog holds no entries; nothing changed";
        return nullptr;
    }
    return &data;
}

// The memo of one source given to target after target.
class Attaching {
  public:
    Attaching(Run& run, DataFile& data, int64_t source, double memo, bool clearing)
        : run_(run), data_(data), memo_(memo) {
        const bool dry = run.dry_run();
        from_ = clearing ? "entry " + grouped(source) +
                               (dry ? " has no memo; memo would be cleared of "
                                    : " has no memo; memo cleared of ")
                         : "the memo of entry " + grouped(source) +
                               (dry ? " would be given to " : " given to ");
        run.result = from_ + (clearing ? "no entry" : "no other entry") + "; nothing changed";
    }

    // Gives the memo reference to the target, read now so that it holds
    // what the file holds now: only its memo reference is written (a dry
    // run lists it instead). False when the file no longer holds the entry,
    // since it was cut short meanwhile.
    bool give(int64_t target) {
        data_.check_still_named();  // it may have been replaced while we waited
        double old_memo = 0;
        bool changes = false;  // a target that holds the memo already gets no byte
        try {
            EntryRecord entry = data_.read_entry(target);
            const uint8_t* memo = entry.bytes.data() + entry.layout->memo_offset;
            const std::array<uint8_t, 4> old_bytes{memo[0], memo[1], memo[2], memo[3]};
            old_memo = memo_reference(entry);
            set_memo_reference(entry, memo_);
            changes = !std::equal(old_bytes.begin(), old_bytes.end(), memo);
            if (!run_.dry_run()) data_.write_entry(target, entry);
        } catch (const EntryGone&) {
            return false;
        }
        if (seen_.insert(target).second) {
            given_.push_back(target);
            // The listing holds the changes the run would make.
            if (run_.dry_run() && changes) run_.preview->add({target, old_memo, memo_});
        }
        run_.result = from_ + entry_list(given_);
        return true;
    }

  private:
    Run& run_;
    DataFile& data_;
    double memo_;
    std::string from_;
    std::vector<int64_t> given_;  // in the order first given
    std::unordered_set<int64_t> seen_;
};

}  // namespace

int64_t parse_entry_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // The digits in order, and how many of them stand before the point.
    std::string digits;
    while (i < text.size() && is_digit(text[i])) digits += text[i++];
    int64_t point = static_cast<int64_t>(digits.size());
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) digits += text[i++];
    }
    if (digits.empty()) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        const bool down = j < text.size() && text[j] == '-';
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        int64_t exponent = 0;
        for (; j < text.size() && is_digit(text[j]); ++j) {
            // Far beyond any number of digits typed: it stays there.
            if (exponent < 1000000) exponent = exponent * 10 + (text[j] - '0');
        }
        point += down ? -exponent : exponent;
    }

    // The whole part, taken from the digits themselves: a decimal fraction
    // converted to binary first could round up to the next whole number
    // (0.99999999999999999 is 1 as a double), and the fraction is dropped.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    point -= static_cast<int64_t>(first);
    digits.erase(0, first);
    // Far outside any catalog either way; keeps the conversion defined.
    constexpr int64_t LIMIT = 1000000000000000;
    constexpr int64_t LIMIT_DIGITS = 16;
    if (point <= 0) return 0;
    if (point > LIMIT_DIGITS) return negative ? -LIMIT : LIMIT;
    std::string whole = digits.substr(0, static_cast<size_t>(point));
    whole.append(static_cast<size_t>(point) - whole.size(), '0');
    const int64_t value = std::min<int64_t>(std::stoll(whole), LIMIT);
    return negative ? -value : value;
}

namespace {

// The entry whose memo is shared, as the user chose it.
struct Source {
    int64_t entry = 0;
    double memo = 0;
    bool clearing = false;  // a source without a memo: the targets' memos are cleared
};

// Asks for the source until the user names an entry of the catalog that has
// a memo, or one without and answers that the targets' memos be cleared;
// nothing when the user ends the program at the prompt.
std::optional<Source> choose_source(Console& console, Run& run, DataFile& data) {
    const int64_t count = data.entry_count();
    console.put_text(SOURCE_PROMPT_ROW, INTRODUCTION_COLUMN, SOURCE_PROMPT_1);
    for (;;) {
        console.put_text(SOURCE_ROW, INTRODUCTION_COLUMN, SOURCE_PROMPT_2);
        const std::optional<std::string> line = console.read_line();
        if (!line) {
            run.result = "ended before a source entry was chosen; nothing changed";
            return std::nullopt;
        }
        Source source;
        source.entry = parse_entry_number(*line);
        console.clear_rows(SOURCE_MESSAGE_ROW, SOURCE_MESSAGE_ROW);
        if (source.entry < 1 || source.entry > count) {
            console.put_text(SOURCE_MESSAGE_ROW, INTRODUCTION_COLUMN,
                             no_such_entry(source.entry, count));
        } else {
            source.memo = memo_reference(data.read_entry(source.entry));
            if (source.memo != 0) return source;
            // Giving "no memo" is a use of its own: it clears the targets'
            // memos. Nothing is written before the answer.
            console.put_text(SOURCE_MESSAGE_ROW, INTRODUCTION_COLUMN, clear_question(source.entry));
            if (ask_yes_no(console)) {
                source.clearing = true;
                return source;
            }
            console.clear_rows(SOURCE_MESSAGE_ROW, SOURCE_MESSAGE_ROW);
        }
        console.clear_rows(SOURCE_ROW, SOURCE_ROW);
    }
}

// Asks for target after target and gives each the source's memo until the
// user enters 0 (or ESC). The text runs down the screen, scrolling at the
// bottom. Each target is read when its number has been typed, so that it
// holds what the file holds then, and only its memo reference is written.
void attach_targets(Console& console, Run& run, DataFile& data, const Source& source) {
    const int64_t count = data.entry_count();
    Attaching attaching(run, data, source.entry, source.memo, source.clearing);
    const std::string_view confirmation = source.clearing ? CLEARED : ATTACHED;
    for (;;) {
        console.line_end();
        console.write_line(EXIT_HINT);
        console.write(TARGET_PROMPT);
        const std::optional<std::string> line = console.read_line();
        if (!line) return;  // ESC ends here as 0 does
        const int64_t target = parse_entry_number(*line);
        if (target == 0) return;
        console.line_end();
        if (target < 1 || target > count) {
            console.write_line(no_such_entry(target, count));
        } else if (!attaching.give(target)) {
            // Cut short while we waited: the entry is not there to be given a memo.
            console.write_line(no_longer_held(target));
            console.line_end();
            continue;
        } else {
            console.write_line(std::string(confirmation) + number_text(target));
        }
        console.line_end();
    }
}

}  // namespace

void run_notelink(Console& console, Run& run) {
    run.result = "ended before any entry was read; nothing changed";
    console.open_frame(TITLE, TITLE_COLUMN);
    for (size_t i = 0; i < std::size(INTRODUCTION); ++i) {
        console.put_text(INTRODUCTION_ROW + static_cast<int>(i), INTRODUCTION_COLUMN,
                         INTRODUCTION[i]);
    }
    // The label file is opened to make sure the catalog is there in full;
    // notelink reads no label.
    const std::optional<LabelFile> labels = prompt_for_catalog(
        console, {CATALOG_PROMPT_ROW, CATALOG_PROMPT_COLUMN, CATALOG_PROMPT, CATALOG_MESSAGE_ROW});
    if (!labels) return;
    DataFile* const data = open_for_attaching(console, run, labels->catalog_name);
    if (data == nullptr) return;
    const std::optional<Source> source = choose_source(console, run, *data);
    if (!source) return;
    console.clear_rows(SOURCE_MESSAGE_ROW, SOURCE_MESSAGE_ROW);
    console.put_text(MEMO_LOADED_ROW, INTRODUCTION_COLUMN, MEMO_LOADED, LineEnd::WITH);
    attach_targets(console, run, *data, *source);
}

namespace {

struct EntryRange {
    int64_t first;
    int64_t last;
    std::string_view first_text;  // as typed, for a number too large to hold
};

// An entry number given on the command line, `piece` of the option's
// `value` ("7" of "5,7-9"): decimal digits only, from 1; numbers beyond any
// catalog are held as the largest value. A wrong piece is told with the
// whole value, as it was typed.
int64_t entry_argument(std::string_view option, std::string_view value, std::string_view piece) {
    const std::string where = std::string(option) + " '" + std::string(value) + "': ";
    if (piece.empty()) {
        throw UsageError(where + (piece.size() == value.size()
                                      ? std::string("entries are named by their numbers")
                                      : std::string("a number is missing; entries are named by "
                                                    "their numbers, as 5,7,9 or 5-9")));
    }
    if (piece.find_first_not_of("0123456789") != std::string_view::npos) {
        throw UsageError(where + (piece.size() == value.size()
                                      ? std::string("entries are named by their numbers")
                                      : "'" + std::string(piece) +
                                            "' is not a number; entries are named by their "
                                            "numbers, as 5,7,9 or 5-9"));
    }
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    int64_t n = 0;
    for (const char c : piece) {
        const int digit = c - '0';
        n = n > (MAX - digit) / 10 ? MAX : n * 10 + digit;
    }
    if (n == 0) throw UsageError(where + "entries count from 1");
    return n;
}

// "5,7,9", "5-9", "1,3-5": the targets in the order given.
std::vector<EntryRange> entries_argument(std::string_view option, std::string_view value) {
    std::vector<EntryRange> ranges;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        const std::string_view item = value.substr(start, comma - start);
        const size_t dash = item.find('-');
        const std::string_view first_text = item.substr(0, dash);
        const int64_t first = entry_argument(option, value, first_text);
        const int64_t last = dash == std::string_view::npos
                                 ? first
                                 : entry_argument(option, value, item.substr(dash + 1));
        if (first > last) {
            throw UsageError(std::string(option) + " '" + std::string(value) + "': the range " +
                             std::string(item) + " is reversed");
        }
        ranges.push_back({first, last, first_text});
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ranges;
}

// notelink --from N --to 5,7,9 CATALOG: the attach loop over the targets
// given. Every number is checked against the catalog, and the source's memo
// read, before anything is written; then each target is written before the
// next is read.
void run_notelink_from_options(const Arguments& arguments, Console& console, Run& run) {
    run.result = "ended before any entry was read; nothing changed";
    const std::string from = arguments.need("--from");
    const int64_t source = entry_argument("--from", from, from);
    const std::string to = arguments.need("--to");
    const std::vector<EntryRange> targets = entries_argument("--to", to);
    const bool clear = arguments.has("--clear");
    const LabelFile labels = open_label_file(catalog_argument("the catalog", arguments.names[0]));
    DataFile* const opened = open_for_attaching(console, run, labels.catalog_name);
    if (opened == nullptr) return;
    DataFile& data = *opened;
    const int64_t count = data.entry_count();

    // Refused before any entry is written: the reason in a few words for
    // the summary line, and whole for stderr.
    const auto refuse = [&](std::string reason, std::string detail) {
        run.result = "nothing changed";
        run.stop =
            Stop{Stop::Kind::BEFORE_START, "linked", std::move(reason), std::move(detail), {}, 0};
    };
    // `n`: the first entry named that is not there, as typed when it is too
    // large to hold.
    const auto outside = [&](const std::string& option, const std::string& value,
                             const std::string& n) {
        refuse("there is no entry " + n, option + " " + value + ": there is no entry " + n +
                                             "; the entries are numbered 1 to " +
                                             std::to_string(count));
    };
    const auto as_typed = [](int64_t n, std::string_view typed) {
        return n == std::numeric_limits<int64_t>::max() ? std::string(typed) : std::to_string(n);
    };
    if (source > count) return outside("--from", from, as_typed(source, from));
    for (const EntryRange& range : targets) {
        if (range.last > count) {
            return outside("--to", to,
                           range.first > count ? as_typed(range.first, range.first_text)
                                               : std::to_string(count + 1));
        }
    }
    const double memo = memo_reference(data.read_entry(source));
    if (memo == 0 && !clear) {
        return refuse("entry " + std::to_string(source) + " has no memo",
                      "entry " + std::to_string(source) +
                          " has no memo (memo reference 0); --clear clears the memo of every "
                          "target instead");
    }
    if (memo != 0 && clear) {
        return refuse("entry " + std::to_string(source) + " has a memo, and --clear was given",
                      "--clear: entry " + std::to_string(source) +
                          " has a memo; --clear goes with a source without one");
    }

    Attaching attaching(run, data, source, memo, clear);
    std::vector<int64_t> gone;
    for (const EntryRange& range : targets) {
        for (int64_t target = range.first; target <= range.last; ++target) {
            if (console.escape_pressed()) return;  // a stop signal: the targets before stay
            if (!attaching.give(target)) gone.push_back(target);
        }
    }
    if (!gone.empty()) {
        run.problem = "the data file no longer holds " + entry_list(gone) +
                      ": it was cut short while notelink had it open; nothing was written there";
    }
}

constexpr OptionSpec OPTIONS[] = {{"--from", "N"}, {"--to", "LIST"}, {"--clear", ""}};
constexpr std::string_view LISTED[] = {"entry", "old", "new"};
constexpr std::string_view HELP =
    "Without arguments it runs full screen and asks for everything; with options\n"
    "it runs without a screen or a terminal. Take a backup first.\n"
    "  --from N       the entry whose memo is given\n"
    "  --to LIST      the entries that get it, in order: 5,7,9 or 5-9 or 5,7-9\n"
    "  --clear        the entry --from names has no memo: clear the memo of each\n"
    "                 target (the answer Y to the question the screen asks)\n"
    "  --dry-run      write nothing: list each target with its old and new memo\n"
    "  --format FORM  the dry run's listing: text (the default), tsv or json\n"
    "  --help, --version\n"
    "Examples: notelink --from 2 --to 5,7,9 BOOKS\n"
    "  notelink --from 2 --to 5-9 --dry-run --format json BOOKS\n";

}  // namespace

const CommandLine NOTELINK_COMMAND_LINE{
    "--from N --to LIST [--clear] [--dry-run [--format FORM]] CATALOG",
    HELP,
    OPTIONS,
    true,
    {LISTED, "entry {}: memo {} -> {}"},
    run_notelink_from_options};

}  // namespace zortools
