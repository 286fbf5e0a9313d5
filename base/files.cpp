// SPDX-License-Identifier: MIT
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/ascii.h"
#include "base/cp437.h"
#include "base/faults.h"

namespace zortools {

namespace {

std::string os_reason(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw CatalogError(what + " " + path + ": " + os_reason(error));
}

// Uses lstat, so a symbolic link to nothing counts as existing: resolve_name then keeps that exact
// name and missing() can report the link as dangling.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The directory a path lies in, in full where it exists.
std::string directory_of(const std::string& path) {
    // "x" gives ".", "/x" gives "/", and "a/b/x" gives "a/b", before realpath makes it absolute.
    const size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    char full[PATH_MAX];
    if (::realpath(directory.c_str(), full) != nullptr) return full;
    return directory;
}

[[noreturn]] void missing(const std::string& path) {
    const std::string directory = directory_of(path);
    struct stat st {};
    const bool no_directory = ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    // lstat looks at the link itself, where the stat in open_file follows it; a link seen here
    // after a lookup that found nothing therefore points nowhere.
    const bool dangling = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    std::string message;
    if (no_directory) {
        message = "cannot open " + path + ": there is no directory " + directory;
    } else if (dangling) {
        message = "cannot open " + path + ": it is a symbolic link to a file that does not exist";
    } else {
        message = "cannot open " + path + ": there is no such file in " + directory;
    }
    throw MissingFile(message, path, directory, no_directory, dangling);
}

// The entries of a directory whose names equal name but for the case of
// letters. An unreadable directory has none.
std::vector<std::string> case_variants(const std::string& directory, const std::string& name) {
    std::vector<std::string> found;
    // resolve_name passes the path built so far, which is empty for a relative name's first
    // component; that means the current directory.
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir)) {
        if (equal_ignoring_ascii_case(entry->d_name, name)) found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// The source is left with -1, so its destructor closes nothing and the descriptor keeps one owner.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Without this test, a self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        close_quietly();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    close_quietly();
}

void File::close_quietly() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

uint64_t File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(path_, "cannot get the size of", errno);
    return static_cast<uint64_t>(st.st_size);
}

// Each pass continues at offset + done. If 100 bytes are asked for and pread gives 60 and then 0,
// the result is 60. An error after a partial read returns only the negative error number, and the
// count is lost.
int64_t read_at(int fd, uint8_t* buffer, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, buffer + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool writable_plain_file(const struct stat& st) {
    // Looks at the mode bits alone, not at who is asking: mode 0444 is refused, while 0644 passes
    // even for a user who may not write, whom open() then turns away.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

size_t File::read_some(uint64_t offset, uint8_t* buffer, size_t n) const {
    // Counted once per call, however many times read_at has to call pread.
    if (const int error = faults::check(faults::Operation::READ)) fail(path_, "cannot read", error);
    const int64_t got = read_at(fd_, buffer, n, offset);
    if (got < 0) fail(path_, "cannot read", static_cast<int>(-got));
    return static_cast<size_t>(got);
}

namespace {

// False means only that a conflicting lock is held; an interrupted call is tried again and any
// other error throws.
bool try_flock(int fd, int kind, const std::string& path) {
    for (;;) {
        if (::flock(fd, kind | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        fail(path, "cannot lock", errno);
    }
}

}  // namespace

bool File::try_lock() const {
    return try_flock(fd_, LOCK_EX, path_);
}

// flock keeps one lock per open file, so this turns an exclusive lock already held through the
// descriptor into a shared one, and try_lock does the reverse. The change is not atomic: a failed
// attempt may lose the old lock.
bool File::try_lock_shared() const {
    return try_flock(fd_, LOCK_SH, path_);
}

void File::sync() const {
    if (const int error = faults::check(faults::Operation::SYNC)) {
        fail(path_, "cannot save what was written to", error);
    }
    if (::fdatasync(fd_) != 0) fail(path_, "cannot save what was written to", errno);
}

void File::check_fault(bool writing) const {
    const auto operation = writing ? faults::Operation::WRITE : faults::Operation::READ;
    if (const int error = faults::check(operation)) {
        fail(path_, writing ? "cannot write" : "cannot read", error);
    }
}

// Device and inode number together identify a file, so a new file put under the same name compares
// unequal. A failure of either call also answers false.
bool File::still_named() const {
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_nlink > 0;
}

// A failure part way through throws with the earlier bytes already written; nothing is rolled
// back.
void File::write_all(uint64_t offset, const uint8_t* buffer, size_t n) const {
    if (const int error = faults::check(faults::Operation::WRITE))
        fail(path_, "cannot write", error);
    size_t done = 0;
    while (done < n) {
        const ssize_t put =
            ::pwrite(fd_, buffer + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(path_, "cannot write", errno);
        }
        // A write that makes no progress would repeat this loop forever, so it is reported as a
        // full disk.
        if (put == 0) fail(path_, "cannot write", ENOSPC);
        done += static_cast<size_t>(put);
    }
}

// Walks the name component by component, with resolved holding the part already settled, either
// empty or ending in "/" when a component is looked up. For "data\MAIN.CAT", where data holds only
// "Main.cat", it keeps "data", finds no exact "data/MAIN.CAT", and returns "data/Main.cat".
std::string resolve_name(std::string_view typed) {
    std::string name = cp437_to_utf8(typed);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }

    std::string resolved;
    size_t start = 0;
    if (!name.empty() && name[0] == '/') {
        resolved = "/";
        start = 1;
    }
    // Below a component that does not exist there is nothing to search, so the rest is copied
    // unchanged.
    bool matching = true;  // false once a component matched nothing
    // The comparison includes size() so that an empty last component is handled too: "a/" runs a
    // second pass with start 2 and keeps its slash. An empty name makes one pass and returns
    // empty, which open_file rejects.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(start, end - start);
        const bool last = end == name.size();

        // Empty components and the dot names are copied without a search, so "a//b" and "../b"
        // keep their form.
        if (matching && !component.empty() && component != "." && component != "..") {
            const std::string exact = resolved + component;
            // The exact name wins even when other entries differ from it only in case; the
            // directory is read only when it is absent.
            if (!exists(exact)) {
                std::vector<std::string> variants = case_variants(resolved, component);
                if (variants.size() == 1) {
                    component = variants.front();
                } else if (variants.size() > 1) {
                    std::string list;
                    for (const std::string& v : variants) {
                        list += (list.empty() ? "" : ", ") + resolved + v;
                    }
                    throw CatalogError("cannot tell which file " + name + " means: " + list +
                                       " differ only in the case of letters");
                } else {
                    matching = false;
                }
            }
        }
        resolved += component;
        if (!last) resolved += '/';
        // Steps over the separator; after the last component this is size() + 1, which ends the
        // loop.
        start = end + 1;
    }
    return resolved;
}

// Resolves the name, checks what it finds, opens it, and checks the opened descriptor again. Every
// refusal is thrown, so a returned File is open and passed the checks for the access asked.
File open_file(std::string_view typed, Access access) {
    const std::string path = resolve_name(typed);
    if (path.empty()) throw CatalogError("cannot open a file without a name");

    // Root may open any file for writing; a file whose owner took away every
    // write bit is read-only all the same, as DOS's read-only attribute was.
    const auto check = [&path, access](const struct stat& st) {
        if (!S_ISREG(st.st_mode)) throw CatalogError("cannot open " + path + ": not a plain file");
        if (access == Access::READ_WRITE && !writable_plain_file(st)) {
            throw CatalogError("cannot open " + path + ": the file is read-only");
        }
    };
    // Checking before the open refuses a pipe without opening it, which could wait for a process
    // at the other end. Errors other than ENOENT are passed over here, as the open below meets and
    // reports them.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        check(st);
    } else if (errno == ENOENT) {
        missing(path);
    }

    // Never O_CREAT: a name that matches nothing, a symbolic link to nothing
    // included, must not leave a file behind.
    const int flags = (access == Access::READ_WRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // The file can vanish after the first check, and is then reported as missing just the
        // same.
        if (errno == ENOENT) missing(path);
        fail(path, "cannot open", errno);
    }
    // The File takes ownership before the remaining checks, so the descriptor is closed if one of
    // them throws.
    File file(fd, path);
    if (::fstat(fd, &st) != 0) fail(path, "cannot open", errno);
    check(st);  // the file may have changed between the look and the open
    return file;
}

}  // namespace zortools
