// SPDX-License-Identifier: MIT
#include "catalog/catalog.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/cp437.h"
#include "base/fatal.h"
#include "base/mapping.h"
#include "catalog/test_hooks.h"

namespace zortools {

namespace {

// The read-ahead of a sweep: large enough that a run over all entries makes
// few system calls, small enough that the program's memory stays small
// whatever the size of the catalog.
constexpr size_t WINDOW_BYTES = 1024 * 1024;

// The stores of a batch go into windows of the file mapped this large, each
// begun on a large page (MappedWindow::LARGE_PAGE).
constexpr uint64_t STORE_WINDOW_BYTES = 2 * MappedWindow::LARGE_PAGE;

// The changes a sweep keeps waiting before they go to the journal, with one
// flush, and then into the file.
constexpr size_t BATCH_BYTES = 4 * 1024 * 1024;
size_t g_batch_bytes = BATCH_BYTES;
bool g_mapping_refused = false;  // a test's file system that cannot map files

// The full path of a file, for the journal, which must find it again from
// anywhere.
std::string absolute_path(const std::string& path) {
    char full[PATH_MAX];
    if (::realpath(path.c_str(), full) != nullptr) return full;
    return path;
}

// Writes n bytes at an offset the file holds, with no fault seam: true when
// they went; else the error number in *error.
bool write_back(int fd, uint64_t offset, const uint8_t* bytes, size_t n, int* error) {
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (error != nullptr) *error = put < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Where a and b first differ, n when they do not: eight bytes at a time.
size_t first_difference(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
        }
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    return n;
}

// One past the last byte where a and b differ, 0 when they do not.
size_t end_of_difference(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = n;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i >= 8; i -= 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + i - 8, 8);
            std::memcpy(&y, b + i - 8, 8);
            if (x != y) return i - static_cast<size_t>(std::countl_zero(x ^ y) / 8);
        }
    }
    for (; i > 0; --i) {
        if (a[i - 1] != b[i - 1]) return i;
    }
    return 0;
}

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

// The path without its extension (".SET", ".DAT" in any case).
std::string without_extension(const std::string& path) {
    return path.substr(0, path.size() - 4);
}

bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether two paths name one file (a symbolic link to the other, say).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The label and the data file of a catalog are each found on their own, so
// that "books" can find books.SET as typed and BOOKS.DAT by its case. That
// pair holds only when BOOKS.DAT has no other label file: beside BOOKS.SET,
// or Books.SET, it may be the data file of that other catalog, and "books"
// has none. Never a pair of two catalogs, and no guess between them.
void check_data_file_is_its_own(std::string_view catalog, const std::string& data_path) {
    std::string label;
    try {
        label = resolve_name(label_file_name(catalog));
    } catch (const CatalogError& e) {
        // A name that means several label files names no one catalog, for a
        // program that reads only the data file as for the others.
        throw CatalogError("no catalog " + cp437_to_utf8(catalog) + ": " + e.what());
    }
    if (!present(label) || without_extension(label) == without_extension(data_path)) return;
    const std::string name = "no catalog " + cp437_to_utf8(catalog) + ": its data file " +
                             file_part(without_extension(label)) + ".DAT is not beside its " +
                             "label file " + label + "; " + data_path;
    std::string others_label;
    try {
        others_label = resolve_name(without_extension(data_path) + ".SET");
    } catch (const CatalogError& e) {
        throw CatalogError(name + " differs from it only in the case of letters, but so do the "
                           "names of other label files: whose data file it is cannot be told (" +
                           std::string(e.what()) + ")");
    }
    if (!present(others_label) || same_file(others_label, label)) return;
    throw CatalogError(name + " is the data file of another catalog, whose label file is " +
                       others_label);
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

CatalogError in_use(const std::string& catalog_name, const std::string& path) {
    return CatalogError(catalog_name + ": the data file " + path +
                        " is in use: another program of these utilities is working on it. "
                        "Nothing was written; try again once it has ended");
}

DataFile open_data_file(std::string_view catalog_name, Access access, const WriteOptions& options) {
    const std::string name(catalog_name);
    File file = open_catalog_file(catalog_name, "data file", data_file_name(catalog_name), access);
    check_data_file_is_its_own(catalog_name, file.path());
    if (access == Access::READ_WRITE && !file.try_lock()) throw in_use(name, file.path());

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
    if (access != Access::READ_WRITE) {
        return DataFile(name, std::move(file), access, header, layout, size);
    }

    // Before anything is written: the runs that did not end made whole, and
    // this run's journal begun. A journal that cannot be kept stops the
    // program here.
    const journal::Place place = journal::place();
    const std::string nothing_written = "; nothing was written to " + file.path();
    try {
        if (!place.off) journal::make_directory(place);
    } catch (const CatalogError& e) {
        throw CatalogError(e.what() + nothing_written);
    }
    const std::string absolute = absolute_path(file.path());
    std::vector<journal::Repair> repairs =
        journal::repair_unfinished(place, file, absolute, layout.record_length, options.program);
    std::optional<journal::Writer> writer;
    if (!place.off) {
        struct stat st {};
        if (::fstat(file.fd(), &st) != 0) {
            throw CatalogError("cannot look at " + file.path() + ": " + std::strerror(errno));
        }
        journal::Identity identity;
        identity.program = options.program;
        identity.catalog = name;
        identity.path = absolute;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.birth_ns = journal::birth_time(file.fd());
        identity.record_length = layout.record_length;
        identity.entry_count = whole_entry_count(header);
        identity.undoes = options.undoes;
        try {
            writer.emplace(journal::Writer::create(place, std::move(identity)));
        } catch (const CatalogError& e) {
            throw CatalogError(e.what() + nothing_written);
        }
    }
    // A program that dies of a fault still hands what it wrote to the disk.
    fatal::add_file(file.fd());
    DataFile data(name, std::move(file), access, header, layout, size);
    data.journal_ = std::move(writer);
    data.repairs_ = std::move(repairs);
    return data;
}

DataFile::DataFile(std::string catalog_name, File file, Access access, const CatalogHeader& header,
                   const EntryLayout& layout, uint64_t size)
    : catalog_name_(std::move(catalog_name)),
      file_(std::move(file)),
      access_(access),
      header_(header),
      layout_(std::make_shared<const EntryLayout>(layout)),
      held_(static_cast<int64_t>(size / static_cast<uint64_t>(layout.record_length) > 0
                                     ? size / static_cast<uint64_t>(layout.record_length) - 1
                                     : 0)) {}

DataFile::DataFile(DataFile&& other) noexcept = default;
DataFile& DataFile::operator=(DataFile&& other) noexcept = default;

// A data file dropped without finish (a test, a program that failed before
// its run was finished) leaves its journal as a run that did not end, unless
// nothing was written.
DataFile::~DataFile() {
    if (file_.is_open() && access_ == Access::READ_WRITE) fatal::remove_file(file_.fd());
    if (journal_ && applied_changes_ == 0 && journal_->changes() == 0) journal_->discard();
}

uint64_t DataFile::slot_offset(int64_t n, const char* verb) const {
    if (n < 1 || n > held_) {
        throw CatalogError(catalog_name_ + ": cannot " + verb + " entry " + std::to_string(n) +
                           ": the data file " + file_.path() + " holds entries 1 to " +
                           std::to_string(held_) + " only");
    }
    return static_cast<uint64_t>(n) * static_cast<uint64_t>(layout_->record_length);
}

void DataFile::cut_short(int64_t n, const char* verb) const {
    throw EntryGone(catalog_name_ + ": cannot " + verb + " entry " + std::to_string(n) +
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

bool DataFile::holds_entry(int64_t n) const {
    const auto length = static_cast<uint64_t>(layout_->record_length);
    return n >= 1 && file_.size() >= (static_cast<uint64_t>(n) + 1) * length;
}

DataFile::Identity DataFile::identity() const {
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0) {
        throw CatalogError("cannot look at " + file_.path() + ": " + std::strerror(errno));
    }
    return Identity{absolute_path(file_.path()), st.st_dev, st.st_ino,
                    journal::birth_time(file_.fd())};
}

void DataFile::begin_sweep(bool read_ahead) {
    sweeping_ = true;
    reading_ahead_ = read_ahead;
    if (read_ahead) ::posix_fadvise(file_.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

void DataFile::end_sweep() {
    sweeping_ = false;
    reading_ahead_ = false;
    window_length_ = 0;
    commit();
}

// The window holds the file from entry n on, as far as WINDOW_BYTES and the
// file go. A run that goes on over a file that was renamed over or deleted
// would change what nobody sees: looked at whenever the window moves on.
void DataFile::fill_window(int64_t n, uint64_t offset) {
    const auto length = static_cast<size_t>(layout_->record_length);
    check_still_named();
    window_.resize(std::max(WINDOW_BYTES, length));
    const int64_t got = read_at(file_.fd(), window_.data(), window_.size(), offset);
    if (got < 0) {
        throw CatalogError("cannot read " + file_.path() + ": " +
                           std::strerror(static_cast<int>(-got)));
    }
    window_offset_ = offset;
    window_length_ = static_cast<size_t>(got);
    if (window_length_ < length) cut_short(n, "read");
}

EntryRecord DataFile::read_entry(int64_t n) {
    EntryRecord entry;
    read_entry(n, entry);
    return entry;
}

void DataFile::read_entry(int64_t n, EntryRecord& entry) {
    const uint64_t offset = slot_offset(n, "read");
    const auto length = static_cast<size_t>(layout_->record_length);
    // What this run changed there is read back as changed.
    if (!pending_.empty() && offset < pending_end_ && offset + length > pending_first_) commit();
    if (entry.layout != layout_) entry.layout = layout_;
    entry.bytes.resize(length);
    file_.check_fault(false);
    if (reading_ahead_) {
        if (offset < window_offset_ || offset + length > window_offset_ + window_length_) {
            fill_window(n, offset);
        }
        std::memcpy(entry.bytes.data(), window_.data() + (offset - window_offset_), length);
    } else {
        const int64_t got = read_at(file_.fd(), entry.bytes.data(), length, offset);
        if (got < 0) {
            throw CatalogError("cannot read " + file_.path() + ": " +
                               std::strerror(static_cast<int>(-got)));
        }
        if (static_cast<size_t>(got) != length) cut_short(n, "read");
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
    if (entry.bytes.size() != length || entry.as_read.size() != length) {
        throw std::invalid_argument("entry record of another length than the catalog's");
    }
    // With an entry record length below the header's 54 bytes, entry 1 would
    // overwrite the end of the header.
    if (offset < HEADER_READ_LENGTH) {
        throw CatalogError(catalog_name_ + ": cannot write entry " + std::to_string(n) +
                           ": with an entry record length of " + std::to_string(length) +
                           " it overlaps the header of " + file_.path());
    }
    // Only the bytes changed since the entry was read, in one piece.
    const size_t first = first_difference(entry.bytes.data(), entry.as_read.data(), length);
    if (first == length) return false;
    const size_t end = end_of_difference(entry.bytes.data(), entry.as_read.data(), length);
    const auto span = static_cast<uint16_t>(end - first);

    if (!pending_.empty() &&
        batch_.size() + journal::CHANGE_HEADER_LENGTH + 2 * size_t{span} > g_batch_bytes) {
        commit();
    }
    if (pending_.empty()) {
        pending_first_ = offset + first;
        pending_end_ = offset + end;
    }
    pending_.push_back({offset + first, batch_.size(), span, n});
    pending_first_ = std::min(pending_first_, offset + first);
    pending_end_ = std::max(pending_end_, offset + end);
    journal::append_change(batch_, n, static_cast<uint16_t>(first), entry.as_read.data() + first,
                           entry.bytes.data() + first, span);
    if (!sweeping_ || batch_.size() >= g_batch_bytes) commit();
    return true;
}

// Changes from `from` on never reach the file.
void DataFile::lose_pending(size_t from) {
    if (from < pending_.size()) {
        lost_changes_ += static_cast<int64_t>(pending_.size() - from);
        if (first_lost_entry_ == 0) first_lost_entry_ = pending_[from].entry;
    }
    pending_.clear();
    batch_.clear();
}

void DataFile::commit() {
    if (pending_.empty()) return;
    if (journal_) {
        try {
            journal_->write_batch(batch_, static_cast<uint32_t>(pending_.size()));
        } catch (const CatalogError&) {
            lose_pending(0);
            throw;
        }
    }
    // The changes go in as stores into a window of the file mapped into
    // memory: a store can never make the file longer, whatever another
    // program does to its size meanwhile, and a page the file no longer
    // holds fails the store instead of taking the bytes.
    MappedWindow window;
    for (size_t i = 0; i < pending_.size(); ++i) {
        const Pending& p = pending_[i];
        const uint8_t* new_bytes =
            batch_.data() + p.change + journal::CHANGE_HEADER_LENGTH + p.length;
        if (!window.covers(p.offset, p.length)) {
            const uint64_t size = file_.size();
            if (p.offset + p.length > size) {
                lose_pending(i);
                cut_short(p.entry, "write");
            }
            // From the large page the change begins in, so that large folios
            // are mapped whole.
            const uint64_t start = p.offset / MappedWindow::LARGE_PAGE * MappedWindow::LARGE_PAGE;
            const uint64_t end =
                std::min(std::max(start + STORE_WINDOW_BYTES, p.offset + p.length), size);
            if (mappable_ && (g_mapping_refused || !window.map(file_.fd(), true, start,
                                                               static_cast<size_t>(end - start)))) {
                mappable_ = false;
            }
            if (mappable_) prepare_pages(window, i);
        }
        try {
            file_.check_fault(true);
        } catch (const CatalogError&) {
            lose_pending(i);
            throw;
        }
        if (!mappable_) {
            write_change(i);  // a file system that cannot map files
        } else if (!copy_guarded(window.at(p.offset), new_bytes, p.length)) {
            store_failed(i, window);
        }
        written_end_ = std::max(written_end_, p.offset + p.length);
        applied_through_ = p.entry;
        ++applied_changes_;
    }
    // A cut in the middle of a page takes the stores behind it without an
    // error: they are not in the file, and the run stops there. A store into
    // a page wholly behind the new end would have failed instead, so a batch
    // whose last store reaches past the page that holds the end went in
    // whole before the cut, and was cut away with what the file held: what
    // comes next (a read, a store, finish) finds the cut and tells of it.
    const uint64_t size = file_.size();
    if (written_end_ > size) {
        size_t first_gone = pending_.size();
        while (first_gone > 0 &&
               pending_[first_gone - 1].offset + pending_[first_gone - 1].length > size) {
            --first_gone;
        }
        const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        const uint64_t end_page = (size + page - 1) / page * page;
        const Pending& last = pending_.back();
        if (first_gone == pending_.size() || last.offset + last.length > end_page) {
            pending_.clear();
            batch_.clear();
            return;
        }
        const int64_t entry = pending_[first_gone].entry;
        applied_changes_ -= static_cast<int64_t>(pending_.size() - first_gone);
        applied_through_ = first_gone > 0 ? pending_[first_gone - 1].entry : 0;
        written_end_ = 0;
        for (size_t i = 0; i < first_gone; ++i) {
            written_end_ = std::max(written_end_, pending_[i].offset + pending_[i].length);
        }
        lose_pending(first_gone);
        cut_short(entry, "write");
    }
    pending_.clear();
    batch_.clear();
}

// Whether the file holds these bytes at the offset now: a write that failed
// may have left them as they were.
bool DataFile::holds_bytes(uint64_t offset, const uint8_t* bytes, size_t n) const {
    std::vector<uint8_t> now(n);
    return read_at(file_.fd(), now.data(), n, offset) == static_cast<int64_t>(n) &&
           std::equal(now.begin(), now.end(), bytes);
}

// The pages the changes from i on store into that cross from one page into
// the next, as far as the window goes, made writable in runs of pages next to
// each other: one call for a run instead of a fault for each page, before
// any byte is stored. A change within one page needs none: its store faults,
// if at all, before its first byte goes in.
void DataFile::prepare_pages(const MappedWindow& window, size_t i) const {
    constexpr uint64_t PAGE = 4096;
    uint64_t run_start = 0;
    uint64_t run_end = 0;
    for (; i < pending_.size() && window.covers(pending_[i].offset, pending_[i].length); ++i) {
        const uint64_t start = pending_[i].offset / PAGE * PAGE;
        const uint64_t end = pending_[i].offset + pending_[i].length;
        if (end - start <= PAGE) continue;
        if (run_end != 0 && start > run_end) {
            window.prepare_for_writing(run_start, static_cast<size_t>(run_end - run_start));
            run_end = 0;
        }
        if (run_end == 0) run_start = start;
        run_end = std::max(run_end, (end + PAGE - 1) / PAGE * PAGE);
    }
    if (run_end != 0) {
        window.prepare_for_writing(run_start, static_cast<size_t>(run_end - run_start));
    }
}

// A store into the mapping failed: the file was cut short under it, or the
// file system could not take the page (no space for a page of a sparse file,
// a failed read of it). The entry gets its old bytes back where the file
// still has it, and the error says which it was.
void DataFile::store_failed(size_t i, MappedWindow& window) {
    window.unmap();
    // The file holds the entry: a write says what the system finds wrong.
    write_change(i);
    // It went in after all; the window is mapped anew for the next change.
}

// Change i written with a system call, the size looked at just before. When
// the write fails the entry gets its old bytes back where it can (else it is
// left torn, for the journal to mend), and the changes from i on are lost.
void DataFile::write_change(size_t i) {
    const Pending p = pending_[i];
    const uint8_t* old_bytes = batch_.data() + p.change + journal::CHANGE_HEADER_LENGTH;
    const uint8_t* new_bytes = old_bytes + p.length;
    if (file_.size() < p.offset + p.length) {
        lose_pending(i);
        cut_short(p.entry, "write");
    }
    int error = 0;
    if (!write_back(file_.fd(), p.offset, new_bytes, p.length, &error)) {
        if (!write_back(file_.fd(), p.offset, old_bytes, p.length, nullptr) &&
            !holds_bytes(p.offset, old_bytes, p.length)) {
            entry_left_torn_ = p.entry;
            keep_journal_running_ = true;
        }
        lose_pending(i);
        throw CatalogError(catalog_name_ + ": cannot write entry " + std::to_string(p.entry) +
                           " to " + file_.path() + ": " + std::strerror(error));
    }
}

void DataFile::finish() {
    std::optional<CatalogError> unsaved;
    bool gone = false;  // what waited was not written because the file was cut short
    try {
        commit();
    } catch (const EntryGone& e) {
        unsaved = e;
        gone = true;
    } catch (const CatalogError& e) {
        unsaved = e;
    }
    // What the file still holds is handed to the disk even when part of what
    // was written was cut away.
    if (written()) {
        try {
            file_.sync();
            // Backups that compare times see the change on every file system.
            ::futimens(file_.fd(), nullptr);
        } catch (const CatalogError& e) {
            keep_journal_running_ = true;
            throw FinishError(e.what(), "the changes could not be saved to the disk");
        }
    }
    // Looked at once the flush is over: a flush of a large run lasts seconds,
    // and a cut made during it is as real as one made before.
    const uint64_t size = file_.size();
    const bool cut = size < std::max(read_end_, written_end_);
    if (unsaved && !(gone && cut)) {
        throw FinishError(unsaved->what(), "the last changes could not be written");
    }
    // The changes that waited went with the part of the file cut away: the
    // cut is what the user is told of.
    if (cut) {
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

bool DataFile::journaled() const {
    return journal_.has_value();
}

const std::string& DataFile::run_id() const {
    static const std::string none;
    return journal_ ? journal_->identity().run_id : none;
}

void DataFile::end_journal(const journal::Status& status) {
    if (!journal_) return;
    if (journal_->changes() == 0) {
        journal_->discard();
    } else if (!keep_journal_running_) {
        journal::Status ended = status;
        ended.entries_changed = applied_changes_;
        journal_->end(ended);
        // The runs of this file beyond the newest kept go now that this one is kept.
        const journal::Identity& id = journal_->identity();
        journal::keep_newest(journal::place(), id.path, id.device, id.inode, id.birth_ns);
    }
    journal_.reset();
}

uint64_t DataFile::journal_bytes() const {
    return journal_ ? journal_->bytes_written() : 0;
}

int64_t DataFile::journal_flushes() const {
    return journal_ ? journal_->flushes() : 0;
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

void set_batch_bytes(size_t bytes) {
    g_batch_bytes = bytes == 0 ? BATCH_BYTES : bytes;
}

void refuse_mapping(bool refused) {
    g_mapping_refused = refused;
}

}  // namespace catalog_test_hooks

}  // namespace zortools
