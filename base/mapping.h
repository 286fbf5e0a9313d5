// SPDX-License-Identifier: MIT
// A window of an open file mapped into memory and shared with the file:
// loads give what the file holds at that moment, whoever wrote it, and stores
// go straight into the file's own pages, with no system call and never making
// the file longer. A page the file no longer holds (it was cut short under
// the mapping) raises SIGBUS when touched; copy_guarded turns that into a
// result instead of the end of the program.
//
// A window is placed in memory at the same offset from a LARGE_PAGE boundary
// as it has in the file, so that a large folio of the page cache (a file read
// ahead in large pieces is cached in them) can be mapped whole, by one fault,
// instead of page by page: on a large folio every fault that makes a page
// writable walks all of the folio's blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zortools {

class MappedWindow {
  public:
    // The size of the largest folio a fault maps whole (a PMD: 2 MiB with
    // pages of 4 KiB); windows that begin and end on it map best.
    static constexpr uint64_t LARGE_PAGE = 2 * 1024 * 1024;

    MappedWindow() = default;
    MappedWindow(MappedWindow&& other) noexcept;
    MappedWindow& operator=(MappedWindow&& other) noexcept;
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;
    ~MappedWindow() { unmap(); }

    // Maps bytes [offset, offset + length) of the file, rounded out to whole
    // pages, at an address as far from a LARGE_PAGE boundary as the offset
    // is; false when the system cannot map this file (the caller then reads
    // and writes it instead).
    bool map(int fd, bool writable, uint64_t offset, size_t length);
    void unmap() noexcept;

    bool covers(uint64_t offset, size_t length) const {
        return base_ != nullptr && offset >= offset_ && offset + length <= offset_ + length_;
    }
    // The byte at a file offset that covers() the window.
    uint8_t* at(uint64_t offset) const { return base_ + (offset - offset_); }

    // Makes the pages that hold bytes [offset, offset + length) of the window
    // writable before anything is stored there, so that a store that crosses
    // from one page into the next does not stop between them to fault the
    // second in (where a kill could tear it). Only narrows that window: on a
    // system without it, or for a page the file no longer holds, nothing
    // happens here and the store tells.
    void prepare_for_writing(uint64_t offset, size_t length) const;

  private:
    uint8_t* base_ = nullptr;
    uint64_t offset_ = 0;  // of base_ in the file, a whole number of pages
    size_t length_ = 0;
};

// Copies n bytes to or from a mapped window; false when the copy touched a
// page the mapped file no longer holds (the bytes copied are then undefined).
bool copy_guarded(void* to, const void* from, size_t n);

}  // namespace zortools
