// SPDX-License-Identifier: MIT
// The platform file layer: existing files opened for reading, or for reading
// and writing (never created: a name that matches no file is an error),
// reads and writes of an exact number of bytes at a byte offset, the lock,
// the flush, and the way a name typed by the user is found on this system.
//
// Every failure is a CatalogError whose message names the file and gives the
// operating system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct stat;

namespace zortools {

// The one error type of file and format failures. The message names the file
// or the catalog and the cause; a program's main shows it and exits non-zero.
class CatalogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A name that matches no file. The message names the file looked for; the
// fields say where, for callers that name the catalog in their own words.
class MissingFile : public CatalogError {
  public:
    MissingFile(const std::string& message, std::string path_found, std::string directory_in,
                bool directory_missing, bool link_to_nothing)
        : CatalogError(message),
          path(std::move(path_found)),
          directory(std::move(directory_in)),
          no_directory(directory_missing),
          dangling_link(link_to_nothing) {}

    std::string path;       // the name as found on this system
    std::string directory;  // the directory it was looked for in, in full
    bool no_directory;      // that directory does not exist
    bool dangling_link;     // the name is a symbolic link to nothing
};

// An open file descriptor with the name it was opened under. Closes on
// destruction; movable, not copyable.
class File {
  public:
    File() = default;
    File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Current size in bytes.
    uint64_t size() const;

    // Reads up to n bytes at offset; gives how many were read (fewer only at
    // the end of the file).
    size_t read_some(uint64_t offset, uint8_t* buffer, size_t n) const;

    // Writes all n bytes at offset.
    void write_all(uint64_t offset, const uint8_t* buffer, size_t n) const;

    // Takes an advisory lock on the whole file for this descriptor, without
    // waiting: false when another program holds one. A shared lock, which
    // readers that stand for a writer take (a dry run), only fails against
    // a writer's.
    bool try_lock() const;
    bool try_lock_shared() const;

    // Hands what was written to the disk (fdatasync).
    void sync() const;

    // For reads and writes made without a system call (through a mapping):
    // counts the operation for the test seam (base/faults.h), and fails it
    // as a system call would when a test says so.
    void check_fault(bool writing) const;

    // Whether the name the file was opened under still names this file: a
    // file renamed over, moved away or deleted while open does not.
    bool still_named() const;

  private:
    void close_quietly() noexcept;

    int fd_ = -1;
    std::string path_;
};

// Reads up to n bytes at offset from an open descriptor, retrying
// interrupted and short reads: the count read (fewer than n only at the end
// of the file), or minus the error number. Never throws; the index kit, which
// answers in status codes, reads through it as the file layer does.
int64_t read_at(int fd, uint8_t* buffer, size_t n, uint64_t offset);

// Whether a file may be written: a plain file with at least one write
// permission bit. A file whose owner took every write bit away is read-only
// for every user, root included, as DOS's read-only attribute was.
bool writable_plain_file(const struct stat& st);

// Finds the file a typed name means on this system. Both "\" and "/"
// separate directories. Bytes above 127 are the PC character set and become
// UTF-8. A component that does not exist under its exact name is matched to
// the one entry of its directory whose name differs only in the case of
// letters, as on the DOS file systems catalogs come from; several such entries
// are an error that names them. Components that match nothing stay as typed.
std::string resolve_name(std::string_view typed);

enum class Access { READ_ONLY, READ_WRITE };

// Opens the existing file a typed name means (resolve_name), for reading
// only or for reading and writing. A name that matches no file is a MissingFile; nothing is ever
// created. A file without any write permission bit is read-only, for every
// user, and is refused, as is anything but a plain file.
File open_file(std::string_view typed, Access access);

inline File open_read_write(std::string_view typed) {
    return open_file(typed, Access::READ_WRITE);
}

}  // namespace zortools
