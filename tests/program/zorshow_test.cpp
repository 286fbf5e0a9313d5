// SPDX-License-Identifier: MIT
// zorshow as a whole, on catalogs written to disk: each form of the
// listing with the choices of entries and lines, the command lines it
// refuses, the catalogs it cannot read, and that it only ever reads.
#include "zorshow/zorshow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "base/licence.h"
#include "base/program_info.h"
#include "catalog/catalog.h"
#include "tests/support/catalog_error.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"

using namespace zortools;
using zortools::testing::catalog_error;
using zortools::testing::read_file;
using zortools::testing::TempDir;
using zortools::testing::write_file;
using zortools::zorshow::run_zorshow;

namespace {

// The status starts at -1, which none of the tests here expects, so a result that was never filled
// in cannot pass for a finished run.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program inside the test process, with string streams in place of stdout and stderr. The
// two are kept apart so that a test can demand that one of them stays empty.
Result zorshow(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    Result result;
    result.status = run_zorshow(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Five entries over three lines in use and a line of width 0 with a label:
// CP437 letters and the shade, a tab, a line without a label, trailing
// blanks and NULs, leading blanks, entries marked deleted (2 and 4), an
// entry status that is neither 0 nor 9 (5), memo references 0, 3, 12, 2.5.
CatalogDescription five_entries() {
    CatalogDescription catalog;
    catalog.record_length = 64;  // 16 + S = 58: a rest of 6 bytes
    catalog.lines[0] = {"Title", 3, 20};
    // A hex escape takes every hex digit that follows it. This one ends at the "p", but a letter
    // from a to f there would be swallowed into the byte.
    catalog.lines[1] = {"Sch\x94pfer", 5, 16};  // Schöpfer
    catalog.lines[2] = {"", 0, 6};
    // The width of 0 gives this line no bytes in the record, yet its label keeps it in the
    // listings: a header line in the text form, an empty column in TSV and an empty string in
    // JSON.
    catalog.lines[3] = {"Spare", 7, 0};
    const auto entry = [](double status, double memo, std::string title, std::string author,
                          std::string third) {
        CatalogDescription::Entry e;
        e.status = status;
        e.memo = memo;
        e.lines[0] = std::move(title);
        e.lines[1] = std::move(author);
        e.lines[2] = std::move(third);
        // Six bytes, to fill what the 58 bytes of fixed part and lines leave of the 64-byte
        // record. Changing a width or the record length changes the size needed here.
        e.rest = {1, 2, 3, 4, 5, 6};
        return e;
    };
    // An entry's number is its place in this list, counted from 1, so reordering breaks the TEXT_
    // and TSV_ constants below. The title "Emma" is given with its length of 6 because a plain C
    // string would end at the first NUL, and the trailing NULs that the listing has to drop would
    // be lost.
    catalog.entries = {
        entry(0, 0, "Caf\x82 M\x81ller", "\xB1\xB1 Shade", "a\tb"),
        entry(9, 3, "The Hobbit", "Tolkien", ""),
        entry(0, 12, std::string("Emma\0\0", 6), "", "q\"\\"),
        entry(9, 2.5, "  Persuasion", "Austen", ""),
        entry(1, 0, "", "", ""),
    };
    return catalog;
}

// "{CAT}" and "{DAT}" in an expected listing stand for the catalog name and
// the data file's path.
std::string filled(std::string text, const std::string& catalog, const std::string& data) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{CAT}", catalog},
                                      std::pair<std::string, std::string>{"{DAT}", data}}) {
        // After a replacement the search goes on behind the inserted value, so a value that
        // contains its own mark cannot make the loop run for ever. With a value of 10 characters
        // put in at position 9, the next search starts at 19.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            text.replace(at, mark.size(), value);
            at += value.size();
        }
    }
    return text;
}

const std::string TEXT_HEADER =
    "Catalog: {CAT}\n"
    "Data file: {DAT}\n"
    "Entries: 5\n"
    "Line 1: Title (width 20, kind 3)\n"
    "Line 2: Schöpfer (width 16, kind 5)\n"
    "Line 3: (no label) (width 6, kind 0)\n"
    "Line 4: Spare (width 0, kind 7)\n";
// The stored tab comes out as the character CP437 shows for byte 9, a circle, and the shade bytes
// 0xB1 as their block character. No control character from the data reaches the listing, which
// also keeps the columns of the TSV form intact.
const std::string TEXT_1 =
    "\nEntry 1  memo 0\n"
    "  Title: Café Müller\n"
    "  Schöpfer: ▒▒ Shade\n"
    "  (line 3): a○b\n";
const std::string TEXT_2 =
    "\nEntry 2 (deleted)  memo 3\n"
    "  Title: The Hobbit\n"
    "  Schöpfer: Tolkien\n";
// The NULs behind "Emma" are gone, the empty author is left out, and the quote and backslash stand
// as they are. Only the JSON form escapes them.
const std::string TEXT_3 =
    "\nEntry 3  memo 12\n"
    "  Title: Emma\n"
    "  (line 3): q\"\\\n";
// Trailing blanks are cut but leading ones are kept: the three spaces after "Title:" are one
// separator and the two stored blanks.
const std::string TEXT_4 =
    "\nEntry 4 (deleted)  memo 2.5\n"
    "  Title:   Persuasion\n"
    "  Schöpfer: Austen\n";
// Status 1 does not count as deleted, and with all its lines empty the entry is reduced to its
// heading.
const std::string TEXT_5 = "\nEntry 5  memo 0\n";

// The TSV constants have no newline at the end, so that a case can add the columns of further
// lines before ending the row. A line without a label is headed by its number in brackets.
const std::string TSV_HEADER = "entry\tdeleted\tmemo\tTitle\tSchöpfer\t(line 3)\tSpare";
const std::string TSV_1 = "1\tno\t0\tCafé Müller\t▒▒ Shade\ta○b\t";
const std::string TSV_2 = "2\tyes\t3\tThe Hobbit\tTolkien\t\t";
const std::string TSV_3 = "3\tno\t12\tEmma\t\tq\"\\\t";
const std::string TSV_4 = "4\tyes\t2.5\t  Persuasion\tAusten\t\t";
const std::string TSV_5 = "5\tno\t0\t\t\t\t";

// The columns, labels and lines of the lines 5 to 21 that the catalog does
// not use, for listings of all 21 lines.
std::string unused(const std::function<std::string(int)>& one) {
    std::string text;
    for (int k = 5; k <= LINE_COUNT; ++k) text += one(k);
    return text;
}

const std::string JSON_HEADER =
    "{\n"
    "  \"catalog\": \"{CAT}\",\n"
    "  \"data_file\": \"{DAT}\",\n"
    "  \"entry_count\": 5,\n"
    "  \"labels\": [\n"
    "    {\"line\": 1, \"label\": \"Title\", \"kind\": 3, \"width\": 20},\n"
    "    {\"line\": 2, \"label\": \"Schöpfer\", \"kind\": 5, \"width\": 16},\n"
    "    {\"line\": 3, \"label\": \"\", \"kind\": 0, \"width\": 6},\n"
    "    {\"line\": 4, \"label\": \"Spare\", \"kind\": 7, \"width\": 0}";

// One row of the listing table: a command line and the exact output it must give. The expected
// text still holds the marks that filled() replaces, because the temporary directory is not known
// until a test runs.
struct ListingCase {
    const char* name;
    std::vector<std::string> options;  // the catalog's name goes behind them
    std::string expected;
};

// The array has to stay below the strings it joins, since constants of one source file are
// initialised in the order they are written. Other tests use rows 0 and 1 by index, so those two
// must keep their places. The range ending in 99999999999999999999999 is larger than a 64-bit
// integer holds; it must be cut to entries 4 and 5 instead of being refused or wrapping round.
// Line numbers given out of order or twice, such as "2,1,2", still yield each line once, in line
// order.
const ListingCase LISTING_CASES[] = {
    {"text, everything",
     {},
     TEXT_HEADER + TEXT_1 + TEXT_2 + TEXT_3 + TEXT_4 + TEXT_5 + "\n5 entries shown.\n"},
    {"text, a range", {"--entries", "2-3"}, TEXT_HEADER + TEXT_2 + TEXT_3 + "\n2 entries shown.\n"},
    {"text, one entry", {"--entries", "4"}, TEXT_HEADER + TEXT_4 + "\n1 entry shown.\n"},
    {"text, a range past the end is cut",
     {"--entries", "4-99999999999999999999999"},
     TEXT_HEADER + TEXT_4 + TEXT_5 + "\n2 entries shown.\n"},
    {"text, a range wholly past the end",
     {"--entries", "6-9"},
     TEXT_HEADER + "\n0 entries shown.\n"},
    {"text, deleted only", {"--deleted"}, TEXT_HEADER + TEXT_2 + TEXT_4 + "\n2 entries shown.\n"},
    {"text, deleted only in a range",
     {"--deleted", "--entries", "3-5"},
     TEXT_HEADER + TEXT_4 + "\n1 entry shown.\n"},
    {"text, chosen lines",
     {"--lines", "3,1", "--entries", "1-3"},
     "Catalog: {CAT}\nData file: {DAT}\nEntries: 5\n"
     "Line 1: Title (width 20, kind 3)\n"
     "Line 3: (no label) (width 6, kind 0)\n"
     "\nEntry 1  memo 0\n  Title: Café Müller\n  (line 3): a○b\n"
     "\nEntry 2 (deleted)  memo 3\n  Title: The Hobbit\n"
     "\nEntry 3  memo 12\n  Title: Emma\n  (line 3): q\"\\\n"
     "\n3 entries shown.\n"},
    {"text, a line range and unused lines",
     {"--lines=2-5,21", "--entries=2"},
     "Catalog: {CAT}\nData file: {DAT}\nEntries: 5\n"
     "Line 2: Schöpfer (width 16, kind 5)\n"
     "Line 3: (no label) (width 6, kind 0)\n"
     "Line 4: Spare (width 0, kind 7)\n"
     "\nEntry 2 (deleted)  memo 3\n  Schöpfer: Tolkien\n"
     "\n1 entry shown.\n"},
    {"text by name, explicitly",
     {"--format", "text", "--entries", "5"},
     TEXT_HEADER + TEXT_5 + "\n1 entry shown.\n"},
    {"tsv, chosen lines",
     {"--format", "tsv", "--lines", "1-4"},
     TSV_HEADER + "\n" + TSV_1 + "\n" + TSV_2 + "\n" + TSV_3 + "\n" + TSV_4 + "\n" + TSV_5 + "\n"},
    {"tsv, all 21 lines",
     {"--format=tsv", "--entries", "1-2"},
     TSV_HEADER + unused([](int k) { return "\t(line " + std::to_string(k) + ")"; }) + "\n" +
         TSV_1 + unused([](int) { return "\t"; }) + "\n" + TSV_2 +
         unused([](int) { return "\t"; }) + "\n"},
    {"tsv, deleted only, lines in line order",
     {"--format", "tsv", "--deleted", "--lines", "2,1,2"},
     "entry\tdeleted\tmemo\tTitle\tSchöpfer\n"
     "2\tyes\t3\tThe Hobbit\tTolkien\n"
     "4\tyes\t2.5\t  Persuasion\tAusten\n"},
    {"tsv, nothing in range",
     {"--format", "tsv", "--lines", "1", "--entries", "7"},
     "entry\tdeleted\tmemo\tTitle\n"},
    {"json, chosen lines",
     {"--format", "json", "--lines", "1-4", "--entries", "1-3"},
     JSON_HEADER +
         "\n  ],\n"
         "  \"entries\": [\n"
         "    {\"number\": 1, \"deleted\": false, \"memo\": 0, \"lines\": {\"1\": \"Café "
         "Müller\", \"2\": \"▒▒ Shade\", \"3\": \"a○b\", \"4\": \"\"}},\n"
         "    {\"number\": 2, \"deleted\": true, \"memo\": 3, \"lines\": {\"1\": \"The Hobbit\", "
         "\"2\": \"Tolkien\", \"3\": \"\", \"4\": \"\"}},\n"
         "    {\"number\": 3, \"deleted\": false, \"memo\": 12, \"lines\": {\"1\": \"Emma\", "
         "\"2\": \"\", \"3\": \"q\\\"\\\\\", \"4\": \"\"}}\n"
         "  ]\n"
         "}\n"},
    {"json, all 21 lines",
     {"--format", "json", "--entries", "4"},
     JSON_HEADER + unused([](int k) {
         // The comma leads each piece because JSON_HEADER ends without one. The last label then
         // has no comma behind it, as JSON requires.
         return ",\n    {\"line\": " + std::to_string(k) +
                ", \"label\": \"\", \"kind\": 0, \"width\": 0}";
     }) + "\n  ],\n  \"entries\": [\n" +
         "    {\"number\": 4, \"deleted\": true, \"memo\": 2.5, \"lines\": {\"1\": \"  "
         "Persuasion\", \"2\": \"Austen\", \"3\": \"\", \"4\": \"\"" +
         unused([](int k) { return ", \"" + std::to_string(k) + "\": \"\""; }) + "}}\n  ]\n}\n"},
    {"json, no entry",
     {"--format", "json", "--deleted", "--entries", "3", "--lines", "1"},
     "{\n  \"catalog\": \"{CAT}\",\n  \"data_file\": \"{DAT}\",\n  \"entry_count\": 5,\n"
     "  \"labels\": [\n    {\"line\": 1, \"label\": \"Title\", \"kind\": 3, \"width\": 20}\n"
     "  ],\n  \"entries\": []\n}\n"},
};

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and
// an undamaged catalog, and may cut, lock or write-protect the files without affecting the others.
struct ZorshowTest : ::testing::Test {
    TempDir dir;
    // Built from dir, so it must be declared after it: members are initialised in order of
    // declaration. It carries no extension; the two paths below add theirs.
    std::string name = dir / "BOOKS";

    void SetUp() override { write_catalog(five_entries(), name); }
    std::string data_path() const { return name + ".DAT"; }
    std::string label_path() const { return name + ".SET"; }

    // The listing the case expects of the catalog `catalog`, whose data file is `data`.
    static std::string expected(const ListingCase& c, const std::string& catalog,
                                const std::string& data) {
        return filled(c.expected, catalog, data);
    }
    // Takes the options by value because the catalog's name is appended to them. The name thus
    // comes last on the command line; tests that need another order call zorshow() directly.
    Result run(std::vector<std::string> options) const {
        options.push_back(name);
        return zorshow(options);
    }
};

// Each row also demands an empty stderr, so a warning beside a correct listing fails the test.
TEST_F(ZorshowTest, ListsTheCatalogInEachFormWithTheChosenEntriesAndLines) {
    for (const ListingCase& c : LISTING_CASES) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, expected(c, name, data_path()));
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ZorshowTest, TakesTheNameBeforeTheOptionsAndAfterADoubleDash) {
    const std::string all_text = expected(LISTING_CASES[0], name, data_path());
    EXPECT_EQ(zorshow({name, "--entries", "2-3"}).out,
              expected(LISTING_CASES[1], name, data_path()));
    // The double dash ends the options, and what follows it is taken as the name.
    EXPECT_EQ(zorshow({"--", name}).out, all_text);
}

TEST_F(ZorshowTest, FindsFilesThatDifferInCaseAndDropsATypedExtension) {
    // The files on disk are BOOKS.DAT and BOOKS.SET, so every spelling here differs from them in
    // case, in having an extension, or both.
    for (const std::string typed : {"books", "Books.dat", "BOOKS.set"}) {
        SCOPED_TRACE(typed);
        const Result result = zorshow({"--entries", "2", dir / typed});
        EXPECT_EQ(result.status, 0);
        // The listing names the catalog as typed, less the extension, but the data file as it is
        // found on disk: "Books.dat" gives "Books" in the first line and "BOOKS.DAT" in the
        // second. For "books" the search finds no dot, and substr then keeps the whole word.
        const std::string catalog = dir / typed.substr(0, typed.find('.'));
        EXPECT_EQ(result.out,
                  filled(TEXT_HEADER + TEXT_2 + "\n1 entry shown.\n", catalog, data_path()));
        EXPECT_EQ(result.err, "");
    }
}

struct UsageCase {
    std::vector<std::string> arguments;  // "NAME" is a catalog that does not exist
    std::string message;
};

// Each row has one fault and the message it must cause. The argument after an option that needs a
// value is taken as that value even when it starts with a dash, so "-3" is a bad range and not an
// unknown option. Arguments are judged from left to right: "--bogus" before "--help" is still an
// error, while the help test has them the other way round and gets the help.
const UsageCase USAGE_CASES[] = {
    {{"--entries", "5-3", "NAME"}, "--entries '5-3': the range is reversed"},
    {{"--entries", "x", "NAME"}, "--entries takes A-B or N (entry numbers), not 'x'"},
    {{"--entries", "1-", "NAME"}, "--entries takes A-B or N (entry numbers), not '1-'"},
    {{"--entries", "-3", "NAME"}, "--entries takes A-B or N (entry numbers), not '-3'"},
    {{"--entries", "+3", "NAME"}, "--entries takes A-B or N (entry numbers), not '+3'"},
    {{"--entries", "1-2-3", "NAME"}, "--entries takes A-B or N (entry numbers), not '1-2-3'"},
    {{"--entries", "", "NAME"}, "--entries takes A-B or N (entry numbers), not ''"},
    {{"--entries", "0-4", "NAME"}, "--entries '0-4': entries count from 1"},
    {{"--entries", "0", "NAME"}, "--entries '0': entries count from 1"},
    {{"--lines", "22", "NAME"}, "--lines '22': lines are numbered 1 to 21"},
    {{"--lines", "0,1", "NAME"}, "--lines '0,1': lines are numbered 1 to 21"},
    {{"--lines", "1,,2", "NAME"},
     "--lines takes line numbers and ranges such as 1,3,5-8, not '1,,2'"},
    {{"--lines", "1,", "NAME"}, "--lines takes line numbers and ranges such as 1,3,5-8, not '1,'"},
    {{"--lines", "3-1", "NAME"}, "--lines '3-1': the range 3-1 is reversed"},
    {{"--format", "xml", "NAME"}, "--format takes text, tsv or json, not 'xml'"},
    {{"--format=TSV", "NAME"}, "--format takes text, tsv or json, not 'TSV'"},
    {{"--bogus", "NAME"}, "unknown option '--bogus'"},
    {{"-d", "NAME"}, "unknown option '-d'"},
    {{"NAME", "--entries"}, "--entries needs a value"},
    {{"--deleted=yes", "NAME"}, "--deleted takes no value"},
    {{"--deleted", "NAME", "--deleted"}, "--deleted is given twice"},
    {{"--entries", "1", "--entries=2", "NAME"}, "--entries is given twice"},
    {{"--bogus", "--help"}, "unknown option '--bogus'"},
    {{"--deleted"}, "no catalog named: zorshow [OPTIONS] NAME"},
    {{}, "no catalog named: zorshow [OPTIONS] NAME"},
    {{"NAME", "OTHER"}, "one catalog at a time: 'NAME' and 'OTHER' given"},
    {{""}, "the catalog's name is empty"},
};

// The names point to catalogs that do not exist. Had the program tried to open one first, the
// outcome would be a catalog error with status 1 instead of the usage message.
TEST_F(ZorshowTest, RefusesABadCommandLineWithOneLineAndStatus2BeforeOpeningAFile) {
    for (const UsageCase& c : USAGE_CASES) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& a : arguments) {
            // Only an argument that is the whole word is replaced, so options, their values and
            // the empty name go through unchanged.
            if (a == "NAME" || a == "OTHER") a = dir / a;
        }
        std::string message = c.message;
        for (const std::string mark : {"NAME", "OTHER"}) {
            // The quotes are part of the search, so that 'NAME' becomes the path while the bare
            // NAME in "zorshow [OPTIONS] NAME" stays. Replacing from at + 1 leaves the opening
            // quote in place.
            const size_t at = message.find("'" + mark + "'");
            if (at != std::string::npos) message.replace(at + 1, mark.size(), dir / mark);
        }
        SCOPED_TRACE(message);
        const Result result = zorshow(arguments);
        EXPECT_EQ(result.status, EXIT_USAGE);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "zorshow: " + message + " (see zorshow --help)\n");
    }
}

// Such a name counts as a usage error, with status 2, but its message goes without the hint to
// --help that the errors in the table above carry.
TEST_F(ZorshowTest, RefusesANameWithCharactersThePcCharacterSetLacks) {
    const Result result = zorshow({dir / "\xE6\x97\xA5/BOOKS"});  // U+65E5
    EXPECT_EQ(result.status, EXIT_USAGE);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "zorshow: the catalog name '" + dir / "\xE6\x97\xA5/BOOKS" +
                              "' holds characters that the PC character set (CP437) lacks\n");
}

TEST_F(ZorshowTest, HelpNamesTheManualPageAndFitsIn80Columns) {
    // Help wins over a bad option behind it and over a name before it. The first list is written
    // with its type because the loop deduces the element type from it; the other two are bare
    // braces.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--help", "--bogus"}, {"NAME", "--help"}}) {
        const Result result = zorshow(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, zorshow::HELP_TEXT);
    }
    const std::string help(zorshow::HELP_TEXT);
    EXPECT_TRUE(help.starts_with("Usage: zorshow [OPTIONS] NAME\n"));
    EXPECT_NE(help.find("man zorshow"), std::string::npos);
    for (const std::string option :
         {"--entries", "--lines", "--deleted", "--format", "--version"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Columns, not bytes: count the characters of UTF-8.
        size_t columns = 0;
        // Bytes of the form 10xxxxxx continue a character and add nothing. For "é", stored as C3
        // A9, the first byte masks to C0 and counts, the second masks to 80 and does not.
        for (const char c : line) columns += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
        EXPECT_LE(columns, 80u) << line;
    }
}

TEST_F(ZorshowTest, VersionNamesTheProgramTheProjectVersionAndTheLicence) {
    const Result result = zorshow({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The + 1 keeps the newline in the first line. Without any newline in the output, npos + 1
    // wraps to 0 and the line is empty, which the pattern below refuses.
    const std::string first_line = result.out.substr(0, result.out.find('\n') + 1);
    // The version is matched by its shape, digits, dot, digits and anything after them, so a new
    // release number does not break the test.
    EXPECT_TRUE(
        std::regex_match(first_line, std::regex("zorshow \\(zortools\\) [0-9]+\\.[0-9]+.*\n")))
        << result.out;
    // Compares all that is left, so the licence line must be the second and last line.
    EXPECT_EQ(result.out.substr(first_line.size()), std::string(LICENCE_LINE) + "\n");
}

// A catalog that cannot be read: the catalog layer's message, "zorshow: "
// first, status 1, nothing on stdout, no file made.
struct DamageCase {
    const char* name;
    std::function<void(const std::string& catalog)> damage;
    // Provokes the same failure directly in the catalog layer. The test takes its expected message
    // from there, so the wording is not repeated here and may change without breaking a row.
    std::function<void(const std::string& typed)> open;  // what the catalog layer refuses
    std::string beyond = "";  // the name typed: the catalog's, and this behind it
};

// The rows also fix which fault is reported: with both files gone, the message is the one for the
// label file. The row without a directory damages nothing; its suffix turns the name into
// "BOOKS-dir/BOOKS", whose parent does not exist.
const DamageCase DAMAGE_CASES[] = {
    {"no catalog",
     [](const std::string& c) {
         std::filesystem::remove(c + ".SET");
         std::filesystem::remove(c + ".DAT");
     },
     [](const std::string& c) { open_label_file(c, Access::READ_ONLY); }},
    {"no data file", [](const std::string& c) { std::filesystem::remove(c + ".DAT"); },
     [](const std::string& c) { open_data_file(c, Access::READ_ONLY); }},
    {"no directory", [](const std::string&) {},
     [](const std::string& c) { open_label_file(c, Access::READ_ONLY); }, "-dir/BOOKS"},
    {"an empty data file", [](const std::string& c) { write_file(c + ".DAT", {}); },
     [](const std::string& c) { open_data_file(c, Access::READ_ONLY); }},
    {"a data file too short for a header",
     [](const std::string& c) { write_file(c + ".DAT", std::vector<uint8_t>(20, 0)); },
     [](const std::string& c) { open_data_file(c, Access::READ_ONLY); }},
    {"a negative width",
     [](const std::string& c) {
         std::vector<uint8_t> bytes = read_file(c + ".DAT");
         bytes[4 + 2] = 0xFF;  // line 2: -1
         bytes[4 + 3] = 0xFF;
         write_file(c + ".DAT", bytes);
     },
     [](const std::string& c) { open_data_file(c, Access::READ_ONLY); }},
    {"a label file short of line 21",
     [](const std::string& c) {
         std::vector<uint8_t> bytes = read_file(c + ".SET");
         bytes.resize(20 * LABEL_RECORD_LENGTH + 5);
         write_file(c + ".SET", bytes);
     },
     [](const std::string& c) { read_line_label(open_label_file(c, Access::READ_ONLY), 21); }},
    {"an empty label file", [](const std::string& c) { write_file(c + ".SET", {}); },
     [](const std::string& c) { read_line_label(open_label_file(c, Access::READ_ONLY), 1); }},
};

TEST_F(ZorshowTest, ACatalogItCannotReadGetsTheCatalogLayersMessageAndStatus1) {
    for (const DamageCase& c : DAMAGE_CASES) {
        SCOPED_TRACE(c.name);
        // Writes both files afresh in each round, so that the damage of one row does not carry
        // over into the next.
        write_catalog(five_entries(), name);
        c.damage(name);
        const std::string catalog = name + c.beyond;
        const std::string message = catalog_error([&] { c.open(catalog); });
        // An empty message would mean that the damage went unnoticed by the catalog layer, and the
        // comparisons below would then have nothing to go by.
        ASSERT_FALSE(message.empty());
        // Without --lines the program needs all 21 labels, which the row with the shortened label
        // file depends on. The empty stdout expected below shows that not even the opening brace
        // is written before the catalog has proved readable.
        const Result result = zorshow({"--format", "json", catalog});
        EXPECT_EQ(result.status, zorshow::EXIT_CATALOG_ERROR);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "zorshow: " + message + "\n");
    }
    // Nothing was made on the way.
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(f.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"BOOKS.DAT", "BOOKS.SET"}));
}

TEST_F(ZorshowTest, AHeaderCountingMoreEntriesThanTheFileHoldsListsWhatItHoldsThenFails) {
    CatalogDescription catalog = five_entries();
    // The header now claims 7 entries while the description still has 5.
    catalog.entry_count = 7;
    write_catalog(catalog, name);
    // Entry 5 cut short: the file holds entries 1 to 4 whole.
    std::vector<uint8_t> bytes = read_file(data_path());
    // Ten bytes are less than one 64-byte record, so the cut reaches into entry 5 and leaves the
    // four before it alone.
    bytes.resize(bytes.size() - 10);
    write_file(data_path(), bytes);
    const std::string message = catalog_error([&] {
        DataFile data = open_data_file(name, Access::READ_ONLY);
        data.read_entry(5);
    });
    // Checks that the file was really cut where intended, because the listings expected below all
    // stop after entry 4.
    ASSERT_NE(message.find("holds entries 1 to 4 only"), std::string::npos) << message;

    const std::string header = filled(TEXT_HEADER, name, data_path());
    const std::string counted = header.substr(0, header.find("Entries: ")) + "Entries: 7\n" +
                                header.substr(header.find("Line 1"));
    Result result = run({});
    EXPECT_EQ(result.status, zorshow::EXIT_CATALOG_ERROR);
    EXPECT_EQ(result.out, counted + TEXT_1 + TEXT_2 + TEXT_3 + TEXT_4 + "\n4 entries shown.\n");
    EXPECT_EQ(result.err, "zorshow: " + message + "\n");

    // The JSON document is closed all the same.
    result = run({"--format", "json", "--lines", "1", "--entries", "4-6"});
    EXPECT_EQ(result.status, zorshow::EXIT_CATALOG_ERROR);
    EXPECT_EQ(result.out,
              filled("{\n  \"catalog\": \"{CAT}\",\n  \"data_file\": \"{DAT}\",\n"
                     "  \"entry_count\": 7,\n  \"labels\": [\n"
                     "    {\"line\": 1, \"label\": \"Title\", \"kind\": 3, \"width\": 20}\n"
                     "  ],\n  \"entries\": [\n"
                     "    {\"number\": 4, \"deleted\": true, \"memo\": 2.5, \"lines\": {\"1\": "
                     "\"  Persuasion\"}}\n  ]\n}\n",
                     name, data_path()));
    EXPECT_EQ(result.err, "zorshow: " + message + "\n");

    // Entries the file holds, asked for alone, are no error.
    result = run({"--entries", "2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(ZorshowTest, ReadsACatalogWhoseFilesAndDirectoryAreReadOnlyAndChangesNothing) {
    const std::vector<uint8_t> labels = read_file(label_path());
    const std::vector<uint8_t> data = read_file(data_path());
    struct stat before {};
    // Taken before the modes are changed. That does no harm to the comparison, since chmod alters
    // a file's change time and not its modification time.
    ASSERT_EQ(::stat(data_path().c_str(), &before), 0);
    ASSERT_EQ(::chmod(label_path().c_str(), 0444), 0);
    ASSERT_EQ(::chmod(data_path().c_str(), 0444), 0);
    // With no write permission on the directory, an ordinary user cannot create a file in it, so a
    // lock or temporary file beside the catalog would fail here. For root the modes are no
    // obstacle, and the comparisons at the end have to tell.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);

    for (const ListingCase& c : LISTING_CASES) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, expected(c, name, data_path()));
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(read_file(label_path()), labels);
    EXPECT_EQ(read_file(data_path()), data);
    struct stat after {};
    ASSERT_EQ(::stat(data_path().c_str(), &after), 0);
    // The modification time, down to the nanosecond, would also betray a write that put back the
    // same bytes, which comparing the contents cannot show.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(ZorshowTest, ReadsACatalogThatAnotherProgramHasOpenAndLocked) {
    // What postdef or twinpurge holds while it runs: the data file, locked.
    DataFile held = open_data_file(name, Access::READ_WRITE);
    // Shows first that the lock is in force, as a second opening for writing is refused. Otherwise
    // the listing below would prove nothing about locked files.
    EXPECT_NE(catalog_error([&] { open_data_file(name, Access::READ_WRITE); }).find("is in use"),
              std::string::npos);

    const Result result = run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected(LISTING_CASES[0], name, data_path()));
    EXPECT_EQ(result.err, "");

    // What the other program writes meanwhile is what the next listing shows.
    EntryRecord entry = held.read_entry(3);
    set_entry_status(entry, STATUS_DELETED);
    held.write_entry(3, entry);
    // The other program still holds the file open, so its change must have reached the file
    // without a close. Entry 3 now stands between 2 and 4, with its memo 12 and its title
    // unchanged.
    EXPECT_EQ(run({"--deleted", "--format", "tsv", "--lines", "1"}).out,
              "entry\tdeleted\tmemo\tTitle\n2\tyes\t3\tThe Hobbit\n3\tyes\t12\tEmma\n"
              "4\tyes\t2.5\t  Persuasion\n");
}

// An output stream that takes nothing, as a full disk does.
class FullStream : public std::streambuf {
  protected:
    // The buffer has no room of its own, so a single character comes straight here, and the
    // end-of-file answer makes the stream set its bad bit.
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Longer pieces come this way. Reporting 0 characters taken, fewer than were offered, marks
    // the stream as failed too.
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(ZorshowTest, OutputThatCannotBeWrittenIsAnErrorWithStatus1) {
    // Each format has to notice the failure by itself, and each round gets a new stream because a
    // failed one stays failed. The status is the same as for a catalog that cannot be read.
    for (const char* format : {"text", "tsv", "json"}) {
        FullStream full;
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(run_zorshow({"--format", format, name}, out, err), zorshow::EXIT_CATALOG_ERROR);
        EXPECT_EQ(err.str(),
                  "zorshow: cannot write the listing of " + name + " to standard output\n");
    }
}

}  // namespace
