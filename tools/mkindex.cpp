// SPDX-License-Identifier: MIT
// mkindex: writes a dBASE III index file (.NDX) with the index builder.
//
//   mkindex [--key-length N] [--numeric] [--unique] [--expression TEXT] KEYS.TXT OUT.NDX
//       one key per line of KEYS.TXT (bytes as they are, a trailing CR
//       dropped), record number = line number; the key length, 2 to 96 as
//       the catalog application's rounded entry length allows, defaults to
//       the longest key (at least 2). --numeric reads each line as a number.
//
//   mkindex --catalog NAME LINE [--upper] OUT.NDX
//       the index the catalog application keeps for line LINE (1 to 21) of
//       catalog NAME: one key per entry, blank lines and deleted entries
//       included as a dBASE index holds every record; key = the line's text
//       (upper-cased "a" to "z" with --upper), key length = the line's width
//       (at most 96, the longest key the rounded entry length holds), record
//       number = entry number.
//
//   mkindex --help | --version
//
// The index is written to a temporary file beside OUT.NDX and renamed over
// it once whole, so that a full disk leaves OUT.NDX as it was; an OUT.NDX
// that is the key file, or the catalog's data or label file, is refused.
//
// Exit status: 0 written, 1 the keys or the catalog could not be read or
// made into an index or the index could not be written, 2 a wrong command
// line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/files.h"
#include "base/program_info.h"
#include "catalog/catalog.h"
#include "indexkit/index_format.h"
#include "tools/index_builder.h"

namespace {

using zortools::IndexDescription;
using zortools::indexkit::MAX_ROUNDED_KEY_LENGTH;
using zortools::indexkit::MIN_KEY_LENGTH;

using zortools::EXIT_USAGE;

constexpr const char* USAGE =
    "Usage: mkindex [--key-length N] [--numeric] [--unique] [--expression TEXT] KEYS.TXT OUT.NDX\n"
    "       mkindex --catalog NAME LINE [--upper] OUT.NDX\n"
    "Writes a dBASE III index file (.NDX): one key per line of KEYS.TXT, record\n"
    "number = line number; or, with --catalog, the index the catalog application\n"
    "keeps for line LINE (1 to 21) of the ZOR catalog NAME, one key per entry.\n"
    "\n"
    "  --key-length N   key length, 2 to 96 (default: the longest key, at least 2)\n"
    "  --numeric        numeric keys: each line of KEYS.TXT is a number\n"
    "  --unique         keep only the first of equal keys\n"
    "  --expression T   the key expression stored in the header\n"
    "  --catalog        make the index of a catalog's line\n"
    "  --upper          with --catalog: keys in capitals (\"a\" to \"z\")\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "See the manual page: man mkindex\n";

// A command line that cannot be carried out: the one-line message and status 2.
struct UsageError {
    std::string what;
};

int whole_number(const std::string& text, int low, int high, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
        throw UsageError{what + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'"};
    }
    return static_cast<int>(v);
}

IndexDescription from_key_file(const std::string& path, IndexDescription index) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::string line;
    uint32_t record = 0;
    size_t longest = MIN_KEY_LENGTH;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++record;
        if (index.key_type == zortools::indexkit::KEY_TYPE_NUMERIC) {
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
    if (index.key_type == zortools::indexkit::KEY_TYPE_CHARACTER && index.key_length == 0) {
        index.key_length = static_cast<int>(longest);
    }
    return index;
}

IndexDescription from_catalog(const std::string& name, int k, bool upper) {
    // Only read, so not locked (the build makes several indexes of one
    // catalog at once), and a catalog without write permission can be
    // indexed too.
    // Named as the other programs name it: "books.set" is the catalog books.
    zortools::DataFile data =
        zortools::open_data_file(zortools::catalog_name(name), zortools::Access::READ_ONLY);
    IndexDescription index;
    index.key_length = std::clamp<int>(data.layout().line_width[static_cast<size_t>(k)],
                                       MIN_KEY_LENGTH, MAX_ROUNDED_KEY_LENGTH);
    const std::string line = std::string(k < 10 ? "LINE0" : "LINE") + std::to_string(k);
    index.key_expression = upper ? "UPPER(" + line + ")" : line;
    for (int64_t n = 1; n <= data.entry_count(); ++n) {
        std::string text = zortools::line_text(data.read_entry(n), k);
        if (upper) zortools::upper_case_ascii(text);
        index.keys.emplace_back(std::move(text), static_cast<uint32_t>(n));
    }
    return index;
}

// The file a path names, or nothing when there is none.
std::optional<std::pair<dev_t, ino_t>> file_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// An index written over what it is made from would destroy it.
void refuse_output_over_input(const std::string& output, const std::vector<std::string>& inputs) {
    const auto out = file_identity(output);
    if (!out) return;
    for (const std::string& input : inputs) {
        if (file_identity(input) == out) {
            throw std::runtime_error("the index " + output + " would be written over " + input +
                                     ", which it is made from; nothing was written");
        }
    }
}

[[noreturn]] void cannot_write(const std::string& path, const std::string& temporary, int error) {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error) +
                             "; it was left as it was");
}

// Writes the index whole to a temporary file in the same directory, hands it
// to the disk and renames it over `path`: whatever fails, `path` is either as
// it was or the whole new index, and no temporary file stays behind.
void write_index_safely(const IndexDescription& index, const std::string& path) {
    const std::string bytes = zortools::index_file_bytes(index);
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = directory + "." + name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) cannot_write(path, "", errno);
    // The permissions a new file gets, or those of the index replaced.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const auto fail = [&](int error) {
        ::close(fd);
        cannot_write(path, temporary, error);
    };
    if (::fchmod(fd, mode) != 0) fail(errno);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) cannot_write(path, temporary, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) cannot_write(path, temporary, errno);
}

struct CommandLine {
    IndexDescription index;
    std::vector<std::string> operands;
    bool catalog = false;
    bool upper = false;
    std::vector<std::string> key_file_options;  // those that make no sense with --catalog
};

CommandLine parse(const std::vector<std::string>& args) {
    CommandLine line;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{"option '" + a + "' needs a value"};
            return args[++i];
        };
        if (!options || a == "-" || a.empty() || a[0] != '-') {
            line.operands.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a == "--key-length") {
            line.index.key_length =
                whole_number(value(), MIN_KEY_LENGTH, MAX_ROUNDED_KEY_LENGTH, "the key length");
            line.key_file_options.push_back(a);
        } else if (a == "--expression") {
            line.index.key_expression = value();
            line.key_file_options.push_back(a);
        } else if (a == "--numeric") {
            line.index.key_type = zortools::indexkit::KEY_TYPE_NUMERIC;
            line.key_file_options.push_back(a);
        } else if (a == "--unique") {
            line.index.unique = true;
            line.key_file_options.push_back(a);
        } else if (a == "--catalog") {
            line.catalog = true;
        } else if (a == "--upper") {
            line.upper = true;
        } else {
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
    if (line.catalog) {
        if (!line.key_file_options.empty()) {
            throw UsageError{"'" + line.key_file_options.front() +
                             "' is for an index of a key file, not with --catalog"};
        }
        if (line.operands.size() != 3) {
            throw UsageError{"--catalog expects a catalog name, a line number and an index file"};
        }
    } else {
        if (line.upper) throw UsageError{"--upper goes with --catalog"};
        if (line.operands.size() != 2) {
            throw UsageError{"expected a key file and an index file, found " +
                             std::to_string(line.operands.size()) +
                             (line.operands.size() == 1 ? " argument" : " arguments")};
        }
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (!zortools::hold_standard_descriptors()) return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        return zortools::answer("mkindex", USAGE, std::cout, std::cerr);
    }
    if (args.size() == 1 && args[0] == "--version") {
        return zortools::answer("mkindex", zortools::version_text("mkindex"), std::cout, std::cerr);
    }
    CommandLine line;
    int k = 0;
    try {
        line = parse(args);
        if (line.catalog) k = whole_number(line.operands[1], 1, zortools::LINE_COUNT, "LINE");
    } catch (const UsageError& e) {
        std::cerr << "mkindex: " << e.what << " (see mkindex --help)\n";
        return EXIT_USAGE;
    }
    try {
        const std::string& output = line.operands.back();
        if (line.catalog) {
            // As the catalog layer finds the catalog's files.
            const std::string& name = line.operands[0];
            refuse_output_over_input(output,
                                     {zortools::resolve_name(zortools::data_file_name(name)),
                                      zortools::resolve_name(zortools::label_file_name(name))});
        } else {
            refuse_output_over_input(output, {line.operands[0]});
        }
        const IndexDescription index = line.catalog ? from_catalog(line.operands[0], k, line.upper)
                                                    : from_key_file(line.operands[0], line.index);
        write_index_safely(index, output);
    } catch (const std::exception& e) {
        std::cerr << "mkindex: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
