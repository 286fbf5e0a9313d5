// SPDX-License-Identifier: MIT
#include "indexkit/block_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "indexkit/index_format.h"

namespace zortools::indexkit {

namespace {

// The search reads lines all over the block: ask for all of them at once.
void prefetch(const uint8_t* bytes) {
    // Steps of 64 bytes cover the 512-byte block in eight prefetches.
    for (size_t line = 0; line < BLOCK_SIZE; line += 64) __builtin_prefetch(bytes + line);
}

}  // namespace

// munmap needs the length of the mapping, which the pointer alone does not tell, so the deleter
// carries it.
void BlockCache::Unmap::operator()(uint8_t* p) const {
    if (p != nullptr) ::munmap(p, bytes);
}

// Taken straight from the system, the pages cost memory only once blocks are
// kept in them; huge pages, where the system gives them, spare the
// processor a page-table walk for nearly every block of a large index.
BlockCache::Buffers BlockCache::map_buffers(size_t blocks) {
    const size_t bytes = blocks * BLOCK_SIZE;
    // mmap refuses a length of 0; an empty buffer lets a cache of capacity 0 be allocated without
    // an error.
    if (bytes == 0) return Buffers(nullptr, Unmap{0});
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Thrown as bad_alloc so that allocate handles a failed mapping and a failed vector in the
    // same place.
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return Buffers(static_cast<uint8_t*>(p), Unmap{bytes});
}

// Assigning a fresh cache first unmaps any earlier buffers and clears every field; the same
// assignment undoes a half-finished allocation.
bool BlockCache::allocate(size_t capacity, size_t file_blocks) {
    *this = BlockCache();
    if (capacity > MAX_CACHE_BLOCKS) capacity = MAX_CACHE_BLOCKS;
    // A capacity of 8 and a file of 5 blocks give the whole-file cache, with capacity_ set to 5.
    // Capacity 0 is left out, or an empty file would count as cached whole.
    if (capacity > 0 && file_blocks <= capacity) {
        try {
            buffers_ = map_buffers(file_blocks);
            direct_state_.assign(file_blocks, 0);
        } catch (const std::bad_alloc&) {
            *this = BlockCache();
            return false;
        }
        direct_ = true;
        capacity_ = file_blocks;
        allocated_ = true;
        return true;
    }
    try {
        // The table is a power of two at least twice the capacity, so it stays at most half full
        // and every probe meets a free entry. Capacity 100 gives 256 entries and 8 bits, hence a
        // mask of 255 and a shift of 56.
        size_t table_size = 2;
        int bits = 1;
        while (table_size < 2 * capacity) {
            table_size *= 2;
            ++bits;
        }
        buffers_ = map_buffers(capacity);
        slot_block_.resize(capacity);
        next_at_depth_.resize(capacity);
        table_.assign(table_size, 0);
        mask_ = table_size - 1;
        shift_ = 64 - bits;
    } catch (const std::bad_alloc&) {
        *this = BlockCache();
        return false;
    }
    // Slot 0 is a real slot, so the zeros of a fresh cache would not do for empty lists.
    by_depth_.fill(-1);
    capacity_ = capacity;
    allocated_ = true;
    return true;
}

// The product wraps at 64 bits and the shift keeps its top bits, which number an entry of the
// table: a shift of 56 leaves 0 to 255.
size_t BlockCache::probe_start(uint32_t block) const {
    // Fibonacci hashing spreads consecutive block numbers over the table.
    return static_cast<size_t>((block * 0x9E3779B97F4A7C15ull) >> shift_);
}

bool BlockCache::find(uint32_t block, Block& found) const {
    if (direct_) {
        if (block >= direct_state_.size() || direct_state_[block] == 0) return false;
        found.bytes = buffers_.get() + static_cast<size_t>(block) * BLOCK_SIZE;
        const uint16_t state = direct_state_[block];
        // The stored value is one more than the length, so a block of length 0 still differs from
        // an absent one; 513 stands for 512 bytes.
        found.length = (state & DIRECT_LENGTH) - 1u;
        found.checked = (state & DIRECT_CHECKED) != 0;
        found.ordered = (state & DIRECT_ORDERED) != 0;
        prefetch(found.bytes);
        return true;
    }
    // The table may have no entries at all before allocate, so it must not be probed while no slot
    // is in use.
    if (used_ == 0) return false;
    for (size_t i = probe_start(block);; i = (i + 1) & mask_) {
        const uint64_t entry = table_[i];
        if (entry == 0) return false;
        if (static_cast<uint32_t>(entry >> 32) != block) continue;
        const size_t slot = entry & SLOT_MASK;
        found.bytes = buffers_.get() + slot * BLOCK_SIZE;
        found.length = static_cast<uint32_t>((entry >> LENGTH_SHIFT) & 0x3FF);
        found.checked = true;
        found.ordered = (entry & ORDERED_BIT) != 0;
        prefetch(found.bytes);
        return true;
    }
}

// The block must be in the table: the first loop stops only when it meets it.
void BlockCache::erase_from_table(uint32_t block) {
    const auto block_of = [this](size_t i) { return static_cast<uint32_t>(table_[i] >> 32); };
    size_t hole = probe_start(block);
    while (block_of(hole) != block) hole = (hole + 1) & mask_;
    // Shift later members of the probe run back so that no search stops early.
    for (size_t i = (hole + 1) & mask_; table_[i] != 0; i = (i + 1) & mask_) {
        const size_t home = probe_start(block_of(i));
        // An entry may fill the hole unless its home lies after the hole and up to i, counted
        // round the end of the table. With the hole at 5 and i at 7, home 5 moves and home 6
        // stays; in a table of 8 with the hole at 7 and i at 1, home 7 moves and home 0 stays.
        const bool movable = (i > hole) ? (home <= hole || home > i) : (home <= hole && home > i);
        if (movable) {
            table_[hole] = table_[i];
            hole = i;
        }
    }
    table_[hole] = 0;
}

bool BlockCache::keeps(int depth) const {
    if (depth < 0 || depth >= MAX_DEPTH || capacity_ == 0) return false;
    if (direct_) return true;
    if (used_ < capacity_) return true;
    // The comparison is strict, so blocks of equal depth never push each other out: in a full
    // cache whose deepest slot is at 3, a block at depth 2 is kept and one at 3 is not.
    return deepest_ > depth;
}

// Outside the whole-file cache the block must not be cached yet, as no earlier entry is looked
// for; lookup calls this only after find has missed.
void BlockCache::insert(uint32_t block, int depth, const uint8_t* bytes, uint32_t length,
                        bool ordered) {
    if (block == 0 || length > BLOCK_SIZE || !keeps(depth)) return;
    if (direct_) {
        if (block >= direct_state_.size()) return;
        std::memcpy(buffers_.get() + static_cast<size_t>(block) * BLOCK_SIZE, bytes, length);
        // A full block in key order is stored as 513 with both flags, 0xC201.
        direct_state_[block] =
            static_cast<uint16_t>((length + 1) | DIRECT_CHECKED | (ordered ? DIRECT_ORDERED : 0));
        return;
    }
    int32_t s;
    if (used_ < capacity_) {
        s = static_cast<int32_t>(used_++);
    } else {
        // The slot comes off the head of the deepest list, and its old block must leave the table
        // before the slot is filled again.
        s = by_depth_[static_cast<size_t>(deepest_)];  // keeps() found a deeper slot
        by_depth_[static_cast<size_t>(deepest_)] = next_at_depth_[static_cast<size_t>(s)];
        erase_from_table(slot_block_[static_cast<size_t>(s)]);
        // The deepest depth that still holds a slot, for the next keeps().
        while (deepest_ > depth && by_depth_[static_cast<size_t>(deepest_)] < 0) --deepest_;
    }
    const auto slot = static_cast<size_t>(s);
    slot_block_[slot] = block;
    next_at_depth_[slot] = by_depth_[static_cast<size_t>(depth)];
    by_depth_[static_cast<size_t>(depth)] = s;
    // With the loop above, this keeps the list at deepest_ from being empty, which the next
    // replacement relies on.
    if (depth > deepest_) deepest_ = depth;
    std::memcpy(buffers_.get() + slot * BLOCK_SIZE, bytes, length);

    size_t i = probe_start(block);
    while (table_[i] != 0) i = (i + 1) & mask_;
    // A length of 512 just fills the 10 bits above the slot and stays clear of the ordered flag in
    // bit 31.
    table_[i] = (static_cast<uint64_t>(block) << 32) | (ordered ? ORDERED_BIT : 0) |
                (static_cast<uint64_t>(length) << LENGTH_SHIFT) | slot;
}

BlockCache::Chunk BlockCache::chunk_of(uint32_t block) {
    const uint32_t first = block / CHUNK_BLOCKS * CHUNK_BLOCKS;
    const auto file_blocks = static_cast<uint32_t>(direct_state_.size());
    // The last chunk ends with the file: block 300 of 350 gives first 256 and 94 blocks. The inner
    // min keeps the unsigned subtraction from wrapping.
    const uint32_t blocks = std::min(CHUNK_BLOCKS, file_blocks - std::min(first, file_blocks));
    return {first, blocks, buffers_.get() + static_cast<size_t>(first) * BLOCK_SIZE};
}

// A read of 1100 bytes marks three blocks, of 512, 512 and 76 bytes; the blocks behind them stay
// absent.
void BlockCache::chunk_read(const Chunk& chunk, size_t bytes) {
    for (uint32_t i = 0; i < chunk.blocks && i * size_t{BLOCK_SIZE} < bytes; ++i) {
        const size_t length = std::min<size_t>(BLOCK_SIZE, bytes - i * size_t{BLOCK_SIZE});
        uint16_t& state = direct_state_[chunk.first + i];
        // A block already present keeps its state, so reading its chunk again does not drop its
        // flags.
        if (state == 0) state = static_cast<uint16_t>(length + 1);
    }
}

void BlockCache::set_checked(uint32_t block, bool ordered) {
    // Flags set on an absent block would make its state non-zero, and find would take it for a
    // cached one.
    if (!direct_ || block >= direct_state_.size() || direct_state_[block] == 0) return;
    direct_state_[block] = static_cast<uint16_t>((direct_state_[block] & DIRECT_LENGTH) |
                                                 DIRECT_CHECKED | (ordered ? DIRECT_ORDERED : 0));
}

}  // namespace zortools::indexkit
