// SPDX-License-Identifier: MIT
#include "twinpurge/index_name.h"

namespace zortools {

// Index names are built by padding the base name to full length, then overwriting its last two
// characters with the line number.
std::string_view base_name(std::string_view catalog_name) {
    const size_t separator = catalog_name.find_last_of("\\/");
    return separator == std::string_view::npos ? catalog_name : catalog_name.substr(separator + 1);
}

std::optional<std::string> index_name(std::string_view catalog_name, int k) {
    const size_t base_length = base_name(catalog_name).size();
    // A longer base would make the unsigned fill count below wrap around.
    if (base_length > BASE_NAME_MAX) return std::nullopt;
    std::string name(catalog_name);
    name.append(BASE_NAME_MAX - base_length, 'X');
    name[name.size() - 2] = static_cast<char>('0' + k / 10);
    name[name.size() - 1] = static_cast<char>('0' + k % 10);
    return name;
}

}  // namespace zortools
