// SPDX-License-Identifier: MIT
// The catalog access layer on real files: file names, the label file, the
// data file header and entry layout, reading and writing entries, the
// accessors of an entry's fields, and the errors of files that cannot work.
#include "catalog/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/coding.h"
#include "tests/support/catalog_error.h"
#include "tests/support/temp_dir.h"

using namespace zortools;
using ::testing::HasSubstr;
using zortools::testing::catalog_error;
using zortools::testing::read_file;
using zortools::testing::TempDir;
using zortools::testing::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

// A data file written out byte by byte: lines 1 (width 5), 2 (width 0) and
// 3 (width 3), all others of width 0, so S = 8 and the fields end at 24; the
// entry record length is 64, so bytes 24..63 of each slot are carried along.
//
//   slot offset  0..3   status
//                4..8   line 1
//                9..11  line 3 (line 2 has no bytes)
//               12..15  field 22
//               16..19  field 23
//               20..23  memo reference
//               24..63  the rest
constexpr int HAND_LENGTH = 64;

// Three slots of 64 bytes, 192 in all, so entry n starts at byte 64 * n. The tests below use these
// offsets as plain numbers; a changed width or length would shift them and the layout they expect.
Bytes hand_data_file() {
    return {
        // clang-format off
        // The header slot.
        // 0..15: entry count 2 (0..3); W1 = 5, W2 = 0, W3 = 3; W4..W9 = 0
        0x00, 0x00, 0x00, 0x82, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // 16..31: W10..W17 = 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // 32..47: W18..W21 = 0; 46..47: L = 64
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00,
        // 48..63: item 23 = 0x1234, item 24 = -2, 52..53, then the rest of the slot
        0x34, 0x12, 0xFE, 0xFF, 0xAA, 0xBB, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
        // Entry 1.
        // 64..79, entry 1: status 0 (64..67), line 1 "Dune " (68..72), line 3 (73..75), field 22 (76..79)
        0x00, 0x00, 0x00, 0x00, 'D', 'u', 'n', 'e', ' ', 'C', 'a', 0x82, 0x11, '"', '3', 'D',
        // 80..95: field 23 (80..83), memo reference 12 (84..87), the rest (88..127)
        0x55, 0x66, 0x77, 0x88, 0x00, 0x00, 0x40, 0x84, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
        // 96..111
        0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
        // 112..127
        0x20, 0x20, 0x00, 0x00, 0xFF, 0xFF, 0x80, 0x7F, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
        // Entry 2.
        // 128..143, entry 2: status 9 (128..131), line 1 "Emma " (132..136), line 3 "Aus", field 22
        0x00, 0x00, 0x10, 0x84, 'E', 'm', 'm', 'a', ' ', 'A', 'u', 's', 0x01, 0x02, 0x03, 0x04,
        // 144..159: field 23, memo reference 0 (148..151), the rest (152..191)
        0xFF, 0xFE, 0xFD, 0xFC, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
        // 160..175
        0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
        // 176..191
        0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x0A, 0x0D, 0x1A, 0x00, 0x00, 0x1A, 0x0D, 0x0A,
        // clang-format on
    };
}

// Copies the bytes out. There is no range check: from + length must not pass the end of bytes.
Bytes slice(const Bytes& bytes, size_t from, size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// Overwrites in place and does not lengthen the vector, so the new bytes must fit behind offset.
// An empty with changes nothing, which the cases for lines of width 0 rely on.
void patch(Bytes& bytes, size_t offset, const Bytes& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Whole-file comparison that reports the first differing byte, not the files.
::testing::AssertionResult same_bytes(const Bytes& actual, const Bytes& expected) {
    // Sizes are compared first, so that one index is valid for both vectors in the loop below.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "size " << actual.size() << ", expected " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(actual[i]) << ", expected " << int(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// A header slot of the given length: entry count, widths and L in their
// places, every other byte 0x5C.
Bytes header_slot(double count, const std::array<int16_t, LINE_COUNT>& widths, int16_t length,
                  size_t slot_size) {
    // The result can be longer than the slot asked for: with a slot of 40 bytes it still has room
    // for the whole header, which reaches past the start of entry 1.
    Bytes bytes(std::max<size_t>(slot_size, HEADER_READ_LENGTH), 0x5C);
    encode_real4(bytes.data(), count);
    for (size_t k = 0; k < LINE_COUNT; ++k) encode_i16(bytes.data() + 4 + 2 * k, widths[k]);
    encode_i16(bytes.data() + 46, length);
    return bytes;
}

// A data file of the given entry record length (line 1 of width 10) whose
// entries hold a byte pattern that differs from slot to slot.
Bytes patterned_data_file(int length, int entries) {
    std::array<int16_t, LINE_COUNT> widths{};
    widths[0] = 10;
    Bytes bytes =
        header_slot(entries, widths, static_cast<int16_t>(length), static_cast<size_t>(length));
    for (int n = 1; n <= entries; ++n) {
        // The cast wraps at 256; entry 1 starts 37, 48, 59. As 37 is odd, two entries have the
        // same bytes only when their numbers differ by a multiple of 256, so a read of a
        // neighbouring slot shows.
        for (int i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(n * 37 + i * 11));
    }
    return bytes;
}

// The members are initialized in the order declared, and each path needs the one before it, so dir
// must stay first. It is also destroyed last. Only the data file is written; a test that needs
// labels must write its own.
struct HandCatalog {
    TempDir dir;
    std::string name = dir / "BOOKS";
    std::string data_path = name + ".DAT";
    Bytes original = hand_data_file();

    HandCatalog() { write_file(data_path, original); }
};

}  // namespace

// Only strings are built here. Drive letter, case, backslash and blanks stay as given; a backslash
// becomes a directory step only when the file is opened.
TEST(CatalogFileNames, AppendSetAndDatWithoutChangingTheName) {
    EXPECT_EQ(label_file_name("A:BOOKS"), "A:BOOKS.SET");
    EXPECT_EQ(data_file_name("A:BOOKS"), "A:BOOKS.DAT");
    EXPECT_EQ(label_file_name("books"), "books.SET");
    EXPECT_EQ(data_file_name("Sub\\Books"), "Sub\\Books.DAT");
    EXPECT_EQ(data_file_name(" my cat "), " my cat .DAT");
}

TEST(LabelFile, RecordKHoldsTheLabelWithTrailingBlanksThenASigned16BitKindCode) {
    TempDir dir;
    const std::string name = dir / "BOOKS";
    Bytes bytes;
    for (int k = 1; k <= LINE_COUNT; ++k) {
        std::string label = "Line " + std::to_string(k);
        label.resize(LABEL_LENGTH, ' ');
        bytes.insert(bytes.end(), label.begin(), label.end());
        const int16_t kind = static_cast<int16_t>(k == 2 ? -3 : k == 5 ? 0x0102 : k * 10);
        bytes.push_back(static_cast<uint8_t>(kind));
        // The low byte goes first, then the high one, so -3 is stored as 0xFD 0xFF.
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(kind) >> 8));
    }
    // Record 4 starts at byte 48. The new label is exactly 14 characters long, so it has no
    // trailing blank and leaves the kind code at bytes 62 and 63 alone.
    patch(bytes, 3 * 16, {'N', 'o', 't', 'e', 's', ' ', 'a', 'n', 'd', ' ', 'm', 'o', 'r', 'e'});
    write_file(name + ".SET", bytes);

    const LabelFile labels = open_label_file(name);
    EXPECT_EQ(read_line_label(labels, 1).label, "Line 1        ");
    EXPECT_EQ(read_line_label(labels, 1).kind_code, 10);
    EXPECT_EQ(read_line_label(labels, 2).label, "Line 2        ");
    EXPECT_EQ(read_line_label(labels, 2).kind_code, -3);
    EXPECT_EQ(read_line_label(labels, 4).label, "Notes and more");
    EXPECT_EQ(read_line_label(labels, 4).kind_code, 40);
    EXPECT_EQ(read_line_label(labels, 5).kind_code, 0x0102);
    EXPECT_EQ(read_line_label(labels, 21).label, "Line 21       ");
    EXPECT_EQ(read_line_label(labels, 21).kind_code, 210);
    EXPECT_TRUE(same_bytes(read_file(name + ".SET"), bytes));  // the label file is not written
}

TEST(LabelFile, EndingBeforeTheLineAskedForIsAnErrorNamingTheCatalog) {
    TempDir dir;
    const std::string name = dir / "BOOKS";
    write_file(name + ".SET", Bytes(5 * 16 + 10, ' '));  // five records and 10 bytes of a sixth
    const LabelFile labels = open_label_file(name);
    EXPECT_EQ(read_line_label(labels, 5).label, std::string(LABEL_LENGTH, ' '));
    const std::string message = catalog_error([&] { read_line_label(labels, 6); });
    EXPECT_THAT(message, HasSubstr(name));
    EXPECT_THAT(message, HasSubstr("line 6"));

    write_file(name + ".SET", {});
    // Opening an empty label file works; the error comes only when a line is asked for.
    const LabelFile empty = open_label_file(name);
    EXPECT_THAT(catalog_error([&] { read_line_label(empty, 1); }), HasSubstr(name));
}

TEST(MissingCatalog, IsAnErrorNamingTheFileLookedForAndWhereAndCreatesNothing) {
    TempDir dir;
    // The messages give the directory with its symbolic links resolved, so the expected text must
    // be resolved too, or the test would fail where the temporary directory lies behind a link.
    const std::string where = std::filesystem::canonical(dir.path()).string();
    // The link exists but its target does not. An open that creates missing files would make
    // GONE.DAT through it, which the last check looks for.
    std::filesystem::create_symlink(dir / "GONE.DAT", dir / "LINKED.DAT");
    write_file(dir / "LINKED.SET", Bytes(21 * 16, ' '));
    struct Case {
        std::function<void()> open;
        std::string expected;
    };
    // The / of TempDir binds tighter than +, so each path is joined first and then put into the
    // message.
    const Case cases[] = {
        {[&] { open_label_file(dir / "NEW"); },
         "no catalog " + dir / "NEW" + ": its label file NEW.SET is not in " + where},
        {[&] { open_data_file(dir / "NEW"); },
         "no catalog " + dir / "NEW" + ": its data file NEW.DAT is not in " + where},
        {[&] { open_data_file(dir / "NEW", Access::READ_ONLY); },
         "no catalog " + dir / "NEW" + ": its data file NEW.DAT is not in " + where},
        {[&] { open_label_file(dir / "zor/NEW"); },
         "no catalog " + dir / "zor/NEW" + ": there is no directory " + dir / "zor"},
        {[&] { open_data_file(dir / "LINKED"); },
         "no catalog " + dir / "LINKED" + ": its data file LINKED.DAT in " + where +
             " is a symbolic link to a file that does not exist"},
    };
    for (const Case& c : cases) EXPECT_EQ(catalog_error(c.open), c.expected);
    // Only LINKED.DAT and LINKED.SET may be there; the failed opens must leave nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
    EXPECT_FALSE(std::filesystem::exists(dir / "GONE.DAT"));
}

TEST(CatalogName, ATypedExtensionOfEitherFileNamesTheCatalog) {
    // One extension is taken off, in upper or lower case, and only .DAT or .SET: BOOKS.DAT.SET
    // keeps its .DAT. Without the dot, DAT is a plain name, and .SET alone leaves an empty one.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"BOOKS", "BOOKS"},
        {"BOOKS.DAT", "BOOKS"},
        {"books.set", "books"},
        {"zor/Books.Dat", "zor/Books"},
        {"BOOKS.NDX", "BOOKS.NDX"},
        {"BOOKS.DAT.SET", "BOOKS.DAT"},
        {".SET", ""},
        {"DAT", "DAT"},
    };
    for (const auto& [typed, name] : cases) EXPECT_EQ(catalog_name(typed), name) << typed;
    // The typed extension comes off before the file's own is added, so the name does not become
    // BOOKS.DAT.DAT, and a typed .dat can still lead to the label file.
    EXPECT_EQ(data_file_name("BOOKS.DAT"), "BOOKS.DAT");
    EXPECT_EQ(label_file_name("BOOKS.dat"), "BOOKS.SET");

    HandCatalog catalog;
    EXPECT_EQ(open_data_file(catalog.name + ".dat").entry_count(), 2);
}

TEST(DataFileHeader, ItemsAreReadFromTheirOffsetsAndGiveTheEntryLayout) {
    HandCatalog catalog;
    const DataFile data = open_data_file(catalog.name);
    const CatalogHeader& header = data.header();
    EXPECT_EQ(header.entry_count, 2);
    EXPECT_EQ(data.entry_count(), 2);
    EXPECT_EQ(header.widths[0], 5);
    EXPECT_EQ(header.widths[1], 0);
    EXPECT_EQ(header.widths[2], 3);
    // The header's widths are indexed from 0, so line k is widths[k - 1]. The layout's arrays
    // below are indexed by the line number itself.
    for (size_t k = 4; k <= LINE_COUNT; ++k) EXPECT_EQ(header.widths[k - 1], 0) << "line " << k;
    EXPECT_EQ(header.record_length, 64);
    EXPECT_EQ(header.item23, 0x1234);
    EXPECT_EQ(header.item24, -2);

    const EntryLayout& layout = data.layout();
    EXPECT_EQ(layout.record_length, 64);
    EXPECT_EQ(layout.line_offset[1], 4);
    EXPECT_EQ(layout.line_offset[2], 9);
    EXPECT_EQ(layout.line_offset[3], 9);
    EXPECT_EQ(layout.line_offset[4], 12);
    EXPECT_EQ(layout.line_width[1], 5);
    EXPECT_EQ(layout.line_width[2], 0);
    EXPECT_EQ(layout.line_width[3], 3);
    EXPECT_EQ(layout.field22_offset, 12);
    EXPECT_EQ(layout.field23_offset, 16);
    EXPECT_EQ(layout.memo_offset, 20);
    EXPECT_EQ(layout.rest_offset, 24);
}

TEST(DataFileHeader, WholeEntryCountIsTheWholePartOfTheCountAndZeroBelowOne) {
    // The count is stored as a real number, so fractions, negative and huge values can turn up.
    // 2.75 is cut to 2, not rounded, and both 0.5 and -3 give 0.
    const std::pair<double, int64_t> cases[] = {
        {0, 0},
        {0.5, 0},
        {-3, 0},
        {1, 1},
        {2.75, 2},
        {16777216, 16777216},
        {1e30, 9007199254740992}};  // beyond 2^53 entry numbers would not be exact
    for (const auto& [count, whole] : cases) {
        CatalogHeader header;
        header.entry_count = count;
        EXPECT_EQ(whole_entry_count(header), whole) << count;
    }
}

TEST(DataFileEntries, EntryNIsTheSlotAtByteOffsetNTimesL) {
    TempDir dir;
    const std::string name = dir / "BOOKS";
    const Bytes original = patterned_data_file(200, 4);
    write_file(name + ".DAT", original);

    DataFile data = open_data_file(name);
    for (int n = 1; n <= 4; ++n) {
        // The header fills slot 0, so entry 1 starts at byte 200 and not at 0.
        EXPECT_EQ(data.read_entry(n).bytes, slice(original, static_cast<size_t>(n) * 200, 200))
            << "entry " << n;
    }
    // Writing entry 3 changes bytes 600..799 and no others.
    EntryRecord entry = data.read_entry(3);
    std::fill(entry.bytes.begin(), entry.bytes.end(), 0x5A);
    data.write_entry(3, entry);
    Bytes expected = original;
    patch(expected, 600, Bytes(200, 0x5A));
    // The file is read while data is still open, so the write must have reached it by the time
    // write_entry() returned.
    EXPECT_TRUE(same_bytes(read_file(name + ".DAT"), expected));
}

TEST(DataFileEntries, FieldsAreReadFromTheirPlacesInTheSlot) {
    HandCatalog catalog;
    DataFile data = open_data_file(catalog.name);

    const EntryRecord first = data.read_entry(1);
    EXPECT_EQ(first.bytes, slice(catalog.original, 64, 64));
    EXPECT_EQ(entry_status(first), 0);
    EXPECT_EQ(line_text(first, 1), "Dune ");
    EXPECT_EQ(line_text(first, 2), "");
    // A byte above 0x7F comes back as it is stored, without conversion.
    EXPECT_EQ(line_text(first, 3), "Ca\x82");
    EXPECT_EQ(line_text(first, 4), "");
    EXPECT_EQ(memo_reference(first), 12);

    const EntryRecord second = data.read_entry(2);
    EXPECT_EQ(second.bytes, slice(catalog.original, 128, 64));
    EXPECT_EQ(entry_status(second), STATUS_DELETED);
    EXPECT_EQ(line_text(second, 1), "Emma ");
    EXPECT_EQ(line_text(second, 3), "Aus");
    EXPECT_EQ(memo_reference(second), 0);
}

TEST(DataFileEntries, EntriesAreReadCorrectlyInAnyOrder) {
    HandCatalog catalog;
    DataFile data = open_data_file(catalog.name);
    // The order steps back, forward and onto the same entry again, so a read that relies on the
    // position left by the one before would show.
    for (const int n : {2, 1, 2, 2, 1, 1}) {
        EXPECT_EQ(data.read_entry(n).bytes,
                  slice(catalog.original, static_cast<size_t>(n) * HAND_LENGTH, HAND_LENGTH))
            << "entry " << n;
    }
}

TEST(DataFileEntries, WritingBackUnchangedEntriesLeavesTheFileByteIdentical) {
    HandCatalog catalog;
    {
        // The entries go back in both directions. The inner block closes the data file before the
        // bytes are compared.
        DataFile data = open_data_file(catalog.name);
        for (int n = 1; n <= 2; ++n) data.write_entry(n, data.read_entry(n));
        for (int n = 2; n >= 1; --n) data.write_entry(n, data.read_entry(n));
    }
    EXPECT_TRUE(same_bytes(read_file(catalog.data_path), catalog.original));
}

TEST(DataFileEntries, ChangingOneFieldChangesExactlyItsBytesInTheFile) {
    struct Case {
        const char* what;
        int entry;
        std::function<void(EntryRecord&)> change;
        size_t offset;  // in the file
        Bytes bytes;
    };
    const Case cases[] = {
        {"status 9 on entry 1",
         1,
         [](EntryRecord& e) { set_entry_status(e, 9); },
         64,
         {0x00, 0x00, 0x10, 0x84}},
        {"status 1 on entry 2",
         2,
         [](EntryRecord& e) { set_entry_status(e, 1); },
         128,
         {0x00, 0x00, 0x00, 0x81}},
        {"status 0 on entry 2",
         2,
         [](EntryRecord& e) { set_entry_status(e, 0); },
         128,
         {0x00, 0x00, 0x00, 0x00}},
        {"memo 21 on entry 2",
         2,
         [](EntryRecord& e) { set_memo_reference(e, 21); },
         148,
         {0x00, 0x00, 0x28, 0x85}},
        {"memo 0 on entry 1",
         1,
         [](EntryRecord& e) { set_memo_reference(e, 0); },
         84,
         {0x00, 0x00, 0x00, 0x00}},
        {"short line 1 on entry 1",
         1,
         [](EntryRecord& e) { set_line_text(e, 1, "Ab"); },
         68,
         {'A', 'b', ' ', ' ', ' '}},
        {"long line 3 on entry 2",
         2,
         [](EntryRecord& e) { set_line_text(e, 3, "XYZW"); },
         137,
         {'X', 'Y', 'Z'}},
        {"line 2 of width 0 on entry 1",
         1,
         [](EntryRecord& e) { set_line_text(e, 2, "Q"); },
         73,
         {}},
        {"line 21 of width 0 on entry 2",
         2,
         [](EntryRecord& e) { set_line_text(e, 21, "Q"); },
         137,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new catalog for each case, so the changes do not add up and expected can start from
        // the original bytes.
        HandCatalog catalog;
        {
            DataFile data = open_data_file(catalog.name);
            EntryRecord entry = data.read_entry(c.entry);
            c.change(entry);
            data.write_entry(c.entry, entry);
        }
        Bytes expected = catalog.original;
        patch(expected, c.offset, c.bytes);
        EXPECT_TRUE(same_bytes(read_file(catalog.data_path), expected));
    }
}

TEST(EntryAccessors, SetLineTextCutsLongTextAndFillsShortTextWithBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "     "},    {"Ab", "Ab   "},    {"ABCDE", "ABCDE"},          {"ABCDEFGH", "ABCDE"},
        {"  x", "  x  "}, {"a b  ", "a b  "}, {"\x82\xB1", "\x82\xB1   "},
    };
    HandCatalog catalog;
    DataFile data = open_data_file(catalog.name);
    const EntryRecord original = data.read_entry(1);
    for (const auto& [text, stored] : cases) {
        // Each case starts from the original entry, not from the last result, so blanks left by an
        // earlier case cannot hide a missing fill.
        EntryRecord entry = original;
        set_line_text(entry, 1, text);
        EXPECT_EQ(line_text(entry, 1), stored) << '"' << text << '"';
        Bytes expected = original.bytes;
        patch(expected, 4, Bytes(stored.begin(), stored.end()));
        EXPECT_EQ(entry.bytes, expected) << '"' << text << '"';
    }
    EntryRecord entry = original;
    set_line_text(entry, 2, "nothing fits");
    EXPECT_EQ(line_text(entry, 2), "");
    EXPECT_EQ(entry.bytes, original.bytes);
}

TEST(EntryAccessors, StatusAndMemoReferenceReadBackWhatWasSet) {
    HandCatalog catalog;
    {
        // The block must end before the file is opened again below, since a second open for
        // writing is refused while the first is alive. The reopened file then shows that the
        // values were stored and not just held in the record.
        DataFile data = open_data_file(catalog.name);
        EntryRecord entry = data.read_entry(2);
        set_entry_status(entry, 0);
        set_memo_reference(entry, 12345);
        EXPECT_EQ(entry_status(entry), 0);
        EXPECT_EQ(memo_reference(entry), 12345);
        data.write_entry(2, entry);
    }
    DataFile data = open_data_file(catalog.name);
    const EntryRecord entry = data.read_entry(2);
    EXPECT_EQ(entry_status(entry), 0);
    EXPECT_EQ(memo_reference(entry), 12345);
    EXPECT_EQ(memo_reference(data.read_entry(1)), 12);
}

TEST(DataFileEntries, ReadAheadWindowStaysInStepWithWrites) {
    TempDir dir;
    const std::string name = dir / "BOOKS";
    constexpr int LENGTH = 200;
    constexpr int ENTRIES = 3000;  // more than one read-ahead window
    // Kept in step with each write below, as the model of what the file should hold. With the
    // header slot it is 3001 * 200 = 600200 bytes long.
    Bytes expected = patterned_data_file(LENGTH, ENTRIES);
    write_file(name + ".DAT", expected);

    DataFile data = open_data_file(name);
    const auto write_changed = [&](int n, uint8_t fill) {
        EntryRecord entry = data.read_entry(n);
        std::fill(entry.bytes.begin(), entry.bytes.end(), fill);
        set_line_text(entry, 1, "changed " + std::to_string(n));
        data.write_entry(n, entry);
        patch(expected, static_cast<size_t>(n) * LENGTH, entry.bytes);
        return entry.bytes;
    };
    const auto expect_entry = [&](int n) {
        EXPECT_EQ(data.read_entry(n).bytes,
                  slice(expected, static_cast<size_t>(n) * LENGTH, LENGTH))
            << "entry " << n;
    };

    // Entry 2 lies in the window that reading entry 1 filled.
    data.read_entry(1);
    EntryRecord second = data.read_entry(2);
    std::fill(second.bytes.begin(), second.bytes.end(), 0xA5);
    data.write_entry(2, second);
    patch(expected, 2 * LENGTH, second.bytes);
    // A window that kept its old copy of the entry would give the bytes from before the write. The
    // neighbours are read next, to show that the write touched neither.
    EXPECT_EQ(data.read_entry(2).bytes, second.bytes);
    expect_entry(1);
    expect_entry(3);

    // Writes ahead of the window, and behind it, once the window moved on.
    data.read_entry(10);
    write_changed(2500, 0x11);
    write_changed(5, 0x22);
    expect_entry(5);
    expect_entry(2500);
    write_changed(2999, 0x33);
    expect_entry(2999);
    expect_entry(3000);
    // Entry 2501 lies right behind the changed entry 2500, so both must read back with their own
    // bytes afterwards.
    write_changed(2501, 0x44);
    expect_entry(2500);
    expect_entry(2501);
    // Steps of 97 give 31 entries from 1 to 2911, a sample of written and unwritten parts that
    // makes the window move through the file once more.
    for (int n = 1; n <= ENTRIES; n += 97) expect_entry(n);

    EXPECT_TRUE(same_bytes(read_file(name + ".DAT"), expected));
}

TEST(DataFileErrors, FileTooShortForAHeaderIsAnErrorNamingTheCatalog) {
    // The header needs 54 bytes, so 53 is the longest file that must still be refused.
    for (const size_t size : {0u, 1u, 53u}) {
        TempDir dir;
        const std::string name = dir / "BOOKS";
        write_file(name + ".DAT", Bytes(size, 0x81));
        EXPECT_THAT(catalog_error([&] { open_data_file(name); }), HasSubstr(name)) << size;
    }
}

TEST(DataFileErrors, HeaderWhoseLayoutCannotWorkIsAnErrorNamingTheCatalog) {
    struct Case {
        const char* what;
        // With 0 the widths stay valid, so that only the record length is at fault.
        int bad_line;  // 0: none
        int16_t bad_width;
        int16_t length;
    };
    const Case cases[] = {
        {"a negative width", 5, -1, 200},
        {"a very negative width", 21, -32768, 200},
        {"an entry record length of 0", 0, 0, 0},
        {"a negative entry record length", 0, 0, -5},
        {"fields that need one byte more than the entry record length", 0, 0, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir / "BOOKS";
        std::array<int16_t, LINE_COUNT> widths{};
        widths[0] = 48;  // S = 48, 16 + S = 64
        if (c.bad_line != 0) widths[static_cast<size_t>(c.bad_line - 1)] = c.bad_width;
        Bytes bytes = header_slot(1, widths, c.length, 256);
        // The file gets 512 bytes whatever length the header gives, so the refusal must come from
        // the layout and not from a file that is too short.
        bytes.resize(bytes.size() + 256, ' ');
        write_file(name + ".DAT", bytes);
        EXPECT_THAT(catalog_error([&] { open_data_file(name); }), HasSubstr(name));
    }
}

TEST(DataFileErrors, FieldsThatExactlyFillTheEntryRecordLengthAreAccepted) {
    TempDir dir;
    const std::string name = dir / "BOOKS";
    std::array<int16_t, LINE_COUNT> widths{};
    widths[0] = 48;  // 16 + S = 64
    // The header slot and one entry of 64 bytes make up the file. The rest then starts at 64, the
    // end of the slot, and is empty; this is the limit next to the refused length of 63 above.
    Bytes bytes = header_slot(1, widths, 64, 64);
    bytes.resize(128, 'x');
    write_file(name + ".DAT", bytes);
    DataFile data = open_data_file(name);
    EXPECT_EQ(data.layout().rest_offset, 64);
    EXPECT_EQ(line_text(data.read_entry(1), 1), std::string(48, 'x'));
}

TEST(DataFileErrors, EntriesNotWhollyInTheFileCanBeNeitherReadNorWritten) {
    struct Case {
        const char* what;
        size_t extra_bytes;  // behind entry 2
        int64_t entry;
    };
    // Entry 3 needs bytes 192 to 255. With 63 extra bytes the file ends one byte before that,
    // which must be refused like an entry that is missing altogether.
    const Case cases[] = {
        {"the entry after the last", 0, 3},
        {"an entry far beyond the end", 0, 1000},
        {"an entry partly in the file", 30, 3},
        {"an entry partly in the file, one byte short", HAND_LENGTH - 1, 3},
        {"entry 0, the header", 0, 0},
        {"a negative entry number", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir / "BOOKS";
        Bytes original = hand_data_file();
        original[3] = 0x83;  // the header counts 4 entries, the file holds 2
        original.resize(original.size() + c.extra_bytes, 0x77);
        write_file(name + ".DAT", original);

        DataFile data = open_data_file(name);
        // The count comes from the header even when the file holds fewer entries, so a loop up to
        // entry_count() can meet an entry that cannot be read.
        EXPECT_EQ(data.entry_count(), 4);
        const std::string number = "entry " + std::to_string(c.entry);
        const std::string read_message = catalog_error([&] { data.read_entry(c.entry); });
        EXPECT_THAT(read_message, HasSubstr(name));
        EXPECT_THAT(read_message, HasSubstr(number));

        // A valid record, so that the write can be refused only for the entry number.
        const EntryRecord record = data.read_entry(1);
        const std::string write_message = catalog_error([&] { data.write_entry(c.entry, record); });
        EXPECT_THAT(write_message, HasSubstr(name));
        EXPECT_THAT(write_message, HasSubstr(number));
        // A write past the end would make the file longer, so the size is checked as well as the
        // bytes.
        EXPECT_EQ(std::filesystem::file_size(name + ".DAT"), original.size());
        EXPECT_TRUE(same_bytes(read_file(name + ".DAT"), original));
    }
}

TEST(DataFileErrors, EntryCutShortAfterTheFileWasOpenedCannotBeRead) {
    HandCatalog catalog;
    DataFile data = open_data_file(catalog.name);
    // Leaves 138 bytes: entry 1 ends at 127 and is whole, while entry 2 has only its first 10
    // bytes. The size must therefore be checked at the read, not just at the open.
    std::filesystem::resize_file(catalog.data_path, 2 * HAND_LENGTH + 10);
    const std::string message = catalog_error([&] { data.read_entry(2); });
    EXPECT_THAT(message, HasSubstr(catalog.name));
    EXPECT_THAT(message, HasSubstr("entry 2"));
    // The error does not spoil the open file: entries that are still whole can be read afterwards.
    EXPECT_EQ(data.read_entry(1).bytes, slice(catalog.original, HAND_LENGTH, HAND_LENGTH));
}

TEST(DataFileErrors, EntryCutShortAfterTheFileWasOpenedIsNotWrittenAndTheFileDoesNotGrow) {
    // The file cut away under the entry: the write fails at once. Cut in
    // the middle of the entry behind the bytes that change, the write goes
    // in and the end of the run says what the cut took. Either way the file
    // does not grow.
    for (const uintmax_t cut : {uintmax_t{0}, uintmax_t{2 * HAND_LENGTH + 10}}) {
        SCOPED_TRACE(cut);
        HandCatalog catalog;
        DataFile data = open_data_file(catalog.name);
        EntryRecord entry = data.read_entry(2);
        set_entry_status(entry, 1);
        // The cut comes after the read and before the write, so the record in hand is complete
        // while its slot is not.
        std::filesystem::resize_file(catalog.data_path, cut);
        if (cut == 0) {
            const std::string message = catalog_error([&] { data.write_entry(2, entry); });
            EXPECT_THAT(message, HasSubstr(catalog.name));
            EXPECT_THAT(message, HasSubstr("entry 2"));
        } else {
            EXPECT_TRUE(data.write_entry(2, entry));
        }
        // finish() tells of the cut in both cases, also after a write that was itself refused.
        EXPECT_THAT(catalog_error([&] { data.finish(); }), HasSubstr("cut short"));
        EXPECT_EQ(std::filesystem::file_size(catalog.data_path), cut);
    }
}

TEST(DataFileErrors, EntryOverlappingTheHeaderIsReadButNeverWritten) {
    // L = 40 holds the fields (16 + 10) but not the 54 bytes of the header,
    // so entry 1 (bytes 40..79) shares bytes 40..53 with it.
    TempDir dir;
    // A length of 40 is accepted at the open, as the fields need only 26 bytes. The limit applies
    // to writing alone.
    const std::string name = dir / "SHORT";
    const Bytes original = patterned_data_file(40, 3);
    write_file(name + ".DAT", original);

    DataFile data = open_data_file(name);
    const EntryRecord first = data.read_entry(1);
    EXPECT_EQ(first.bytes, slice(original, 40, 40));
    // The record is unchanged, yet the call throws instead of giving false: the overlap is refused
    // even when there would be nothing to write.
    const std::string message = catalog_error([&] { data.write_entry(1, first); });
    EXPECT_THAT(message, HasSubstr("entry 1"));
    EXPECT_THAT(message, HasSubstr("header"));
    // Entry 2 starts at byte 80, behind the 54 bytes of the header. It goes back unchanged, so the
    // file must still equal the original.
    data.write_entry(2, data.read_entry(2));  // entry 2 lies clear of the header
    EXPECT_TRUE(same_bytes(read_file(name + ".DAT"), original));
}

TEST(DataFileEntries, CatalogNameWithABackslashOpensTheFilesInTheSubdirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    const Bytes original = hand_data_file();
    write_file(dir / "sub/BOOKS.DAT", original);
    write_file(dir / "sub/BOOKS.SET", Bytes(21 * 16, '-'));

    // On POSIX systems a backslash is an ordinary character in a file name, so the catalog layer
    // has to turn it into a directory step itself.
    DataFile data = open_data_file(dir / "sub\\BOOKS");
    EXPECT_EQ(line_text(data.read_entry(2), 1), "Emma ");
    const LabelFile labels = open_label_file(dir / "sub\\BOOKS");
    EXPECT_EQ(read_line_label(labels, 1).label, std::string(LABEL_LENGTH, '-'));
    // Neither open may have made a file whose name holds the backslash.
    EXPECT_FALSE(std::filesystem::exists(dir / "sub\\BOOKS.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "sub\\BOOKS.SET"));
}

TEST(DataFileEntries, WritingAnEntryWritesOnlyTheBytesChangedAndKeepsWhatOthersChangedMeanwhile) {
    HandCatalog catalog;
    DataFile data = open_data_file(catalog.name);
    EntryRecord entry = data.read_entry(1);
    // Another program changes lines 1 and 3 and the rest of the slot after the read.
    Bytes outside = catalog.original;
    patch(outside, 64 + 4, {'X', 'Y', 'Z', 'Z', 'Y', 'X', 'Y', 'Z'});
    patch(outside, 64 + 40, {0xEE, 0xEE});
    // write_file() rewrites the same file in place and does not put a new one under the name, so
    // the open data file sees these bytes.
    write_file(catalog.data_path, outside);

    set_entry_status(entry, 9);
    EXPECT_TRUE(data.write_entry(1, entry));
    Bytes expected = outside;
    patch(expected, 64, {0x00, 0x00, 0x10, 0x84});
    EXPECT_TRUE(same_bytes(read_file(catalog.data_path), expected));

    // Nothing changed, nothing written: the outside edit of entry 2 stays.
    EntryRecord second = data.read_entry(2);
    patch(expected, 128 + 4, {'S', 'h', 'e', 'l', 'l'});
    write_file(catalog.data_path, expected);
    // Changes are judged against the entry as it was read, not against the file as it is now. By
    // the latter, "Emma " would differ from "Shell" and overwrite it.
    EXPECT_FALSE(data.write_entry(2, second));
    EXPECT_TRUE(same_bytes(read_file(catalog.data_path), expected));
    // And a read after the edit sees it.
    EXPECT_EQ(line_text(data.read_entry(2), 1), "Shell");
}

TEST(DataFileLock, ASecondOpenForWritingIsRefusedUntilTheFirstIsClosedAndReadingIsNotLocked) {
    HandCatalog catalog;
    {
        DataFile first = open_data_file(catalog.name);
        // The second open comes from the same process. A POSIX record lock belongs to the process
        // and would not refuse it, so a change of the kind of lock can make this check fail.
        const std::string message = catalog_error([&] { open_data_file(catalog.name); });
        EXPECT_THAT(message, HasSubstr(catalog.data_path));
        EXPECT_THAT(message, HasSubstr("in use"));
        // An open for reading only gets through while the writer is still alive.
        EXPECT_EQ(open_data_file(catalog.name, Access::READ_ONLY).entry_count(), 2);
    }
    // The block above has closed the first file, and its lock went with it.
    EXPECT_EQ(open_data_file(catalog.name).entry_count(), 2);
}

TEST(DataFileFinish, TellsWhenTheFileWasReplacedDeletedOrCutShortUnderTheRun) {
    struct Case {
        const char* what;
        std::function<void(const HandCatalog&)> meddle;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", [](const HandCatalog&) {}, nullptr},
        {"renamed over",
         [](const HandCatalog& c) {
             write_file(c.data_path + ".new", c.original);
             // The name now leads to another file, while the open data file still holds the old
             // one. What was written is therefore not in the file that the user finds under that
             // name.
             std::filesystem::rename(c.data_path + ".new", c.data_path);
         },
         "renamed, replaced or deleted"},
        {"deleted", [](const HandCatalog& c) { std::filesystem::remove(c.data_path); },
         "renamed, replaced or deleted"},
        {"cut short behind entry 1",
         [](const HandCatalog& c) { std::filesystem::resize_file(c.data_path, 2 * HAND_LENGTH); },
         "cut short to 128 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandCatalog catalog;
        DataFile data = open_data_file(catalog.name);
        EntryRecord entry = data.read_entry(2);
        // The status was 9, so this is a real change. Without one nothing would be written, and
        // finish() would have nothing to report.
        set_entry_status(entry, 1);
        data.write_entry(2, entry);
        c.meddle(catalog);
        if (c.expected == nullptr) {
            // Called twice, because a second call after a good end must not throw either.
            data.finish();
            data.finish();
        } else {
            EXPECT_THAT(catalog_error([&] { data.finish(); }), HasSubstr(c.expected));
        }
    }
    // A run that wrote nothing owes nothing, whatever happened to the file.
    HandCatalog catalog;
    DataFile data = open_data_file(catalog.name);
    data.read_entry(1);
    std::filesystem::remove(catalog.data_path);
    // Must not throw: the entry was only read, so no written bytes can have been lost with the
    // file.
    data.finish();
}

TEST(DataFileErrors, FileCutShortUnderTheMappingIsAnErrorAndNeverGrows) {
    TempDir dir;
    const std::string name = dir / "BOOKS";
    // 30001 slots of 200 bytes, about 6 MB.
    const Bytes original = patterned_data_file(200, 30000);  // more than one mapped window
    write_file(name + ".DAT", original);
    DataFile data = open_data_file(name);
    EntryRecord entry = data.read_entry(29000);
    // Read after entry 29000, so that the window is back at the front and entry 29000 lies beyond
    // it when the file is cut.
    data.read_entry(1);
    // Touching a mapped page that lies past the end of its file raises SIGBUS on POSIX systems,
    // which would end the test process. The reads below must give a CatalogError instead.
    std::filesystem::resize_file(name + ".DAT", 0);
    // Reads of pages the file no longer holds, in the window and beyond it.
    EXPECT_THAT(catalog_error([&] { data.read_entry(29000); }), HasSubstr("entry 29000"));
    EXPECT_THAT(catalog_error([&] { data.read_entry(2); }), HasSubstr("entry 2"));
    // Gives the write something to store; an unchanged entry could be passed over without touching
    // the file.
    set_line_text(entry, 1, "changed");
    EXPECT_THAT(catalog_error([&] { data.write_entry(29000, entry); }), HasSubstr("no longer"));
    EXPECT_EQ(std::filesystem::file_size(name + ".DAT"), 0u);
}

TEST(DataFileWrites, KeepOutsideEditsRefuseACutFileAndTellOfAReplacedOne) {
    {
        {
            // Only the bytes changed are written; an outside edit stays and is read.
            HandCatalog catalog;
            DataFile data = open_data_file(catalog.name);
            EntryRecord entry = data.read_entry(1);
            Bytes outside = catalog.original;
            patch(outside, 64 + 4, {'X', 'Y', 'Z', 'Z', 'Y'});
            write_file(catalog.data_path, outside);
            set_entry_status(entry, 9);
            EXPECT_TRUE(data.write_entry(1, entry));
            patch(outside, 64, {0x00, 0x00, 0x10, 0x84});
            EXPECT_TRUE(same_bytes(read_file(catalog.data_path), outside));
            EXPECT_EQ(line_text(data.read_entry(1), 1), "XYZZY");
            EXPECT_FALSE(data.write_entry(2, data.read_entry(2)));
            // Must not throw although the file was rewritten from outside: it is still the same
            // file and has its full size.
            data.finish();
        }
        {
            // Cut short: the write is refused and the file does not grow.
            HandCatalog catalog;
            DataFile data = open_data_file(catalog.name);
            EntryRecord entry = data.read_entry(2);
            set_entry_status(entry, 1);
            // Nothing is left in the file, so both the write of entry 2 and the read of entry 1
            // must fail, and neither may bring bytes back.
            std::filesystem::resize_file(catalog.data_path, 0);
            EXPECT_THAT(catalog_error([&] { data.write_entry(2, entry); }), HasSubstr("entry 2"));
            EXPECT_THAT(catalog_error([&] { data.read_entry(1); }), HasSubstr("entry 1"));
            EXPECT_EQ(std::filesystem::file_size(catalog.data_path), 0u);
        }
        {
            // Replaced under the run: the end says so.
            HandCatalog catalog;
            DataFile data = open_data_file(catalog.name);
            EntryRecord entry = data.read_entry(2);
            set_entry_status(entry, 1);
            data.write_entry(2, entry);
            std::filesystem::remove(catalog.data_path);
            // The file was removed, and the message is the same as for a file renamed over: in
            // both cases the name no longer leads to the file that was written.
            EXPECT_THAT(catalog_error([&] { data.finish(); }), HasSubstr("renamed, replaced"));
        }
    }
}
