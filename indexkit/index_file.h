// The layout of a dBASE III index file as the kit reads it: 512-byte blocks,
// block 0 the header, every other block a node. Only what the catalog
// application's files are known to hold is checked; filler and reserved
// bytes are never looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zortools::indexkit {

inline constexpr int EXPRESSION_OFFSET = 24;
inline constexpr int EXPRESSION_LIMIT = 101;  // the NUL must come within these bytes

struct IndexHeader {
    uint32_t root = 0;
    uint32_t blocks = 0;  // the next free block
    int16_t key_length = 0;
    int16_t keys_per_block = 0;
    int16_t key_type = 0;
    int16_t entry_length = 0;
    bool unique = false;
    std::string key_expression;
};

// The header in a file's first block, or nothing when it is not that of an
// index: the key expression must end with a NUL within its first 101 bytes,
// the key length be 2 to 104, the entry length 4 to 106 and 8 to 11 more than
// the key length, the keys per block 509 / entry length, and the root block
// below the number of blocks.
std::optional<IndexHeader> decode_index_header(const uint8_t* block);

}  // namespace zortools::indexkit
