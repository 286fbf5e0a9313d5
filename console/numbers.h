// SPDX-License-Identifier: MIT
// The two forms in which the utilities show whole numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zortools {

// A blank (or "-" for a negative number), the digits, one blank: 250 is " 250 ".
std::string number_text(int64_t n);
// The label, the number form of n and the text after it, into a text the
// caller keeps, so that a run makes no new string per entry.
void labelled_number(std::string& out, std::string_view label, int64_t n,
                     std::string_view after = "");

// The text with its "######" field holding n right-aligned in six columns:
// ("Checking entry: ######", 12) gives "Checking entry:     12". A number of
// more than six digits widens the field rather than losing digits.
std::string six_column_text(std::string_view text, int64_t n);
void six_column_text(std::string& out, std::string_view text, int64_t n);

}  // namespace zortools
