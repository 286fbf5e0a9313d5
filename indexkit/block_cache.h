// SPDX-License-Identifier: MIT
// The block cache of one open index: a fixed number of 512-byte buffers,
// taken in one piece when the index is first searched, and a table from
// block number to buffer. The cache never grows beyond its capacity,
// however large the index.
//
// An index whose blocks all fit is cached whole, each block at its own place
// in one buffer the size of the file, found without a table and read in
// chunks of many blocks, since system calls, not bytes, are the cost of
// reading. Otherwise what
// stays is decided by depth in the tree: while there is room every block
// read is kept; once the cache is full a block replaces one that lies deeper
// than itself, or is not kept. So the top of the tree stays in memory and
// only the deepest levels (the leaves first) are read again. Every operation
// costs a bounded number of steps, whatever came before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zortools::indexkit {

inline constexpr int MAX_DEPTH = 64;                 // the deepest descent the kit follows
inline constexpr size_t MAX_CACHE_BLOCKS = 1 << 21;  // what a table entry can number

class BlockCache {
  public:
    struct Block {
        const uint8_t* bytes;  // BLOCK_SIZE bytes, of which `length` came from the file
        uint32_t length;
        bool checked;  // whether the node was found sound and `ordered` said (insert, set_checked)
        bool ordered;
    };

    // A run of blocks of a whole-file cache that one read fills.
    struct Chunk {
        uint32_t first;
        uint32_t blocks;
        uint8_t* bytes;
    };
    static constexpr uint32_t CHUNK_BLOCKS = 128;

    // Takes the buffers for up to `capacity` blocks (at most
    // MAX_CACHE_BLOCKS) of a file of `file_blocks` blocks; false when the
    // memory cannot be had (then the cache holds nothing). Capacity 0 is a
    // cache that keeps nothing.
    bool allocate(size_t capacity, size_t file_blocks);
    bool allocated() const { return allocated_; }

    // Whether the block is cached; if so `found` gives it, its bytes on the
    // way into the processor's cache.
    bool find(uint32_t block, Block& found) const;

    // Whether a block read at `depth` (0 for the root) would be kept.
    bool keeps(int depth) const;

    // Keeps a copy of `length` bytes (at most BLOCK_SIZE) read for `block`
    // at `depth`, when keeps(depth): a node found sound, whose `ordered` is
    // handed back by find.
    void insert(uint32_t block, int depth, const uint8_t* bytes, uint32_t length, bool ordered);

    // Whether the cache holds the whole file, read by chunks.
    bool whole_file() const { return direct_; }
    // The chunk that holds `block` (below the file's block count) and where
    // its bytes go; then chunk_read with how many bytes the read gave.
    Chunk chunk_of(uint32_t block);
    void chunk_read(const Chunk& chunk, size_t bytes);
    // Records that a block of a whole-file cache was found a sound node, and
    // whether its keys are in key order.
    void set_checked(uint32_t block, bool ordered);

  private:
    // A table entry: block number in the high half; in the low half the
    // slot (21 bits), the length (10 bits) and the ordered flag. Block 0,
    // the header, is never cached, so 0 is a free entry; only sound nodes
    // are kept, so every entry is checked.
    static constexpr uint64_t SLOT_MASK = MAX_CACHE_BLOCKS - 1;
    static constexpr int LENGTH_SHIFT = 21;
    static constexpr uint64_t ORDERED_BIT = 1u << 31;

    size_t probe_start(uint32_t block) const;
    void erase_from_table(uint32_t block);

    // The whole file: per block 0 when absent, else its length + 1 (10
    // bits), whether it was checked and whether it is in key order.
    static constexpr uint16_t DIRECT_LENGTH = 0x3FF;
    static constexpr uint16_t DIRECT_CHECKED = 0x4000;
    static constexpr uint16_t DIRECT_ORDERED = 0x8000;
    bool direct_ = false;
    std::vector<uint16_t> direct_state_;

    // The buffers, mapped from the system in one piece.
    struct Unmap {
        size_t bytes;
        void operator()(uint8_t* p) const;
    };
    using Buffers = std::unique_ptr<uint8_t[], Unmap>;
    static Buffers map_buffers(size_t blocks);

    bool allocated_ = false;
    size_t capacity_ = 0;
    size_t used_ = 0;
    Buffers buffers_{nullptr, Unmap{0}};
    std::vector<uint64_t> table_;  // open addressing, linear probing
    size_t mask_ = 0;
    int shift_ = 63;
    // Who holds each slot, and the slots held at each depth as lists.
    std::vector<uint32_t> slot_block_;
    std::vector<int32_t> next_at_depth_;
    std::array<int32_t, MAX_DEPTH> by_depth_{};  // first slot held at each depth, or -1
    int deepest_ = -1;                           // no slot is held deeper than this
};

}  // namespace zortools::indexkit
