// SPDX-License-Identifier: MIT
// The journal of a run: before any changed byte may reach a data file, the
// old and the new bytes of the change are in the run's journal, on the disk.
// A run that did not end (killed, crashed, a power cut) leaves its journal
// unfinished; the next program that opens the data file to write puts back
// every entry that the crash left half written. zorundo reads the journals
// to list the runs of a data file and to take a run back.
//
// Journals live in the user's state directory, never beside a catalog: a
// file per run, named by the run's id, "20261220-191817-4821.zorj".
//
//   bytes 0..511      the file header: magic, format, where the records start,
//                     the identity's length and checksum
//   bytes 512..767    status slot A  } the newer valid one holds the status;
//   bytes 1024..1279  status slot B  } a status is rewritten in the other
//   bytes 1536..      the identity: the run, the program, the data file's
//                     absolute path, device, inode and entry record length
//   records start     batches of changes, each with its length, count and
//   (a multiple of    checksum; a batch cut short or not matching its
//   512 behind the    checksum ends the journal there (it was never on the
//   identity)         disk whole, so none of its changes reached the file)
//
// A change: entry number (8 bytes), offset in the slot (2), length (2), the
// old bytes, the new bytes. All numbers little-endian.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace zortools::journal {

// Where the journals are kept, as the environment says.
struct Place {
    bool off = false;       // ZORTOOLS_JOURNAL=off: runs keep no journal
    std::string directory;  // where journals are, or would be
    // Whether the directories above `directory` may be made as well: true
    // for the default places in the state directory, false for one named
    // by ZORTOOLS_JOURNAL_DIR, which must lie in a directory that exists.
    bool make_parents = true;
};

// $ZORTOOLS_JOURNAL_DIR, else $XDG_STATE_HOME/zortools, else
// ~/.local/state/zortools.
Place place();

// Makes the directory (mode 0700) where it is not there yet. A CatalogError
// names the directory, the cause, and the variables that choose another
// place or none.
void make_directory(const Place& place);

// The text that tells the user how to run elsewhere or without a journal.
std::string variables_hint();

// How many runs of each data file are kept at least; older journals of the
// same data file go when a run of it that wrote ends.
inline constexpr size_t KEPT_RUNS = 10;

// The journal file's own parts.
inline constexpr char MAGIC[8] = {'Z', 'O', 'R', 'J', 'O', 'U', 'R', '1'};
inline constexpr uint32_t FORMAT = 1;
inline constexpr uint32_t BATCH_MAGIC = 0x48435442;  // "BTCH"
inline constexpr size_t STATUS_SLOT_OFFSETS[2] = {512, 1024};
inline constexpr size_t STATUS_SLOT_LENGTH = 256;
inline constexpr size_t IDENTITY_OFFSET = 1536;
inline constexpr size_t BATCH_HEADER_LENGTH = 16;
inline constexpr size_t CHANGE_HEADER_LENGTH = 12;
inline constexpr std::string_view EXTENSION = ".zorj";

// Which run changed which file.
struct Identity {
    std::string run_id;
    std::string program;  // twinpurge, postdef, postindef, notelink, zorundo
    std::string catalog;  // as the user named it
    std::string path;     // the data file's absolute path
    uint64_t device = 0;
    uint64_t inode = 0;
    int32_t record_length = 0;
    int64_t entry_count = 0;
    int64_t started_ns = 0;  // since the epoch
    uint32_t pid = 0;
    std::string undoes;    // zorundo: the run it takes back; empty otherwise
    int64_t birth_ns = 0;  // when the data file was made, where the file system keeps it; 0 if not
    // The run's place among the runs of its data file: one more than the
    // newest kept when it began. Runs are ordered by it, not by the clock,
    // which may have been set back between two of them.
    uint64_t ordinal = 0;
};

// Whether a run's identity names this file: its inode and, where both are
// known, the time it was made (an inode number the system gave again to a
// file made later is another file); where not, its device.
bool same_file(const Identity& run, uint64_t device, uint64_t inode, int64_t birth_ns);

// When the open file was made, in nanoseconds since the epoch; 0 where the
// file system does not keep it.
int64_t birth_time(int fd);

enum class State : uint8_t {
    RUNNING = 0,   // the run goes on, or did not end
    ENDED = 1,     // the run ended and said how
    REPAIRED = 2,  // the run did not end; a later program made its entries whole
};

enum class Ending : uint8_t {
    NONE = 0,
    END = 1,      // went to its end
    ESC = 2,      // stopped by ESC (or F10, or the user's 0)
    SIGNAL = 3,   // stopped by a signal
    ERROR = 4,    // stopped by an error
    STOPPED = 5,  // the program stopped it; `reason` says why
};

inline constexpr size_t SHORT_TEXT = 40;  // room for a reason or a run id

struct Status {
    uint64_t sequence = 0;
    State state = State::RUNNING;
    Ending ending = Ending::NONE;
    uint8_t signal = 0;
    int64_t after_entry = 0;      // entries gone through in order from 1; -1 when not a sweep
    int64_t entries_changed = 0;  // entries whose change reached the file
    int64_t changes = 0;          // changes in the journal
    int64_t ended_ns = 0;
    std::string reason;  // STOPPED: why, "a failed lookup"; REPAIRED: the program that did it
    bool taken_back = false;
    std::string taken_back_by;  // the zorundo run that did it
    int64_t taken_back_ns = 0;
    int64_t left = 0;  // changes the taking back left as they were
};

// One change as a journal holds it.
struct Change {
    int64_t entry = 0;
    uint16_t offset = 0;  // in the entry's slot
    const uint8_t* old_bytes = nullptr;
    const uint8_t* new_bytes = nullptr;
    uint16_t length = 0;
};

// Appends a change to a batch being built.
void append_change(std::vector<uint8_t>& batch, int64_t entry, uint16_t offset,
                   const uint8_t* old_bytes, const uint8_t* new_bytes, uint16_t length);

// The changes of a batch's payload, in order; false when the payload does not
// parse (the batch was checked, so only a fault of the writer gives that).
bool for_each_change(const uint8_t* payload, size_t n,
                     const std::function<void(const Change&)>& each);

// A run's journal, being written. The file is locked while the run lasts, so
// that readers can tell a live run from one that did not end.
class Writer {
  public:
    // Makes the journal file in the place's directory (the directory made
    // first when needed) and writes its header and a RUNNING status. Nothing
    // is flushed yet: the first batch does that. A CatalogError names the
    // directory, the cause and the variables (variables_hint).
    static Writer create(const Place& place, Identity identity);

    Writer(Writer&&) noexcept = default;
    Writer& operator=(Writer&&) noexcept = default;

    const Identity& identity() const { return identity_; }
    const std::string& file_path() const { return file_.path(); }
    int64_t changes() const { return changes_; }
    uint64_t bytes_written() const { return end_; }
    int64_t flushes() const { return flushes_; }

    // Writes a batch of `count` changes and hands the journal to the disk;
    // only then may the changes go into the data file. A CatalogError names
    // the journal and the cause; the batch is then not in the journal.
    void write_batch(const std::vector<uint8_t>& batch, uint32_t count);

    // The run's ending, into the status (and to the disk).
    void end(Status status);

    // The journal of a run that changed nothing is of no use: it goes.
    void discard() noexcept;

  private:
    Writer(File file, Identity identity, uint64_t records_start);

    File file_;
    Identity identity_;
    uint64_t end_ = 0;  // where the next batch goes
    uint64_t sequence_ = 1;
    int64_t changes_ = 0;
    int64_t flushes_ = 0;
    bool directory_synced_ = false;
};

// A journal as read back: its identity, its status, and its batches.
struct Journal {
    std::string file;  // the journal's own path
    Identity identity;
    Status status;
    uint64_t records_start = 0;
    bool live = false;  // its run is still going (the file is locked)
};

// Reads a journal's header, identity and status (not its batches); nothing
// when the file is no journal of this format.
std::optional<Journal> read_journal(const std::string& file);

// Reads a journal's batches in order, each as its payload; stops at the end
// or at the first batch that is cut short or fails its checksum. Gives the
// offset behind the last whole batch.
uint64_t for_each_batch(const Journal& journal,
                        const std::function<void(const uint8_t* payload, size_t n)>& each);

// The same from the last batch to the first.
void for_each_batch_backwards(const Journal& journal,
                              const std::function<void(const uint8_t* payload, size_t n)>& each);

// Writes a new status into a journal that is not being written (zorundo's
// mark that it took a run back, a repair's mark). Throws CatalogError.
void rewrite_status(const Journal& journal, const Status& status);

// The journals in the place's directory of the data file with this device
// and inode (and birth time, where known: same_file), or at this absolute
// path, newest first. A directory that is not there has none; one that
// cannot be read is a CatalogError, never taken for one without runs.
std::vector<Journal> runs_of(const Place& place, const std::string& path, uint64_t device,
                             uint64_t inode, int64_t birth_ns = 0);

// Removes the journals of the data file beyond the KEPT_RUNS newest, but
// never one of a run of this file that did not end and was not made whole
// (one of a file replaced at its path since can never be).
void keep_newest(const Place& place, const std::string& path, uint64_t device, uint64_t inode,
                 int64_t birth_ns = 0);

// What putting back a run that did not end found.
struct Repair {
    Journal journal;
    std::vector<int64_t> torn;           // entries half written, now as they were
    std::vector<int64_t> changed_since;  // entries that hold something else: left alone
    int64_t after_entry = 0;             // the last entry whose change is in the file
    int64_t entries_changed = 0;
    std::string unmarked;  // why its journal could not be marked made whole, if it could not
};

// Makes whole every entry that the unfinished runs of this data file left
// half written, and marks each such run as repaired by `program`. Half
// written is what a stop can leave: the last change that reached the file
// holding some of its new bytes, or a change split at the file's pages (a
// power cut); any other mix of a change's old and new bytes is an edit made
// since, and stays as it is. The caller
// holds the data file's lock, so no run of it is going on. Journals whose run
// changed nothing reach the file are removed. Throws CatalogError.
std::vector<Repair> repair_unfinished(const Place& place, const File& data,
                                      const std::string& absolute_path, int32_t record_length,
                                      std::string_view program);

// What a change's bytes in the file are now.
enum class Holds { NEW, OLD, TORN, OTHER };
Holds compare(const uint8_t* now, const Change& change);

// "the last postdef run on BOOKS.DAT did not end: entry 1,204 was half
// written and is back as it was"
std::string repair_text(const Repair& repair, std::string_view shown_name);

// The run id and the ending as the listing and messages give them.
std::string ending_text(const Status& status);

// Now, in nanoseconds since the epoch, as journals keep times.
int64_t now_ns();

// The local time of a moment, "2026-12-20 19:18:17".
std::string local_time(int64_t ns);

}  // namespace zortools::journal
