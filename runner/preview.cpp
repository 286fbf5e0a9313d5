// SPDX-License-Identifier: MIT
#include "runner/preview.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "catalog/journal.h"
#include "runner/run.h"

namespace zortools {

namespace {

// The listing is handed to the stream in pieces of about this size.
constexpr size_t OUTPUT_CHUNK = 64 * 1024;

// Numbers go out bare in every format. Only JSON text gets quotes, put here around what
// append_text writes, so append_text must not add its own.
void append_value(std::string& out, const PreviewValue& value, PreviewFormat format) {
    if (!value.is_text) {
        append_number(out, value.number);
    } else if (format == PreviewFormat::JSON) {
        out += '"';
        append_text(out, value.text, format);
        out += '"';
    } else {
        append_text(out, value.text, format);
    }
}

}  // namespace

// Only the program name is copied. The form keeps views of the column names and the pattern, and
// out is kept by reference, so all of these must outlive the Preview.
Preview::Preview(std::string_view program, PreviewFormat format, const PreviewForm& form,
                 std::ostream& out)
    : program_(program), format_(format), form_(form), out_(out) {}

// Runs late, from the first add() or from finish(), because the JSON head names the data file,
// which open_data_file() sets. A listing begun before that says null.
void Preview::begin() {
    begun_ = true;
    switch (format_) {
        case PreviewFormat::TEXT:
            break;
        case PreviewFormat::TSV:
            for (size_t i = 0; i < form_.columns.size(); ++i) {
                if (i > 0) buffer_ += '\t';
                buffer_ += form_.columns[i];
            }
            buffer_ += '\n';
            break;
        case PreviewFormat::JSON:
            buffer_ += "{\n  \"program\": ";
            append_json_string(buffer_, program_);
            buffer_ += ",\n  \"data_file\": ";
            if (data_file_.empty()) {
                buffer_ += "null";
            } else {
                append_json_string(buffer_, data_file_);
            }
            buffer_ += ",\n  \"changes\": [";
            break;
    }
}

void Preview::add(std::initializer_list<PreviewValue> values) {
    if (!begun_) begin();
    const PreviewValue* value = values.begin();
    switch (format_) {
        case PreviewFormat::TEXT: {
            const std::string_view pattern = form_.text;
            size_t at = 0;
            for (;;) {
                // With the pattern "a {} b", the first pass finds the slot at 2, appends "a " and
                // the value, and moves on to 4. The second finds none, so substr takes the rest, "
                // b", and the loop ends. A slot without a value left prints nothing, and values
                // beyond the last slot are dropped.
                const size_t slot = pattern.find("{}", at);
                buffer_.append(pattern.substr(at, slot - at));
                if (slot == std::string_view::npos) break;
                if (value != values.end()) append_value(buffer_, *value++, format_);
                at = slot + 2;
            }
            buffer_ += '\n';
            break;
        }
        case PreviewFormat::TSV:
            for (size_t i = 0; value != values.end(); ++i, ++value) {
                if (i > 0) buffer_ += '\t';
                append_value(buffer_, *value, format_);
            }
            buffer_ += '\n';
            break;
        case PreviewFormat::JSON:
            // The comma goes before every row but the first, so none trails the last one. count_
            // still holds the number of earlier rows here, as it is raised only after the switch.
            buffer_ += count_ == 0 ? "\n    {" : ",\n    {";
            // Stops at the shorter of values and columns, since each value needs a key.
            for (size_t i = 0; value != values.end() && i < form_.columns.size(); ++i, ++value) {
                if (i > 0) buffer_ += ", ";
                append_json_string(buffer_, form_.columns[i]);
                buffer_ += ": ";
                append_value(buffer_, *value, format_);
            }
            buffer_ += '}';
            break;
    }
    ++count_;
    if (buffer_.size() >= OUTPUT_CHUNK) hand_out();
}

// After a failed write nothing more is sent, but the buffer is still emptied, so a long run does
// not pile up rows that cannot be written.
void Preview::hand_out() {
    if (!failed_) {
        // Cleared first, so that an error number left by an earlier call is not taken for this
        // write's.
        errno = 0;
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        failed_ = !out_;
        if (failed_) error_ = errno;
    }
    buffer_.clear();
}

bool Preview::finish(const std::string& summary) {
    if (!begun_) begin();
    if (format_ == PreviewFormat::JSON) {
        // Without rows the array closes on the same line, as "changes": []; otherwise the bracket
        // gets its own line.
        buffer_ += count_ == 0 ? "],\n  \"summary\": " : "\n  ],\n  \"summary\": ";
        append_json_string(buffer_, summary);
        buffer_ += "\n}\n";
    } else {
        buffer_ += summary;
        buffer_ += '\n';
    }
    hand_out();
    // A write may have only reached the stream's own buffer, so a full device can show itself
    // first at this flush. An earlier failure keeps its error number.
    if (!failed_) {
        errno = 0;
        out_.flush();
        failed_ = !out_;
        if (failed_) error_ = errno;
    }
    return !failed_;
}

DataFile Preview::open_data_file(std::string_view catalog, std::vector<std::string>& remarks) {
    DataFile data = zortools::open_data_file(catalog, Access::READ_ONLY);
    data_file_ = data.path();  // the listing names it, refused or not
    // Kept in a member, not a local, so that the descriptor and its lock outlast this call.
    reading_ = open_file(data.path(), Access::READ_ONLY);
    if (!reading_.try_lock_shared()) throw in_use(data.catalog_name(), data.path());
    struct stat st {};
    if (::fstat(reading_.fd(), &st) != 0) {
        throw CatalogError("cannot look at " + data.path() + ": " + std::strerror(errno));
    }
    if (!writable_plain_file(st)) {
        throw CatalogError("cannot open " + data.path() + ": the file is read-only");
    }
    const DataFile::Identity file = data.identity();
    // Drops the four characters of the suffix: "MAIN.DAT" gives "MAIN", the name put into the
    // repair command.
    const std::string shown_catalog = data.path().substr(0, data.path().size() - 4);
    for (const journal::Journal& run : journal::runs_of(journal::place(), file.absolute_path,
                                                        file.device, file.inode, file.birth_ns)) {
        // A journal still marked RUNNING whose run is no longer live belongs to a run that broke
        // off; ended runs and those still at work are passed over.
        if (run.live || run.status.state != journal::State::RUNNING) continue;
        if (!journal::same_file(run.identity, file.device, file.inode, file.birth_ns)) continue;
        remarks.push_back("the " + run.identity.program + " run " + run.identity.run_id +
                          " did not end: the run that writes first puts back what it left half "
                          "written, which may change what it finds (zorundo --repair " +
                          shell_word(shown_catalog) + " does that now)");
    }
    return data;
}

}  // namespace zortools
