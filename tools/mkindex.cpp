// mkindex: writes a dBASE III index file (.NDX) with the index builder.
//
//   mkindex [--key-length N] [--numeric] [--unique] [--expression TEXT] KEYS.TXT OUT.NDX
//       one key per line of KEYS.TXT (bytes as they are, a trailing CR
//       dropped), record number = line number; the key length defaults to
//       the longest key (at least 2). --numeric reads each line as a number.
//
//   mkindex --catalog NAME LINE [--upper] OUT.NDX
//       the index the catalog application keeps for line LINE (1 to 21) of
//       catalog NAME: one key per entry, blank lines and deleted entries
//       included as a dBASE index holds every record; key = the line's text
//       (upper-cased "a" to "z" with --upper), key length = the line's width
//       (at most 96), record number = entry number.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "catalog/catalog.h"
#include "tools/index_builder.h"

namespace {

using zortools::IndexDescription;

constexpr const char* USAGE =
    "usage: mkindex [--key-length N] [--numeric] [--unique] [--expression TEXT] KEYS.TXT "
    "OUT.NDX\n"
    "       mkindex --catalog NAME LINE [--upper] OUT.NDX\n";

int whole_number(const std::string& text, int low, int high) {
    size_t used = 0;
    const int v = std::stoi(text, &used);
    if (used != text.size() || v < low || v > high) {
        throw std::invalid_argument("expected a number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", found " + text);
    }
    return v;
}

IndexDescription from_key_file(const std::string& path, IndexDescription index) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    uint32_t record = 0;
    size_t longest = 2;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++record;
        if (index.key_type == 1) {
            char* end = nullptr;
            const double v = std::strtod(line.c_str(), &end);
            if (end == line.c_str() || *end != '\0') {
                throw std::runtime_error(path + " line " + std::to_string(record) +
                                         ": not a number: " + line);
            }
            index.numeric_keys.emplace_back(v, record);
        } else {
            longest = std::max(longest, line.size());
            index.keys.emplace_back(line, record);
        }
    }
    if (index.key_type == 0 && index.key_length == 0) index.key_length = static_cast<int>(longest);
    return index;
}

IndexDescription from_catalog(const std::string& name, int k, bool upper) {
    const std::string data_path = zortools::resolve_name(zortools::data_file_name(name));
    if (!std::ifstream(data_path)) throw std::runtime_error("no catalog " + name);
    // Only read, so not locked: the build makes several indexes of one
    // catalog at once.
    zortools::DataFile data = zortools::open_data_file(name, zortools::Access::READ_ONLY);
    IndexDescription index;
    index.key_length = std::clamp<int>(data.layout().line_width[static_cast<size_t>(k)], 2, 96);
    const std::string line = std::string(k < 10 ? "LINE0" : "LINE") + std::to_string(k);
    index.key_expression = upper ? "UPPER(" + line + ")" : line;
    for (int64_t n = 1; n <= data.entry_count(); ++n) {
        std::string text = zortools::line_text(data.read_entry(n), k);
        if (upper) zortools::upper_case_ascii(text);
        index.keys.emplace_back(std::move(text), static_cast<uint32_t>(n));
    }
    return index;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        IndexDescription index;
        std::vector<std::string> files;
        bool catalog = false;
        bool upper = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            const bool has_value = i + 1 < args.size();
            if (a == "--key-length" && has_value) {
                index.key_length = whole_number(args[++i], 2, 104);
            } else if (a == "--expression" && has_value) {
                index.key_expression = args[++i];
            } else if (a == "--numeric") {
                index.key_type = 1;
            } else if (a == "--unique") {
                index.unique = true;
            } else if (a == "--catalog") {
                catalog = true;
            } else if (a == "--upper") {
                upper = true;
            } else if (a.rfind("--", 0) == 0) {
                std::cerr << USAGE;
                return 2;
            } else {
                files.push_back(a);
            }
        }
        if (files.size() != (catalog ? 3u : 2u)) {
            std::cerr << USAGE;
            return 2;
        }
        if (catalog) {
            index = from_catalog(files[0], whole_number(files[1], 1, zortools::LINE_COUNT), upper);
        } else {
            index = from_key_file(files[0], index);
        }
        zortools::write_index(index, files.back());
    } catch (const std::exception& e) {
        std::cerr << "mkindex: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
