// SPDX-License-Identifier: MIT
// libFuzzer target: what making a run whole may write. The input lays out a
// small data file and the changes of a run, written through the journal's
// own writer into a real journal of that file; some of the changes are put
// into the data file (the last one perhaps only in part, as a kill leaves
// it), the run ended or not, and the journal's bytes are then damaged (a
// byte flipped, the file cut short) as the input says. The repair that the
// next writing program makes may then write only the old bytes of one of the
// run's changes, where that change lies: every other byte of the data file
// stays as it was, and the file keeps its size. Reading the journal back
// (its status, its batches, its changes) must never crash, whatever its
// bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "catalog/journal.h"
#include "tests/fuzz/fuzz_support.h"

using namespace zortools;
using zortools::fuzzing::check;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* PROGRAMS[] = {"postdef", "notelink", "twinpurge", "postindef"};

const std::string& directory() {
    return fuzzing::scratch_directory("ZORJNL", {"F.DAT"});
}

journal::Place place() {
    journal::Place p;
    p.directory = directory() + "/journals";
    return p;
}

void remove_journals() {
    std::error_code ignored;
    std::filesystem::remove_all(place().directory, ignored);
}

void write_whole(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Change {
    int64_t entry;
    uint16_t offset;
    Bytes old_bytes;
    Bytes new_bytes;
};

// Everything a journal read back gives, walked through: no crash, and each
// change within its batch.
void read_back(const std::string& file) {
    const std::optional<journal::Journal> run = journal::read_journal(file);
    if (!run) return;
    (void)journal::ending_text(run->status);
    const auto each = [](const uint8_t* payload, size_t n) {
        journal::for_each_change(payload, n, [&](const journal::Change& c) {
            check(c.entry >= 1);
            check(c.old_bytes >= payload && c.new_bytes + c.length <= payload + n);
        });
    };
    journal::for_each_batch(*run, each);
    journal::for_each_batch_backwards(*run, each);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Choices choices(data, size);
    const int length = 16 + choices.byte() % 49;
    const int entries = 1 + choices.byte() % 8;
    const char* program = PROGRAMS[choices.byte() % 4];

    Bytes file(static_cast<size_t>((entries + 1) * length));
    for (uint8_t& b : file) b = choices.byte();
    std::vector<Change> changes(choices.byte() % 13);
    for (Change& c : changes) {
        c.entry = 1 + choices.byte() % entries;
        c.offset = static_cast<uint16_t>(choices.byte() % length);
        const int room = length - c.offset;
        const auto n = static_cast<size_t>(1 + choices.byte() % room);
        for (size_t i = 0; i < n; ++i) c.old_bytes.push_back(choices.byte());
        for (size_t i = 0; i < n; ++i) c.new_bytes.push_back(choices.byte());
    }
    const size_t reached = changes.empty() ? 0 : choices.byte() % (changes.size() + 1);
    const size_t torn_bytes = choices.byte();
    const size_t per_batch = 1 + choices.byte() % 4;
    const bool ended = choices.byte() % 4 == 0;
    const uint8_t damage = choices.byte() % 3;
    const size_t damage_at = choices.u16();
    const uint8_t flip = static_cast<uint8_t>(1 | choices.byte());

    remove_journals();
    const std::string path = directory() + "/F.DAT";
    {
        // The run: its batches into the journal, then the changes that
        // reached the file into it.
        write_whole(path, file);
        const File opened = open_file(path, Access::READ_ONLY);
        struct stat st {};
        if (::fstat(opened.fd(), &st) != 0) return 0;
        journal::Identity id;
        id.program = program;
        id.catalog = directory() + "/F";
        id.path = path;
        id.device = static_cast<uint64_t>(st.st_dev);
        id.inode = static_cast<uint64_t>(st.st_ino);
        id.record_length = length;
        id.entry_count = entries;
        id.birth_ns = journal::birth_time(opened.fd());
        try {
            journal::Writer writer = journal::Writer::create(place(), id);
            for (size_t from = 0; from < changes.size(); from += per_batch) {
                Bytes batch;
                const size_t to = std::min(changes.size(), from + per_batch);
                for (size_t i = from; i < to; ++i) {
                    const Change& c = changes[i];
                    journal::append_change(batch, c.entry, c.offset, c.old_bytes.data(),
                                           c.new_bytes.data(),
                                           static_cast<uint16_t>(c.old_bytes.size()));
                }
                writer.write_batch(batch, static_cast<uint32_t>(to - from));
            }
            if (ended) {
                journal::Status status;
                status.ending = journal::Ending::END;
                status.after_entry = -1;
                writer.end(status);
            }
        } catch (const CatalogError&) {
            return 0;
        }
        for (size_t i = 0; i < reached; ++i) {
            const Change& c = changes[i];
            size_t n = c.new_bytes.size();
            if (i + 1 == reached) n = std::min(n, torn_bytes);
            std::copy_n(c.new_bytes.begin(), n, file.begin() + c.entry * length + c.offset);
        }
        write_whole(path, file);
    }

    // The journal damaged on the disk.
    std::string journal_file;
    for (const auto& entry : std::filesystem::directory_iterator(place().directory)) {
        journal_file = entry.path().string();
    }
    if (journal_file.empty()) return 0;
    Bytes kept = read_whole(journal_file);
    if (damage == 1 && !kept.empty()) kept[damage_at % kept.size()] ^= flip;
    if (damage == 2) kept.resize(std::min(kept.size(), damage_at));
    write_whole(journal_file, kept);
    read_back(journal_file);

    // The next program to write: every byte it changes is the old byte of
    // a change that covers it.
    try {
        const File opened = open_file(path, Access::READ_WRITE);
        journal::repair_unfinished(place(), opened, path, length, "zorundo");
    } catch (const CatalogError&) {
        // Refused: nothing written, as checked below.
    }
    const Bytes after = read_whole(path);
    check(after.size() == file.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == file[i]) continue;
        bool an_old_byte = false;
        for (const Change& c : changes) {
            const size_t start = static_cast<size_t>(c.entry * length + c.offset);
            if (i >= start && i < start + c.old_bytes.size() &&
                after[i] == c.old_bytes[i - start]) {
                an_old_byte = true;
            }
        }
        check(an_old_byte);
    }
    read_back(journal_file);
    remove_journals();
    return 0;
}
