#include "console/numbers.h"

#include <cstdio>

namespace zortools {

std::string number_text(int64_t n) {
    std::string digits = std::to_string(n);
    if (n >= 0) digits.insert(0, " ");
    return digits + " ";
}

std::string six_column_text(std::string_view text, int64_t n) {
    constexpr std::string_view FIELD = "######";
    char field[32];
    std::snprintf(field, sizeof field, "%6lld", static_cast<long long>(n));
    std::string out(text);
    const size_t at = out.find(FIELD);
    if (at != std::string::npos) out.replace(at, FIELD.size(), field);
    return out;
}

}  // namespace zortools
