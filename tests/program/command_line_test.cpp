// SPDX-License-Identifier: MIT
// The programs run from their command lines, on catalogs on disk: the same
// bytes and the same summary line as the dialogue, dry runs that write
// nothing and list what the run then changes (in each form), the options
// refused, a missing catalog, a stop signal, and the checks a dry run shares
// with the run that writes.
#include "runner/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "articles/articles.h"
#include "catalog/catalog.h"
#include "console/headless.h"
#include "console/scripted.h"
#include "notelink/notelink.h"
#include "tests/support/json.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"
#include "tools/index_builder.h"
#include "twinpurge/twinpurge.h"

using namespace zortools;
using zortools::testing::Json;
using zortools::testing::parse_json;
using zortools::testing::read_file;
using zortools::testing::TempDir;
using zortools::testing::write_file;

namespace {

// Two cases depend on this width. "the end of it all ok" is exactly 20 characters, so moving its
// article needs 16 + 5 = 21 and one character is lost. The same width is the key length of the
// index over the titles.
constexpr int TITLE_WIDTH = 20;

// BOOKS: articles in lines 1 (Title) and 3 (Series), one title too full for
// its suffix, memos, a deleted entry; its title index (in capitals) is the
// main catalog's for twinpurge.
CatalogDescription books() {
    // Entries count from 1 in the order of the list below, and the expected listings name them by
    // number. Adding or moving a book therefore changes the expectations of nearly every test
    // here.
    CatalogDescription catalog;
    catalog.lines[0] = {"Title", 3, TITLE_WIDTH};
    catalog.lines[1] = {"Author", 5, 16};
    // The width of 22 is just enough for entry 1: "LORD OF THE RINGS" is 17 characters and ", the"
    // adds 5. A narrower line would cut the article and change the expected summaries, which count
    // only entry 4 as cut short.
    catalog.lines[2] = {"Series", 2, 22};
    catalog.lines[3] = {"Shelf", 1, 6};
    struct Book {
        const char* title;
        const char* series;
        double memo;
        double status;
    };
    const Book list[] = {
        {"The Hobbit", "THE LORD OF THE RINGS", 3, 0},
        {"A Mouse", "A Series of Tales", 0, 0},
        {"Emma", "", 5, 0},
        {"the end of it all ok", "", 0, 0},  // full: ", the" is cut short
        {"A Farewell to Arms", "", 0, 0},
        {"Theatre", "The Plays", 9, 0},
        {"THE THE BAND", "", 0, 9},
        {"Ulysses", "A Novel", 2, 0},
    };
    for (const Book& b : list) {
        CatalogDescription::Entry entry;
        entry.lines[0] = b.title;
        entry.lines[1] = "Someone";
        entry.lines[2] = b.series;
        entry.lines[3] = "S1";
        // The memo numbers differ between the entries that have one, so a listing such as 3 -> 9
        // shows both which entry was the source and what was replaced. Entry 2 has memo 0, which
        // makes it the source for the tests of `--clear`.
        entry.memo = b.memo;
        entry.status = b.status;
        entry.field22 = {0xDE, 0xAD, 0xBE, 0xEF};
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// NEW: titles to look up in BOOKS's index, in other capitals, one blank, one
// in none; Shelf has no label.
CatalogDescription new_books() {
    // Compared with the capital keys of BOOKS, entries 1, 3 and 5 are duplicates when case is
    // ignored. As stored only entry 3, "EMMA", matches. The twinpurge tests expect these counts, 3
    // of 6 and 1 of 6.
    CatalogDescription catalog;
    catalog.lines[0] = {"Title", 3, TITLE_WIDTH};
    catalog.lines[1] = {"Author", 5, 16};
    catalog.lines[2] = {"", 1, 6};
    for (const char* title : {"the hobbit", "Dune", "EMMA", "", "ulysses", "Middlemarch"}) {
        CatalogDescription::Entry entry;
        entry.lines[0] = title;
        entry.lines[1] = "Someone";
        entry.memo = 4;
        catalog.entries.push_back(entry);
    }
    return catalog;
}

// Gives one key per entry, the deleted one included, in entry order and not sorted. The capitals
// made here must agree with the key expression, since the case-sensitive runs compare a title with
// the key as it is stored.
IndexDescription title_index(const CatalogDescription& catalog) {
    IndexDescription index;
    index.key_length = TITLE_WIDTH;
    index.key_expression = "UPPER(TITLE)";
    uint32_t n = 0;
    for (const CatalogDescription::Entry& entry : catalog.entries) {
        std::string key = entry.lines[0];
        // The cast to unsigned char is needed because `std::toupper` is undefined for negative
        // values other than EOF, which a plain char can hold for bytes above 127.
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // `++n` runs before the value is used, so the first key points to entry 1 and the numbers
        // match those the programs print.
        index.keys.push_back({key, ++n});
    }
    return index;
}

// Ends every line with a newline, the last one too, as the programs end their output. The result
// can be compared with a whole captured stdout.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two lines. The size can thus
// be compared with a count of rows plus the summary.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a run from the command line gave.
struct Result {
    // Holds -1 until `run_command_line` has returned a status; the tests expect 0, 1, 2 or 128
    // plus a signal number.
    int status = -1;
    std::string out;
    std::string err;
    int stop_signal = 0;
};

// Each test works in a directory of its own, as its current directory, so
// that catalogs go by their plain names as a user types them.
struct CommandLineTest : ::testing::Test {
    // gtest calls TearDown before it destroys the members, so the process has left this directory
    // by the time `dir` goes away.
    TempDir dir;
    // Read when the fixture is constructed, which is before SetUp changes directory, so it holds
    // the place to return to.
    std::filesystem::path was = std::filesystem::current_path();

    void SetUp() override {
        // Has to come first: the catalogs below are written under relative names and would
        // otherwise land in the directory the tests were started from.
        std::filesystem::current_path(dir.path());
        write_catalog(books(), "BOOKS");
        write_catalog(new_books(), "NEW");
        // Only BOOKS gets an index. It is built from a fresh `books()`, which yields the same
        // entries as the catalog written above, so each key's number fits the file on disk.
        write_index(title_index(books()), "BOOKSX01.NDX");
    }
    void TearDown() override { std::filesystem::current_path(was); }

    // Runs a program in this process with stdout and stderr caught apart, so that a test can tell
    // which of the two a message went to. Without a backend the run gets a headless one, which
    // supplies no keys; the stop test passes a scripted one to deliver a signal.
    static Result run(const Program& program, const std::vector<std::string>& arguments,
                      ConsoleBackend* backend = nullptr) {
        HeadlessBackend headless;
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        result.status = run_command_line(program, arguments, backend ? *backend : headless, out,
                                         err, &result.stop_signal);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Counts the files in the journal directory. Tests take the number before and after a run and
    // expect it unchanged where nothing may be written, so only the difference matters and
    // journals left by earlier runs do no harm.
    static size_t journals() {
        const std::filesystem::path place = zortools::testing::test_journal_directory();
        // The directory may not exist yet, and a `directory_iterator` on a missing path throws;
        // that case counts as no journals.
        if (!std::filesystem::exists(place)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(place),
                                                 std::filesystem::directory_iterator()));
    }
};

// A run both ways: its options, and the keys of the same run through the
// dialogue. The data file it changes is `data`.
struct BothWays {
    // Goes into the trace of a failure, since all the cases run inside one test.
    std::string name;
    const Program* program;
    std::vector<std::string> arguments;
    // Queues the keystrokes on the backend it is given. It is called before the dialogue starts,
    // and the dialogue then consumes them.
    std::function<void(ScriptedBackend&)> keys;
    // The catalog's name without its extension; the tests append ".DAT". For twinpurge this is the
    // secondary catalog, as the main one is only looked up.
    std::string data;
};

// The table is built once, at the first call, and shared from then on. Its cases vary the spelling
// on purpose: letters in either case or numbers, a value after a space or after "=", and options
// before or after the catalog's name. Each must act like the keys beside it.
const std::vector<BothWays>& both_ways() {
    static const std::vector<BothWays> all = {
        {"postdef lines by letter",
         &POSTDEF,
         {"--lines", "A,c", "BOOKS"},
         [](ScriptedBackend& k) { k.line("BOOKS").type("aC").press(ExtendedKey::F6); },
         "BOOKS"},
        {"postindef lines by number",
         &POSTINDEF,
         {"BOOKS", "--lines=1,3"},
         [](ScriptedBackend& k) { k.line("books").type("AC").press(ExtendedKey::F6); },
         "BOOKS"},
        {"twinpurge in capitals",
         &TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--line", "a",
          "--ignore-case"},
         [](ScriptedBackend& k) { k.line("BOOKS").line("NEW").type("NAA"); },
         "NEW"},
        {"twinpurge as stored",
         &TWINPURGE,
         {"--case-sensitive", "--line", "1", "--secondary", "NEW", "--main-line", "1", "--main",
          "BOOKS"},
         [](ScriptedBackend& k) { k.line("BOOKS").line("NEW").type("yaa"); },
         "NEW"},
        {"notelink",
         &NOTELINK,
         {"--from", "1", "--to", "2,4-5,2", "BOOKS"},
         [](ScriptedBackend& k) {
             // The dialogue takes one target at a time, so "2,4-5,2" becomes 2, 4, 5 and 2 again,
             // and 0 ends the list. The repeated 2 checks that a duplicate target gives the same
             // result both ways.
             k.line("BOOKS").line("1").line("2").line("4").line("5").line("2").line("0");
         },
         "BOOKS"},
        {"notelink clearing",
         &NOTELINK,
         {"--from", "2", "--to", "3,6", "--clear", "BOOKS"},
         [](ScriptedBackend& k) {
             // Entry 2 has no memo, so the dialogue needs a "y" before it takes targets; this is
             // what `--clear` says in advance. Entries 3 and 6 hold memos 5 and 9, so clearing
             // them does change the file.
             k.line("BOOKS").line("2").press('y').line("3").line("6").line("0");
         },
         "BOOKS"},
    };
    return all;
}

// Runs each case through the dialogue, puts the data file back, and runs it again from the options
// on the same bytes. The dialogue's result is the reference for the file, both output streams and
// the status, so no expected text is written out here.
TEST_F(CommandLineTest, EachRunFromOptionsWritesWhatTheDialogueWritesAndSaysTheSame) {
    for (const BothWays& c : both_ways()) {
        SCOPED_TRACE(c.name);
        const std::string data = c.data + ".DAT";
        const std::vector<uint8_t> before = read_file(data);

        ScriptedBackend keys;
        c.keys(keys);
        Console console(keys);
        const Outcome dialogue = run_program(*c.program, console);
        const std::vector<uint8_t> by_dialogue = read_file(data);
        // Guards the comparison further down: if the dialogue changed nothing, two runs that both
        // did nothing would count as equal. It is an ASSERT because the rest of the case means
        // nothing then.
        ASSERT_NE(by_dialogue, before) << dialogue.summary;
        // A key left over would mean that the dialogue ended earlier than the script assumes, and
        // so perhaps with other answers than the options give.
        EXPECT_EQ(keys.keys_left(), 0u);

        // Without this the second run would start from data already changed: the articles would be
        // moved and the duplicates marked.
        write_file(data, before);
        const Result options = run(*c.program, c.arguments);
        EXPECT_EQ(read_file(data), by_dialogue);
        EXPECT_EQ(options.out, dialogue.summary + "\n");
        EXPECT_EQ(options.err, zortools::testing::report(dialogue));
        EXPECT_EQ(options.status, dialogue.status);
        EXPECT_EQ(options.status, 0);
        // Several cases share BOOKS or NEW, so each one hands the file on as it found it.
        write_file(data, before);
    }
}

// A dry run's listing, read back from its form: the rows of values (as TSV
// gives them) and the summary line.
struct Listing {
    // Each row is its values joined by tabs, whichever form it was read from, so one expected
    // table serves both TSV and JSON.
    std::vector<std::string> rows;
    std::string summary;
};

// Takes the first line as the header and the last as the summary; the rows are whatever lies
// between. Exactly two lines therefore mean an empty listing, not an error.
Listing read_tsv(const std::string& out, const std::string& header) {
    std::vector<std::string> lines = lines_of(out);
    Listing listing;
    // With fewer than two lines the range from `begin() + 1` to `end() - 1` would be reversed, and
    // `front()` on no lines at all is undefined. The failure is recorded and an empty listing
    // returned, so the caller can go on to the next form.
    if (lines.size() < 2) {
        ADD_FAILURE() << "no header and summary in:\n" << out;
        return listing;
    }
    EXPECT_EQ(lines.front(), header);
    listing.summary = lines.back();
    listing.rows.assign(lines.begin() + 1, lines.end() - 1);
    return listing;
}

// Turns the JSON listing into the rows that TSV would give, taking the values in the order of
// `columns` and not in the order they appear in the document. The program's name and the data file
// are checked on the way, as the TSV form has no place for them.
Listing read_json(const std::string& out, const Program& program, const std::string& data_file,
                  const std::vector<std::string>& columns) {
    Listing listing;
    Json document;
    try {
        document = parse_json(out);
    } catch (const zortools::testing::JsonError& e) {
        // Output that cannot be parsed becomes an ordinary failure that shows the text, instead of
        // an exception that would end the test and skip the remaining programs.
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << out;
        return listing;
    }
    EXPECT_EQ(document["program"].string, program.name);
    EXPECT_EQ(document["data_file"].string, data_file);
    for (const Json& change : document["changes"].array) {
        std::string row;
        // Looking the columns up by name would not notice an additional member in a change;
        // comparing the counts does.
        EXPECT_EQ(change.names.size(), columns.size());
        for (const std::string& column : columns) {
            const Json& value = change[column];
            // The tab is added only once the row has text, which relies on the first column never
            // being empty. It is the entry number in every table here.
            if (!row.empty()) row += '\t';
            if (value.kind == Json::Kind::STRING) {
                row += value.string;
            } else {
                // Numbers must be JSON numbers and not quoted text, or they would take the branch
                // above. A value of any other kind fails here, and the row is still finished so
                // that the comparison shows it.
                EXPECT_EQ(value.kind, Json::Kind::NUMBER) << column;
                std::ostringstream number;
                // Default stream formatting writes a whole number without a decimal point, so an
                // entry number reads "1" as it does in the TSV.
                number << value.number;
                row += number.str();
            }
        }
        listing.rows.push_back(row);
    }
    listing.summary = document["summary"].string;
    EXPECT_EQ(out.back(), '\n');
    return listing;
}

// The entries whose bytes differ between two data files.
std::set<int64_t> changed_entries(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                  int record_length) {
    std::set<int64_t> entries;
    // Dividing a byte's offset by the record length gives the entry number directly, because entry
    // 1 starts one record length into the file: with records of 100 bytes, offset 250 lies in
    // entry 2. A change before entry 1 shows up as 0, which no test expects. Only the length both
    // files have in common is compared, and `record_length` must not be 0.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i])
            entries.insert(static_cast<int64_t>(i / static_cast<size_t>(record_length)));
    }
    return entries;
}

// What a dry run should list, given once and used three times: against the TSV, against the JSON,
// and, by the entry number that opens each row, against what the writing run changes.
struct DryRun {
    std::string name;
    const Program* program;
    std::vector<std::string> arguments;
    std::string data;
    std::string header;             // the TSV header
    std::vector<std::string> rows;  // the listing, as TSV rows
    std::string summary;
};

const std::vector<DryRun>& dry_runs() {
    static const std::vector<DryRun> all = {
        {"postdef",
         &POSTDEF,
         {"--lines", "A,C", "BOOKS"},
         "BOOKS",
         "entry\tline\told\tnew",
         {"1\t1\tThe Hobbit\tHobbit, the", "1\t3\tTHE LORD OF THE RINGS\tLORD OF THE RINGS, the",
          "4\t1\tthe end of it all ok\tend of it all ok, th", "6\t3\tThe Plays\tPlays, the",
          "7\t1\tTHE THE BAND\tTHE BAND, the"},
         "postdef: BOOKS.DAT: 4 of 8 entries would be changed (lines 1, 3); 1 line would be too "
         "full: its article would be cut short, entry 4 line 1; dry run: nothing was written."},
        {"postindef",
         &POSTINDEF,
         {"--lines", "A-C", "BOOKS"},
         "BOOKS",
         "entry\tline\told\tnew",
         {"2\t1\tA Mouse\tMouse, a", "2\t3\tA Series of Tales\tSeries of Tales, a",
          "5\t1\tA Farewell to Arms\tFarewell to Arms, a", "8\t3\tA Novel\tNovel, a"},
         "postindef: BOOKS.DAT: 3 of 8 entries would be changed (lines 1, 2, 3); dry run: nothing "
         "was written."},
        {"twinpurge",
         &TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--line", "A",
          "--ignore-case"},
         "NEW",
         "entry\tline\tkey",
         {"1\tthe hobbit\tTHE HOBBIT", "3\tEMMA\tEMMA", "5\tulysses\tULYSSES"},
         "twinpurge: NEW.DAT: 3 of 6 entries would be marked deleted; dry run: nothing was "
         "written."},
        {"notelink",
         &NOTELINK,
         // Entry 6 holds its memo already: no change, so no row.
         {"--from", "6", "--to", "1-3,6,8,2", "BOOKS"},
         "BOOKS",
         "entry\told\tnew",
         {"1\t3\t9", "2\t0\t9", "3\t5\t9", "8\t2\t9"},
         "notelink: BOOKS.DAT: the memo of entry 6 would be given to entries 1, 2, 3, 6 and 8; "
         "dry run: nothing was written."},
    };
    return all;
}

// For each program, makes a dry run in all three forms, checks after each that neither the data
// file nor the number of journals has moved, and then makes the writing run with the same
// arguments to hold the listing against its effect.
TEST_F(CommandLineTest, DryRunWritesNothingAndListsInEachFormExactlyWhatTheRunThenChanges) {
    for (const DryRun& c : dry_runs()) {
        SCOPED_TRACE(c.name);
        const std::string data = c.data + ".DAT";
        const std::vector<uint8_t> before = read_file(data);
        const size_t journals_before = journals();
        // Declaring `form` as a `std::string` makes the comparisons below compare text; with the
        // literals' own type, `const char*`, they would compare addresses.
        for (const std::string form : {"text", "tsv", "json"}) {
            SCOPED_TRACE(form);
            std::vector<std::string> arguments = c.arguments;
            // The new options go behind the catalog's name, so this also checks that options are
            // accepted after it.
            arguments.insert(arguments.end(), {"--dry-run", "--format", form});
            const Result dry = run(*c.program, arguments);
            EXPECT_EQ(dry.status, 0);
            EXPECT_EQ(dry.err, "");
            EXPECT_EQ(read_file(data), before);
            EXPECT_EQ(journals(), journals_before);
            if (form == "tsv") {
                const Listing listing = read_tsv(dry.out, c.header);
                EXPECT_EQ(listing.rows, c.rows);
                EXPECT_EQ(listing.summary, c.summary);
            } else if (form == "json") {
                // The TSV header doubles as the list of JSON member names, so the two forms cannot
                // come to name their columns differently without a failure.
                std::vector<std::string> columns;
                std::istringstream header(c.header);
                for (std::string column; std::getline(header, column, '\t');) {
                    columns.push_back(column);
                }
                const Listing listing = read_json(dry.out, *c.program, data, columns);
                EXPECT_EQ(listing.rows, c.rows);
                EXPECT_EQ(listing.summary, c.summary);
            } else {
                const std::vector<std::string> lines = lines_of(dry.out);
                // One line for each change plus the summary. The wording of the sentences is left
                // to the test of the text form.
                EXPECT_EQ(lines.size(), c.rows.size() + 1) << dry.out;
                EXPECT_EQ(lines.back(), c.summary);
            }
        }

        // The run that writes then changes exactly the entries listed.
        const Result real = run(*c.program, c.arguments);
        EXPECT_EQ(real.status, 0) << real.err;
        std::set<int64_t> listed;
        // `std::stoll` stops at the first tab, so "4\t1\tthe end..." gives 4. The set folds the
        // two rows of entry 1 into one number, as `changed_entries` does with its bytes.
        for (const std::string& row : c.rows) listed.insert(std::stoll(row));
        // The record length comes from the file itself. The data file is a temporary that is
        // destroyed at the end of this statement, so it is no longer open when the file is
        // restored below.
        const int record_length =
            static_cast<int>(open_data_file(c.data, Access::READ_ONLY).layout().record_length);
        EXPECT_EQ(changed_entries(before, read_file(data), record_length), listed);
        write_file(data, before);
    }
}

// Checks the full text for one small run of each kind of listing: changed lines, duplicates and
// memos.
TEST_F(CommandLineTest, TextFormTellsEachChangeInASentence) {
    EXPECT_EQ(run(POSTDEF, {"--lines", "3", "--dry-run", "BOOKS"}).out,
              joined({"entry 1 line 3: \"THE LORD OF THE RINGS\" -> \"LORD OF THE RINGS, the\"",
                      "entry 6 line 3: \"The Plays\" -> \"Plays, the\"",
                      "postdef: BOOKS.DAT: 2 of 8 entries would be changed (line 3); dry run: "
                      "nothing was written."}));
    // Case sensitive, so "the hobbit" and "ulysses" do not equal the keys THE HOBBIT and ULYSSES;
    // only entry 3 is stored in capitals like its key.
    EXPECT_EQ(run(TWINPURGE, {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--line",
                              "A", "--case-sensitive", "--dry-run"})
                  .out,
              joined({"entry 3: \"EMMA\" is in the index as \"EMMA\"",
                      "twinpurge: NEW.DAT: 1 of 6 entries would be marked deleted; dry run: "
                      "nothing was written."}));
    EXPECT_EQ(run(NOTELINK, {"--from", "2", "--to", "1", "--clear", "--dry-run", "BOOKS"}).out,
              joined({"entry 1: memo 3 -> 0",
                      "notelink: BOOKS.DAT: entry 2 has no memo; memo would be cleared of entry "
                      "1; dry run: nothing was written."}));
}

// A second run finds the duplicates the first marked: counted as before,
// and told as marked already, with nothing written and nothing to take back.
TEST_F(CommandLineTest, TwinpurgeRunAgainSaysItsDuplicatesWereMarkedAlready) {
    const std::vector<std::string> arguments = {"--main", "BOOKS",       "--main-line",
                                                "A",      "--secondary", "NEW",
                                                "--line", "A",           "--case-sensitive"};
    // The run under test is the second one. If this one failed there would be no mark to find, so
    // the test stops here.
    ASSERT_EQ(run(TWINPURGE, arguments).status, 0);
    const std::vector<uint8_t> marked = read_file("NEW.DAT");
    const Result again = run(TWINPURGE, arguments);
    EXPECT_EQ(again.status, 0) << again.err;
    // The first number still counts the entry marked earlier, and the second says how many of
    // those were not new.
    EXPECT_EQ(again.out,
              "twinpurge: NEW.DAT: 1 of 6 entries marked deleted; 1 of them was marked deleted "
              "already.\n");
    EXPECT_EQ(read_file("NEW.DAT"), marked);
}

// Every author is "Someone", which has no article in front, so line B gives a run that is valid
// but finds nothing.
TEST_F(CommandLineTest, DryRunThatFindsNothingToChangeSaysSoInEachForm) {
    // Ends with `--format` and no value on purpose; each copy below adds its own form as the last
    // argument.
    const std::vector<std::string> arguments = {"--lines", "B", "--dry-run", "BOOKS", "--format"};
    const std::string summary =
        "postdef: BOOKS.DAT: 0 of 8 entries would be changed (line 2); dry run: nothing was "
        "written.";
    std::vector<std::string> text = arguments;
    text.push_back("text");
    EXPECT_EQ(run(POSTDEF, text).out, summary + "\n");
    std::vector<std::string> tsv = arguments;
    tsv.push_back("tsv");
    // The header is printed even without rows, so a reader of the TSV can always skip the first
    // line.
    EXPECT_EQ(run(POSTDEF, tsv).out, "entry\tline\told\tnew\n" + summary + "\n");
    std::vector<std::string> json = arguments;
    json.push_back("json");
    const std::string out = run(POSTDEF, json).out;
    const Json document = parse_json(out);
    // The summary alone would not show whether an empty list is given correctly, so the array of
    // changes is looked at by itself.
    EXPECT_TRUE(document["changes"].array.empty()) << out;
    EXPECT_EQ(document["summary"].string, summary);
}

struct BadOptions {
    const Program* program;
    std::vector<std::string> arguments;
    // Compared with the whole first line of stderr, so a text added at its end fails as well.
    std::string message;  // behind the program's name
};

// A refusal has to come before anything is touched: status 2, nothing on stdout, and on stderr the
// reason, the usage and where to read more. The cases cover the form of the options and also, for
// twinpurge, lines that exist but cannot be used in the catalog named.
TEST_F(CommandLineTest, OptionsThatCannotBeTakenEndWithStatus2WhatIsWrongAndTheUsage) {
    const std::string lines_are = " names no line; lines are A to U (either case) or 1 to 21";
    const std::string twin = "--main BOOKS --main-line A --secondary NEW --line A";
    // Where one piece of a list is wrong, the message quotes the whole value first and then the
    // piece, as in "--lines 'A,22': '22'". A range that runs backwards is refused and not turned
    // round.
    const BadOptions cases[] = {
        {&POSTDEF, {"--lines", "V", "BOOKS"}, "--lines 'V': 'V'" + lines_are},
        {&POSTDEF, {"--lines", "A,22", "BOOKS"}, "--lines 'A,22': '22'" + lines_are},
        {&POSTDEF, {"--lines", "A,,C", "BOOKS"}, "--lines 'A,,C': an empty name" + lines_are},
        {&POSTDEF, {"--lines", "0", "BOOKS"}, "--lines '0': '0'" + lines_are},
        {&POSTDEF, {"--lines", "C-A", "BOOKS"}, "--lines 'C-A': the range C-A is reversed"},
        {&POSTDEF, {"BOOKS"}, "--lines is missing"},
        {&POSTDEF, {"--lines", "A"}, "no catalog named"},
        {&POSTDEF,
         {"--lines", "A", "BOOKS", "NEW"},
         "one catalog at a time: 'BOOKS' and 'NEW' given"},
        {&POSTDEF, {"--lines", "A", ""}, "the catalog's name is empty"},
        {&POSTDEF, {"--lines"}, "--lines needs a value (--lines LINES)"},
        {&POSTDEF,
         {"--lines=", "BOOKS"},
         "--lines needs a value (--lines LINES), not an empty one"},
        {&POSTDEF, {"--lines", "A", "--lines", "B", "BOOKS"}, "--lines is given twice"},
        {&POSTDEF, {"--dry-run"}, "nothing to do: --dry-run goes with the options of a run"},
        {&POSTDEF, {"--format", "tsv"}, "nothing to do: --format goes with the options of a run"},
        {&POSTDEF,
         {"--lines", "A", "--format", "json", "BOOKS"},
         "--format goes with --dry-run: it is the form of the dry run's listing"},
        {&POSTDEF,
         {"--lines", "A", "--dry-run", "--format", "xml", "BOOKS"},
         "--format takes text, tsv or json, not 'xml'"},
        {&POSTDEF, {"--dry-run=yes", "--lines", "A", "BOOKS"}, "--dry-run takes no value"},
        {&POSTINDEF, {"--frobnicate"}, "unknown option '--frobnicate'"},
        {&POSTINDEF, {"--lines", "A", "-x", "BOOKS"}, "unknown option '-x'"},
        {&TWINPURGE,
         {"--main-line", "A", "--secondary", "NEW", "--line", "A", "--ignore-case"},
         "--main is missing"},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--ignore-case"},
         "--line is missing"},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--line", "A"},
         "--ignore-case or --case-sensitive is missing: whether the indexes are case sensitive"},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--line", "A",
          "--ignore-case", "--case-sensitive"},
         "--ignore-case and --case-sensitive are both given; one of them says whether the indexes "
         "are case sensitive"},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "C", "--secondary", "NEW", "--line", "A",
          "--ignore-case"},
         "--main-line C: line C (Series) of the main catalog BOOKS is not an indexed line; the "
         "lines it offers are A (Title) and B (Author)"},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "D", "--secondary", "NEW", "--line", "A",
          "--ignore-case"},
         "--main-line D: line D (Shelf) of the main catalog BOOKS is not an indexed line; the "
         "lines it offers are A (Title) and B (Author)"},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--line", "C",
          "--ignore-case"},
         "--line C: line C of the secondary catalog NEW has no label, so it is not compared; the "
         "lines it offers are A (Title) and B (Author)"},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "Z", "--secondary", "NEW", "--line", "A",
          "--ignore-case"},
         "--main-line 'Z': 'Z'" + lines_are},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "NEW", "--line", "A",
          "--ignore-case", "NEW"},
         "unexpected argument 'NEW': the catalogs are named by their options"},
        {&TWINPURGE,
         {"--dry-run", "--format", "json"},
         "nothing to do: --dry-run goes with the options of a run"},
        {&NOTELINK, {"--from", "0", "--to", "5", "BOOKS"}, "--from '0': entries count from 1"},
        {&NOTELINK,
         {"--from", "2", "--to", "5,x", "BOOKS"},
         "--to '5,x': 'x' is not a number; entries are named by their numbers, as 5,7,9 or 5-9"},
        {&NOTELINK,
         {"--from", "2", "--to", "9-5", "BOOKS"},
         "--to '9-5': the range 9-5 is reversed"},
        {&NOTELINK, {"--from", "2", "BOOKS"}, "--to is missing"},
        {&NOTELINK, {"--to", "2", "BOOKS"}, "--from is missing"},
        {&NOTELINK, {"--from", "2", "--to", "5", "--clear=Y", "BOOKS"}, "--clear takes no value"},
    };
    // Taken once before all the cases and compared once after them: a refused command that wrote
    // anything would show at the end, though not which one it was.
    const std::vector<uint8_t> books_before = read_file("BOOKS.DAT");
    const std::vector<uint8_t> new_before = read_file("NEW.DAT");
    const size_t journals_before = journals();
    for (const BadOptions& c : cases) {
        std::string command(c.program->name);
        for (const std::string& a : c.arguments) command += " " + a;
        SCOPED_TRACE(command);
        const Result result = run(*c.program, c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const std::string name(c.program->name);
        // The usage has two lines, the program's bare name for the dialogue and the name with its
        // options for the command line.
        const std::string usage = "Usage: " + name + "\n       " + name + " --";
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), name + ": " + c.message);
        // The newline in front makes sure that the usage starts a line of its own and is not part
        // of the message.
        EXPECT_NE(result.err.find("\n" + usage), std::string::npos) << result.err;
        EXPECT_TRUE(result.err.ends_with("See " + name + " --help or man " + name + ".\n"))
            << result.err;
    }
    EXPECT_EQ(read_file("BOOKS.DAT"), books_before);
    EXPECT_EQ(read_file("NEW.DAT"), new_before);
    EXPECT_EQ(journals(), journals_before);
}

// These options are well formed and only turn out wrong against the catalog's contents, so the
// status is 1 and not 2, and a summary line is printed. In "2,5-12" the targets 2 and 5 to 8
// exist, but the missing entry 9 stops the whole request: nothing is linked in part.
TEST_F(CommandLineTest, NumbersOutsideTheCatalogOrASourceWithoutMemoWriteNothingAndExit1) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
        std::string reason;  // in the summary line
    };
    const Case cases[] = {
        {{"--from", "9", "--to", "1", "BOOKS"},
         "--from 9: there is no entry 9; the entries are numbered 1 to 8; nothing was linked",
         "there is no entry 9"},
        {{"--from", "1", "--to", "2,5-12", "BOOKS"},
         "--to 2,5-12: there is no entry 9; the entries are numbered 1 to 8; nothing was linked",
         "there is no entry 9"},
        {{"--from", "2", "--to", "1", "BOOKS"},
         "entry 2 has no memo (memo reference 0); --clear clears the memo of every target "
         "instead; nothing was linked",
         "entry 2 has no memo"},
        {{"--from", "1", "--to", "2", "--clear", "BOOKS"},
         "--clear: entry 1 has a memo; --clear goes with a source without one; nothing was "
         "linked",
         "entry 1 has a memo, and --clear was given"},
    };
    const std::vector<uint8_t> before = read_file("BOOKS.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A dry run has to fail with the same error and status as the writing run; only the end of
        // the summary differs. Both can use the same file, as neither changes it.
        for (const bool dry : {false, true}) {
            std::vector<std::string> arguments = c.arguments;
            if (dry) arguments.push_back("--dry-run");
            const Result result = run(NOTELINK, arguments);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "notelink: " + c.error + "\n");
            const std::string summary =
                "notelink: BOOKS.DAT: nothing linked (" + c.reason + "); nothing changed";
            EXPECT_EQ(result.out, summary + (dry ? "; dry run: nothing was written.\n" : ".\n"));
        }
    }
    EXPECT_EQ(read_file("BOOKS.DAT"), before);
}

// A wrong piece of a list is told with the list as typed, as postdef tells
// "--lines 'A,,C'", and a number too large to hold as the number typed.
TEST_F(CommandLineTest, NotelinkNamesTheListAndTheNumberAsTheyWereGiven) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // the first line of stderr
        int status;
    };
    // The same message serves an empty piece between commas and a range that lacks its first or
    // last number.
    const std::string pieces =
        "a number is missing; entries are named by their numbers, as "
        "5,7,9 or 5-9";
    // The two statuses show where a value is refused: a malformed list is an error of the options
    // (2), while a number that is merely too big is an entry the catalog does not have (1). The
    // long number exceeds even an unsigned 64-bit integer, so the message can only be right if it
    // repeats the digits as typed. In `--to -5` the "-5" is taken as the value, not as an option.
    const Case cases[] = {
        {{"--from", "2", "--to", "5,,7", "BOOKS"}, "notelink: --to '5,,7': " + pieces, 2},
        {{"--from", "2", "--to", "-5", "BOOKS"}, "notelink: --to '-5': " + pieces, 2},
        {{"--from", "2", "--to", "5-", "BOOKS"}, "notelink: --to '5-': " + pieces, 2},
        {{"--from", "99999999999999999999", "--to", "5", "BOOKS"},
         "notelink: --from 99999999999999999999: there is no entry 99999999999999999999; the "
         "entries are numbered 1 to 8; nothing was linked",
         1},
        {{"--from", "1", "--to", "2,99999999999999999999", "BOOKS"},
         "notelink: --to 2,99999999999999999999: there is no entry 99999999999999999999; the "
         "entries are numbered 1 to 8; nothing was linked",
         1},
    };
    const std::vector<uint8_t> before = read_file("BOOKS.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Result result = run(NOTELINK, c.arguments);
        // Only the first line is compared, because with status 2 the usage follows it.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.error);
        EXPECT_EQ(result.status, c.status);
    }
    EXPECT_EQ(read_file("BOOKS.DAT"), before);
}

// BOOK differs from the existing BOOKS by one letter, so a match by the beginning of the name
// would be noticed. Each program must end with status 1, one message on stderr and a summary on
// stdout.
TEST_F(CommandLineTest, CatalogThatIsNotThereExits1WithTheMessageOfTheDialogue) {
    struct Case {
        const Program* program;
        std::vector<std::string> arguments;
        std::string summary;
    };
    // For twinpurge the main catalog exists and only the secondary is missing, so the error has to
    // name the one that was not found.
    const Case cases[] = {
        {&POSTDEF,
         {"--lines", "A", "BOOK"},
         "postdef: stopped by an error; ended before any entry was read; nothing changed."},
        {&POSTINDEF,
         {"--lines", "A", "--dry-run", "BOOK"},
         "postindef: stopped by an error; ended before any entry was read; nothing changed; dry "
         "run: nothing was written."},
        {&NOTELINK,
         {"--from", "1", "--to", "2", "BOOK"},
         "notelink: stopped by an error; ended before any entry was read; nothing changed."},
        {&TWINPURGE,
         {"--main", "BOOKS", "--main-line", "A", "--secondary", "BOOK", "--line", "A",
          "--ignore-case"},
         "twinpurge: stopped by an error; ended before checking; nothing changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        const Result result = run(*c.program, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string(c.program->name) +
                                  ": no catalog BOOK: its label file BOOK.SET is not in " +
                                  dir.path().string() + "\n");
        EXPECT_EQ(result.out, c.summary + "\n");
    }
    // Looking for a catalog must not create its files; otherwise a mistyped name would be found at
    // the next try.
    EXPECT_FALSE(std::filesystem::exists("BOOK.SET"));
    EXPECT_FALSE(std::filesystem::exists("BOOK.DAT"));
}

TEST_F(CommandLineTest, StopSignalEndsTheRunBetweenEntriesAndGivesItsStatus) {
    const std::vector<uint8_t> before = read_file("BOOKS.DAT");
    ScriptedBackend signals;
    // Three polls find nothing and the fourth finds the signal, which puts the stop after entry 3
    // of 8. The signal is scripted, not raised, so the place where the run stops is the same each
    // time.
    signals.idle(3).stop(SIGTERM);
    const Result result = run(POSTDEF, {"--lines", "A,C", "BOOKS"}, &signals);
    // 128 plus the signal number is the status a shell reports for a command ended by a signal.
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.stop_signal, SIGTERM);
    EXPECT_EQ(result.out,
              "postdef: BOOKS.DAT: stopped by SIGTERM after entry 3 of 8; 1 entry changed "
              "(lines 1, 3)" +
                  zortools::testing::undo_hint("BOOKS") + "\n");
    // Entry 1 changed; entries 4 on as they were.
    const std::vector<uint8_t> after = read_file("BOOKS.DAT");
    // Computed from the description, so the data file need not be opened to learn its record
    // length.
    const int length = CatalogDescription(books()).effective_record_length();
    // Of the three entries handled, only the first has "the" in front of line A or C. Entry 4
    // would change in a full run, so its absence shows that the run did stop.
    EXPECT_EQ(changed_entries(before, after, length), std::set<int64_t>{1});
}

TEST_F(CommandLineTest, DryRunRefusesWhatTheRunThatWritesRefuses) {
    {
        // Another program of the set works on the catalog.
        const DataFile busy = open_data_file("BOOKS", Access::READ_WRITE);
        // Both runs are made while `busy` is still open in this block. The dry run would write
        // nothing, yet it must report what the writing run would run into.
        const Result real = run(POSTDEF, {"--lines", "A", "BOOKS"});
        const Result dry = run(POSTDEF, {"--lines", "A", "--dry-run", "BOOKS"});
        EXPECT_EQ(real.status, 1);
        EXPECT_EQ(dry.status, 1);
        EXPECT_EQ(real.err,
                  "postdef: BOOKS: the data file BOOKS.DAT is in use: another program of these "
                  "utilities is working on it. Nothing was written; try again once it has ended\n");
        EXPECT_EQ(dry.err, real.err);
    }
    ::chmod("BOOKS.DAT", 0444);
    // `busy` was closed at the end of the block above, so this refusal comes from the file's mode
    // alone.
    const Result real = run(POSTDEF, {"--lines", "A", "BOOKS"});
    const Result dry = run(POSTDEF, {"--lines", "A", "--dry-run", "BOOKS"});
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(real.err, "postdef: cannot open BOOKS.DAT: the file is read-only\n");
    EXPECT_EQ(dry.err, real.err);
    // The listing names the file it refused.
    const Result json = run(POSTDEF, {"--lines", "A", "--dry-run", "--format", "json", "BOOKS"});
    // Even a failed dry run in JSON form names its data file, so a script that reads the listing
    // can tell which catalog was refused.
    EXPECT_NE(json.out.find("\"data_file\": \"BOOKS.DAT\""), std::string::npos) << json.out;
}

TEST_F(CommandLineTest, DryRunTellsOfARunThatDidNotEndWhichTheRealRunPutsBackFirst) {
    {
        // A run that wrote entry 1 and was never finished, as a crash leaves it.
        DataFile data = open_data_file("BOOKS", Access::READ_WRITE, {"postdef", ""});
        // The entry is written and the data file then goes out of scope without being told that
        // the run is complete, which is the state the dry run has to recognize.
        EntryRecord entry = data.read_entry(1);
        set_line_text(entry, 2, "Half written");
        data.write_entry(1, entry);
    }
    const Result dry = run(POSTDEF, {"--lines", "A", "--dry-run", "BOOKS"});
    // An unfinished earlier run is no error for a dry run: it reports it and still ends with 0. It
    // works on the file as it stands, so its listing can differ from what the writing run does
    // after putting the entry back.
    EXPECT_EQ(dry.status, 0);
    EXPECT_TRUE(dry.out.ends_with("; dry run: nothing was written.\n")) << dry.out;
    EXPECT_NE(dry.out.find(" did not end: the run that writes first puts back what it left half "
                           "written, which may change what it finds (zorundo --repair BOOKS does "
                           "that now)"),
              std::string::npos)
        << dry.out;
}

// The options are taken from the program's own table, so an option added there without a line in
// the help makes this test fail.
TEST_F(CommandLineTest, HelpNamesEveryOptionWithAnExample) {
    for (const Program* program : {&POSTDEF, &POSTINDEF, &TWINPURGE, &NOTELINK}) {
        SCOPED_TRACE(program->name);
        const Result result = run(*program, {"--help"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, help_text(*program));
        const std::string name(program->name);
        EXPECT_TRUE(result.out.starts_with("Usage: " + name + "\n       " + name + " --"));
        // These four are common to all the programs and are named here by hand; the loop adds
        // those that belong to the program.
        std::vector<std::string_view> options = {"--dry-run", "--format", "--help", "--version"};
        for (const OptionSpec& o : program->command_line->options) options.push_back(o.name);
        for (const std::string_view option : options) {
            EXPECT_NE(result.out.find(" " + std::string(option)), std::string::npos) << option;
        }
        const size_t example = result.out.find("\nExample");
        ASSERT_NE(example, std::string::npos);
        // The search starts at the example, because the usage line at the top contains the same
        // text and would satisfy it otherwise.
        EXPECT_NE(result.out.find(" " + name + " --", example), std::string::npos);
        // With the version lines and the shell's, it fits a terminal of 24 rows.
        EXPECT_LE(lines_of(result.out).size(), 19u);
    }
}

}  // namespace

namespace {

// Raises real signals in the test's own process, unlike the scripted stop above, and checks how
// the backend hands them to a run.
TEST(HeadlessBackend, StopSignalsAreAStopAtTheNextPollAndNoKeyEverComes) {
    const Screen screen;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        // A new backend for each signal; the poll that follows shows that the stop of the round
        // before has not been carried over.
        HeadlessBackend backend;
        EXPECT_FALSE(backend.poll(screen).has_value());
        // With no signal pending and no keyboard, a wait could never end, so it throws instead of
        // hanging.
        EXPECT_THROW(backend.wait(screen), std::logic_error);
        ASSERT_EQ(std::raise(signal_number), 0);  // caught: the test goes on
        const std::optional<InputEvent> event = backend.poll(screen);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->kind, InputEvent::Kind::STOP);
        // The poll above did not use the stop up: a later wait still reports it and so no longer
        // throws.
        EXPECT_EQ(backend.wait(screen).kind, InputEvent::Kind::STOP);
        EXPECT_EQ(backend.stop_signal(), signal_number);
    }
}

}  // namespace
