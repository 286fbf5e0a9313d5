// SPDX-License-Identifier: MIT
// The name of the index the catalog application keeps for one line of a
// catalog: the catalog's path and base name, the base name cut or filled
// with "X" to 6 characters, and the line as two digits. BOOKS and line 5
// give BOOKSX05; the index kit adds ".NDX".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zortools {

// The longest base name a catalog can have: 6 characters and 2 digits.
inline constexpr size_t BASE_NAME_MAX = 8;

// The base name of a typed catalog name: what follows its last "\" or "/",
// or all of it. A drive prefix without a separator ("A:BOOKS") belongs to it.
std::string_view base_name(std::string_view catalog_name);

// The index name for line k (1 to 21) of the catalog typed as
// `catalog_name`, path and letter case as typed; nothing when the base name
// is longer than BASE_NAME_MAX, which leaves no room for the line number.
std::optional<std::string> index_name(std::string_view catalog_name, int k);

}  // namespace zortools
