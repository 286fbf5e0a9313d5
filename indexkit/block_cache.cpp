#include "indexkit/block_cache.h"

#include <cstring>
#include <new>

#include "indexkit/indexkit.h"

namespace zortools::indexkit {

bool BlockCache::allocate(size_t capacity) {
    *this = BlockCache();
    try {
        size_t table_size = 2;
        int bits = 1;
        while (table_size < 2 * capacity) {
            table_size *= 2;
            ++bits;
        }
        if (capacity > 0) buffers_.reset(new uint8_t[capacity * BLOCK_SIZE]);
        slots_.resize(capacity);
        table_.assign(table_size, -1);
        mask_ = table_size - 1;
        shift_ = 64 - bits;
    } catch (const std::bad_alloc&) {
        *this = BlockCache();
        return false;
    }
    for (size_t i = 0; i < capacity; ++i) slots_[i].view.bytes = buffers_.get() + i * BLOCK_SIZE;
    by_depth_.fill(-1);
    capacity_ = capacity;
    allocated_ = true;
    return true;
}

size_t BlockCache::probe_start(uint32_t block) const {
    // Fibonacci hashing spreads consecutive block numbers over the table.
    return static_cast<size_t>((block * 0x9E3779B97F4A7C15ull) >> shift_);
}

BlockCache::Block* BlockCache::find(uint32_t block) {
    if (used_ == 0) return nullptr;
    for (size_t i = probe_start(block);; i = (i + 1) & mask_) {
        const int32_t s = table_[i];
        if (s < 0) return nullptr;
        if (slots_[static_cast<size_t>(s)].block == block)
            return &slots_[static_cast<size_t>(s)].view;
    }
}

void BlockCache::erase_from_table(uint32_t block) {
    size_t hole = probe_start(block);
    while (slots_[static_cast<size_t>(table_[hole])].block != block) hole = (hole + 1) & mask_;
    // Shift later members of the probe run back so that no search stops early.
    for (size_t i = (hole + 1) & mask_; table_[i] >= 0; i = (i + 1) & mask_) {
        const size_t home = probe_start(slots_[static_cast<size_t>(table_[i])].block);
        const bool movable = (i > hole) ? (home <= hole || home > i) : (home <= hole && home > i);
        if (movable) {
            table_[hole] = table_[i];
            hole = i;
        }
    }
    table_[hole] = -1;
}

BlockCache::Block* BlockCache::insert(uint32_t block, int depth, const uint8_t* bytes,
                                      uint32_t length) {
    if (capacity_ == 0 || depth < 0 || depth >= MAX_DEPTH) return nullptr;
    int32_t s;
    if (used_ < capacity_) {
        s = static_cast<int32_t>(used_++);
    } else {
        while (deepest_ > depth && by_depth_[deepest_] < 0) --deepest_;
        if (deepest_ <= depth) return nullptr;
        s = by_depth_[deepest_];
        by_depth_[deepest_] = slots_[static_cast<size_t>(s)].next_at_depth;
        erase_from_table(slots_[static_cast<size_t>(s)].block);
    }
    Slot& slot = slots_[static_cast<size_t>(s)];
    slot.block = block;
    slot.next_at_depth = by_depth_[depth];
    by_depth_[depth] = s;
    if (depth > deepest_) deepest_ = depth;
    slot.view.length = length;
    slot.view.ordered = -1;
    std::memcpy(buffers_.get() + static_cast<size_t>(s) * BLOCK_SIZE, bytes, length);
    size_t i = probe_start(block);
    while (table_[i] >= 0) i = (i + 1) & mask_;
    table_[i] = s;
    return &slot.view;
}

}  // namespace zortools::indexkit
