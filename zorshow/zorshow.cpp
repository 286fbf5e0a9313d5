// SPDX-License-Identifier: MIT
#include "zorshow/zorshow.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <variant>

#include "base/cp437.h"
#include "base/program_info.h"
#include "catalog/catalog.h"
#include "catalog/journal.h"
#include "zorshow/listing.h"
#include "zorshow/options.h"

namespace zortools::zorshow {

// Runs zorshow from its arguments to its exit status. run_zorshow parses the command line, answers
// --help and --version itself, and leaves a listing to show(), which opens the label file and then
// the data file, both read-only. show() describes the catalog in a Listing and collects the text
// in one buffer that hand_out() empties into the output stream whenever it has grown large enough.
// Messages go to the error stream, apart from the listing, so a script can read the output alone.
const std::string_view HELP_TEXT =
    "Usage: zorshow [OPTIONS] NAME\n"
    "Shows the labels and entries of the ZOR catalog NAME (the files NAME.SET and\n"
    "NAME.DAT; a .SET or .DAT typed with the name is dropped) on standard output.\n"
    "The catalog is only read: it may be read-only, and another program may have\n"
    "it open.\n"
    "\n"
    "Options:\n"
    "  --entries A-B   only entries A to B (--entries N: only entry N); entries\n"
    "                  count from 1, numbers past the last entry are cut to it\n"
    "  --lines LIST    only these lines, numbered 1 to 21: 1,3 or 1-4,8\n"
    "  --deleted       only the entries marked deleted (entry status 9)\n"
    "  --format FORM   text (the default), tsv or json\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "text: the catalog, its data file, its entry count and its lines (label,\n"
    "  width, kind code), then each entry as \"Entry 12 (deleted)  memo 3\" with\n"
    "  its lines as \"  Title: The Hobbit\", then the count of entries shown. Lines\n"
    "  of width 0 without a label are left out of the list of lines, an entry's\n"
    "  blank lines (those of width 0 too) out of the entry. A line without a\n"
    "  label goes by \"(line N)\".\n"
    "tsv: a header row, then a row per entry: the entry number, deleted (yes or\n"
    "  no), the memo reference, then the lines (all 21 unless --lines), a column\n"
    "  each.\n"
    "json: one object {\"catalog\", \"data_file\", \"entry_count\", \"labels\": [{\"line\",\n"
    "  \"label\", \"kind\", \"width\"}, ...], \"entries\": [{\"number\", \"deleted\",\n"
    "  \"memo\", \"lines\": {\"1\": TEXT, ...}}, ...]}, an entry a line.\n"
    "\n"
    "Catalog text is in the PC character set (CP437) and is shown in UTF-8 as the\n"
    "PC screen shows it: codes 1 to 31 and 127 are glyphs (a tab is U+25CB, a\n"
    "newline U+25D9), so no field ever holds a tab or a newline; code 0 is a\n"
    "blank. Trailing blanks are dropped. The memo reference is a number, 0 for\n"
    "no memo.\n"
    "\n"
    "Exit status: 0 done; 1 a missing or damaged catalog, or output that could\n"
    "not be written; 2 a command line it cannot take, before any file is opened.\n"
    "A data file that holds fewer entries than its header counts is listed as\n"
    "far as it goes; then zorshow says so and exits with status 1.\n"
    "\n"
    "See the manual page: man zorshow\n";

namespace {

// The listing is handed to the stream in pieces of about this size.
constexpr size_t OUTPUT_CHUNK = 64 * 1024;

constexpr std::string_view PREFIX = "zorshow: ";

// Writes out the buffer; false once the stream has failed.
bool hand_out(std::string& buffer, std::ostream& out) {
    // A failed write shows in the state of the stream, which is what the caller gets. The buffer
    // is emptied in both cases, so a piece is not written twice.
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
    return static_cast<bool>(out);
}

// A run of the catalog that did not end may have left an entry half
// written; zorshow only reads, so it says so and how to repair it.
void tell_unfinished_runs(const DataFile& data, std::ostream& err) {
    const DataFile::Identity file = data.identity();
    // Drops the four characters of the extension, ".DAT", to get the name that the zorundo command
    // in the message takes.
    const std::string catalog = data.path().substr(0, data.path().size() - 4);
    std::vector<journal::Journal> runs;
    try {
        runs = journal::runs_of(journal::place(), file.absolute_path, file.device, file.inode,
                                file.birth_ns);
    } catch (const CatalogError& e) {
        // Showing the catalog needs no journal: the reader is told, and
        // the catalog shown.
        err << PREFIX << "runs that did not end cannot be looked for: " << e.what() << "\n";
        return;
    }
    for (const journal::Journal& run : runs) {
        // A journal in the state RUNNING whose run is live belongs to a program still at work;
        // only one that is no longer live was cut off.
        if (run.live || run.status.state != journal::State::RUNNING) continue;
        // The path alone does not prove that a run changed this file: another file may have had
        // the name before. Without this check the message could advise a repair for a run on that
        // other file.
        if (!journal::same_file(run.identity, file.device, file.inode, file.birth_ns)) continue;
        err << PREFIX << "the " << run.identity.program << " run " << run.identity.run_id << " on "
            << data.path() << " did not end: an entry may be half written; zorundo --repair "
            << catalog << " puts it back as it was (so does any program of the set that opens "
            << "the catalog to write)\n";
    }
}

int show(const Options& options, std::ostream& out, std::ostream& err) {
    // The catalog layer takes names as typed on the PC screen, in CP437.
    const std::string typed = utf8_to_cp437(options.name);
    // The name is converted to CP437 and back; a difference means that a character was lost on the
    // way. Going on would look for a catalog other than the one typed, so this ends as a usage
    // error before a file is opened.
    if (cp437_to_utf8(typed) != options.name) {
        err << PREFIX << "the catalog name '" << options.name
            << "' holds characters that the PC character set (CP437) lacks\n";
        return EXIT_USAGE;
    }
    const std::string catalog = catalog_name(typed);

    Listing listing;
    listing.format = options.format;
    listing.catalog = cp437_to_utf8(catalog);
    const LabelFile labels = open_label_file(catalog, Access::READ_ONLY);
    std::array<LineLabel, LINE_COUNT + 1> label_of;
    for (int k = 1; k <= LINE_COUNT; ++k) {
        label_of[static_cast<size_t>(k)] = read_line_label(labels, k);
    }

    DataFile data = open_data_file(catalog, Access::READ_ONLY);
    tell_unfinished_runs(data, err);
    listing.data_file = data.path();
    listing.entry_count = data.entry_count();
    // The listing takes the chosen lines in line order, whatever order --lines gave. Label and
    // kind code come from the label file, the width from the layout of the data file, so both have
    // to be open by now.
    for (int k = 1; k <= LINE_COUNT; ++k) {
        const auto at = static_cast<size_t>(k);
        if (!options.lines[at]) continue;
        listing.lines.push_back(ListedLine{k, label_of[at].label, label_of[at].kind_code,
                                           data.layout().line_width[at]});
    }

    std::string buffer;
    // A piece is handed out only after the entry that brings it to OUTPUT_CHUNK, so it can run
    // over by part of that entry. The doubled size leaves room for this without growing the
    // string.
    buffer.reserve(2 * OUTPUT_CHUNK);
    begin_listing(listing, buffer);

    // Entries are read up to the first the file does not hold: what comes
    // before it is listed, the listing is closed, and the error is told.
    std::string read_error;
    bool written = true;
    EntryRecord entry;
    // With 40 entries, --entries 5-100 shows 5 to 40. For --entries 50-60 last becomes 40, the
    // loop does not run, and the listing has its beginning and end but no entry, which is not an
    // error.
    const int64_t last = std::min(options.last, listing.entry_count);
    for (int64_t n = options.first; n <= last && written; ++n) {
        try {
            data.read_entry(n, entry);
        } catch (const CatalogError& e) {
            read_error = e.what();
            break;
        }
        // Skipped entries are still read, since the status is part of the record, so an unreadable
        // entry ends a --deleted listing too.
        if (options.deleted_only && entry_status(entry) != STATUS_DELETED) continue;
        append_entry(listing, n, entry, buffer);
        if (buffer.size() >= OUTPUT_CHUNK) written = hand_out(buffer, out);
    }
    if (written) {
        // Also reached after a read error, so that a JSON listing cut short is still closed. It
        // has to follow the last append_entry, as the listing counts the entries shown.
        end_listing(listing, buffer);
        // The flush brings out a failure that buffering would hide until after the exit status was
        // chosen, such as a full disk.
        written = hand_out(buffer, out) && out.flush();
    }

    // A failed write is told first and alone; a read error met in the same run is then not
    // mentioned.
    if (!written) {
        err << PREFIX << "cannot write the listing of " << listing.catalog
            << " to standard output\n";
        return EXIT_CATALOG_ERROR;
    }
    if (!read_error.empty()) {
        err << PREFIX << read_error << "\n";
        return EXIT_CATALOG_ERROR;
    }
    return 0;
}

}  // namespace

// Each kind of Command is handled in turn, so by the try block only Options can be left and
// std::get cannot throw. Catalog errors that show() does not handle end here with their own
// message and status 1; other exceptions are reported as internal errors, with a status of their
// own.
int run_zorshow(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const Command command = parse_command_line(arguments);
    if (const auto* usage = std::get_if<UsageError>(&command)) {
        err << PREFIX << usage->message << "\n";
        return EXIT_USAGE;
    }
    if (std::holds_alternative<ShowHelp>(command)) {
        return answer("zorshow", HELP_TEXT, out, err);
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        return answer("zorshow", version_text("zorshow"), out, err);
    }
    try {
        return show(std::get<Options>(command), out, err);
    } catch (const CatalogError& e) {
        err << PREFIX << e.what() << "\n";
        return EXIT_CATALOG_ERROR;
    } catch (const std::exception& e) {
        err << PREFIX << "internal error: " << e.what() << "\n";
        return EXIT_INTERNAL_ERROR;
    }
}

}  // namespace zortools::zorshow
