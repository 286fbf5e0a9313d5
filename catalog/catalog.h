// SPDX-License-Identifier: MIT
// A catalog of the ZOR cataloguing application: the label file NAME.SET (21
// records of 16 bytes naming the lines of an entry) and the data file
// NAME.DAT (a header slot, then one slot of the entry record length per
// entry). This is the access layer every utility links: file names, opening,
// the header, entries by number and the accessors of an entry's fields.
//
// An EntryRecord is the raw bytes of one slot as read. Accessors read and
// write fields through the layout's offsets; writing an entry back writes
// only the bytes that the accessors changed, so that what another program
// changed in the same entry meanwhile stays. The header and the label file
// are never written, and the data file never grows. Every change of a run is
// in its journal first, so that a run can be taken back and an entry that a
// crash left half written is put back by the next program.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/mapping.h"
#include "catalog/journal.h"
#include "catalog/real4.h"

namespace zortools {

inline constexpr int LINE_COUNT = 21;
inline constexpr int LABEL_LENGTH = 14;
inline constexpr int LABEL_RECORD_LENGTH = 16;
inline constexpr int FIELD_LENGTH = 4;       // entry status and fields 22 to 24
inline constexpr double STATUS_DELETED = 9;  // the entry status of an entry marked deleted

// The data file's header: its first HEADER_READ_LENGTH bytes, little-endian.
inline constexpr int HEADER_READ_LENGTH = 54;
inline constexpr int HEADER_ENTRY_COUNT_OFFSET = 0;  // a Real4
inline constexpr int HEADER_WIDTHS_OFFSET = 4;       // W_k, 16 bits, at 4 + 2 (k - 1)
inline constexpr int HEADER_RECORD_LENGTH_OFFSET = 46;
inline constexpr int HEADER_ITEM23_OFFSET = 48;
inline constexpr int HEADER_ITEM24_OFFSET = 50;  // bytes 52 and 53 are read, not interpreted

// The catalog a typed name means: the name itself, or the name without a
// ".SET" or ".DAT" (in any case) that the user typed with it, since the
// files are NAME.SET and NAME.DAT.
std::string catalog_name(std::string_view typed);

std::string label_file_name(std::string_view catalog_name);
std::string data_file_name(std::string_view catalog_name);

struct LineLabel {
    std::string label;  // LABEL_LENGTH characters, trailing blanks included
    int16_t kind_code = 0;
};

struct LabelFile {
    std::string catalog_name;
    File file;
};

// Opens NAME.SET for reading and writing, as the catalog application does
// (or only for reading). A catalog without one is an error naming what was
// looked for and where; nothing is ever created.
LabelFile open_label_file(std::string_view catalog_name, Access access = Access::READ_WRITE);

// The label record of line k, 1 to LINE_COUNT.
LineLabel read_line_label(const LabelFile& labels, int k);

struct CatalogHeader {
    double entry_count = 0;                    // a Real4
    std::array<int16_t, LINE_COUNT> widths{};  // W_1..W_21
    int16_t record_length = 0;                 // header item 22, L
    int16_t item23 = 0;                        // not interpreted
    int16_t item24 = 0;                        // not interpreted
};

// The first HEADER_READ_LENGTH bytes of a data file, both ways; bytes 52
// and 53 are left as they are by the encoding.
CatalogHeader decode_header(const uint8_t* bytes);
void encode_header(const CatalogHeader& header, uint8_t* bytes);

// The number of entries the run goes through: the whole part of the entry
// count, 0 for a count below 1.
int64_t whole_entry_count(const CatalogHeader& header);

// Where each field of an entry lies in its slot. Lines are indexed 1..21.
struct EntryLayout {
    int record_length = 0;
    std::array<int, LINE_COUNT + 1> line_offset{};
    std::array<int, LINE_COUNT + 1> line_width{};
    int field22_offset = 0;
    int field23_offset = 0;
    int memo_offset = 0;
    int rest_offset = 0;  // 16 + S: the bytes from here to the end are carried along
};

// The layout the header gives, or a CatalogError naming the catalog when it
// cannot work (a negative width, an entry record length below 1, fields that
// do not fit into it).
EntryLayout entry_layout(const CatalogHeader& header, std::string_view catalog_name);

struct EntryRecord {
    std::shared_ptr<const EntryLayout> layout;
    std::vector<uint8_t> bytes;    // layout->record_length bytes
    std::vector<uint8_t> as_read;  // the bytes as read, to tell what was changed
};

// An entry the data file no longer holds, since it was cut short while the
// program had it open.
class EntryGone : public CatalogError {
  public:
    using CatalogError::CatalogError;
};

// What DataFile::finish found wrong: the message for stderr, and a few
// words for the summary line ("the data file was replaced or deleted
// meanwhile: these changes are not in it").
class FinishError : public CatalogError {
  public:
    FinishError(const std::string& message, std::string for_summary)
        : CatalogError(message), summary(std::move(for_summary)) {}
    std::string summary;
};

// What a program that writes a data file tells it about itself, for the
// run's journal.
struct WriteOptions {
    std::string program = "zortools";
    std::string undoes;  // zorundo: the run it takes back
};

// An open data file with its header and entry layout.
//
// Opened for writing, the file is locked (an advisory lock that every
// program of this set takes), so that a second program on the same catalog
// is told it is in use before it writes anything; runs of it that did not
// end are made whole first (journal.h); and, unless ZORTOOLS_JOURNAL=off, the
// run keeps a journal: every change is in the journal, on the disk, before
// it goes into the file.
//
// Entries are read when asked for, so a read gives what the file holds at
// that moment. During a sweep over all entries (begin_sweep) they are read
// ahead in large pieces and changes go to the journal and the file in
// batches, so that a run makes a few system calls and flushes, not one per
// entry; the journal's order stays: a batch is on the disk in the journal
// before any of it goes into the file.
class DataFile {
  public:
    DataFile(std::string catalog_name, File file, Access access, const CatalogHeader& header,
             const EntryLayout& layout, uint64_t size);
    DataFile(DataFile&&) noexcept;
    DataFile& operator=(DataFile&&) noexcept;
    ~DataFile();

    const std::string& catalog_name() const { return catalog_name_; }
    const std::string& path() const { return file_.path(); }
    const CatalogHeader& header() const { return header_; }
    const EntryLayout& layout() const { return *layout_; }
    int64_t entry_count() const { return whole_entry_count(header_); }
    // The last entry the file held whole when opened, which is fewer than
    // the count when the file was cut short.
    int64_t held_entries() const { return held_; }

    // Entry n (from 1) is slot n + 1, at byte offset n x L. An entry that
    // lies wholly or partly beyond the end of the file can be neither read
    // nor written.
    EntryRecord read_entry(int64_t n);
    // The same into a record the caller keeps, without new memory per entry.
    void read_entry(int64_t n, EntryRecord& entry);

    // Writes the bytes of the entry that differ from what read_entry gave,
    // in one piece from the first changed byte to the last, so that another
    // program's edits of the rest of the entry stay. An entry in which
    // nothing changed is not written. The file never grows: an entry the
    // file no longer holds is an error. True when something changed. Outside
    // a sweep the change is in the file when this returns.
    bool write_entry(int64_t n, const EntryRecord& entry);

    // A sweep: entries read in order from the first to the last (or, without
    // read_ahead, in any order), each written (if at all) before the next is
    // read. Reads go ahead in large pieces and writes wait in a batch;
    // end_sweep (and finish) writes what waits.
    void begin_sweep(bool read_ahead = true);
    void end_sweep();
    // What waits goes to the journal and the file now.
    void commit();

    // Whether anything was written since the file was opened, and how many
    // changes (entries written) went into the file.
    bool written() const { return applied_changes_ > 0; }
    int64_t changes_applied() const { return applied_changes_; }

    // Whether the name the file was opened under still names it; a
    // CatalogError when it does not. A program that waited for the user
    // checks before it writes, since the file may have been replaced
    // meanwhile.
    void check_still_named() const;
    // Whether the file still holds entry n.
    bool holds_entry(int64_t n) const;
    // Whether the name it was opened under still names this file.
    bool still_named() const { return file_.still_named(); }

    // Which file it is, as a journal names it.
    struct Identity {
        std::string absolute_path;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t birth_ns = 0;  // 0 where the file system keeps no birth time
    };
    Identity identity() const;

    // What the file is owed once a run is over, however it ended: what
    // waits written, a check that the file still holds every entry read or
    // written, and, when anything was written, every change handed to the
    // disk, the modification time set and a check that the name still names
    // this file. A FinishError says what is wrong. Safe to call more than
    // once.
    void finish();

    // The run's journal: whether one is kept, and its ending (after finish).
    // A run that wrote nothing leaves no journal.
    bool journaled() const;
    const std::string& run_id() const;
    void end_journal(const journal::Status& status);
    uint64_t journal_bytes() const;
    int64_t journal_flushes() const;

    // Runs of this file that did not end and were made whole when it was
    // opened.
    const std::vector<journal::Repair>& repairs() const { return repairs_; }

    // Changes the program made that never reached the file (a journal that
    // could not be written, a write that failed), and the first entry
    // among them; 0 when all did.
    int64_t changes_lost() const { return lost_changes_; }
    int64_t first_lost_entry() const { return first_lost_entry_; }
    // The last entry whose change is in the file (during a sweep, changes
    // written wait a little before they are).
    int64_t applied_through() const { return applied_through_; }
    // An entry a failed write may have left half written, which the next
    // program to open the file puts back from the journal; 0 for none.
    int64_t entry_left_torn() const { return entry_left_torn_; }

  private:
    friend DataFile open_data_file(std::string_view, Access, const WriteOptions&);

    struct Pending {
        uint64_t offset;  // in the file
        size_t change;    // where the change is in batch_
        uint16_t length;
        int64_t entry;
    };

    uint64_t slot_offset(int64_t n, const char* verb) const;
    [[noreturn]] void cut_short(int64_t n, const char* verb) const;
    void lose_pending(size_t from);
    void store_failed(size_t i, MappedWindow& window);
    void write_change(size_t i);
    void prepare_pages(const MappedWindow& window, size_t i) const;
    bool holds_bytes(uint64_t offset, const uint8_t* bytes, size_t n) const;
    void fill_window(int64_t n, uint64_t offset);

    std::string catalog_name_;
    File file_;
    Access access_;
    CatalogHeader header_;
    std::shared_ptr<const EntryLayout> layout_;
    // The last entry the file held whole when opened: entries are numbered
    // within it.
    int64_t held_;

    std::optional<journal::Writer> journal_;
    std::vector<journal::Repair> repairs_;
    bool keep_journal_running_ = false;  // the next program must look at this run

    bool sweeping_ = false;
    bool reading_ahead_ = false;
    std::vector<uint8_t> window_;  // read ahead during a sweep
    uint64_t window_offset_ = 0;
    size_t window_length_ = 0;
    std::vector<uint8_t> batch_;  // the changes waiting, as the journal holds them
    std::vector<Pending> pending_;
    uint64_t pending_first_ = 0;  // the span of the file they touch
    uint64_t pending_end_ = 0;

    int64_t applied_changes_ = 0;
    int64_t applied_through_ = 0;
    int64_t lost_changes_ = 0;
    int64_t first_lost_entry_ = 0;
    int64_t entry_left_torn_ = 0;
    bool mappable_ = true;      // false on a file system that cannot map files
    uint64_t written_end_ = 0;  // the end of the furthest byte written, 0 for none
    uint64_t read_end_ = 0;     // the end of the furthest entry read
};

// Opens NAME.DAT: reads the header from its first HEADER_READ_LENGTH bytes,
// then lays the entries out by the header's widths and entry record length.
// A missing file, a file too short for a header, and a header whose layout
// cannot work are errors that name the catalog; so is, when opened for
// writing, a file another program of this set is working on.
DataFile open_data_file(std::string_view catalog_name, Access access = Access::READ_WRITE,
                        const WriteOptions& options = {});

// The error of a data file that another program of this set is working on.
CatalogError in_use(const std::string& catalog_name, const std::string& path);

// Line k (1..21): its W_k characters, trailing blanks included.
std::string line_text(const EntryRecord& entry, int k);
// The same without a new string: the characters in the record.
std::string_view line_view(const EntryRecord& entry, int k);

// Stores text in line k: left-aligned, filled with blanks when shorter than
// W_k, cut after W_k characters when longer.
void set_line_text(EntryRecord& entry, int k, std::string_view text);

double entry_status(const EntryRecord& entry);
void set_entry_status(EntryRecord& entry, double value);

double memo_reference(const EntryRecord& entry);
void set_memo_reference(EntryRecord& entry, double value);

}  // namespace zortools
