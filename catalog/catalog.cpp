// SPDX-License-Identifier: MIT
#include "catalog/catalog.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/cp437.h"
#include "catalog/test_hooks.h"

namespace zortools {

namespace {

// The mapped window: large enough that a run over all entries makes few
// system calls, small enough that the program's memory stays small whatever
// the size of the catalog.
constexpr size_t WINDOW_BYTES = 4 * 1024 * 1024;

// The size of the file is looked at again whenever a read or a write goes
// beyond the last page it was known to hold.
constexpr uint64_t PAGE_BYTES = 4096;

bool g_refuse_mappings = false;

void check_line_number(int k) {
    if (k < 1 || k > LINE_COUNT) throw std::out_of_range("line number outside 1 to 21");
}

bool ends_with_extension(std::string_view name, std::string_view extension) {
    return name.size() >= extension.size() &&
           equal_ignoring_ascii_case(name.substr(name.size() - extension.size()), extension);
}

// The last component of a path.
std::string file_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A catalog whose label or data file is not there: what was looked for and
// where, in the catalog's terms.
[[noreturn]] void no_catalog(std::string_view catalog, const char* which, const MissingFile& e) {
    const std::string name = "no catalog " + cp437_to_utf8(catalog) + ": ";
    if (e.no_directory) throw CatalogError(name + "there is no directory " + e.directory);
    const std::string file = std::string("its ") + which + " " + file_part(e.path);
    if (e.dangling_link) {
        throw CatalogError(name + file + " in " + e.directory +
                           " is a symbolic link to a file that does not exist");
    }
    throw CatalogError(name + file + " is not in " + e.directory);
}

File open_catalog_file(std::string_view catalog, const char* which, const std::string& file_name,
                       Access access) {
    try {
        return open_file(file_name, access);
    } catch (const MissingFile& e) {
        no_catalog(catalog, which, e);
    }
}

}  // namespace

std::string catalog_name(std::string_view typed) {
    for (const std::string_view extension : {".SET", ".DAT"}) {
        if (ends_with_extension(typed, extension)) {
            return std::string(typed.substr(0, typed.size() - extension.size()));
        }
    }
    return std::string(typed);
}

std::string label_file_name(std::string_view catalog) {
    return catalog_name(catalog) + ".SET";
}

std::string data_file_name(std::string_view catalog) {
    return catalog_name(catalog) + ".DAT";
}

LabelFile open_label_file(std::string_view catalog, Access access) {
    return LabelFile{std::string(catalog),
                     open_catalog_file(catalog, "label file", label_file_name(catalog), access)};
}

LineLabel read_line_label(const LabelFile& labels, int k) {
    check_line_number(k);
    uint8_t record[LABEL_RECORD_LENGTH];
    const uint64_t offset = static_cast<uint64_t>(k - 1) * LABEL_RECORD_LENGTH;
    if (labels.file.read_some(offset, record, sizeof record) != sizeof record) {
        const uint64_t size = labels.file.size();
        if (size == 0) {
            throw CatalogError(labels.catalog_name + ": the label file " + labels.file.path() +
                               " is empty; is " + labels.catalog_name + " a catalog?");
        }
        throw CatalogError(labels.catalog_name + ": the label file " + labels.file.path() +
                           " ends before the label of line " + std::to_string(k) + " (it holds " +
                           std::to_string(size) + " bytes)");
    }
    LineLabel label;
    label.label.assign(reinterpret_cast<const char*>(record), LABEL_LENGTH);
    label.kind_code = decode_i16(record + LABEL_LENGTH);
    return label;
}

CatalogHeader decode_header(const uint8_t* bytes) {
    CatalogHeader header;
    header.entry_count = decode_real4(bytes + HEADER_ENTRY_COUNT_OFFSET);
    for (int k = 1; k <= LINE_COUNT; ++k) {
        header.widths[static_cast<size_t>(k - 1)] =
            decode_i16(bytes + HEADER_WIDTHS_OFFSET + 2 * (k - 1));
    }
    header.record_length = decode_i16(bytes + HEADER_RECORD_LENGTH_OFFSET);
    header.item23 = decode_i16(bytes + HEADER_ITEM23_OFFSET);
    header.item24 = decode_i16(bytes + HEADER_ITEM24_OFFSET);
    return header;
}

void encode_header(const CatalogHeader& header, uint8_t* bytes) {
    encode_real4(bytes + HEADER_ENTRY_COUNT_OFFSET, header.entry_count);
    for (int k = 1; k <= LINE_COUNT; ++k) {
        encode_i16(bytes + HEADER_WIDTHS_OFFSET + 2 * (k - 1),
                   header.widths[static_cast<size_t>(k - 1)]);
    }
    encode_i16(bytes + HEADER_RECORD_LENGTH_OFFSET, header.record_length);
    encode_i16(bytes + HEADER_ITEM23_OFFSET, header.item23);
    encode_i16(bytes + HEADER_ITEM24_OFFSET, header.item24);
}

int64_t whole_entry_count(const CatalogHeader& header) {
    // 2^53: beyond it entry numbers would lose exactness; no file holds so many.
    constexpr double LIMIT = 9007199254740992.0;
    if (!(header.entry_count >= 1)) return 0;
    return static_cast<int64_t>(std::floor(std::min(header.entry_count, LIMIT)));
}

EntryLayout entry_layout(const CatalogHeader& header, std::string_view catalog_name) {
    const std::string name(catalog_name);
    const std::string where = name + ": the header of " + data_file_name(catalog_name);
    EntryLayout layout;
    layout.record_length = header.record_length;
    if (header.record_length < 1) {
        throw CatalogError(where + " gives an entry record length of " +
                           std::to_string(header.record_length));
    }
    int offset = FIELD_LENGTH;  // behind the entry status
    for (int k = 1; k <= LINE_COUNT; ++k) {
        const int width = header.widths[static_cast<size_t>(k - 1)];
        if (width < 0) {
            throw CatalogError(where + " gives line " + std::to_string(k) + " a width of " +
                               std::to_string(width));
        }
        layout.line_offset[static_cast<size_t>(k)] = offset;
        layout.line_width[static_cast<size_t>(k)] = width;
        offset += width;
    }
    layout.field22_offset = offset;
    layout.field23_offset = offset + FIELD_LENGTH;
    layout.memo_offset = offset + 2 * FIELD_LENGTH;
    layout.rest_offset = offset + 3 * FIELD_LENGTH;
    if (layout.rest_offset > layout.record_length) {
        throw CatalogError(where + " gives an entry record length of " +
                           std::to_string(layout.record_length) + ", but its fields need " +
                           std::to_string(layout.rest_offset) + " bytes");
    }
    return layout;
}

DataFile open_data_file(std::string_view catalog_name, Access access) {
    const std::string name(catalog_name);
    File file = open_catalog_file(catalog_name, "data file", data_file_name(catalog_name), access);
    if (access == Access::READ_WRITE && !file.try_lock()) {
        throw CatalogError(name + ": the data file " + file.path() +
                           " is in use: another program of these utilities is working on it. "
                           "Nothing was written; try again once it has ended");
    }

    // Phase one: the header, always the first HEADER_READ_LENGTH bytes.
    uint8_t bytes[HEADER_READ_LENGTH];
    const size_t got = file.read_some(0, bytes, sizeof bytes);
    if (got == 0) {
        throw CatalogError(name + ": the data file " + file.path() + " is empty; is " + name +
                           " a catalog?");
    }
    if (got < sizeof bytes) {
        throw CatalogError(name + ": the data file " + file.path() + " holds only " +
                           std::to_string(got) + " bytes, too few for a catalog header (" +
                           std::to_string(HEADER_READ_LENGTH) + ")");
    }
    const CatalogHeader header = decode_header(bytes);

    // Phase two: from here on the file is read in slots of the entry record length.
    const EntryLayout layout = entry_layout(header, catalog_name);
    const uint64_t size = file.size();
    return DataFile(name, std::move(file), access, header, layout, size);
}

DataFile::DataFile(std::string catalog_name, File file, Access access, const CatalogHeader& header,
                   const EntryLayout& layout, uint64_t size)
    : catalog_name_(std::move(catalog_name)),
      file_(std::move(file)),
      access_(access),
      header_(header),
      layout_(std::make_shared<const EntryLayout>(layout)),
      size_(size),
      mappable_(!g_refuse_mappings) {}

uint64_t DataFile::slot_offset(int64_t n, const char* verb) const {
    const auto length = static_cast<uint64_t>(layout_->record_length);
    const uint64_t held = size_ / length > 0 ? size_ / length - 1 : 0;
    if (n < 1 || static_cast<uint64_t>(n) > held) {
        throw CatalogError(catalog_name_ + ": cannot " + verb + " entry " + std::to_string(n) +
                           ": the data file " + file_.path() + " holds entries 1 to " +
                           std::to_string(held) + " only");
    }
    return static_cast<uint64_t>(n) * length;
}

void DataFile::cut_short(int64_t n, const char* verb) const {
    throw CatalogError(catalog_name_ + ": cannot " + verb + " entry " + std::to_string(n) +
                       ": the data file " + file_.path() +
                       " was cut short while the program had it open and no longer holds it");
}

void DataFile::check_still_named() const {
    if (!file_.still_named()) {
        throw CatalogError(catalog_name_ + ": the data file " + file_.path() +
                           " was renamed, replaced or deleted while the program had it open; "
                           "nothing more was written to it");
    }
}

// Reading through the mapping, a part of the last page that the file was
// cut away from reads as zeros instead of failing: the size is looked at
// again for every new page read, at the cost of one system call a page.
void DataFile::check_size_for_read(int64_t n, uint64_t end) {
    if (end <= checked_end_) return;
    const uint64_t size = current_size();
    if (end > size) cut_short(n, "read");
    checked_end_ = std::max(end, std::min(size, (end + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES));
}

uint8_t* DataFile::mapped_slot(int64_t n, uint64_t offset, const char* verb) {
    const auto length = static_cast<size_t>(layout_->record_length);
    if (window_.covers(offset, length)) return window_.at(offset);
    if (!mappable_) return nullptr;
    const uint64_t size = current_size();
    if (offset + length > size) cut_short(n, verb);
    // A run that goes on over a file that was renamed over or deleted would
    // change what nobody sees: looked at whenever the window moves on.
    check_still_named();
    const size_t span =
        static_cast<size_t>(std::min<uint64_t>(std::max(WINDOW_BYTES, length), size - offset));
    if (!window_.map(file_.fd(), access_ == Access::READ_WRITE, offset, span)) {
        mappable_ = false;  // a file system without shared mappings: read and write instead
        return nullptr;
    }
    return window_.at(offset);
}

EntryRecord DataFile::read_entry(int64_t n) {
    EntryRecord entry;
    read_entry(n, entry);
    return entry;
}

void DataFile::read_entry(int64_t n, EntryRecord& entry) {
    const uint64_t offset = slot_offset(n, "read");
    const auto length = static_cast<size_t>(layout_->record_length);
    if (entry.layout != layout_) entry.layout = layout_;
    entry.bytes.resize(length);
    if (const uint8_t* slot = mapped_slot(n, offset, "read")) {
        file_.check_fault(false);
        check_size_for_read(n, offset + length);
        if (!copy_guarded(entry.bytes.data(), slot, length)) cut_short(n, "read");
    } else if (file_.read_some(offset, entry.bytes.data(), length) != length) {
        cut_short(n, "read");
    }
    read_end_ = std::max(read_end_, offset + length);
    entry.as_read = entry.bytes;
}

bool DataFile::write_entry(int64_t n, const EntryRecord& entry) {
    if (access_ != Access::READ_WRITE) {
        throw std::logic_error("a data file opened for reading only was written to");
    }
    const uint64_t offset = slot_offset(n, "write");
    const auto length = static_cast<size_t>(layout_->record_length);
    if (entry.bytes.size() != length) {
        throw std::invalid_argument("entry record of another length than the catalog's");
    }
    const auto cannot = [&] {
        return catalog_name_ + ": cannot write entry " + std::to_string(n) + ": ";
    };
    // With an entry record length below the header's 54 bytes, entry 1 would
    // overwrite the end of the header.
    if (offset < HEADER_READ_LENGTH) {
        throw CatalogError(cannot() + "with an entry record length of " + std::to_string(length) +
                           " it overlaps the header of " + file_.path());
    }
    // Only the bytes changed since the entry was read, in one piece.
    size_t first = 0;
    size_t end = length;
    if (entry.as_read.size() == length) {
        const auto changed =
            std::mismatch(entry.bytes.begin(), entry.bytes.end(), entry.as_read.begin());
        if (changed.first == entry.bytes.end()) return false;
        first = static_cast<size_t>(changed.first - entry.bytes.begin());
        const auto last =
            std::mismatch(entry.bytes.rbegin(), entry.bytes.rend(), entry.as_read.rbegin());
        end = length - static_cast<size_t>(last.first - entry.bytes.rbegin());
    }

    // The file may have been cut short since it was opened; a write must
    // never make it longer, nor go where the file no longer is.
    const auto no_longer_holds_it = [&] {
        throw CatalogError(cannot() + "the data file " + file_.path() + " no longer holds it");
    };
    if (uint8_t* slot = mapped_slot(n, offset, "write")) {
        // A store into the mapping: no system call, and the file cannot grow.
        // A page the file no longer holds fails the store; the part of the
        // last page the file was cut away from is found by the size checks
        // of every new page and of the end (finish).
        if (offset + length > checked_end_) {
            const uint64_t size = current_size();
            if (size < offset + length) no_longer_holds_it();
            checked_end_ =
                std::min(size, offset + length + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
            checked_end_ = std::max(checked_end_, offset + length);
        }
        file_.check_fault(true);
        if (!copy_guarded(slot + first, entry.bytes.data() + first, end - first)) {
            cut_short(n, "write");
        }
    } else {
        const uint64_t size = current_size();
        if (size < offset + length) no_longer_holds_it();
        file_.write_all(offset + first, entry.bytes.data() + first, end - first);
        // A write that raced a shortening of the file has made it longer.
        if (current_size() > size) cut_short(n, "write");
    }
    written_end_ = std::max(written_end_, offset + end);
    return true;
}

void DataFile::finish() {
    const uint64_t size = current_size();
    // What the file still holds is handed to the disk even when part of what
    // was written was cut away.
    if (written()) {
        try {
            file_.sync();
        } catch (const CatalogError& e) {
            throw FinishError(e.what(), "the changes could not be saved to the disk");
        }
    }
    if (size < std::max(read_end_, written_end_)) {
        const auto length = static_cast<uint64_t>(layout_->record_length);
        const std::string first = std::to_string(std::max<uint64_t>(size / length, 1));
        throw FinishError(catalog_name_ + ": the data file " + file_.path() + " was cut short to " +
                              std::to_string(size) +
                              " bytes while the program had it open: entry " + first +
                              " and those after it are no longer in it",
                          "the data file was cut short meanwhile: entry " + first +
                              " and those after it are not in it");
    }
    if (written() && !file_.still_named()) {
        throw FinishError(catalog_name_ + ": the data file " + file_.path() +
                              " was renamed, replaced or deleted while the program had it open: "
                              "the changes went into the file that was open, which that name no "
                              "longer names",
                          "the data file was replaced or deleted meanwhile: these changes are not "
                          "in it");
    }
}

std::string line_text(const EntryRecord& entry, int k) {
    return std::string(line_view(entry, k));
}

std::string_view line_view(const EntryRecord& entry, int k) {
    check_line_number(k);
    const auto* start = entry.bytes.data() + entry.layout->line_offset[static_cast<size_t>(k)];
    return std::string_view(reinterpret_cast<const char*>(start),
                            static_cast<size_t>(entry.layout->line_width[static_cast<size_t>(k)]));
}

void set_line_text(EntryRecord& entry, int k, std::string_view text) {
    check_line_number(k);
    const auto width = static_cast<size_t>(entry.layout->line_width[static_cast<size_t>(k)]);
    uint8_t* start = entry.bytes.data() + entry.layout->line_offset[static_cast<size_t>(k)];
    const size_t kept = std::min(width, text.size());
    std::copy_n(reinterpret_cast<const uint8_t*>(text.data()), kept, start);
    std::fill(start + kept, start + width, static_cast<uint8_t>(' '));
}

double entry_status(const EntryRecord& entry) {
    return decode_real4(entry.bytes.data());
}

void set_entry_status(EntryRecord& entry, double value) {
    encode_real4(entry.bytes.data(), value);
}

double memo_reference(const EntryRecord& entry) {
    return decode_real4(entry.bytes.data() + entry.layout->memo_offset);
}

void set_memo_reference(EntryRecord& entry, double value) {
    encode_real4(entry.bytes.data() + entry.layout->memo_offset, value);
}

namespace catalog_test_hooks {

void refuse_mappings(bool refuse) {
    g_refuse_mappings = refuse;
}

}  // namespace catalog_test_hooks

}  // namespace zortools
