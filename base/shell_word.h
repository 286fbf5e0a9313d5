// SPDX-License-Identifier: MIT
// A name as a shell takes it back, for the commands that messages suggest
// ("Undo with: zorundo --undo 'MY BOOKS'").
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace zortools {

// The text as one word of a shell's command line: as it is when it holds
// only letters, digits and "._-/+:,", else in single quotes; a name that
// begins with "-" gets "./" before it, so that no program takes it for an
// option.
inline std::string shell_word(std::string_view text) {
    std::string word(text);
    if (word.starts_with("-")) word = "./" + word;
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("._-/+:,").find(c) != std::string_view::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace zortools
