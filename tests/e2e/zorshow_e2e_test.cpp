// SPDX-License-Identifier: MIT
// zorshow, the real binary, on the sample catalogs: what it prints is what
// the files hold, read here byte by byte; its exit statuses and messages as
// a shell sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/licence.h"
#include "catalog/real4.h"
#include "tests/e2e/tmux_session.h"
#include "tests/support/little_endian.h"
#include "tests/support/temp_dir.h"

using namespace zortools;
using namespace zortools::testing;

namespace {

// Runs the built zorshow as a separate process and compares its TSV, text and JSON listings, its
// help and its error messages with expected text put together here. For the listings, Held reads a
// catalog's two files at fixed offsets, and its fields, or the texts tsv and json_entry make of
// them, become the expected output. The listing tests pass their arguments directly, while the
// tests of messages go through shell, which merges stderr into the output they compare.
const std::string ZORSHOW = ZORSHOW_PATH;

// Blanks are dropped before the conversion, because at and width count CP437 bytes and one such
// byte can become several in UTF-8. Leading blanks stay, and an all-blank field gives an empty
// string. The caller keeps at + width within bytes.
std::string trimmed(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return cp437_to_utf8(text);
}

// A catalog as its files hold it, decoded here without the catalog layer.
struct Held {
    struct Entry {
        bool deleted = false;
        long long memo = 0;
        std::vector<std::string> lines;  // 21
    };
    std::vector<std::string> labels;  // 21, trailing blanks dropped
    std::vector<int> kinds;
    std::vector<int> widths;
    std::vector<Entry> entries;

    explicit Held(const std::string& catalog) {
        const std::vector<uint8_t> set = read_file(catalog + ".SET");
        const std::vector<uint8_t> dat = read_file(catalog + ".DAT");
        // The header starts with the four-byte entry count; 21 two-byte widths follow from offset
        // 4 and end at 46, where the slot length stands.
        const size_t length = le_u16(dat, 46);
        const auto count = static_cast<size_t>(decode_real4(dat.data()));
        // The header takes slot 0, so count entries need count + 1 slots: 300 entries of 100 bytes
        // would make 30100 bytes.
        EXPECT_EQ(dat.size(), (count + 1) * length);  // the samples hold what they count
        for (size_t k = 0; k < 21; ++k) {
            labels.push_back(trimmed(set, 16 * k, 14));
            // A label record is 16 bytes, 14 of text and then the kind, which the cast makes
            // signed: FF FF reads as -1.
            kinds.push_back(static_cast<int16_t>(le_u16(set, 16 * k + 14)));
            widths.push_back(le_u16(dat, 4 + 2 * k));
        }
        for (size_t n = 1; n <= count; ++n) {
            const size_t slot = n * length;
            Entry entry;
            // The status is matched as raw bytes, so this flag does not depend on decode_real4.
            entry.deleted = dat[slot] == 0 && dat[slot + 1] == 0 && dat[slot + 2] == 0x10 &&
                            dat[slot + 3] == 0x84;
            size_t at = slot + 4;
            for (const int width : widths) {
                entry.lines.push_back(trimmed(dat, at, static_cast<size_t>(width)));
                at += static_cast<size_t>(width);
            }
            // After the loop, at stands just past the last line, and the memo lies 8 bytes further
            // on. With widths adding up to 50, at is slot + 54 and the memo fills slot + 62 to
            // slot + 65.
            const double memo = decode_real4(dat.data() + at + 8);
            entry.memo = static_cast<long long>(memo);
            EXPECT_EQ(static_cast<double>(entry.memo), memo);  // the samples' are whole
            entries.push_back(entry);
        }
    }

    std::string tsv() const {
        std::string text = "entry\tdeleted\tmemo";
        for (size_t k = 0; k < 21; ++k) {
            text += "\t" + (labels[k].empty() ? "(line " + std::to_string(k + 1) + ")" : labels[k]);
        }
        text += "\n";
        for (size_t n = 0; n < entries.size(); ++n) {
            text += std::to_string(n + 1) + (entries[n].deleted ? "\tyes\t" : "\tno\t") +
                    std::to_string(entries[n].memo);
            for (const std::string& line : entries[n].lines) text += "\t" + line;
            text += "\n";
        }
        return text;
    }

    // The JSON line of entry n (from 1), without the separator in front.
    std::string json_entry(size_t n) const {
        const Entry& entry = entries.at(n - 1);
        std::string text = "    {\"number\": " + std::to_string(n) +
                           ", \"deleted\": " + (entry.deleted ? "true" : "false") +
                           ", \"memo\": " + std::to_string(entry.memo) + ", \"lines\": {";
        for (size_t k = 0; k < 21; ++k) {
            text += (k == 0 ? "\"" : ", \"") + std::to_string(k + 1) + "\": \"" + entry.lines[k] +
                    "\"";  // the samples hold no quote and no backslash
        }
        return text + "}}";
    }
};

// A shell command line's stdout and stderr together, and its status; the
// command's own redirections of stdout apply to stdout alone.
CommandResult shell(const std::string& command) {
    // The exec comes first, so stderr already points at the original stdout when the command's own
    // redirection is applied. With >/dev/full only the command's stdout moves, and its message is
    // still caught.
    return run_command({"sh", "-c", "exec 2>&1; " + command});
}

std::string quoted(const std::string& text) {
    // Blanks and shell characters stay literal between single quotes, but text must hold no single
    // quote, which would end the quoting early.
    return "'" + text + "'";
}

TEST(ZorshowEndToEnd, TsvOfTheSampleIsWhatItsFilesHold) {
    const Held held(SAMPLE_CATALOG);
    ASSERT_EQ(held.entries.size(), 300u);
    // The files are BOOKS.SET and BOOKS.DAT; the name is typed in small letters.
    const CommandResult result =
        run_command({ZORSHOW, "--format", "tsv", std::string(SAMPLE_DIR) + "/books"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, held.tsv());
}

TEST(ZorshowEndToEnd, TextOfTheDeletedEntriesNamesExactlyThoseMarked) {
    const Held held(SAMPLE_CATALOG);
    std::string expected;
    int marked = 0;
    for (size_t n = 1; n <= held.entries.size(); ++n) {
        if (!held.entries[n - 1].deleted) continue;
        ++marked;
        expected += "Entry " + std::to_string(n) + " (deleted)  memo " +
                    std::to_string(held.entries[n - 1].memo) + "\n";
        expected += "  Title: " + held.entries[n - 1].lines[0] + "\n";
    }
    // With nothing marked, expected would be empty and a run that lists no entry would match it.
    ASSERT_GT(marked, 0);
    const CommandResult result =
        run_command({ZORSHOW, "--deleted", "--lines", "1", SAMPLE_CATALOG});
    EXPECT_EQ(result.status, 0);
    // Each entry's first two rows, then the count.
    std::istringstream rows(result.output);
    std::string shown;
    std::string count;
    for (std::string row; std::getline(rows, row);) {
        // Other rows are skipped, but an entry listed without being marked still lands in shown
        // and makes it differ from expected. getline drops the newline, so it is added back.
        if (row.starts_with("Entry ") || row.starts_with("  Title: ")) shown += row + "\n";
        if (row.ends_with(" shown.")) count = row;
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(count, std::to_string(marked) + " entries shown.");
    EXPECT_TRUE(result.output.starts_with("Catalog: " + std::string(SAMPLE_CATALOG) + "\n"))
        << result.output;
}

TEST(ZorshowEndToEnd, JsonOfTheSecondSampleIsWhatItsFilesHold) {
    const std::string catalog = std::string(SAMPLE_DIR) + "/NEWBOOKS";
    const Held held(catalog);
    std::string expected = "{\n  \"catalog\": \"" + catalog + "\",\n  \"data_file\": \"" + catalog +
                           ".DAT\",\n  \"entry_count\": " + std::to_string(held.entries.size()) +
                           ",\n  \"labels\": [";
    for (size_t k = 0; k < 21; ++k) {
        // Without the std::string the first + would join two character pointers, which does not
        // compile. The separator goes in front, so no comma follows the last label.
        expected += std::string(k == 0 ? "\n" : ",\n") + "    {\"line\": " + std::to_string(k + 1) +
                    ", \"label\": \"" + held.labels[k] +
                    "\", \"kind\": " + std::to_string(held.kinds[k]) +
                    ", \"width\": " + std::to_string(held.widths[k]) + "}";
    }
    expected += "\n  ],\n  \"entries\": [";
    for (size_t n = 1; n <= held.entries.size(); ++n) {
        expected += (n == 1 ? "\n" : ",\n") + held.json_entry(n);
    }
    expected += "\n  ]\n}\n";

    const CommandResult result = run_command({ZORSHOW, "--format", "json", catalog});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, expected);
}

TEST(ZorshowEndToEnd, HelpAndVersionAnswerWithStatus0) {
    CommandResult result = shell(quoted(ZORSHOW) + " --version");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              std::string("zorshow (zortools) ") + ZORSHOW_VERSION + "\n" + LICENCE_LINE + "\n");
    result = shell(quoted(ZORSHOW) + " --help");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.starts_with("Usage: zorshow [OPTIONS] NAME\n")) << result.output;
    // Only the first line and this reference are pinned; the option texts between them can change
    // without breaking the test.
    EXPECT_NE(result.output.find("See the manual page: man zorshow\n"), std::string::npos);
}

TEST(ZorshowEndToEnd, ExitStatusesAndMessagesAsAShellSeesThem) {
    // Nothing is put in this directory, so NONE.SET is missing from it. It must outlive the loop
    // below, which runs commands that name it.
    TempDir dir;
    // Status 2 goes with a faulty command line, 1 with a catalog or an output that fails.
    // SAMPLE_CATALOG stands unquoted in the commands, so its path must hold no blanks or shell
    // characters.
    const struct {
        std::string command;
        int status;
        std::string output;
    } cases[] = {
        {quoted(ZORSHOW) + " --entries 9-2 " + SAMPLE_CATALOG, 2,
         "zorshow: --entries '9-2': the range is reversed (see zorshow --help)\n"},
        {quoted(ZORSHOW), 2,
         "zorshow: no catalog named: zorshow [OPTIONS] NAME (see zorshow --help)\n"},
        {quoted(ZORSHOW) + " " + quoted(dir / "NONE"), 1,
         "zorshow: no catalog " + dir / "NONE" + ": its label file NONE.SET is not in " +
             dir.path().string() + "\n"},
        // The listing into a full disk; the message still reaches stderr.
        {quoted(ZORSHOW) + " " + SAMPLE_CATALOG + " >/dev/full", 1,
         "zorshow: cannot write the listing of " + std::string(SAMPLE_CATALOG) +
             " to standard output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandResult result = shell(c.command);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
}

}  // namespace
