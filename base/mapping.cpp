// SPDX-License-Identifier: MIT
#include "base/mapping.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/fatal.h"

namespace zortools {

namespace {

// Set while copy_guarded copies: where a SIGBUS in the copy goes.
thread_local sigjmp_buf* t_guard = nullptr;

extern "C" void on_bus_error(int signal_number) {
    if (t_guard != nullptr) siglongjmp(*t_guard, 1);
    // Not ours: the program dies of it as of any fault, the terminal given back.
    fatal::die(signal_number);
}

void install_bus_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        // SA_NODEFER: the handler leaves by siglongjmp without restoring a
        // signal mask, so SIGBUS must not be blocked while it runs; saving
        // the mask at every guard would cost a system call per copy.
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = on_bus_error;
        action.sa_flags = SA_NODEFER;
        ::sigaction(SIGBUS, &action, nullptr);
    });
}

uint64_t page_size() {
    static const uint64_t size = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// An address range of `length` bytes whose start lies `offset` bytes past a
// LARGE_PAGE boundary, reserved (no access) for a mapping to be placed over;
// nullptr when none can be had.
uint8_t* reserve_aligned(size_t length, uint64_t offset) {
    constexpr uint64_t ALIGN = MappedWindow::LARGE_PAGE;
    const size_t reserved = length + ALIGN;
    void* p =
        ::mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (base + ALIGN - 1) / ALIGN * ALIGN + offset % ALIGN;
    const uintptr_t at = start >= base + ALIGN ? start - ALIGN : start;
    // The reservation around the range goes back.
    if (at > base) ::munmap(p, at - base);
    if (base + reserved > at + length) {
        ::munmap(reinterpret_cast<void*>(at + length), base + reserved - (at + length));
    }
    return reinterpret_cast<uint8_t*>(at);
}

}  // namespace

MappedWindow::MappedWindow(MappedWindow&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      offset_(other.offset_),
      length_(std::exchange(other.length_, 0)) {}

MappedWindow& MappedWindow::operator=(MappedWindow&& other) noexcept {
    if (this != &other) {
        unmap();
        base_ = std::exchange(other.base_, nullptr);
        offset_ = other.offset_;
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

bool MappedWindow::map(int fd, bool writable, uint64_t offset, size_t length) {
    unmap();
    install_bus_handler();
    const uint64_t page = page_size();
    const uint64_t start = offset / page * page;
    const uint64_t end = (offset + length + page - 1) / page * page;
    const auto size = static_cast<size_t>(end - start);
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* p = MAP_FAILED;
    if (uint8_t* at = reserve_aligned(size, start)) {
        p = ::mmap(at, size, protection, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(start));
        if (p == MAP_FAILED) ::munmap(at, size);
    }
    if (p == MAP_FAILED) {
        p = ::mmap(nullptr, size, protection, MAP_SHARED, fd, static_cast<off_t>(start));
    }
    if (p == MAP_FAILED) return false;
    ::madvise(p, size, MADV_SEQUENTIAL);
    base_ = static_cast<uint8_t*>(p);
    offset_ = start;
    length_ = size;
    return true;
}

void MappedWindow::prepare_for_writing(uint64_t offset, size_t length) const {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
    if (!covers(offset, length) || length == 0) return;
    const uint64_t page = page_size();
    const uint64_t start = offset / page * page;
    const uint64_t end = (offset + length + page - 1) / page * page;
    ::madvise(base_ + (start - offset_), static_cast<size_t>(end - start), MADV_POPULATE_WRITE);
}

void MappedWindow::unmap() noexcept {
    if (base_ != nullptr) ::munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
}

bool copy_guarded(void* to, const void* from, size_t n) {
    sigjmp_buf guard;
    sigjmp_buf* const outer = t_guard;
    if (sigsetjmp(guard, 0) != 0) {
        t_guard = outer;
        return false;
    }
    t_guard = &guard;
    // The guard must be in place before the first byte is touched and stay
    // until the last: no reordering across these fences.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = outer;
    return true;
}

}  // namespace zortools
