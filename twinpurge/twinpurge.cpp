// SPDX-License-Identifier: MIT
#include "twinpurge/twinpurge.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "base/ascii.h"
#include "base/cp437.h"
#include "base/program_info.h"
#include "console/keys.h"
#include "console/lines.h"
#include "console/live_texts.h"
#include "console/numbers.h"
#include "indexkit/indexkit.h"
#include "runner/catalog_prompt.h"
#include "runner/command_line.h"
#include "runner/entry_run.h"
#include "twinpurge/index_name.h"

namespace zortools {

namespace {

constexpr std::string_view TITLE = "[ ZOR SPECIAL UTILITY - Delete Duplicates ]";
constexpr int TITLE_COLUMN = 21;
struct RowText {
    int row;
    std::string_view text;
};
constexpr int INTRODUCTION_COLUMN = 5;
constexpr RowText INTRODUCTION[] = {
    {5, "This utility compares two ZOR catalogs and deletes duplicate"},
    {6, "entries from the second catalog.  Use this utility before"},
    {7, "combining two catalogs to help prevent duplicate information"},
    {8, "in the resulting combined catalog.  The Main catalog is the"},
    {9, "catalog you'll be copying the entries to.  The secondary"},
    {10, "catalog is the one entries will be copied from."},
    {12, "BE SURE YOU HAVE BACKUP COPIES OF BOTH CATALOGS."},
};
constexpr std::string_view MAIN_PROMPT = "Enter the name of the main catalog: ";
constexpr int MAIN_PROMPT_ROW = 15;
constexpr std::string_view SECONDARY_PROMPT = "Enter the name of the secondary catalog: ";
constexpr int SECONDARY_PROMPT_ROW = 17;
constexpr std::string_view CASE_QUESTION = "Are the indexes case sensitive (Y/N)? ";
constexpr int CASE_QUESTION_ROW = 19;
// Why a typed name names no catalog: below the question and the rows that
// the longest name typed at the second prompt takes.
constexpr int CATALOG_MESSAGE_ROW = 21;

// A line chooser's texts; the list of lines is the same in both.
struct Chooser {
    std::string_view heading;
    std::span<const RowText> explanation;
    bool (*offered)(const LineLabel&);
};
constexpr RowText SECONDARY_EXPLANATION[] = {
    {5, "This utility will use the informa-"},  {6, "tion from one of the fields in the"},
    {7, "secondary catalog and look for that"}, {8, "information in the main catalog. If"},
    {9, "it finds it, it will assume that it"}, {10, "has found a duplicate entry."},
    {12, "Press the letter for the field in"},  {13, "the secondary catalog that you wish"},
    {14, "to use for the comparison."},
};
constexpr RowText MAIN_EXPLANATION[] = {
    {5, "Press the letter for the field in"}, {6, "the main catalog that you wish"},
    {7, "to use for the comparison.  This"},  {8, "must be an indexed line and only"},
    {9, "indexed lines are shown on the"},    {10, "list."},
};
constexpr int CHOOSER_LAST_CLEARED_ROW = 22;
constexpr int HEADING_ROW = 2;
constexpr int HEADING_COLUMN = 30;
constexpr int EXPLANATION_COLUMN = 45;
constexpr int LETTER_GAP = 3;
constexpr int BAR_WIDTH = 18;  // the letter, the gap and the label

constexpr std::string_view TOTAL_ENTRIES = "Total entries: ";
constexpr int TOTAL_ENTRIES_ROW = 24;
// Where a run of the secondary catalog that did not end is told of, between
// the sweep's rows and the index status.
constexpr int REPAIR_ROW = 16;
constexpr std::string_view INDEX_STATUS = "Index status is: ";
constexpr std::string_view INDEX_OK = "OK";
// An index whose name begins with the capitals "SMALL" (exactly when the main
// catalog's name was typed so; "small" is not) gets " Small " behind "OK" on
// the status line. It is this program's own way, kept as its users know it;
// nothing in the index file is looked at for it.
constexpr std::string_view SMALL_PREFIX = "SMALL";
constexpr std::string_view SMALL_MARK = " Small ";
constexpr std::string_view INDEX_ERROR = "Error: ";
constexpr int INDEX_STATUS_ROW = 22;

constexpr std::string_view CHECKING = "Checking entry: ######";
constexpr int CHECKING_ROW = 3;
constexpr std::string_view SEARCH_STATUS = "Search status: ";
constexpr int SEARCH_STATUS_ROW = 4;
constexpr std::string_view DELETING = "DELETING ENTRY: ";
constexpr int DELETING_ROW = 6;
constexpr std::string_view DELETED = "Deleted ###### entries.";
constexpr int DELETED_ROW = 7;
constexpr int FIRST_SHOWN_LINE_ROW = 10;
constexpr int SHOWN_LINES = 4;
constexpr size_t SHOWN_LINE_WIDTH = 20;

// The closing screen of a check that went through every entry.
constexpr std::string_view CLOSING[] = {
    "Checking complete. Use the 'Eliminate Deleted' feature on the",
    "Utilities Menu to permanently eliminate the duplicate entries.",
};

constexpr size_t KEY_FILL = 32;
constexpr size_t BLANK_TEST_LENGTH = 10;
constexpr size_t LABEL_NAME_LENGTH = 10;  // a label blank in these does not name a line

bool label_names_line(const LineLabel& label) {
    const std::string_view start = std::string_view(label.label).substr(0, LABEL_NAME_LENGTH);
    return start.find_first_not_of(' ') != std::string_view::npos;
}

std::string status_text(int16_t status) {
    return "status " + std::to_string(status) + ", " + indexkit::status_meaning(status);
}

// What twinpurge does, as the summary line says "nothing checked".
constexpr std::string_view CHECKED = "checked";

// A stop before anything was checked.
Stop nothing_checked(std::string reason, std::string detail, std::string advice = {}) {
    return Stop{Stop::Kind::BEFORE_START, std::string(CHECKED), std::move(reason),
                std::move(detail),        std::move(advice),    0};
}

// Every run ends here. Only a check that went through every entry is called
// complete; any other end says what happened instead, so that nobody merges
// the catalogs trusting a check that did not take place. `stopped_at_prompt`:
// the user stopped the program (a signal) before checking began.
void show_closing_screen(Console& console, const Run& run, bool stopped_at_prompt) {
    // Shown whole: on 24 rows the terminal moves every row to show this
    // screen from row 1, and a blank screen shown on the way would push the
    // one before into the terminal's scrollback.
    const HeldScreen held(console);
    console.set_colours(NORMAL_COLOURS);
    console.clear_screen();
    const bool saved = run.finish_summary.empty() && run.finish_errors.empty();
    // What the summary adds to the count is told below the ending itself.
    const auto show_remarks = [&](int row) {
        for (const std::string& remark : run.remarks) {
            std::string text = remark + ".";
            if (!text.empty()) text[0] = ascii_upper(text[0]);
            row = console.put_paragraph(row + 1, utf8_to_cp437(text));
        }
    };
    if (run.finished && saved) {
        console.put_text(1, 1, CLOSING[0]);
        console.put_text(2, 1, CLOSING[1]);
        show_remarks(3);
        return;
    }
    // Marks that may not be in the file are never called a complete check.
    std::string text =
        saved ? ""
              : "The marks were not saved: " +
                    (run.finish_summary.empty() ? run.finish_errors.front() : run.finish_summary) +
                    ". ";
    const std::string count = grouped(run.entry_count);
    const std::string marked = run.changed == 0
                                   ? "No entry was marked deleted"
                                   : grouped(run.changed) +
                                         (run.changed == 1 ? " entry was" : " entries were") +
                                         " marked deleted";
    if (!run.entries_begun) {
        const std::string why = run.stop.kind == Stop::Kind::BEFORE_START ? run.stop.detail
                                : stopped_at_prompt
                                    ? "the program was stopped before checking began"
                                    : "the program was ended before checking began";
        text += "Nothing was checked: " + why + ". No entry was marked deleted.";
    } else if (run.finished) {
        text += "Every entry was checked. " + marked + ".";
    } else if (run.stop.kind == Stop::Kind::AT_ENTRY) {
        const int64_t at = run.stop.entry;
        text += "Checking stopped at entry " + grouped(at) + " of " + count + ": " +
                run.stop.detail + ". " + marked + "; entries " + grouped(at) + " to " + count +
                " were not checked.";
    } else {
        // In the words of the summary line.
        const std::string by = console.stopped() ? signal_name(console.stop_signal()) : "ESC";
        const int64_t next = run.entries_done + 1;
        const std::string where =
            run.entries_done == 0 ? "before entry 1" : "after entry " + grouped(run.entries_done);
        text += "Checking stopped by " + by + " " + where + " of " + count + ". " + marked + "; " +
                (next == run.entry_count ? "entry " + count + " was"
                                         : "entries " + grouped(next) + " to " + count + " were") +
                " not checked.";
    }
    show_remarks(console.put_paragraph(1, utf8_to_cp437(text)));
}

// Lists the lines of a catalog and waits for the letter of one; nothing when
// the user ends the program. Every letter is taken, listed or not.
std::optional<int> choose_line(Console& console, const LabelFile& labels, const Chooser& chooser) {
    console.set_colours(NORMAL_COLOURS);
    console.clear_rows(2, CHOOSER_LAST_CLEARED_ROW);
    console.show_key_label(EXIT_LABEL_COLUMN, EXIT_LABEL);
    console.put_text(HEADING_ROW, HEADING_COLUMN, chooser.heading);
    for (const RowText& line : chooser.explanation) {
        console.put_text(line.row, EXPLANATION_COLUMN, line.text);
    }
    for (int k = 1; k <= LINE_COUNT; ++k) {
        const LineLabel label = read_line_label(labels, k);
        if (chooser.offered(label)) {
            list_line(console, k, LETTER_GAP, label.label);
        } else {
            console.set_colours(REVERSE_COLOURS);
            console.put_text(line_list_row(k), LINE_LETTER_COLUMN, std::string(BAR_WIDTH, ' '));
            console.set_colours(NORMAL_COLOURS);
        }
    }
    for (;;) {
        const Key key = console.wait_key_or_escape();
        if (key.first() == ESC_CODE) return std::nullopt;
        if (const std::optional<int> k = line_of_letter(key.first())) return k;
    }
}

struct Sweep {
    Console& console;
    Run& run;
    DataFile& data;
    // Closed when the run is over, so that a run inside a longer-lived
    // process leaves the kit as it found it.
    const indexkit::Index& index;
    std::string index_file;  // for reports, in the terminal's encoding
    int compare_line;
    bool fold;  // search keys in capitals
    // Lines of a numeric sweep that hold no single number, never looked up.
    int64_t no_number = 0;
    int64_t first_no_number = 0;
    size_t no_number_remark = 0;  // where the Run's remarks tell of them
    // Duplicates marked deleted already (by a run before this one): counted
    // as the screen counts them, and told apart, since nothing is written
    // for them.
    int64_t already = 0;
};

// The remark on the lines a numeric sweep could not look up.
std::string no_number_remark(int64_t count, int64_t first) {
    return count == 1
               ? "1 line held no single number and was not looked up, entry " + grouped(first)
               : grouped(count) +
                     " lines held no single number and were not looked up, first entry " +
                     grouped(first);
}

std::string already_remark(int64_t count, bool dry_run) {
    const char* verb = count == 1 ? (dry_run ? "is" : "was") : (dry_run ? "are" : "were");
    return grouped(count) + " of them " + verb + " marked deleted already";
}

// Checks every secondary entry against the index and marks the duplicates.
// A failed lookup stops the sweep: an index that answers with errors cannot
// be trusted for the entries after it.
void run_sweep(Sweep& sweep) {
    Console& console = sweep.console;
    Run& run = sweep.run;
    // The duplicates marked already are told once the sweep is over, however
    // it ends: an error passes through here on its way to the summary.
    struct TellMarkedAlready {
        Run& run;
        const int64_t& count;
        ~TellMarkedAlready() {
            if (count > 0) run.summary_remarks.push_back(already_remark(count, run.dry_run()));
        }
    } tell_marked_already{run, sweep.already};
    std::string key;
    indexkit::Found found;  // kept from entry to entry: a seek takes no new memory
    const bool numeric = sweep.index.numeric();  // the whole line is the key
    LiveTexts live(console);
    LiveTexts::Slot& checking = live.slot(CHECKING_ROW, 1, LineEnd::WITH, CHECKING);
    std::array<LiveTexts::Slot*, SHOWN_LINES> shown_lines{};
    for (int i = 0; i < SHOWN_LINES; ++i) {
        shown_lines[static_cast<size_t>(i)] =
            &live.slot(FIRST_SHOWN_LINE_ROW + i, 1, LineEnd::WITH);
    }
    LiveTexts::Slot& search_status =
        live.slot(SEARCH_STATUS_ROW, 1, LineEnd::WITHOUT, SEARCH_STATUS,
                  [](std::string& out, std::string_view label, int64_t status) {
                      labelled_number(out, label, status, "  ");
                  });
    LiveTexts::Slot& deleting = live.slot(DELETING_ROW, 1, LineEnd::WITHOUT, DELETING,
                                          [](std::string& out, std::string_view label, int64_t n) {
                                              labelled_number(out, label, n);
                                          });
    LiveTexts::Slot& deleted = live.slot(DELETED_ROW, 1, LineEnd::WITHOUT, DELETED);
    // Lines never looked up show no status: a blank one (in a numeric index
    // a blank finds the first key), and in a numeric index one that holds no
    // single number.
    static const std::string no_status = std::string(SEARCH_STATUS) + "      ";

    const auto show = [&](int64_t n) { checking.put_number(n); };
    const auto treat = [&](int64_t n, EntryRecord& entry) {
        for (int i = 0; i < SHOWN_LINES; ++i) {
            shown_lines[static_cast<size_t>(i)]->put(
                line_view(entry, 1 + i).substr(0, SHOWN_LINE_WIDTH));
        }
        const std::string_view line = line_view(entry, sweep.compare_line);
        if (numeric) {
            // The whole line is the number, however wide: cut to the key
            // length, "      1984" would be looked up as 19.
            if (line.find_first_not_of(' ') == std::string_view::npos) {
                search_status.put_lasting(no_status);
                return EntryVerdict::UNCHANGED;
            }
            const std::optional<std::string_view> number = single_number(line);
            if (!number) {
                if (sweep.no_number++ == 0) {
                    sweep.first_no_number = n;
                    sweep.no_number_remark = run.remarks.size();
                    run.remarks.emplace_back();
                }
                run.remarks[sweep.no_number_remark] =
                    no_number_remark(sweep.no_number, sweep.first_no_number);
                search_status.put_lasting(no_status);
                return EntryVerdict::UNCHANGED;
            }
            key.assign(*number);
        } else {
            search_key(line, sweep.index.key_length(), key);
            if (is_blank_key(key)) {
                search_status.put_lasting(no_status);
                return EntryVerdict::UNCHANGED;
            }
            if (sweep.fold) upper_case(key);
        }
        sweep.index.seek(key, found);
        search_status.put_number(found.status);

        if (found.status == indexkit::STATUS_NOT_FOUND) return EntryVerdict::UNCHANGED;
        if (found.status != indexkit::STATUS_OK) {
            // A damaged index says where and what.
            std::string why = status_text(found.status);
            if (!found.damage.empty()) why += ": " + found.damage;
            run.stop =
                Stop{Stop::Kind::AT_ENTRY,
                     std::string(CHECKED),
                     "a failed lookup",
                     "the index " + sweep.index_file + " could not be searched (" + why + ")",
                     {},
                     n};
            return EntryVerdict::STOP;
        }
        // The kit gives back the whole key it found, which may run on past
        // the search key; a numeric key comes back as the number's own text,
        // "1000" for "1E3": the kit compared numbers.
        if (!numeric && !found_key_matches(found.key, key.size())) {
            return EntryVerdict::UNCHANGED;
        }

        if (run.dry_run()) run.preview->add({n, line, std::string_view(found.key)});
        if (entry_status(entry) == STATUS_DELETED) ++sweep.already;
        set_entry_status(entry, STATUS_DELETED);
        deleting.put_number(n);
        deleted.put_number(run.changed + 1);
        return EntryVerdict::CHANGED;
    };
    run_entries(console, run, sweep.data, live,
                run.dry_run() ? "would be marked deleted" : "marked deleted", show, treat);
}

// The index file as the kit found it on disk (letter case and all), for
// messages: the name the rule gives where nothing matches it.
std::string shown_index_file(const std::string& name) {
    const std::string file = indexkit::index_file_name(name);
    try {
        return resolve_name(file);
    } catch (const CatalogError&) {
        return cp437_to_utf8(file);  // several files match; the kit said so
    }
}

// The data file both catalog names lead to (as the file layer finds each
// name), when they lead to one: the same file under two names, a hard link
// or another spelling ("books", "sub/../BOOKS") included. Nothing when they
// are two files, or when the main catalog has no data file to compare.
std::optional<std::string> one_data_file(std::string_view main, std::string_view secondary) {
    struct stat main_st {};
    struct stat secondary_st {};
    std::string path;
    try {
        if (::stat(resolve_name(data_file_name(main)).c_str(), &main_st) != 0) return std::nullopt;
        path = resolve_name(data_file_name(secondary));
    } catch (const CatalogError&) {
        return std::nullopt;  // several files match a name: the open says so
    }
    if (::stat(path.c_str(), &secondary_st) != 0) return std::nullopt;
    if (main_st.st_dev != secondary_st.st_dev || main_st.st_ino != secondary_st.st_ino) {
        return std::nullopt;
    }
    return path;
}

// The file an index name without its extension names, when a directory on
// the way holds a full stop and a plain file is there: the catalog
// application's own index library added no ".NDX" then. Empty otherwise.
std::string bare_index_file(const std::string& bare) {
    const size_t separator = bare.find_last_of("\\/");
    if (separator == std::string::npos || bare.find('.') > separator) return {};
    try {
        const std::string path = resolve_name(bare);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    } catch (const CatalogError&) {
    }
    return {};
}

// What the set-up chose: the two catalogs, the case rule and the two lines.
struct Plan {
    const LabelFile& main_labels;
    const LabelFile& secondary_labels;
    bool fold;         // search keys in capitals
    int compare_line;  // of the secondary catalog
    int index_line;    // of the main catalog
};

// Checked against itself every entry would be its own duplicate: two names
// that lead to one data file are refused before anything is opened to
// write. True when refused.
bool refused_as_one_catalog(Run& run, const std::string& main_name,
                            const std::string& secondary_name) {
    const std::optional<std::string> one = one_data_file(main_name, secondary_name);
    if (!one) return false;
    run.stop = nothing_checked(
        "the main and the secondary catalog are one catalog, " + *one,
        "the main and the secondary catalog are one catalog, with the data file " + *one,
        "The main catalog " + cp437_to_utf8(main_name) + " and the secondary catalog " +
            cp437_to_utf8(secondary_name) + " lead to it; a catalog is not checked against itself");
    return true;
}

// The check once everything is chosen, the dialogue's and the command
// line's alike: the index name, the secondary data file, the index open and
// the sweep.
void purge(Console& console, Run& run, const Plan& plan) {
    const std::string& main_name = plan.main_labels.catalog_name;
    const std::string& secondary_name = plan.secondary_labels.catalog_name;
    const std::optional<std::string> name = index_name(main_name, plan.index_line);
    if (!name) {
        run.stop = nothing_checked("the main catalog's name is too long to name its indexes by",
                                   "the main catalog " + cp437_to_utf8(main_name) +
                                       " has a base name of " +
                                       std::to_string(base_name(main_name).size()) +
                                       " characters, too long to name its indexes by",
                                   "Its indexes are named for base names of at most " +
                                       std::to_string(BASE_NAME_MAX) + ", so no index was opened");
        return;
    }

    console.clear_rows(2, 24);
    console.show_key_label(EXIT_LABEL_COLUMN, EXIT_LABEL);
    DataFile& data = run.open_data_file(secondary_name);
    show_repairs(console, run, REPAIR_ROW);
    console.put_text(TOTAL_ENTRIES_ROW, 1,
                     std::string(TOTAL_ENTRIES) + number_text(data.entry_count()), LineEnd::WITH);

    const indexkit::Opened opened = indexkit::Index::open(*name);
    const std::string index_file = shown_index_file(*name);
    console.put_text(INDEX_STATUS_ROW, 1, INDEX_STATUS);
    if (opened.status != indexkit::STATUS_OK) {
        console.write(std::string(INDEX_ERROR) + number_text(opened.status));
        std::string advice;
        if (!index_file.ends_with(".NDX")) {
            advice =
                "The main catalog's own name holds a full stop, so no \".NDX\" was added to "
                "the index's, as the catalog application's index library does";
        } else if (opened.status == indexkit::STATUS_NO_FILE) {
            // The catalog application's own library added no extension when
            // a directory on the way held a full stop.
            const std::string kit_file = indexkit::index_file_name(*name);
            const std::string bare = bare_index_file(kit_file.substr(0, kit_file.size() - 4));
            if (!bare.empty()) {
                advice = "There is a file " + bare +
                         " without the extension, as the catalog application names its indexes "
                         "in a directory whose name holds a full stop: rename it to " +
                         index_file;
            }
        }
        run.stop = nothing_checked(
            "the index " + index_file + " could not be opened",
            "the index " + index_file + " of line " + std::to_string(plan.index_line) +
                " of the main catalog could not be opened (" + status_text(opened.status) + ")",
            advice);
        return;
    }
    console.write(INDEX_OK);
    if (name->starts_with(SMALL_PREFIX)) console.write(SMALL_MARK);

    Sweep sweep{.console = console,
                .run = run,
                .data = data,
                .index = *opened.index,
                .index_file = index_file,
                .compare_line = plan.compare_line,
                .fold = plan.fold};
    run_sweep(sweep);
}

// The dialogue: the two catalogs, the case question and the two lines, each
// a step the user may end with ESC, then the check.
void run_dialogue(Console& console, Run& run) {
    run.result = "ended before checking; nothing changed";
    console.open_frame(TITLE, TITLE_COLUMN);
    for (const RowText& line : INTRODUCTION) {
        console.put_text(line.row, INTRODUCTION_COLUMN, line.text);
    }

    const std::optional<LabelFile> main_catalog = prompt_for_catalog(
        console, {MAIN_PROMPT_ROW, INTRODUCTION_COLUMN, MAIN_PROMPT, CATALOG_MESSAGE_ROW});
    if (!main_catalog) return;
    const LabelFile& main_labels = *main_catalog;
    const std::string& main_name = main_labels.catalog_name;
    const std::optional<LabelFile> secondary_catalog = prompt_for_catalog(
        console,
        {SECONDARY_PROMPT_ROW, INTRODUCTION_COLUMN, SECONDARY_PROMPT, CATALOG_MESSAGE_ROW});
    if (!secondary_catalog) return;
    const LabelFile& secondary_labels = *secondary_catalog;
    const std::string& secondary_name = secondary_labels.catalog_name;
    if (refused_as_one_catalog(run, main_name, secondary_name)) return;

    console.put_text(CASE_QUESTION_ROW, INTRODUCTION_COLUMN, CASE_QUESTION);
    const uint8_t answer = console.wait_key();
    const bool fold = answer != 'Y' && answer != 'y';
    console.assign_function_keys();

    const std::optional<int> compare_line =
        choose_line(console, secondary_labels,
                    {"SECONDARY CATALOG", SECONDARY_EXPLANATION, secondary_line_offered});
    if (!compare_line) return;
    const std::optional<int> index_line =
        choose_line(console, main_labels, {"MAIN CATALOG", MAIN_EXPLANATION, main_line_offered});
    if (!index_line) return;

    purge(console, run, {main_labels, secondary_labels, fold, *compare_line, *index_line});
}

// "C (Publisher)": a line by its letter and its label, as a chooser lists it.
std::string named_line(const LabelFile& labels, int k) {
    std::string label = read_line_label(labels, k).label;
    label.erase(label.find_last_not_of(' ') + 1);
    const std::string letter(1, line_letter(k));
    return label.empty() ? letter : letter + " (" + cp437_to_utf8(label) + ")";
}

// A line given on the command line must be one the chooser lists (for the
// main catalog an indexed line): else what is wrong, and the lines listed.
void check_offered(const LabelFile& labels, int k, std::string_view option, std::string_view which,
                   bool (*offered)(const LineLabel&), std::string_view missing) {
    if (offered(read_line_label(labels, k))) return;
    std::vector<std::string> listed;
    for (int line = 1; line <= LINE_COUNT; ++line) {
        if (offered(read_line_label(labels, line))) listed.push_back(named_line(labels, line));
    }
    std::string lines;
    for (size_t i = 0; i < listed.size(); ++i) {
        lines += (i == 0 ? "" : i + 1 == listed.size() ? " and " : ", ") + listed[i];
    }
    throw UsageError(std::string(option) + " " + line_letter(k) + ": line " +
                     named_line(labels, k) + " of the " + std::string(which) + " catalog " +
                     cp437_to_utf8(labels.catalog_name) + " " + std::string(missing) + "; " +
                     (listed.empty() ? "it has none that is" : "the lines it offers are " + lines));
}

// twinpurge --main MAIN --main-line A --secondary SEC --line A
// --ignore-case: the dialogue's choices given, then the same checks and the
// same sweep.
void run_twinpurge_from_options(const Arguments& arguments, Console& console, Run& run) {
    run.result = "ended before checking; nothing changed";
    const std::string main_given = arguments.need("--main");
    const int index_line = line_argument("--main-line", arguments.need("--main-line"));
    const std::string secondary_given = arguments.need("--secondary");
    const int compare_line = line_argument("--line", arguments.need("--line"));
    const bool fold = arguments.has("--ignore-case");
    if (fold == arguments.has("--case-sensitive")) {
        throw UsageError(fold ? "--ignore-case and --case-sensitive are both given; one of them "
                                "says whether the indexes are case sensitive"
                              : "--ignore-case or --case-sensitive is missing: whether the "
                                "indexes are case sensitive");
    }
    const LabelFile main_labels = open_label_file(catalog_argument("--main", main_given));
    const LabelFile secondary_labels =
        open_label_file(catalog_argument("--secondary", secondary_given));
    check_offered(secondary_labels, compare_line, "--line", "secondary", secondary_line_offered,
                  "has no label, so it is not compared");
    check_offered(main_labels, index_line, "--main-line", "main", main_line_offered,
                  "is not an indexed line");

    if (refused_as_one_catalog(run, main_labels.catalog_name, secondary_labels.catalog_name)) {
        return;
    }
    purge(console, run, {main_labels, secondary_labels, fold, compare_line, index_line});
}

constexpr OptionSpec OPTIONS[] = {
    {"--main", "MAIN"}, {"--main-line", "L"},  {"--secondary", "SEC"},
    {"--line", "L"},    {"--ignore-case", ""}, {"--case-sensitive", ""},
};
constexpr std::string_view LISTED[] = {"entry", "line", "key"};
constexpr std::string_view HELP =
    "Without arguments it runs full screen and asks for everything; with options\n"
    "it runs without a screen or a terminal. Back up both catalogs first.\n"
    "  --main MAIN        the catalog entries will be copied to (its index is read)\n"
    "  --main-line L      its indexed line to compare, by letter (A to U) or number\n"
    "  --secondary SEC    the catalog whose duplicates are marked deleted\n"
    "  --line L           the secondary catalog's line to look up\n"
    "  --ignore-case      look lines up in capitals; --case-sensitive: as stored\n"
    "  --dry-run          mark nothing: list the entries it would mark, each with\n"
    "                     its line and the index key found\n"
    "  --format FORM      the dry run's listing: text (the default), tsv or json\n"
    "  --help, --version\n"
    "Example: twinpurge --main BOOKS --main-line A --secondary NEWBOOKS --line A \\\n"
    "           --ignore-case --dry-run\n";

}  // namespace

const CommandLine TWINPURGE_COMMAND_LINE{
    "--main MAIN --main-line L --secondary SEC --line L\n"
    "          --ignore-case|--case-sensitive [--dry-run [--format FORM]]",
    HELP,
    OPTIONS,
    false,
    {LISTED, "entry {}: \"{}\" is in the index as \"{}\""},
    run_twinpurge_from_options};

bool secondary_line_offered(const LineLabel& label) {
    return label_names_line(label);
}

bool main_line_offered(const LineLabel& label) {
    return label.kind_code >= 3 && label.kind_code != 4 && label_names_line(label);
}

void search_key(std::string_view line, int key_length, std::string& key) {
    const size_t length = static_cast<size_t>(std::max(key_length, 0));
    const size_t kept = std::min(line.size(), length);
    key.assign(line.substr(0, kept));
    key.append(std::min(KEY_FILL, length - kept), ' ');
}

std::string search_key(std::string_view line, int key_length) {
    std::string key;
    search_key(line, key_length, key);
    return key;
}

void upper_case(std::string& key) {
    upper_case_ascii(key);
}

bool is_blank_key(std::string_view key) {
    return key.substr(0, BLANK_TEST_LENGTH).find_first_not_of(' ') == std::string_view::npos;
}

std::optional<std::string_view> single_number(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view text = line.substr(first, line.find_last_not_of(' ') + 1 - first);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && digit(text[i])) ++i;
        return i - from;
    };
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return text;
}

bool found_key_matches(std::string_view found, size_t search_length) {
    if (found.size() <= search_length) return true;
    return found.substr(search_length).find_first_not_of(' ') == std::string_view::npos;
}

void run_twinpurge(Console& console, Run& run) {
    bool stopped_at_prompt = false;
    try {
        run_dialogue(console, run);
    } catch (const Interrupted&) {
        // Stopped by the user at a prompt: the run still ends as every run
        // does; the stop itself gives the exit status.
        stopped_at_prompt = true;
    }
    // The marks on the disk first: the closing screen says whether they are.
    run.finish_data();
    show_closing_screen(console, run, stopped_at_prompt);
}

}  // namespace zortools
