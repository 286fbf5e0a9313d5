#include "catalog/catalog.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/coding.h"

namespace zortools {

namespace {

// Large enough that a run over all entries makes few system calls, small
// enough not to matter for a single entry.
constexpr size_t READ_AHEAD_BYTES = 256 * 1024;

void check_line_number(int k) {
    if (k < 1 || k > LINE_COUNT) throw std::out_of_range("line number outside 1 to 21");
}

}  // namespace

std::string label_file_name(std::string_view catalog_name) {
    return std::string(catalog_name) + ".SET";
}

std::string data_file_name(std::string_view catalog_name) {
    return std::string(catalog_name) + ".DAT";
}

LabelFile open_label_file(std::string_view catalog_name) {
    return LabelFile{std::string(catalog_name), open_read_write(label_file_name(catalog_name))};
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
    header.entry_count = decode_real4(bytes);
    for (int k = 1; k <= LINE_COUNT; ++k) header.widths[k - 1] = decode_i16(bytes + 2 + 2 * k);
    header.record_length = decode_i16(bytes + 46);
    header.item23 = decode_i16(bytes + 48);
    header.item24 = decode_i16(bytes + 50);
    return header;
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
        const int width = header.widths[k - 1];
        if (width < 0) {
            throw CatalogError(where + " gives line " + std::to_string(k) + " a width of " +
                               std::to_string(width));
        }
        layout.line_offset[k] = offset;
        layout.line_width[k] = width;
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

DataFile open_data_file(std::string_view catalog_name) {
    const std::string name(catalog_name);
    File file = open_read_write(data_file_name(catalog_name));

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
    return DataFile(name, std::move(file), header, layout, size);
}

DataFile::DataFile(std::string catalog_name, File file, const CatalogHeader& header,
                   const EntryLayout& layout, uint64_t size)
    : catalog_name_(std::move(catalog_name)),
      file_(std::move(file)),
      header_(header),
      layout_(layout),
      size_(size) {}

uint64_t DataFile::slot_offset(int64_t n, const char* verb) const {
    const auto length = static_cast<uint64_t>(layout_.record_length);
    const uint64_t held = size_ / length > 0 ? size_ / length - 1 : 0;
    if (n < 1 || static_cast<uint64_t>(n) > held) {
        throw CatalogError(catalog_name_ + ": cannot " + verb + " entry " + std::to_string(n) +
                           ": the data file " + file_.path() + " holds entries 1 to " +
                           std::to_string(held) + " only");
    }
    return static_cast<uint64_t>(n) * length;
}

EntryRecord DataFile::read_entry(int64_t n) {
    const uint64_t offset = slot_offset(n, "read");
    const auto length = static_cast<size_t>(layout_.record_length);
    if (offset < window_offset_ || offset + length > window_offset_ + window_.size()) {
        const size_t want = std::min<uint64_t>(std::max(length, READ_AHEAD_BYTES / length * length),
                                               size_ - offset);
        window_.resize(want);
        window_.resize(file_.read_some(offset, window_.data(), want));
        window_offset_ = offset;
        if (window_.size() < length) {
            throw CatalogError(catalog_name_ + ": cannot read entry " + std::to_string(n) +
                               ": the data file " + file_.path() + " ends inside it");
        }
    }
    EntryRecord entry{layout_, {}};
    const auto* start = window_.data() + (offset - window_offset_);
    entry.bytes.assign(start, start + length);
    return entry;
}

void DataFile::write_entry(int64_t n, const EntryRecord& record) {
    const uint64_t offset = slot_offset(n, "write");
    const auto length = static_cast<size_t>(layout_.record_length);
    if (record.bytes.size() != length) {
        throw std::invalid_argument("entry record of another length than the catalog's");
    }
    const std::string entry = catalog_name_ + ": cannot write entry " + std::to_string(n) + ": ";
    // With an entry record length below the header's 54 bytes, entry 1 would
    // overwrite the end of the header.
    if (offset < HEADER_READ_LENGTH) {
        throw CatalogError(entry + "with an entry record length of " + std::to_string(length) +
                           " it overlaps the header of " + file_.path());
    }
    // The file may have been cut short since it was opened; a write must
    // never make it longer.
    if (file_.size() < offset + length) {
        throw CatalogError(entry + "the data file " + file_.path() + " no longer holds it");
    }
    file_.write_all(offset, record.bytes.data(), length);

    // Keep the read-ahead window in step with the file.
    const uint64_t window_end = window_offset_ + window_.size();
    const uint64_t from = std::max(offset, window_offset_);
    const uint64_t to = std::min(offset + length, window_end);
    if (from < to) {
        std::copy(record.bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
                  record.bytes.begin() + static_cast<std::ptrdiff_t>(to - offset),
                  window_.begin() + static_cast<std::ptrdiff_t>(from - window_offset_));
    }
}

std::string line_text(const EntryRecord& entry, int k) {
    check_line_number(k);
    const auto* start = entry.bytes.data() + entry.layout.line_offset[k];
    return std::string(reinterpret_cast<const char*>(start), entry.layout.line_width[k]);
}

void set_line_text(EntryRecord& entry, int k, std::string_view text) {
    check_line_number(k);
    const auto width = static_cast<size_t>(entry.layout.line_width[k]);
    uint8_t* start = entry.bytes.data() + entry.layout.line_offset[k];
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
    return decode_real4(entry.bytes.data() + entry.layout.memo_offset);
}

void set_memo_reference(EntryRecord& entry, double value) {
    encode_real4(entry.bytes.data() + entry.layout.memo_offset, value);
}

}  // namespace zortools
