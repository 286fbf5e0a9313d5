// SPDX-License-Identifier: MIT
// Writes the fuzz targets' seed inputs, made by the catalog and index
// builders, into DIRECTORY/catalog, DIRECTORY/rules, DIRECTORY/indexkit and
// DIRECTORY/journal, in each target's input format.
//
//   fuzz_seeds DIRECTORY
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "tools/catalog_builder.h"
#include "tools/index_builder.h"

using namespace zortools;

namespace {

using Bytes = std::vector<uint8_t>;

void put(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// catalog_fuzz: the label file's length, a seed for the changes, the label
// file, the data file.
Bytes catalog_input(const Bytes& labels, const Bytes& data, uint32_t seed) {
    Bytes input = {static_cast<uint8_t>(labels.size()), static_cast<uint8_t>(labels.size() >> 8),
                   static_cast<uint8_t>(seed >> 16),    static_cast<uint8_t>(seed >> 24),
                   static_cast<uint8_t>(seed),          static_cast<uint8_t>(seed >> 8)};
    input.insert(input.end(), labels.begin(), labels.end());
    input.insert(input.end(), data.begin(), data.end());
    return input;
}

Bytes catalog_input(const CatalogDescription& catalog, uint32_t seed) {
    return catalog_input(label_file_bytes(catalog), data_file_bytes(catalog), seed);
}

CatalogDescription shelf(int record_length, int entries) {
    CatalogDescription catalog;
    catalog.record_length = record_length;
    catalog.lines[0] = {"Title", 3, 24};
    catalog.lines[1] = {"Author", 5, 12};
    catalog.lines[2] = {"Series", 2, 8};
    catalog.lines[20] = {"Notes", 1, 6};
    const char* const titles[] = {"THE HOBBIT", "The Lord", "A Mouse", "THE THE BAND", ""};
    for (int n = 0; n < entries; ++n) {
        CatalogDescription::Entry entry;
        entry.status = n % 3 == 0 ? 9 : 0;
        entry.memo = 100 + n;
        entry.lines[0] = titles[n % 5];
        entry.lines[1] = "Author " + std::to_string(n);
        entry.lines[2] = "the end";
        entry.field22 = {0xDE, 0xAD, static_cast<uint8_t>(n), 1};
        entry.rest.assign(8, static_cast<uint8_t>(0xA0 + n));
        catalog.entries.push_back(entry);
    }
    return catalog;
}

void catalog_seeds(const std::filesystem::path& dir) {
    put(dir / "shelf", catalog_input(shelf(0, 6), 1));
    put(dir / "rest", catalog_input(shelf(80, 5), 7));  // slots with bytes behind the memo
    // Slots shorter than the header, which entries 1 and 2 then overlap: the
    // builder makes no such catalog, so its header is laid here.
    CatalogDescription narrow;
    narrow.lines[0] = {"Code", 3, 6};
    CatalogHeader header;
    header.entry_count = 8;
    header.widths[0] = 6;
    header.record_length = 16 + 6;
    Bytes data(static_cast<size_t>(header.record_length) * 9, ' ');
    encode_header(header, data.data());
    for (size_t n = 1; n <= 8; ++n)
        std::copy_n("THE ", 4, data.begin() + static_cast<long>(n * 22 + 4));
    put(dir / "narrow", catalog_input(label_file_bytes(narrow), data, 3));
    CatalogDescription promised = shelf(0, 3);  // the header promises more than the file holds
    promised.entry_count = 40;
    put(dir / "promised", catalog_input(promised, 5));
}

void rules_seeds(const std::filesystem::path& dir) {
    const std::pair<const char*, std::string> seeds[] = {
        {"article", std::string(1, '\0') + "THE HOBBIT  "},
        {"article-indefinite", std::string(1, '\0') + "A MOUSE   "},
        {"article-twice", std::string(1, '\0') + "THE THE BAND        "},
        {"index-name", std::string(1, '\1') + "\x05" + "BOOKS"},
        {"index-path", std::string(1, '\1') + "\x0c" + "C:\\ZOR\\NEWBOOKS"},
        {"index-dot", std::string(1, '\1') + "\x01" + "../zor/books"},
        {"sweep", std::string(1, '\2') + std::string("\x32\x00", 2) + "\x09Title 005" + "\x04    "},
        {"sweep-blank", std::string(1, '\2') + std::string("\x3c\x00", 2) + "\x14" +
                            std::string(20, ' ') + "\x03" + "  X"},
        {"number", std::string(1, '\3') + "\x04" + "12.9" + "\x03\x01\x02\x03\x05\x09\x09\x09"},
        {"number-exponent", std::string(1, '\3') + "\x06" + " 2.5E1"},
        {"line", std::string(1, '\4') + "\x13" + "books\x08S\r..\\zor\\books\x1b" + "a\r"},
        {"line-long", std::string(1, '\4') + "\x30" + "\xf7\xf7\xf7\xe9\xe9\xe8"},
        // Past the longest line the input takes: the rest is refused.
        {"line-limit", std::string(1, '\4') + "\x02" + std::string(8, '\xf7') + "x\r"},
    };
    for (const auto& [name, bytes] : seeds) put(dir / name, text_bytes(bytes));
}

// indexkit_fuzz: a cache choice, a count of search keys, the keys (each a
// length byte and its bytes), then the index file.
void indexkit_seeds(const std::filesystem::path& dir) {
    IndexDescription titles;
    titles.key_length = 12;
    titles.key_expression = "UPPER(TITLE)";
    for (uint32_t n = 1; n <= 400; ++n) titles.keys.push_back({"TITLE " + std::to_string(n), n});
    const std::string keys =
        std::string("\0\3\7TITLE 1\x09TITLE 399\0", 21) + index_file_bytes(titles);
    put(dir / "keys", text_bytes(keys));
    IndexDescription numbers;
    numbers.key_type = 1;
    numbers.key_length = 8;
    for (uint32_t n = 1; n <= 400; ++n) numbers.numeric_keys.push_back({n, n});
    put(dir / "numbers", text_bytes(std::string("\1\2\3"
                                                "7.0\2"
                                                "12",
                                                9) +
                                    index_file_bytes(numbers)));
}

}  // namespace

// journal_fuzz: the record length, the entries, the program, the data
// file's bytes, the changes (entry, offset, length, old and new bytes),
// how many reached the file and how much of the last, the batches, whether
// the run ended, and the damage. Every input means something; these begin
// the corpus with runs of each kind.
void journal_seeds(const std::filesystem::path& dir) {
    struct Seed {
        const char* name;
        uint8_t reached;
        uint8_t torn;
        uint8_t ended;
        uint8_t damage;
    };
    const Seed seeds[] = {
        {"killed-mid-store", 3, 2, 1, 0},
        {"killed-between", 2, 255, 1, 0},
        {"ended", 4, 255, 0, 0},
        {"flipped", 3, 1, 1, 1},
        {"cut", 3, 1, 1, 2},
    };
    for (const Seed& s : seeds) {
        Bytes input = {20, 3, 0};  // 36-byte entries, 4 of them, postdef
        for (int i = 0; i < 5 * 36; ++i) input.push_back(static_cast<uint8_t>('A' + i % 26));
        input.push_back(4);  // four changes
        for (uint8_t n = 0; n < 4; ++n) {
            input.insert(input.end(), {n, static_cast<uint8_t>(4 + n), 5});
            input.insert(input.end(), {'T', 'H', 'E', ' ', 'X', 'X', ',', ' ', 't', 'h', 'e', '!'});
        }
        input.insert(input.end(), {s.reached, s.torn, 1, s.ended, s.damage, 0x40, 0x06, 0x10});
        put(dir / s.name, input);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try {
        for (const char* target : {"catalog", "rules", "indexkit", "journal"}) {
            std::filesystem::create_directories(root / target);
        }
        journal_seeds(root / "journal");
        catalog_seeds(root / "catalog");
        rules_seeds(root / "rules");
        indexkit_seeds(root / "indexkit");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
