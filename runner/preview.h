// SPDX-License-Identifier: MIT
// The listing of a dry run: one row per change the run would make, in the
// forms of zorshow (text, TSV, JSON), written out as the run goes, and the
// summary line behind it. A program tells its changes as it decides them;
// the columns and the text form are its own.
//
// text: a line per change from the program's pattern, then the summary line.
// tsv:  a header row of the column names, a row per change, then the summary
//       line.
// json: one object, so that standard output is one JSON document:
//       {"program", "data_file", "changes": [{COLUMN: VALUE, ...}, ...],
//       "summary"}, a change a line; the summary line is its last member.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/shown_text.h"

namespace zortools {

using PreviewFormat = ListingFormat;

// A program's listing: its column names (the TSV header, the JSON keys) and
// its text form, a pattern in which each "{}" stands for the next column.
struct PreviewForm {
    std::span<const std::string_view> columns;
    std::string_view text;
};

// One value of a change: a number (an entry, a line, a memo reference) or
// catalog text (CP437, shown as zorshow shows it, trailing blanks dropped).
struct PreviewValue {
    PreviewValue(int64_t n) : number(static_cast<double>(n)) {}  // NOLINT: a value of a row
    PreviewValue(int n) : number(n) {}                           // NOLINT
    PreviewValue(double n) : number(n) {}                        // NOLINT
    PreviewValue(std::string_view cp437) : is_text(true), text(cp437) {}  // NOLINT
    bool is_text = false;
    double number = 0;
    std::string_view text;
};

class Preview {
  public:
    Preview(std::string_view program, PreviewFormat format, const PreviewForm& form,
            std::ostream& out);

    // The data file of the dry run: opened for reading only, without a
    // journal, after the checks that the run that writes makes of it (a
    // read-only file, another program of the set working on it), so that
    // the dry run fails where that run would. It holds a shared lock while
    // the listing lasts: a run that writes cannot begin under it. A run of
    // it that did not end, whose entries the run that writes would make
    // whole first, is told in a remark for the summary.
    DataFile open_data_file(std::string_view catalog, std::vector<std::string>& remarks);

    // One change, a value per column.
    void add(std::initializer_list<PreviewValue> values);
    int64_t count() const { return count_; }

    // The listing closed and the summary line written; false when standard
    // output could not take it.
    bool finish(const std::string& summary);
    // Why standard output could not take it: the error number, or 0.
    int output_error() const { return error_; }

  private:
    void begin();
    void hand_out();

    std::string program_;
    PreviewFormat format_;
    PreviewForm form_;
    std::ostream& out_;
    File reading_;  // the data file, open for the shared lock
    std::string data_file_;
    std::string buffer_;
    bool begun_ = false;
    bool failed_ = false;
    int error_ = 0;  // the failed write's error number
    int64_t count_ = 0;
};

}  // namespace zortools
