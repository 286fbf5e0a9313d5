// SPDX-License-Identifier: MIT
// What the fuzz targets share: a property check that stops the fuzzer where
// it fails, a scratch directory of the process's own for the files a target
// writes, and a small generator of choices drawn from the input.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zortools::fuzzing {

// A broken property is a crash, so that libFuzzer keeps the input (and a
// replay under ctest fails on it).
inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A directory of this process's own, made on first use (in memory where the
// system has /dev/shm, so that a flush costs nothing) and removed with the
// files listed in `files` at exit. The strings are never freed: the exit
// handler needs them after static objects are gone.
inline const std::string& scratch_directory(const char* prefix,
                                            const std::vector<std::string>& files) {
    static const std::string* path = nullptr;
    static const std::vector<std::string>* names = nullptr;
    if (path == nullptr) {
        const char* const base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
        path = new std::string(base + std::string(prefix) + std::to_string(::getpid()));
        names = new std::vector<std::string>(files);
        ::mkdir(path->c_str(), 0700);
        std::atexit([] {
            for (const std::string& name : *names) ::unlink((*path + "/" + name).c_str());
            ::rmdir(path->c_str());
        });
    }
    return *path;
}

// Choices taken from the front of the input, one byte at a time; 0 once the
// bytes are used up, so that every input means something.
class Choices {
  public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    bool empty() const { return at_ >= size_; }
    // The bytes not taken yet.
    const uint8_t* rest() const { return data_ + at_; }
    size_t rest_size() const { return size_ - at_; }
    // Takes n bytes (fewer at the end) as text.
    std::string text(size_t n) {
        const size_t kept = n < rest_size() ? n : rest_size();
        std::string s(reinterpret_cast<const char*>(rest()), kept);
        at_ += kept;
        return s;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace zortools::fuzzing
