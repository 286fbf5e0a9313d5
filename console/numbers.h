// The two forms in which the utilities show whole numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zortools {

// A blank (or "-" for a negative number), the digits, one blank: 250 is " 250 ".
std::string number_text(int64_t n);

// The text with its "######" field holding n right-aligned in six columns:
// ("Checking entry: ######", 12) gives "Checking entry:     12". A number of
// more than six digits widens the field rather than losing digits.
std::string six_column_text(std::string_view text, int64_t n);

}  // namespace zortools
