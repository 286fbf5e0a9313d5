// SPDX-License-Identifier: MIT
// The layout of a dBASE III index file (.NDX), in one place for the kit that
// reads it and the builder that writes it: 512-byte blocks, block b at byte
// 512 x b, block 0 the header, every other block a node; all numbers
// little-endian. Only what the catalog application's files are known to hold
// is checked; filler and reserved bytes are never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/coding.h"

namespace zortools::indexkit {

inline constexpr int BLOCK_SIZE = 512;

// The header, block 0: where each field lies.
inline constexpr size_t HEADER_ROOT = 0;             // u32: the root block
inline constexpr size_t HEADER_BLOCKS = 4;           // u32: blocks in the file, the next free one
inline constexpr size_t HEADER_KEY_LENGTH = 12;      // i16
inline constexpr size_t HEADER_KEYS_PER_BLOCK = 14;  // i16
inline constexpr size_t HEADER_KEY_TYPE = 16;        // i16: KEY_TYPE_CHARACTER or KEY_TYPE_NUMERIC
inline constexpr size_t HEADER_ENTRY_LENGTH = 18;    // i16
inline constexpr size_t HEADER_UNIQUE = 23;          // u8: non-zero for unique keys
inline constexpr size_t HEADER_EXPRESSION = 24;      // the key expression, ended by a NUL
inline constexpr size_t EXPRESSION_LIMIT = 101;      // the NUL must come within these bytes
inline constexpr size_t MAX_EXPRESSION_LENGTH = EXPRESSION_LIMIT - 1;

// A node: its key count n, then n entries of the entry length each; an inner
// node has one more entry of which only the child pointer is used, leading
// to the keys above its last key. Entry i's child holds keys less than or
// equal to entry i's key.
inline constexpr size_t NODE_KEY_COUNT = 0;  // u32
inline constexpr size_t NODE_ENTRIES = 4;    // entry i at NODE_ENTRIES + i x entry length
inline constexpr size_t ENTRY_CHILD = 0;     // u32: child block, 0 in a leaf
inline constexpr size_t ENTRY_RECORD = 4;    // u32: record number, 0 allowed in inner nodes
inline constexpr size_t ENTRY_KEY = 8;       // the key, then filler to the entry length
inline constexpr size_t CHILD_POINTER_SIZE = 4;
// The least of a node that tells what it is: the key count and the first
// child pointer, 0 in a leaf.
inline constexpr size_t NODE_HEAD = NODE_ENTRIES + CHILD_POINTER_SIZE;

// Character keys are filled with blanks to the key length; numeric keys are
// 8-byte IEEE 754 doubles.
inline constexpr int16_t KEY_TYPE_CHARACTER = 0;
inline constexpr int16_t KEY_TYPE_NUMERIC = 1;
inline constexpr int NUMERIC_KEY_LENGTH = 8;

// What a header may say. The entry length exceeds the key length by 8 to 11
// and is at most 106, so no key length above 98 passes (a bound of 104 for
// it would never be reached), and no entry length below 10.
inline constexpr int MIN_KEY_LENGTH = 2;
inline constexpr int MIN_ENTRY_EXTRA = static_cast<int>(ENTRY_KEY);
inline constexpr int MAX_ENTRY_EXTRA = 11;
inline constexpr int MAX_ENTRY_LENGTH = 106;
inline constexpr int MIN_ENTRY_LENGTH = MIN_KEY_LENGTH + MIN_ENTRY_EXTRA;
inline constexpr int MAX_KEY_LENGTH = MAX_ENTRY_LENGTH - MIN_ENTRY_EXTRA;

// The keys a block holds for an entry length: 4 to 50.
inline constexpr int KEY_SPACE = 509;
constexpr int keys_per_block(int entry_length) {
    return KEY_SPACE / entry_length;
}

// The entry length the catalog application writes: the key length + 8,
// rounded up to a multiple of 4. So its keys are at most 96 long; 97 and 98
// pass the header checks only with an entry length not so rounded.
constexpr int rounded_entry_length(int key_length) {
    return (key_length + MIN_ENTRY_EXTRA + 3) / 4 * 4;
}
inline constexpr int MAX_ROUNDED_KEY_LENGTH = 96;
static_assert(rounded_entry_length(MAX_ROUNDED_KEY_LENGTH) <= MAX_ENTRY_LENGTH);
static_assert(rounded_entry_length(MAX_ROUNDED_KEY_LENGTH + 1) > MAX_ENTRY_LENGTH);

// Whether an inner node with a block's worth of keys has room for its last
// child pointer. The header checks let through entry lengths where it has
// not (11, 13, ...: 509 leaves fewer than 4 bytes over), but a leaf always
// fits.
constexpr bool full_inner_node_fits(int entry_length) {
    return NODE_ENTRIES + static_cast<size_t>(keys_per_block(entry_length) * entry_length) +
               CHILD_POINTER_SIZE <=
           BLOCK_SIZE;
}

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
// the key length be 2 to 98, the entry length at most 106 and 8 to 11 more
// than the key length, the keys per block 509 / entry length, and the root
// block below the number of blocks.
std::optional<IndexHeader> decode_index_header(const uint8_t* block);

// Writes the header's fields into a first block of BLOCK_SIZE bytes, the key
// expression (at most MAX_EXPRESSION_LENGTH characters) with its NUL; the
// bytes between the fields are left as they are.
void encode_index_header(const IndexHeader& header, uint8_t* block);

// Entry i of a node.
inline const uint8_t* node_entry(const uint8_t* node, size_t i, size_t entry_length) {
    return node + NODE_ENTRIES + i * entry_length;
}
inline uint8_t* node_entry(uint8_t* node, size_t i, size_t entry_length) {
    return node + NODE_ENTRIES + i * entry_length;
}
inline uint32_t node_key_count(const uint8_t* node) {
    return decode_u32(node + NODE_KEY_COUNT);
}
inline uint32_t entry_child(const uint8_t* entry) {
    return decode_u32(entry + ENTRY_CHILD);
}
inline uint32_t entry_record(const uint8_t* entry) {
    return decode_u32(entry + ENTRY_RECORD);
}
inline const uint8_t* entry_key(const uint8_t* entry) {
    return entry + ENTRY_KEY;
}

}  // namespace zortools::indexkit
