// SPDX-License-Identifier: MIT
// The catalog builder: a description written out as a catalog reads back
// through the catalog layer as described.
#include "tools/catalog_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "catalog/catalog.h"
#include "tests/support/temp_dir.h"

using namespace zortools;
using ::testing::HasSubstr;
using zortools::testing::read_file;
using zortools::testing::TempDir;

namespace {

constexpr const char* DESCRIPTION = R"(# two books
record-length 80
entry-count 3
line 1 3 12 "Title"
line 2 -7 10 "  Author    "
line 4 1 5 Year
entry 0 | 12 | The Hobbit | Tolkien
entry 9 | 0 | "  Emma  " | Austen | | 1815
)";

}  // namespace

TEST(CatalogBuilder, WrittenCatalogReadsBackAsDescribed) {
    TempDir dir;
    const std::string name = dir / "BOOKS";
    const CatalogDescription description = parse_catalog_description(DESCRIPTION);
    write_catalog(description, name);

    const LabelFile labels = open_label_file(name);
    EXPECT_EQ(read_line_label(labels, 1).label, "Title         ");
    EXPECT_EQ(read_line_label(labels, 1).kind_code, 3);
    EXPECT_EQ(read_line_label(labels, 2).label, "  Author      ");
    EXPECT_EQ(read_line_label(labels, 2).kind_code, -7);
    EXPECT_EQ(read_line_label(labels, 3).label, std::string(LABEL_LENGTH, ' '));
    EXPECT_EQ(read_line_label(labels, 4).label, "Year          ");
    EXPECT_EQ(read_line_label(labels, 21).kind_code, 0);

    DataFile data = open_data_file(name);
    EXPECT_EQ(data.header().entry_count, 3);  // the count given, not the entries written
    EXPECT_EQ(data.header().record_length, 80);
    EXPECT_EQ(data.layout().rest_offset, 16 + 12 + 10 + 5);

    const EntryRecord first = data.read_entry(1);
    EXPECT_EQ(entry_status(first), 0);
    EXPECT_EQ(memo_reference(first), 12);
    EXPECT_EQ(line_text(first, 1), "The Hobbit  ");
    EXPECT_EQ(line_text(first, 2), "Tolkien   ");
    EXPECT_EQ(line_text(first, 3), "");
    EXPECT_EQ(line_text(first, 4), "     ");

    const EntryRecord second = data.read_entry(2);
    EXPECT_EQ(entry_status(second), STATUS_DELETED);
    EXPECT_EQ(memo_reference(second), 0);
    EXPECT_EQ(line_text(second, 1), "  Emma      ");
    EXPECT_EQ(line_text(second, 2), "Austen    ");
    EXPECT_EQ(line_text(second, 4), "1815 ");

    // The file holds two entries whatever the header counts.
    EXPECT_THROW(data.read_entry(3), CatalogError);
    const std::vector<uint8_t> file = read_file(name + ".DAT");
    // The header takes a slot of 80 bytes of its own, so entry 1 starts at byte 80 and entry 2 at
    // 160.
    ASSERT_EQ(file.size(), 3u * 80);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 80, file.begin() + 160), first.bytes);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 160, file.end()), second.bytes);
    EXPECT_EQ(data_file_bytes(description), file);
}

TEST(CatalogBuilder, MalformedDescriptionLineIsAnErrorNamingItsNumber) {
    const std::pair<std::string, std::string> cases[] = {
        {"line 1 3 12 Title\nline x 3 12 Author\n", "line 2"},
        {"# comment\n\nshelf 4\n", "line 3"},
        {"line 1 3 4 Title\nentry 0 | 0 | far too long\n", "line 2"},
        {"line 1 3 4 Title\nentry 0\n", "line 2"},
        {"line 1 3 4 A label longer than fourteen\n", "line 1"},
        {"record-length big\n", "line 1"},
    };
    for (const auto& [text, where] : cases) {
        try {
            parse_catalog_description(text);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("description " + where)) << text;
        }
    }
}
