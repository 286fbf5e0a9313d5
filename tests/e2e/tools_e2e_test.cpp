// SPDX-License-Identifier: MIT
// The builders, the real binaries: mkindex never writes an index over what
// the index is made from, and a write that fails leaves the index file as it
// was; mkcatalog's default record length works for every catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "tests/e2e/tmux_session.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"

using namespace zortools::testing;

namespace {

const std::string MKINDEX = MKINDEX_PATH;
const std::string MKCATALOG = MKCATALOG_PATH;

struct MkindexTest : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        zortools::CatalogDescription catalog;
        catalog.lines[0] = {"Title", 3, 30};
        catalog.entries.resize(3);
        for (size_t i = 0; i < 3; ++i) catalog.entries[i].lines[0] = "TITLE " + std::to_string(i);
        zortools::write_catalog(catalog, dir / "CAT");
        std::string keys;
        for (int n = 0; n < 2000; ++n) keys += "KEY " + std::to_string(n) + "\n";
        write_file(dir / "keys.txt", {keys.begin(), keys.end()});
        std::filesystem::create_hard_link(dir / "keys.txt", dir / "linked.txt");
    }

    // mkindex with its arguments, from the test's directory, stderr with
    // stdout.
    CommandResult mkindex(const std::string& arguments, const std::string& before = "") const {
        return run_command({"/bin/sh", "-c",
                            "cd '" + dir.path().string() + "' && " + before + "exec " + MKINDEX +
                                " " + arguments + " 2>&1"});
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MkindexTest, OutputThatIsAnInputIsRefusedAndNothingIsWritten) {
    struct Case {
        std::string arguments;
        std::string over;  // the input named in the message
    };
    const Case cases[] = {
        {"keys.txt keys.txt", "keys.txt"},
        {"keys.txt ./linked.txt", "keys.txt"},  // one file under two names
        {"--catalog CAT 1 CAT.DAT", "CAT.DAT"},
        {"--catalog cat 1 CAT.SET", "CAT.SET"},  // the catalog found as its files are
        {"--catalog CAT.DAT 1 " + dir / "CAT.DAT", "CAT.DAT"},
    };
    const std::vector<std::string> names = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::vector<uint8_t> keys = read_file(dir / "keys.txt");
        const std::vector<uint8_t> data = read_file(dir / "CAT.DAT");
        const std::vector<uint8_t> labels = read_file(dir / "CAT.SET");
        const CommandResult result = mkindex(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("would be written over "), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.over + ", which it is made from; nothing was written"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(read_file(dir / "keys.txt"), keys);
        EXPECT_EQ(read_file(dir / "CAT.DAT"), data);
        EXPECT_EQ(read_file(dir / "CAT.SET"), labels);
        EXPECT_EQ(files(), names);
    }
}

TEST_F(MkindexTest, FailedWriteLeavesTheIndexAsItWasAndNoFileBehind) {
    write_file(dir / "OUT.NDX", {'o', 'l', 'd'});
    std::filesystem::permissions(dir / "OUT.NDX", std::filesystem::perms(0640));
    const std::vector<std::string> names = files();
    // A file size limit stands for a full disk: the write fails part way.
    const CommandResult result = mkindex("keys.txt OUT.NDX", "trap '' XFSZ; ulimit -f 4; ");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("cannot write OUT.NDX: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("; it was left as it was"), std::string::npos) << result.output;
    EXPECT_EQ(read_file(dir / "OUT.NDX"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(files(), names);

    // Without the limit the whole index replaces it, with its permissions.
    EXPECT_EQ(mkindex("keys.txt OUT.NDX").status, 0);
    EXPECT_GT(read_file(dir / "OUT.NDX").size(), 4 * 512u);
    EXPECT_EQ(std::filesystem::status(dir / "OUT.NDX").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(files(), names);
    EXPECT_EQ(mkindex("--catalog CAT 1 CATXXX01.NDX").status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "CATXXX01.NDX"));
}

TEST(Mkcatalog, DefaultRecordLengthIsTheLeastThatWorks) {
    // The header fills the first slot: no less than its 54 bytes, and no
    // less than 16 + S to hold the lines.
    struct Case {
        int width;  // of line 1, the only line
        int record_length;
    };
    const Case cases[] = {{1, 54}, {20, 54}, {38, 54}, {39, 55}, {100, 116}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string text =
            "line 1 3 " + std::to_string(c.width) + " Title\nentry 0 | 7 | X\nentry 0 | 0 | Y\n";
        write_file(dir / "small.txt", {text.begin(), text.end()});
        const CommandResult result = run_command({MKCATALOG, dir / "small.txt", dir / "SMALL"});
        ASSERT_EQ(result.status, 0) << result.output;
        zortools::DataFile data =
            zortools::open_data_file(dir / "SMALL", zortools::Access::READ_ONLY);
        EXPECT_EQ(data.header().record_length, c.record_length);
        EXPECT_EQ(data.entry_count(), 2);
        EXPECT_EQ(zortools::line_text(data.read_entry(2), 1),
                  "Y" + std::string(static_cast<size_t>(c.width - 1), ' '));
        EXPECT_EQ(read_file(dir / "SMALL.DAT").size(), static_cast<size_t>(3 * c.record_length));
    }
}

}  // namespace
