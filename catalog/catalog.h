// A catalog of the ZOR cataloguing application: the label file NAME.SET (21
// records of 16 bytes naming the lines of an entry) and the data file
// NAME.DAT (a header slot, then one slot of the entry record length per
// entry). This is the access layer every utility links: file names, opening,
// the header, entries by number and the accessors of an entry's fields.
//
// An EntryRecord is the raw bytes of one slot. Accessors read and write
// fields through the layout's offsets; every byte that no accessor changed
// goes back to the file exactly as it was read. The header and the label
// file are never written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "catalog/real4.h"

namespace zortools {

inline constexpr int LINE_COUNT = 21;
inline constexpr int LABEL_LENGTH = 14;
inline constexpr int LABEL_RECORD_LENGTH = 16;
inline constexpr int HEADER_READ_LENGTH = 54;
inline constexpr int FIELD_LENGTH = 4;  // entry status and fields 22 to 24
inline constexpr double STATUS_DELETED = 9;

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

// Opens NAME.SET for reading and writing (created empty when missing).
LabelFile open_label_file(std::string_view catalog_name);

// The label record of line k, 1 to LINE_COUNT.
LineLabel read_line_label(const LabelFile& labels, int k);

struct CatalogHeader {
    double entry_count = 0;                    // bytes 0..3, a Real4
    std::array<int16_t, LINE_COUNT> widths{};  // W_1..W_21
    int16_t record_length = 0;                 // header item 22, L
    int16_t item23 = 0;                        // not interpreted
    int16_t item24 = 0;                        // not interpreted
};

// Decodes the first HEADER_READ_LENGTH bytes of a data file.
CatalogHeader decode_header(const uint8_t* bytes);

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
    EntryLayout layout;
    std::vector<uint8_t> bytes;  // layout.record_length bytes
};

// An open data file with its header and entry layout. Entries are read
// through a read-ahead window so that a run over all entries costs a few
// system calls, not one per entry.
class DataFile {
  public:
    DataFile(std::string catalog_name, File file, const CatalogHeader& header,
             const EntryLayout& layout, uint64_t size);

    const std::string& catalog_name() const { return catalog_name_; }
    const std::string& path() const { return file_.path(); }
    const CatalogHeader& header() const { return header_; }
    const EntryLayout& layout() const { return layout_; }
    int64_t entry_count() const { return whole_entry_count(header_); }

    // Entry n (from 1) is slot n + 1, at byte offset n x L. An entry that
    // lies wholly or partly beyond the end of the file can be neither read
    // nor written: the file never grows.
    EntryRecord read_entry(int64_t n);
    void write_entry(int64_t n, const EntryRecord& record);

  private:
    uint64_t slot_offset(int64_t n, const char* verb) const;

    std::string catalog_name_;
    File file_;
    CatalogHeader header_;
    EntryLayout layout_;
    uint64_t size_;  // the file never grows: no utility adds entries
    std::vector<uint8_t> window_;
    uint64_t window_offset_ = 0;
};

// Opens NAME.DAT: reads the header from its first HEADER_READ_LENGTH bytes,
// then lays the entries out by the header's widths and entry record length.
// A file too short for a header, and a header whose layout cannot work, are
// errors that name the catalog.
DataFile open_data_file(std::string_view catalog_name);

// Line k (1..21): its W_k characters, trailing blanks included.
std::string line_text(const EntryRecord& entry, int k);

// Stores text in line k: left-aligned, filled with blanks when shorter than
// W_k, cut after W_k characters when longer.
void set_line_text(EntryRecord& entry, int k, std::string_view text);

double entry_status(const EntryRecord& entry);
void set_entry_status(EntryRecord& entry, double value);

double memo_reference(const EntryRecord& entry);
void set_memo_reference(EntryRecord& entry, double value);

}  // namespace zortools
