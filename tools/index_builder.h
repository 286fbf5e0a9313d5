// SPDX-License-Identifier: MIT
// An index builder: writes a dBASE III index file (.NDX) for a list of keys
// with their record numbers, laid out as the catalog application lays its
// index files out. Used by the demo, the tests and the benchmarks.
//
// Layout written (indexkit/index_format.h, which the kit reads by): 512-byte
// blocks; block 0 the header (root block, number of blocks, key length, keys
// per block = 509 / entry length, key type, entry length = key length + 8
// rounded up to a multiple of 4, unique flag, key expression ended by a NUL,
// zeros elsewhere). The leaves come first, from block 1 on, each filled
// with keys per block entries (node_keys when given) but the last; above
// them the inner levels, each inner node with n keys and n + 1 child
// pointers, entry i's key being the greatest key under its child and entry
// i's record number 0; the root is the last block. An index without keys is
// one empty leaf.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zortools {

struct IndexDescription {
    int16_t key_type = 0;  // 0 character keys, 1 numeric keys
    // Character keys: 2 to 96 with the rounded entry length, up to 98 with an
    // entry length given; numeric keys: 0 or 8 (8 is used).
    int key_length = 0;
    std::string key_expression;  // at most 100 characters, no NUL
    bool unique = false;         // set: only the first of equal keys is kept

    // Character keys (key type 0) with their record numbers, in any order:
    // blank-padded to the key length, cut after it.
    std::vector<std::pair<std::string, uint32_t>> keys;
    // Numeric keys (key type 1), in any order; NaN is refused.
    std::vector<std::pair<double, uint32_t>> numeric_keys;

    // 0: key length + 8 rounded up to a multiple of 4. Else 8 to 11 more than
    // the key length, at most 106, and leaving room behind a full block of
    // entries for an inner node's last child pointer.
    int entry_length = 0;

    // The keys each node is filled with, 1 to the keys a block holds; 0: as
    // many as a block holds. Small nodes make deep trees of few keys.
    int node_keys = 0;
};

// The sort the builder gives the keys: character keys (padded and cut to
// key_length) in unsigned byte order, numeric keys in numeric order, equal
// keys in the order given; with `unique`, only the first of equal keys.
// Numeric keys come back as their 8 stored bytes.
std::vector<std::pair<std::string, uint32_t>> sorted_index_keys(const IndexDescription& index);

// The whole file. Throws std::invalid_argument when the description cannot
// make an index the catalog application would accept (key length, entry
// length, key expression, key type, NaN keys).
std::string index_file_bytes(const IndexDescription& index);

// Writes the file under exactly this path, replacing what was there. Throws
// std::runtime_error when it cannot be written.
void write_index(const IndexDescription& index, const std::string& path);

}  // namespace zortools
