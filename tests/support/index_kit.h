// SPDX-License-Identifier: MIT
// Test support for the index kit: a fresh kit and directory for each test,
// index files written from bytes, and key seeks that report all they give.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "indexkit/indexkit.h"
#include "indexkit/test_hooks.h"
#include "tests/support/little_endian.h"
#include "tests/support/temp_dir.h"

namespace zortools::testing {

// One 512-byte block of an index file, filled by hand from the layout.
struct IndexBlock {
    std::array<uint8_t, indexkit::BLOCK_SIZE> bytes{};

    IndexBlock& u16(size_t at, uint16_t v) {
        put_le16(bytes, at, v);
        return *this;
    }
    IndexBlock& u32(size_t at, uint32_t v) {
        put_le32(bytes, at, v);
        return *this;
    }
    IndexBlock& text(size_t at, const std::string& t) {
        for (size_t i = 0; i < t.size(); ++i) bytes.at(at + i) = static_cast<uint8_t>(t[i]);
        return *this;
    }
};

inline std::string file_of(std::initializer_list<IndexBlock> blocks) {
    std::string file;
    for (const IndexBlock& b : blocks) file.append(b.bytes.begin(), b.bytes.end());
    return file;
}

struct Seek {
    int16_t status;
    std::string key;
    double record_number;
};

// A key seek with the record number starting at -1, to show when it was left.
inline Seek seek(int16_t handle, const std::string& key, int16_t operation = 0) {
    Seek s{0, key, -1};
    s.status = indexkit::key_seek(handle, s.key, s.record_number, operation);
    return s;
}

class IndexKitTest : public ::testing::Test {
  protected:
    void SetUp() override { indexkit::test_hooks::reset_kit(); }
    void TearDown() override { indexkit::test_hooks::reset_kit(); }

    // Writes bytes as dir/name and gives the path.
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = dir / name;
        write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return path;
    }

    // Writes bytes as an index and opens it; the test fails unless it opens.
    int16_t open_bytes(const std::string& bytes) {
        const std::string name = "I" + std::to_string(++files_) + ".NDX";
        const indexkit::IndexOpen opened = indexkit::index_open(put(name, bytes));
        EXPECT_EQ(opened.status, indexkit::STATUS_OK);
        return opened.handle;
    }

    TempDir dir;

  private:
    int files_ = 0;
};

}  // namespace zortools::testing
