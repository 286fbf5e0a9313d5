// The block cache of one open index: a fixed number of 512-byte buffers,
// taken in one piece when the index is first searched, and a table from
// block number to buffer. The cache never grows beyond its capacity,
// however large the index.
//
// What stays is decided by depth in the tree: while there is room every
// block read is kept; once the cache is full a block replaces one that lies
// deeper than itself, or is not kept. So the top of the tree stays in memory
// and only the deepest levels (the leaves first) are read again. Every
// operation costs a bounded number of steps, whatever came before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zortools::indexkit {

inline constexpr int MAX_DEPTH = 64;  // the deepest descent the kit follows

class BlockCache {
  public:
    struct Block {
        const uint8_t* bytes;  // BLOCK_SIZE bytes, of which `length` came from the file
        uint32_t length;
        int8_t ordered;  // set by the caller: -1 not yet known, 0 no, 1 yes
    };

    // Takes the buffers for up to `capacity` blocks; false when the memory
    // cannot be had (then the cache holds nothing). Capacity 0 is a cache
    // that keeps nothing.
    bool allocate(size_t capacity);
    bool allocated() const { return allocated_; }
    size_t capacity() const { return capacity_; }
    size_t size() const { return used_; }

    // The cached block, or nullptr.
    Block* find(uint32_t block);

    // Keeps a copy of `length` bytes (at most BLOCK_SIZE) read for `block`,
    // which lies at `depth` (0 for the root) in the tree. Gives the cached
    // copy, or nullptr when the cache keeps it not.
    Block* insert(uint32_t block, int depth, const uint8_t* bytes, uint32_t length);

  private:
    struct Slot {
        uint32_t block;
        int32_t next_at_depth;  // the next slot of the same depth, or -1
        Block view;
    };

    size_t probe_start(uint32_t block) const;
    void erase_from_table(uint32_t block);

    bool allocated_ = false;
    size_t capacity_ = 0;
    size_t used_ = 0;
    std::unique_ptr<uint8_t[]> buffers_;
    std::vector<Slot> slots_;
    std::vector<int32_t> table_;  // slot index or -1; open addressing, linear probing
    size_t mask_ = 0;
    int shift_ = 64;
    std::array<int32_t, MAX_DEPTH> by_depth_{};  // first slot held at each depth, or -1
    int deepest_ = -1;                           // no slot is held deeper than this
};

}  // namespace zortools::indexkit
