// SPDX-License-Identifier: MIT
#include "articles/articles.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/lines.h"
#include "console/live_texts.h"
#include "console/numbers.h"
#include "runner/catalog_prompt.h"
#include "runner/command_line.h"
#include "runner/entry_run.h"

namespace zortools {

namespace {

// What differs between the two programs besides the rule's table.
struct ArticleProgram {
    const ArticleTable& table;
    std::string_view title;              // the title bar
    std::string_view first_explanation;  // the opening screen's first row
};

constexpr ArticleProgram DEFINITE{DEFINITE_ARTICLES, "[ ZOR SPECIAL UTILITY - Change The ]",
                                  "This utility will find entries that have the word THE"};
constexpr ArticleProgram INDEFINITE{INDEFINITE_ARTICLES, "[ ZOR SPECIAL UTILITY - Change `A'  ]",
                                    "This utility will find entries that have the word `A'"};

constexpr int TITLE_COLUMN = 21;
constexpr int EXPLANATION_COLUMN = 5;
constexpr int FIRST_EXPLANATION_ROW = 5;
constexpr std::string_view EXPLANATION_2 = "as the first word and move it so that it is the last";
constexpr std::string_view EXPLANATION_3 = "word on the line.";
constexpr std::string_view CATALOG_PROMPT = "Enter the name of the catalog: ";
constexpr int CATALOG_PROMPT_ROW = 10;
constexpr int CATALOG_PROMPT_COLUMN = 10;
constexpr int OPENING_LAST_CLEARED_ROW = 12;
// Why a typed name names no catalog: below the rows that the longest name
// typed at the prompt takes.
constexpr int CATALOG_MESSAGE_ROW = 14;

constexpr std::string_view START_LABEL = " F6 - START ";
constexpr int START_LABEL_COLUMN = 50;
constexpr std::string_view INSTRUCTION_1 = "Press the letter for each line you";
constexpr std::string_view INSTRUCTION_2 = "you wish to change.";
constexpr int INSTRUCTION_ROW = 4;
constexpr int INSTRUCTION_COLUMN = 45;
constexpr int LABEL_GAP = 4;
constexpr int HIGHLIGHT_COLUMN = 9;  // a blank, the letter as typed, two blanks

constexpr std::string_view TOTAL_ENTRIES = "Total entries: ";
constexpr std::string_view CONVERTING = "Converting: ###### ";
constexpr int COUNT_ROW = 24;
constexpr int CONVERTING_COLUMN = 40;
// Where a run of the catalog that did not end is told of, below the line
// examined and above the counts.
constexpr int REPAIR_ROW = 20;

// The row on which each examined line is shown, and "fixing" behind a line
// that changes.
constexpr int EXAMINED_ROW = 5;
constexpr std::string_view FIXING = "   fixing";
// Where "   fixing" goes: right behind the line, or over the end of a line
// too wide for the word to follow it on the row.
constexpr size_t FIXING_COLUMN_LIMIT = SCREEN_COLUMNS - FIXING.size() + 1;

using Selection = std::array<bool, LINE_COUNT + 1>;  // line k at index k

void show_opening_screen(Console& console, const ArticleProgram& program) {
    console.open_frame(program.title, TITLE_COLUMN);
    console.put_text(FIRST_EXPLANATION_ROW, EXPLANATION_COLUMN, program.first_explanation);
    console.put_text(FIRST_EXPLANATION_ROW + 1, EXPLANATION_COLUMN, EXPLANATION_2);
    console.put_text(FIRST_EXPLANATION_ROW + 2, EXPLANATION_COLUMN, EXPLANATION_3);
}

void show_selection_screen(Console& console, const LabelFile& labels) {
    console.clear_rows(2, OPENING_LAST_CLEARED_ROW);
    console.show_key_label(START_LABEL_COLUMN, START_LABEL);
    console.show_key_label(EXIT_LABEL_COLUMN, EXIT_LABEL);
    console.put_text(INSTRUCTION_ROW, INSTRUCTION_COLUMN, INSTRUCTION_1, LineEnd::WITH);
    console.put_text(INSTRUCTION_ROW + 1, INSTRUCTION_COLUMN, INSTRUCTION_2, LineEnd::WITH);
    for (int k = 1; k <= LINE_COUNT; ++k) {
        list_line(console, k, LABEL_GAP, read_line_label(labels, k).label);
    }
}

// The letter as typed, capital or small, highlighted in front of the line's
// label.
void highlight(Console& console, int k, char typed) {
    console.set_colours(REVERSE_COLOURS);
    console.put_text(line_list_row(k), HIGHLIGHT_COLUMN, std::string{' ', typed, ' ', ' '});
    console.set_colours(NORMAL_COLOURS);
}

// The selected lines once F6 is pressed, or nothing for ESC (or F10, or a
// stop). Selecting a line again only highlights it anew; nothing unselects.
std::optional<Selection> select_lines(Console& console) {
    Selection selected{};
    for (;;) {
        const Key key = console.wait_key_or_escape();
        const uint8_t c = key.first();
        if (c == ESC_CODE) return std::nullopt;
        if (c == F6_CODE) return selected;
        if (const std::optional<int> k = line_of_letter(c)) {
            selected[static_cast<size_t>(*k)] = true;
            highlight(console, *k, key.chars[0]);
        }
    }
}

// "(lines 1, 3)", "(line 2)": the selection in the summary.
std::string lines_named(const Selection& selected) {
    std::string numbers;
    int count = 0;
    for (int k = 1; k <= LINE_COUNT; ++k) {
        if (!selected[static_cast<size_t>(k)]) continue;
        numbers += (count++ == 0 ? "" : ", ") + std::to_string(k);
    }
    return count == 0 ? "" : (count == 1 ? "(line " : "(lines ") + numbers + ")";
}

// Row 5 holds one line at a time. All 80 columns are blanked, not only the
// first 78: a line of 71 characters and its "   fixing" reach column 80, and
// what they leave in columns 79 and 80 must not stay behind the next line.
// A line wider than the row shows its first 80 characters.
const std::string BLANK_ROW(SCREEN_COLUMNS, ' ');

// The examined row's texts, put as the terminal shows them (live_texts.h).
struct ExaminedRow {
    explicit ExaminedRow(LiveTexts& live)
        : blank(live.slot(EXAMINED_ROW, 1)),
          line(live.slot(EXAMINED_ROW, 1)),
          fixing(live.slot(EXAMINED_ROW, 1)) {}

    void show_line(std::string_view text) {
        blank.put_lasting(BLANK_ROW);
        line.put(text.substr(0, SCREEN_COLUMNS));
    }
    void show_fixing(std::string_view text) {
        const size_t column = std::min(text.size() + 1, FIXING_COLUMN_LIMIT);
        fixing.put_lasting(static_cast<int>(column), FIXING);
    }

    LiveTexts::Slot& blank;
    LiveTexts::Slot& line;
    LiveTexts::Slot& fixing;
};

// Shows line k of the entry on the examined row and, when it begins with an
// article, adds "   fixing" behind it and stores the new text in the entry
// (the run writes the entry once all its selected lines are done).
Relocation relocate_article(ExaminedRow& row, const ArticleTable& table, EntryRecord& entry,
                            int k) {
    const std::string_view text = line_view(entry, k);
    row.show_line(text);
    const auto width = static_cast<size_t>(entry.layout->line_width[static_cast<size_t>(k)]);
    char* line = reinterpret_cast<char*>(entry.bytes.data()) +
                 entry.layout->line_offset[static_cast<size_t>(k)];
    const Relocation relocation = relocate_in_place(line, width, table);
    if (relocation != Relocation::NONE) row.show_fixing(text);
    return relocation;
}

// "3 lines were too full: their article was cut short, first entry 17 line 1";
// in a dry run "3 lines would be too full: ...".
std::string too_full_remark(int64_t count, const std::string& first, bool dry) {
    if (count == 1) {
        return dry ? "1 line would be too full: its article would be cut short, " + first
                   : "1 line was too full: its article was cut short, " + first;
    }
    return grouped(count) +
           (dry ? " lines would be too full: their article would be cut short, first "
                : " lines were too full: their article was cut short, first ") +
           first;
}

// The lines of a run whose article was cut short, and the remark in the
// Run's summary that tells of them.
class CutLines {
  public:
    explicit CutLines(bool dry) : dry_(dry) {}

    // Line k of entry n was cut short; its entry is written.
    void add(Run& run, int64_t n, int k) {
        if (waiting_.empty() || waiting_.back().entry != n) waiting_.push_back({n, count_});
        if (count_++ == 0) {
            first_ = "entry " + grouped(n) + " line " + std::to_string(k);
            remark_ = run.remarks.size();
            run.remarks.emplace_back();
        }
        run.remarks[remark_] = too_full_remark(count_, first_, dry_);
    }
    // Entries up to `through` are in the file: their lines stay counted.
    void settle(int64_t through) {
        while (!waiting_.empty() && waiting_.front().entry <= through) waiting_.pop_front();
    }
    // The changes of entries from `first_lost` on never reached the file.
    void lose(Run& run, int64_t first_lost) {
        const auto lost =
            std::find_if(waiting_.begin(), waiting_.end(),
                         [first_lost](const Waiting& w) { return w.entry >= first_lost; });
        if (lost == waiting_.end()) return;
        count_ = lost->counted_before;
        waiting_.erase(lost, waiting_.end());
        if (count_ == 0) {
            run.remarks.erase(run.remarks.begin() + static_cast<ptrdiff_t>(remark_));
        } else {
            run.remarks[remark_] = too_full_remark(count_, first_, dry_);
        }
    }

  private:
    struct Waiting {
        int64_t entry;
        int64_t counted_before;  // the lines counted before this entry's
    };
    bool dry_;  // a dry run: the lines would be cut short
    int64_t count_ = 0;
    std::string first_;            // "entry 17 line 1"
    size_t remark_ = 0;            // where the Run's remarks tell of them
    std::deque<Waiting> waiting_;  // entries that may not be in the file yet
};

// The run over the catalog's entries once the lines are chosen, the
// dialogue's and the command line's alike: the data file opened, the count
// shown, and every selected line of every entry treated.
void convert(Console& console, Run& run, const ArticleProgram& program, const std::string& catalog,
             const Selection& selected) {
    console.clear_rows(2, 24);
    console.clear_bottom_row();
    DataFile& data = run.open_data_file(catalog);
    show_repairs(console, run, REPAIR_ROW);
    const int64_t count = data.entry_count();
    console.put_text(COUNT_ROW, 1, std::string(TOTAL_ENTRIES) + number_text(count), LineEnd::WITH);
    const std::string lines = lines_named(selected);
    if (lines.empty()) {
        run.result = "no line selected; nothing changed";
        return;
    }

    // Lines whose article was cut short, told in the summary: the rule keeps
    // only the line's width, and the user may want to mend them by hand. An
    // entry's lines count once the entry is written; those of entries whose
    // change never reached the file (a write that failed) are taken off
    // again when the run is finished, after this code has returned: the
    // count lives as long as the Run needs it.
    const bool dry = run.dry_run();
    const auto cuts = std::make_shared<CutLines>(dry);
    std::vector<int> cut_in_entry;
    int64_t entry_under_way = 0;
    const auto count_cuts = [&] {
        for (const int k : cut_in_entry) cuts->add(run, entry_under_way, k);
        // A dry run writes nothing that could be lost.
        cuts->settle(dry ? entry_under_way : data.applied_through());
        cut_in_entry.clear();
    };
    run.on_changes_lost = [cuts, &run, &console](int64_t first_lost) {
        cuts->lose(run, first_lost);
        // The screen went on ahead of the file: it is put back to the entry
        // whose change did not go in, the one the run stopped at, and the
        // line examined since is taken away.
        console.put_text(EXAMINED_ROW, 1, BLANK_ROW);
        console.put_text(COUNT_ROW, CONVERTING_COLUMN, six_column_text(CONVERTING, first_lost),
                         LineEnd::WITH);
    };

    LiveTexts live(console);
    LiveTexts::Slot& converting =
        live.slot(COUNT_ROW, CONVERTING_COLUMN, LineEnd::WITH, CONVERTING);
    ExaminedRow examined(live);
    const auto show = [&](int64_t n) {
        count_cuts();
        converting.put_number(n);
    };
    std::vector<int> chosen;
    for (int k = 1; k <= LINE_COUNT; ++k) {
        if (selected[static_cast<size_t>(k)]) chosen.push_back(k);
    }
    // Every selected line is treated on the record that already holds the
    // changes of the lines before it; the entry is written once, with all.
    std::string old_text;  // a dry run lists a line's text before and after
    const auto treat = [&](int64_t n, EntryRecord& entry) {
        entry_under_way = n;
        bool changed = false;
        for (const int k : chosen) {
            if (dry) old_text.assign(line_view(entry, k));
            const Relocation relocation = relocate_article(examined, program.table, entry, k);
            if (relocation == Relocation::NONE) continue;
            changed = true;
            if (relocation == Relocation::CUT_SHORT) cut_in_entry.push_back(k);
            if (dry) run.preview->add({n, k, std::string_view(old_text), line_view(entry, k)});
        }
        return changed ? EntryVerdict::CHANGED : EntryVerdict::UNCHANGED;
    };
    run_entries(console, run, data, live, (dry ? "would be changed " : "changed ") + lines, show,
                treat);
    count_cuts();
}

void run_articles(Console& console, Run& run, const ArticleProgram& program) {
    run.result = "ended before any entry was read; nothing changed";
    show_opening_screen(console, program);
    const std::optional<LabelFile> opened = prompt_for_catalog(
        console, {CATALOG_PROMPT_ROW, CATALOG_PROMPT_COLUMN, CATALOG_PROMPT, CATALOG_MESSAGE_ROW});
    if (!opened) return;
    const LabelFile& labels = *opened;
    console.assign_function_keys();

    show_selection_screen(console, labels);
    const std::optional<Selection> selected = select_lines(console);
    if (!selected) {
        run.result = "ended at the line selection; nothing changed";
        return;  // the data file stays unopened
    }
    convert(console, run, program, labels.catalog_name, *selected);
}

// postdef --lines A,C CATALOG: the run that F6 starts, with the lines given.
void run_articles_from_options(const Arguments& arguments, Console& console, Run& run,
                               const ArticleProgram& program) {
    run.result = "ended before any entry was read; nothing changed";
    const Selection selected = lines_argument("--lines", arguments.need("--lines"));
    const LabelFile labels = open_label_file(catalog_argument("the catalog", arguments.names[0]));
    convert(console, run, program, labels.catalog_name, selected);
}

constexpr OptionSpec OPTIONS[] = {{"--lines", "LINES"}};
// Both programs' --help; "{program}" is the program's name.
constexpr std::string_view HELP =
    "\n"
    "Without arguments it runs full screen (80 x 25 or 80 x 24) and asks for the\n"
    "catalog and the lines. With --lines it makes the same run without a screen\n"
    "or a terminal. It ends with one line on stdout saying what it changed. Take\n"
    "a backup of a catalog before working on it.\n"
    "  --lines LINES  the lines to change, by letter (A to U) or number (1 to 21),\n"
    "                 comma-separated: A,C or 1,3\n"
    "  --dry-run      write nothing: list each change (entry, line, old and new text)\n"
    "  --format FORM  the dry run's listing: text (the default), tsv or json\n"
    "  --help, --version\n"
    "Examples: {program} --lines A BOOKS\n"
    "  for c in *.SET; do {program} --lines A \"${c%.SET}\"; done\n"
    "  {program} --lines A,C --dry-run --format tsv BOOKS\n";
constexpr std::string_view LISTED[] = {"entry", "line", "old", "new"};

}  // namespace

void run_postdef(Console& console, Run& run) {
    run_articles(console, run, DEFINITE);
}

void run_postindef(Console& console, Run& run) {
    run_articles(console, run, INDEFINITE);
}

void run_postdef_from_options(const Arguments& arguments, Console& console, Run& run) {
    run_articles_from_options(arguments, console, run, DEFINITE);
}

void run_postindef_from_options(const Arguments& arguments, Console& console, Run& run) {
    run_articles_from_options(arguments, console, run, INDEFINITE);
}

const CommandLine POSTDEF_COMMAND_LINE{"--lines LINES [--dry-run [--format FORM]] CATALOG",
                                       HELP,
                                       OPTIONS,
                                       true,
                                       {LISTED, "entry {} line {}: \"{}\" -> \"{}\""},
                                       run_postdef_from_options};

const CommandLine POSTINDEF_COMMAND_LINE{"--lines LINES [--dry-run [--format FORM]] CATALOG",
                                         HELP,
                                         OPTIONS,
                                         true,
                                         {LISTED, "entry {} line {}: \"{}\" -> \"{}\""},
                                         run_postindef_from_options};

}  // namespace zortools
