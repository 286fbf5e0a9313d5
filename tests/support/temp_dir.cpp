// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zortools::testing {

namespace {

// Every run that writes keeps a journal in the user's state directory; the
// programs under test keep theirs in a directory of the test's own, made
// for each test process and removed with it, and handed to the programs
// that the tests start (tmux passes the environment on).
struct TestJournals {
    std::filesystem::path directory;
    TestJournals() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zortools-journals-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        directory = pattern;
        ::setenv("ZORTOOLS_JOURNAL_DIR", pattern.c_str(), 1);
        ::unsetenv("ZORTOOLS_JOURNAL");
    }
    ~TestJournals() {
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }
};
const TestJournals g_test_journals;

}  // namespace

std::string test_journal_directory() {
    return g_test_journals.directory.string();
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zortools-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests take write bits away; give them back so the tree can go.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace zortools::testing
