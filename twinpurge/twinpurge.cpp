#include "twinpurge/twinpurge.h"

#include <algorithm>
#include <optional>
#include <span>

#include "base/ascii.h"
#include "base/cp437.h"
#include "console/keys.h"
#include "console/lines.h"
#include "console/numbers.h"
#include "indexkit/indexkit.h"
#include "twinpurge/index_name.h"

namespace zortools {

namespace {

constexpr std::string_view TITLE = "[ ZOR SPECIAL UTILITY - Delete Duplicates ]";
constexpr int TITLE_COLUMN = 21;
struct RowText {
    int row;
    std::string_view text;
};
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
constexpr std::string_view SECONDARY_PROMPT = "Enter the name of the secondary catalog: ";
constexpr std::string_view CASE_QUESTION = "Are the indexes case sensitive (Y/N)? ";

constexpr std::string_view EXIT_LABEL = " ESC - EXIT ";
constexpr int EXIT_LABEL_COLUMN = 68;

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
constexpr int HEADING_COLUMN = 30;
constexpr int EXPLANATION_COLUMN = 45;
constexpr int LETTER_GAP = 3;
constexpr int BAR_WIDTH = 18;  // the letter, the gap and the label

constexpr std::string_view TOTAL_ENTRIES = "Total entries: ";
constexpr std::string_view INDEX_STATUS = "Index status is: ";
constexpr std::string_view INDEX_OK = "OK";
constexpr std::string_view SMALL_PREFIX = "SMALL";
constexpr std::string_view SMALL_MARK = " Small ";
constexpr std::string_view INDEX_ERROR = "Error: ";
constexpr int INDEX_STATUS_ROW = 22;

constexpr std::string_view CHECKING = "Checking entry: ######";
constexpr std::string_view SEARCH_STATUS = "Search status: ";
constexpr std::string_view DELETING = "DELETING ENTRY: ";
constexpr std::string_view DELETED = "Deleted ###### entries.";
constexpr int FIRST_SHOWN_LINE_ROW = 10;
constexpr int SHOWN_LINES = 4;
constexpr size_t SHOWN_LINE_WIDTH = 20;

constexpr std::string_view CLOSING[] = {
    "Checking complete. Use the 'Eliminate Deleted' feature on the",
    "Utilities Menu to permanently eliminate the duplicate entries.",
};

constexpr size_t KEY_FILL = 32;
constexpr size_t BLANK_TEST_LENGTH = 10;

bool label_names_line(const LineLabel& label) {
    const std::string_view start = std::string_view(label.label).substr(0, 10);
    return start.find_first_not_of(' ') != std::string_view::npos;
}

// The one way every run ends.
void show_closing_screen(Console& console) {
    console.set_colours(NORMAL_COLOURS);
    console.clear_screen();
    console.put_text(1, 1, CLOSING[0]);
    console.put_text(2, 1, CLOSING[1]);
}

// Lists the lines of a catalog and waits for the letter of one; nothing when
// the user ends the program. Every letter is taken, listed or not.
std::optional<int> choose_line(Console& console, const LabelFile& labels, const Chooser& chooser) {
    console.set_colours(NORMAL_COLOURS);
    console.clear_rows(2, 22);
    console.show_key_label(EXIT_LABEL_COLUMN, EXIT_LABEL);
    console.put_text(2, HEADING_COLUMN, chooser.heading);
    for (const RowText& line : chooser.explanation) {
        console.put_text(line.row, EXPLANATION_COLUMN, line.text);
    }
    for (int k = 1; k <= LINE_COUNT; ++k) {
        const LineLabel label = read_line_label(labels, k);
        if (chooser.offered(label)) {
            list_line(console, k, LETTER_GAP, label.label);
        } else {
            console.set_colours(REVERSE_COLOURS);
            console.put_text(k + 2, 10, std::string(BAR_WIDTH, ' '));
            console.set_colours(NORMAL_COLOURS);
        }
    }
    for (;;) {
        const Key key = console.read_key();
        if (key.first() == ESC_CODE) return std::nullopt;
        if (const std::optional<int> k = line_of_letter(key.first())) return k;
    }
}

// Releases the index slot when the run is over, so that a run inside a
// longer-lived process leaves the kit as it found it.
class OpenIndex {
  public:
    explicit OpenIndex(int16_t handle) : handle_(handle) {}
    OpenIndex(const OpenIndex&) = delete;
    OpenIndex& operator=(const OpenIndex&) = delete;
    ~OpenIndex() { indexkit::index_close(handle_); }
    int16_t handle() const { return handle_; }

  private:
    int16_t handle_;
};

std::string status_text(int16_t status) {
    return "status " + std::to_string(status) + ", " + indexkit::status_meaning(status);
}

struct Sweep {
    Console& console;
    DataFile& data;
    const OpenIndex& index;
    std::string index_file;  // for reports, in the terminal's encoding
    int compare_line;
    bool fold;
    int key_length;
    int64_t deleted = 0;
};

// Checks every secondary entry against the index and marks the duplicates.
// Gives a report when a lookup failed, which stops the sweep: an index that
// answers with errors cannot be trusted for the entries after it.
std::string run_sweep(Sweep& sweep) {
    Console& console = sweep.console;
    const int64_t count = sweep.data.entry_count();
    for (int64_t n = 1; n <= count; ++n) {
        if (const std::optional<Key> key = console.poll_key(); key && key->is(ESC_CODE)) break;
        console.put_text(3, 1, six_column_text(CHECKING, n), LineEnd::WITH);

        EntryRecord entry = sweep.data.read_entry(n);
        for (int i = 0; i < SHOWN_LINES; ++i) {
            const std::string text = line_text(entry, 1 + i);
            console.put_text(FIRST_SHOWN_LINE_ROW + i, 1,
                             std::string_view(text).substr(0, SHOWN_LINE_WIDTH), LineEnd::WITH);
        }

        std::string key = search_key(line_text(entry, sweep.compare_line), sweep.key_length);
        if (sweep.fold) upper_case(key);
        double record_number = 0;
        const int16_t status = indexkit::key_seek(sweep.index.handle(), key, record_number);
        console.put_text(4, 1, std::string(SEARCH_STATUS) + number_text(status) + "  ");

        if (status == indexkit::STATUS_NOT_FOUND || is_blank_key(key)) continue;
        if (status != indexkit::STATUS_OK) {
            return "entry " + std::to_string(n) + " of the secondary catalog could not be " +
                   "looked up in " + sweep.index_file + " (" + status_text(status) +
                   "); the check stopped there, with " + std::to_string(sweep.deleted) +
                   " entries marked";
        }

        set_entry_status(entry, STATUS_DELETED);
        console.put_text(6, 1, std::string(DELETING) + number_text(n));
        ++sweep.deleted;
        console.put_text(7, 1, six_column_text(DELETED, sweep.deleted));
        sweep.data.write_entry(n, entry);
    }
    return {};
}

ProgramResult run(Console& console) {
    console.open_frame(TITLE, TITLE_COLUMN);
    for (const RowText& line : INTRODUCTION) console.put_text(line.row, 5, line.text);

    console.put_text(15, 5, MAIN_PROMPT);
    const std::string main_name = console.read_line();
    const LabelFile main_labels = open_label_file(main_name);
    console.put_text(17, 5, SECONDARY_PROMPT);
    const std::string secondary_name = console.read_line();
    const LabelFile secondary_labels = open_label_file(secondary_name);

    console.put_text(19, 5, CASE_QUESTION);
    const uint8_t answer = console.wait_key();
    const bool fold = answer != 'Y' && answer != 'y';
    console.assign_function_keys();

    const std::optional<int> compare_line =
        choose_line(console, secondary_labels,
                    {"SECONDARY CATALOG", SECONDARY_EXPLANATION, secondary_line_offered});
    if (!compare_line) return {};
    const std::optional<int> index_line =
        choose_line(console, main_labels, {"MAIN CATALOG", MAIN_EXPLANATION, main_line_offered});
    if (!index_line) return {};

    const std::optional<std::string> name = index_name(main_name, *index_line);
    if (!name) {
        return {1, "the main catalog " + cp437_to_utf8(main_name) + " has a base name of " +
                       std::to_string(base_name(main_name).size()) +
                       " characters; its indexes are named for base names of at most " +
                       std::to_string(BASE_NAME_MAX) + ", so no index was opened"};
    }

    console.clear_rows(2, 24);
    console.show_key_label(EXIT_LABEL_COLUMN, EXIT_LABEL);
    DataFile data = open_data_file(secondary_name);
    console.put_text(24, 1, std::string(TOTAL_ENTRIES) + number_text(data.entry_count()),
                     LineEnd::WITH);

    const indexkit::IndexOpen opened = indexkit::index_open(*name);
    const std::string index_file = cp437_to_utf8(indexkit::index_file_name(*name));
    console.put_text(INDEX_STATUS_ROW, 1, INDEX_STATUS);
    if (opened.status != indexkit::STATUS_OK) {
        console.write(std::string(INDEX_ERROR) + number_text(opened.status));
        std::string report = "the index " + index_file + " of line " + std::to_string(*index_line) +
                             " of the main catalog could not be " + "opened (" +
                             status_text(opened.status) + "); nothing was checked";
        if (!index_file.ends_with(".NDX")) {
            report +=
                ". The name holds a full stop, so no \".NDX\" was added to it: name the "
                "main catalog without one, from its own directory if need be";
        }
        return {1, std::move(report)};
    }
    const OpenIndex index(opened.handle);
    console.write(INDEX_OK);
    if (name->starts_with(SMALL_PREFIX)) console.write(SMALL_MARK);

    Sweep sweep{console, data, index, index_file, *compare_line, fold, opened.key_length};
    std::string report = run_sweep(sweep);
    return {report.empty() ? 0 : 1, std::move(report)};
}

}  // namespace

bool secondary_line_offered(const LineLabel& label) {
    return label_names_line(label);
}

bool main_line_offered(const LineLabel& label) {
    return label.kind_code >= 3 && label.kind_code != 4 && label_names_line(label);
}

std::string search_key(std::string_view line, int key_length) {
    std::string key(line);
    key.append(KEY_FILL, ' ');
    key.resize(std::min(key.size(), static_cast<size_t>(std::max(key_length, 0))));
    return key;
}

void upper_case(std::string& key) {
    upper_case_ascii(key);
}

bool is_blank_key(std::string_view key) {
    return key.substr(0, BLANK_TEST_LENGTH).find_first_not_of(' ') == std::string_view::npos;
}

ProgramResult run_twinpurge(Console& console) {
    ProgramResult result;
    try {
        result = run(console);
    } catch (const Interrupted&) {
        // Stopped by the user at a prompt: the run still ends as every run
        // does; the stop itself gives the exit status.
    }
    show_closing_screen(console);
    return result;
}

}  // namespace zortools
