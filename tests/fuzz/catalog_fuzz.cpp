// SPDX-License-Identifier: MIT
// libFuzzer target: a catalog made of arbitrary bytes. The input is a label
// file length (2 bytes), a seed for the changes made (4 bytes), the label
// file and then the data file. Both are opened; every label, every entry and
// every accessor is read; fields of some entries are changed and the entries
// written back to the data file (a copy of the input's bytes); and the file
// must then be the input's bytes with exactly the changed fields' bytes
// changed, no longer and no shorter. Whatever the bytes, the catalog layer
// must answer with a CatalogError or with what the file holds, never crash.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/coding.h"
#include "catalog/catalog.h"
#include "catalog/real4.h"
#include "tests/fuzz/fuzz_support.h"

using namespace zortools;
using zortools::fuzzing::check;

namespace {

// The work per input is bounded whatever the header says.
constexpr int64_t MAX_ENTRIES = 64;
constexpr size_t MAX_LABEL_FILE = 512;

const std::string& directory() {
    // The catalogs written here are the fuzzer's own: no run keeps a journal
    // of them, and none looks for journals in the user's state directory.
    static const bool no_journal = [] {
        ::setenv("ZORTOOLS_JOURNAL", "off", 1);
        ::setenv("ZORTOOLS_JOURNAL_DIR",
                 (fuzzing::scratch_directory("ZORCAT", {"F.SET", "F.DAT"}) + "/journals").c_str(),
                 1);
        return true;
    }();
    (void)no_journal;
    return fuzzing::scratch_directory("ZORCAT", {"F.SET", "F.DAT"});
}

bool write_whole(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::vector<uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A small generator for the changes, so that they do not eat the file bytes.
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
};

// What a Real4 read from a field must do: decode to a finite value, and
// encode back to the same four bytes (four zero bytes when it reads as 0).
void check_real4(const uint8_t* p) {
    const double value = decode_real4(p);
    check(std::isfinite(value));
    uint8_t again[REAL4_SIZE];
    encode_real4(again, value);
    if (p[3] == 0) {
        check(value == 0);
        check(again[0] == 0 && again[1] == 0 && again[2] == 0 && again[3] == 0);
    } else {
        check(std::memcmp(again, p, REAL4_SIZE) == 0);
    }
}

void check_labels(const std::string& name, const uint8_t* bytes, size_t size) {
    LabelFile labels = open_label_file(name);
    for (int k = 1; k <= LINE_COUNT; ++k) {
        const size_t at = static_cast<size_t>(k - 1) * LABEL_RECORD_LENGTH;
        if (at + LABEL_RECORD_LENGTH > size) {
            bool refused = false;
            try {
                read_line_label(labels, k);
            } catch (const CatalogError&) {
                refused = true;
            }
            check(refused);
            return;
        }
        const LineLabel label = read_line_label(labels, k);
        check(label.label.size() == static_cast<size_t>(LABEL_LENGTH));
        check(std::memcmp(label.label.data(), bytes + at, LABEL_LENGTH) == 0);
        check(label.kind_code == decode_i16(bytes + at + LABEL_LENGTH));
    }
}

// The bytes of an entry that a change of these fields may touch.
struct Touched {
    std::vector<bool> bytes;
    void mark(int offset, int width) {
        for (int i = 0; i < width; ++i) bytes.at(static_cast<size_t>(offset + i)) = true;
    }
};

// Reads every accessor of an entry and checks it against the slot's bytes.
void check_accessors(const EntryRecord& entry, const uint8_t* slot) {
    const EntryLayout& layout = *entry.layout;
    check(entry.bytes.size() == static_cast<size_t>(layout.record_length));
    check(std::memcmp(entry.bytes.data(), slot, entry.bytes.size()) == 0);
    check(entry.as_read == entry.bytes);
    for (int k = 1; k <= LINE_COUNT; ++k) {
        const auto index = static_cast<size_t>(k);
        const std::string_view view = line_view(entry, k);
        check(view.size() == static_cast<size_t>(layout.line_width[index]));
        check(line_text(entry, k) == view);
        check(std::memcmp(view.data(), slot + layout.line_offset[index], view.size()) == 0);
    }
    check_real4(entry.bytes.data());
    check_real4(entry.bytes.data() + layout.memo_offset);
    check(entry_status(entry) == decode_real4(slot));
    check(memo_reference(entry) == decode_real4(slot + layout.memo_offset));
    check(layout.rest_offset <= layout.record_length);
}

// Changes some fields of the entry through the accessors and checks that
// each holds what was set; gives the bytes the changes may touch.
Touched change_fields(EntryRecord& entry, Random& random) {
    const EntryLayout& layout = *entry.layout;
    Touched touched{std::vector<bool>(entry.bytes.size(), false)};
    for (uint32_t changes = random.below(4); changes > 0; --changes) {
        switch (random.below(3)) {
            case 0: {
                const int k = 1 + static_cast<int>(random.below(LINE_COUNT));
                const auto width = static_cast<size_t>(layout.line_width[static_cast<size_t>(k)]);
                std::string text(random.below(static_cast<uint32_t>(width) + 6), ' ');
                for (char& c : text) {
                    c = random.below(4) == 0 ? ' ' : static_cast<char>(random.below(256));
                }
                set_line_text(entry, k, text);
                std::string expected = text.substr(0, std::min(width, text.size()));
                expected.resize(width, ' ');
                check(line_view(entry, k) == expected);
                touched.mark(layout.line_offset[static_cast<size_t>(k)], static_cast<int>(width));
                break;
            }
            case 1: {
                const double status = random.below(2) == 0 ? STATUS_DELETED : 0;
                set_entry_status(entry, status);
                check(entry_status(entry) == status);
                touched.mark(0, FIELD_LENGTH);
                break;
            }
            default: {
                // A memo reference another entry could hold: any four bytes.
                uint8_t bytes[REAL4_SIZE];
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.below(256));
                const double memo = decode_real4(bytes);
                set_memo_reference(entry, memo);
                check(memo_reference(entry) == memo);
                touched.mark(layout.memo_offset, FIELD_LENGTH);
                break;
            }
        }
    }
    return touched;
}

void check_data_file(const std::string& name, const std::string& path,
                     const std::vector<uint8_t>& original, uint32_t seed) {
    std::vector<uint8_t> expected = original;
    Random random{seed | 1};
    {
        DataFile data = open_data_file(name);
        const auto length = static_cast<size_t>(data.layout().record_length);
        check(length >= 1 && original.size() >= static_cast<size_t>(HEADER_READ_LENGTH));
        const auto held = static_cast<int64_t>(original.size() / length) - 1;
        const int64_t count = data.entry_count();
        check(count >= 0);
        const int64_t last = std::min({count, std::max<int64_t>(held, 0), MAX_ENTRIES});

        // Entries beyond the end of the file can be neither read nor written.
        if (count > held && held >= 0) {
            bool refused = false;
            try {
                data.read_entry(held + 1);
            } catch (const CatalogError&) {
                refused = true;
            }
            check(refused);
        }

        EntryRecord entry;
        for (int64_t n = 1; n <= last; ++n) {
            const size_t at = static_cast<size_t>(n) * length;
            data.read_entry(n, entry);
            // What the file holds now: the input with the writes made so far.
            check_accessors(entry, expected.data() + at);
            if (random.below(4) == 0) continue;  // read, left alone

            const Touched touched = change_fields(entry, random);
            for (size_t i = 0; i < length; ++i) {
                check(touched.bytes[i] || entry.bytes[i] == entry.as_read[i]);
            }
            const bool differs = entry.bytes != entry.as_read;
            bool written = false;
            try {
                written = data.write_entry(n, entry);
            } catch (const CatalogError&) {
                // Only an entry that overlaps the header is refused here.
                check(at < static_cast<size_t>(HEADER_READ_LENGTH));
                continue;
            }
            check(written == differs);
            std::copy(entry.bytes.begin(), entry.bytes.end(),
                      expected.begin() + static_cast<std::ptrdiff_t>(at));

            // Read back through the file layer: what was just written.
            EntryRecord again = data.read_entry(n);
            check(again.bytes == entry.bytes);
        }
        check(data.written() == (expected != original));
        data.finish();
    }
    const std::vector<uint8_t> after = read_whole(path);
    check(after.size() == original.size());
    check(after == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Choices choices(data, size);
    const size_t label_size = std::min<size_t>(choices.u16() % MAX_LABEL_FILE, size);
    const uint32_t seed = static_cast<uint32_t>(choices.u16()) << 16 | choices.u16();
    const std::string labels = choices.text(label_size);
    const std::vector<uint8_t> original(choices.rest(), choices.rest() + choices.rest_size());

    const std::string name = directory() + "/F";
    const auto* label_bytes = reinterpret_cast<const uint8_t*>(labels.data());
    if (!write_whole(name + ".SET", label_bytes, labels.size())) return 0;
    if (!write_whole(name + ".DAT", original.data(), original.size())) return 0;

    check_labels(name, label_bytes, labels.size());
    try {
        check_data_file(name, name + ".DAT", original, seed);
    } catch (const CatalogError&) {
        // A file too short for its header or a header whose layout cannot
        // work: refused, and nothing written.
        check(read_whole(name + ".DAT") == original);
    }
    // The label file is never written.
    const std::vector<uint8_t> labels_after = read_whole(name + ".SET");
    check(labels_after.size() == labels.size() &&
          std::equal(labels_after.begin(), labels_after.end(), label_bytes));
    return 0;
}
