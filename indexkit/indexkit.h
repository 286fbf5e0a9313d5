// SPDX-License-Identifier: MIT
// The index kit: opens dBASE III index files (.NDX) and looks keys up in
// them. It only reads the files. Every operation answers with a status code
// (0 success, 1 to 99 the operating system's codes, 100 and above the kit's
// own) and never throws.
//
// Up to INDEX_SLOTS indexes are open at once, each under a handle from 1 to
// INDEX_SLOTS; they stay open until index_close or the end of the program.
// Keys are byte strings: the PC character set as stored, compared as unsigned
// bytes. The kit keeps its state in one place for the whole program and is
// meant for one thread, as the programs are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "indexkit/index_format.h"

namespace zortools::indexkit {

inline constexpr int INDEX_SLOTS = 25;

// Status codes.
inline constexpr int16_t STATUS_OK = 0;
inline constexpr int16_t STATUS_NO_FILE = 2;           // the file does not exist
inline constexpr int16_t STATUS_NO_PATH = 3;           // the path does not exist
inline constexpr int16_t STATUS_NO_HANDLE = 4;         // no file handle or index slot free
inline constexpr int16_t STATUS_ACCESS_DENIED = 5;     // read-only, or not a plain file
inline constexpr int16_t STATUS_NO_BUFFER = 101;       // no free block buffer
inline constexpr int16_t STATUS_BAD_NAME = 102;        // unusable file name
inline constexpr int16_t STATUS_BAD_HANDLE = 104;      // no index open under the handle
inline constexpr int16_t STATUS_BAD_OPERATION = 117;   // operation outside the kit's range
inline constexpr int16_t STATUS_NOT_INDEX = 120;       // first block missing or not an index header
inline constexpr int16_t STATUS_NOT_FOUND = 122;       // no key begins with the search key
inline constexpr int16_t STATUS_EMPTY_INDEX = 123;     // empty search key and no key in the index
inline constexpr int16_t STATUS_KEY_TOO_LONG = 125;    // search key longer than the key length
inline constexpr int16_t STATUS_NO_MEMORY = 126;       // no working memory for the block buffers
inline constexpr int16_t STATUS_DAMAGED = 130;         // a node of the index is damaged
inline constexpr int16_t STATUS_NOT_BUILT = 131;       // an operation this kit does not carry out
inline constexpr int16_t STATUS_AMBIGUOUS_NAME = 132;  // files differing only in letter case

// Codes of the operating system: the errors that mean one of 2 to 5 above
// are given as that status (a missing file 2, a missing or unusable directory
// 3, no descriptor free 4, no permission or a read-only file system 5); any
// other is the system's error number when it is below 100, except an
// input/output error, whose number would read as "access denied" and is given
// as 30, the PC's "read fault"; and 31, the PC's "general failure", above.
inline constexpr int16_t STATUS_READ_FAULT = 30;
inline constexpr int16_t STATUS_GENERAL_FAILURE = 31;

// What the index open gives back.
struct IndexOpen {
    int16_t handle = 0;  // 1 to INDEX_SLOTS when status is 0
    int16_t status = 0;
    int16_t index_format = 3;    // 3 for a dBASE III index
    std::string key_expression;  // as stored in the header, at most 100 characters
    int16_t key_length = 0;
    int16_t key_type = 0;  // KEY_TYPE_CHARACTER or KEY_TYPE_NUMERIC
};

// The file an index name means: blanks removed, "a" to "z" in capitals, and
// ".NDX" added when the last part of the path (behind the last "\" or "/")
// holds no full stop: "../cats/booksX01" gives "../CATS/BOOKSX01.NDX",
// "C:\CAT.OLD\BOOKSX01" gives "C:\CAT.OLD\BOOKSX01.NDX", "A.BXXX01" stays as
// it is. Only the text; the name is found on disk by the open.
std::string index_file_name(std::string_view name);

// Opens the index named `file_name` (index_file_name, then found on disk as
// catalog names are: both separators, a name differing only in letter case
// is found). index_format and option are taken for what they are in the
// catalog application's calls (3 and 0) and have no effect on an existing
// index; operation 0 opens an existing index, 1 to 7 are not built here and
// give STATUS_NOT_BUILT. The file is opened for reading only, after its
// permission bits were found to allow writing (a file without any write bit
// is read-only for every user, root included, and is refused); nothing is
// ever written to it.
IndexOpen index_open(std::string_view file_name, int16_t index_format = 3, int16_t option = 0,
                     int16_t operation = 0);

// Looks `key` up in the index under `handle`. On status 0, `key` receives the
// whole key found (key length characters; for numeric keys the number's
// text) and `record_number` its record number; on every other status both
// are left as they were. Operation 0 looks the key up; -2, -1 and 1 to 3 are
// not built here and give STATUS_NOT_BUILT. For numeric keys the search key
// is read as a decimal number (blanks around it allowed; no length limit),
// text that is no number is found nowhere (STATUS_NOT_FOUND), and the key
// found comes back as the shortest text that reads as the same number
// ("1984", "2.5", "-0.125", "1e+20"). A damaged index gives STATUS_DAMAGED:
// a pointer to the header, beyond the file or back to a block on the path
// down, a descent deeper than MAX_DEPTH, a node cut short or with more keys
// than a block holds, child pointers of 0 among others, a leaf entry with
// record number 0, numeric keys too short for a number, a key out of order
// along the path down (below or above the bounds that the entries above it
// set: a pointer into another part of the tree). A node is checked whole
// once when the cache keeps it, at every read when it does not; the bounds,
// which depend on the path, at every seek, on the key the seek stops at in
// each node.
int16_t key_seek(int16_t handle, std::string& key, double& record_number, int16_t operation = 0);

// Why the last key seek under `handle` gave STATUS_DAMAGED: a short text
// that names the block at fault and what is wrong there, such as
// "block 12: 40 keys, more than the 12 a block holds" (every form is listed
// in indexkit/damage.h). Empty when that seek found no damage, before the
// first seek, and for a handle with no index open under it.
std::string damage_report(int16_t handle);

// The most blocks the cache of one open index holds (BLOCK_SIZE bytes each):
// the top of the tree stays cached, deeper blocks are read again when they
// do not fit. Setting it changes the indexes first searched after it; 0
// caches nothing.
inline constexpr size_t DEFAULT_CACHE_BLOCKS = 131072;  // 64 MiB
void set_cache_blocks(size_t blocks);

// Closes the index under `handle`, freeing its slot; 0 or STATUS_BAD_HANDLE.
int16_t index_close(int16_t handle);

// What a status means, in a few words ("the file does not exist"), for
// messages to the user.
std::string status_meaning(int16_t status);

// The kit through objects, for C++ callers: an open index is an Index, whose
// slot is closed when it goes; an open and a seek give their status with what
// they found. The status codes are the kit's, as above.
struct Found {
    int16_t status = STATUS_OK;  // STATUS_OK, STATUS_NOT_FOUND or what went wrong
    std::string key;             // STATUS_OK: the whole key found
    double record_number = 0;    // STATUS_OK: its record number
    std::string damage;          // STATUS_DAMAGED: where and what (damage_report)
};

struct Opened;

class Index {
  public:
    // The index named as index_open takes its name.
    static Opened open(std::string_view file_name);

    Index(Index&& other) noexcept;
    Index& operator=(Index&& other) noexcept;
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;
    ~Index();

    int16_t key_length() const { return key_length_; }
    bool numeric() const { return key_type_ == KEY_TYPE_NUMERIC; }

    // Looks the search key up, as key_seek does; into a Found the caller
    // keeps, so that a run of seeks takes no new memory.
    void seek(std::string_view search_key, Found& found) const;
    Found seek(std::string_view search_key) const;

  private:
    Index(int16_t handle, int16_t key_length, int16_t key_type)
        : handle_(handle), key_length_(key_length), key_type_(key_type) {}

    int16_t handle_ = 0;  // 0 once moved from
    int16_t key_length_ = 0;
    int16_t key_type_ = KEY_TYPE_CHARACTER;
};

struct Opened {
    int16_t status = STATUS_OK;
    std::optional<Index> index;  // STATUS_OK: the open index
    std::string key_expression;
};

}  // namespace zortools::indexkit
