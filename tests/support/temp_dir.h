// SPDX-License-Identifier: MIT
// Test support: a fresh directory for each test, removed afterwards,
// whole-file reads and writes, and a journal directory for the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zortools::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name as a string
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Where the programs under test keep their journals: a directory of this
// test process's own (ZORTOOLS_JOURNAL_DIR), made before any test runs.
std::string test_journal_directory();

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zortools::testing
