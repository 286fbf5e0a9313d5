// SPDX-License-Identifier: MIT
#include "catalog/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/checksum.h"
#include "base/coding.h"
#include "base/cp437.h"
#include "base/faults.h"
#include "base/grouped.h"
#include "base/program_info.h"

namespace zortools::journal {

namespace {

constexpr size_t BLOCK = 512;
constexpr uint32_t STATUS_MAGIC = 0x54415453;  // "STAT"
// A batch longer than this is no batch of ours: the journal ends before it.
constexpr uint32_t LONGEST_BATCH = 256u * 1024 * 1024;

std::string reason_of(int error) {
    return std::strerror(error);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string home_directory() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "";
}

[[noreturn]] void cannot_keep(const std::string& directory, const std::string& cause) {
    throw CatalogError("cannot keep a journal in " + directory + ": " + cause + "; " +
                       variables_hint());
}

// A string field: its length in 4 bytes, then its bytes.
void put_text(std::vector<uint8_t>& out, std::string_view text) {
    uint8_t length[4];
    encode_u32(length, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), length, length + 4);
    out.insert(out.end(), text.begin(), text.end());
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t bytes[8];
    encode_u64(bytes, v);
    out.insert(out.end(), bytes, bytes + 8);
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[4];
    encode_u32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
}

// Reads what put_* wrote, never past the end.
struct Cursor {
    const uint8_t* p;
    size_t left;
    bool ok = true;

    uint64_t u64() {
        if (left < 8) return fail();
        const uint64_t v = decode_u64(p);
        p += 8;
        left -= 8;
        return v;
    }
    uint32_t u32() {
        if (left < 4) return static_cast<uint32_t>(fail());
        const uint32_t v = decode_u32(p);
        p += 4;
        left -= 4;
        return v;
    }
    std::string text() {
        const uint32_t n = u32();
        if (!ok || n > left) {
            fail();
            return "";
        }
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
    uint64_t fail() {
        ok = false;
        left = 0;
        return 0;
    }
};

std::vector<uint8_t> encode_identity(const Identity& id) {
    std::vector<uint8_t> out;
    put_u64(out, id.device);
    put_u64(out, id.inode);
    put_u32(out, static_cast<uint32_t>(id.record_length));
    put_u64(out, static_cast<uint64_t>(id.entry_count));
    put_u64(out, static_cast<uint64_t>(id.started_ns));
    put_u32(out, id.pid);
    put_text(out, id.run_id);
    put_text(out, id.program);
    put_text(out, id.catalog);
    put_text(out, id.path);
    put_text(out, id.undoes);
    put_u64(out, static_cast<uint64_t>(id.birth_ns));
    put_u64(out, id.ordinal);
    return out;
}

std::optional<Identity> decode_identity(const uint8_t* p, size_t n) {
    Cursor c{p, n};
    Identity id;
    id.device = c.u64();
    id.inode = c.u64();
    id.record_length = static_cast<int32_t>(c.u32());
    id.entry_count = static_cast<int64_t>(c.u64());
    id.started_ns = static_cast<int64_t>(c.u64());
    id.pid = c.u32();
    id.run_id = c.text();
    id.program = c.text();
    id.catalog = c.text();
    id.path = c.text();
    id.undoes = c.text();
    if (!c.ok) return std::nullopt;
    if (c.left >= 8) id.birth_ns = static_cast<int64_t>(c.u64());
    if (c.left >= 8) id.ordinal = c.u64();
    return id;
}

// A short text in a fixed field: its length in a byte, then up to
// SHORT_TEXT bytes.
void put_short(uint8_t* at, std::string_view text) {
    const size_t n = std::min(text.size(), SHORT_TEXT);
    at[0] = static_cast<uint8_t>(n);
    std::memcpy(at + 1, text.data(), n);
}

std::string get_short(const uint8_t* at) {
    const size_t n = std::min<size_t>(at[0], SHORT_TEXT);
    return std::string(reinterpret_cast<const char*>(at + 1), n);
}

constexpr size_t REASON_AT = 72;
constexpr size_t TAKEN_BACK_BY_AT = REASON_AT + 1 + SHORT_TEXT;
static_assert(TAKEN_BACK_BY_AT + 1 + SHORT_TEXT <= STATUS_SLOT_LENGTH);

void encode_status(const Status& s, uint8_t* slot) {
    std::memset(slot, 0, STATUS_SLOT_LENGTH);
    encode_u32(slot + 4, STATUS_MAGIC);
    encode_u64(slot + 8, s.sequence);
    slot[16] = static_cast<uint8_t>(s.state);
    slot[17] = static_cast<uint8_t>(s.ending);
    slot[18] = s.signal;
    slot[19] = s.taken_back ? 1 : 0;
    encode_u64(slot + 24, static_cast<uint64_t>(s.after_entry));
    encode_u64(slot + 32, static_cast<uint64_t>(s.entries_changed));
    encode_u64(slot + 40, static_cast<uint64_t>(s.changes));
    encode_u64(slot + 48, static_cast<uint64_t>(s.ended_ns));
    encode_u64(slot + 56, static_cast<uint64_t>(s.taken_back_ns));
    encode_u64(slot + 64, static_cast<uint64_t>(s.left));
    put_short(slot + REASON_AT, s.reason);
    put_short(slot + TAKEN_BACK_BY_AT, s.taken_back_by);
    encode_u32(slot, crc32c(slot + 4, STATUS_SLOT_LENGTH - 4));
}

std::optional<Status> decode_status(const uint8_t* slot) {
    if (decode_u32(slot) != crc32c(slot + 4, STATUS_SLOT_LENGTH - 4)) return std::nullopt;
    if (decode_u32(slot + 4) != STATUS_MAGIC || slot[16] > 2 || slot[17] > 5) return std::nullopt;
    Status s;
    s.sequence = decode_u64(slot + 8);
    s.state = static_cast<State>(slot[16]);
    s.ending = static_cast<Ending>(slot[17]);
    s.signal = slot[18];
    s.taken_back = slot[19] != 0;
    s.after_entry = static_cast<int64_t>(decode_u64(slot + 24));
    s.entries_changed = static_cast<int64_t>(decode_u64(slot + 32));
    s.changes = static_cast<int64_t>(decode_u64(slot + 40));
    s.ended_ns = static_cast<int64_t>(decode_u64(slot + 48));
    s.taken_back_ns = static_cast<int64_t>(decode_u64(slot + 56));
    s.left = static_cast<int64_t>(decode_u64(slot + 64));
    s.reason = get_short(slot + REASON_AT);
    s.taken_back_by = get_short(slot + TAKEN_BACK_BY_AT);
    return s;
}

[[noreturn]] void cannot_write(const std::string& file, int error) {
    throw CatalogError("cannot write the journal " + file + ": " + reason_of(error) + "; " +
                       variables_hint());
}

void write_exactly(int fd, const uint8_t* bytes, size_t n, uint64_t offset,
                   const std::string& file) {
    if (const int error = faults::check(faults::Operation::JOURNAL)) cannot_write(file, error);
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) cannot_write(file, put < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(put);
    }
}

void sync_file(int fd, const std::string& file) {
    int error = faults::check(faults::Operation::JOURNAL);
    if (error == 0 && ::fdatasync(fd) != 0) error = errno;
    if (error != 0) {
        throw CatalogError("cannot save the journal " + file + " to the disk: " + reason_of(error) +
                           "; " + variables_hint());
    }
}

void sync_directory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) cannot_keep(directory, reason_of(errno));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) cannot_keep(directory, reason_of(error));
}

void write_status(int fd, const Status& status, const std::string& file) {
    uint8_t slot[STATUS_SLOT_LENGTH];
    encode_status(status, slot);
    write_exactly(fd, slot, sizeof slot, STATUS_SLOT_OFFSETS[status.sequence % 2], file);
    sync_file(fd, file);
}

// A run id from the local time and the process: 20261220-191817-4821.
std::string run_id_now(int64_t ns) {
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text) + "-" + std::to_string(::getpid());
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Place place() {
    Place p;
    const std::string mode = environment("ZORTOOLS_JOURNAL");
    p.off = mode == "off" || mode == "OFF" || mode == "0" || mode == "no";
    if (std::string named = environment("ZORTOOLS_JOURNAL_DIR"); !named.empty()) {
        p.directory = std::move(named);
        p.make_parents = false;
    } else if (std::string state = environment("XDG_STATE_HOME");
               !state.empty() && state[0] == '/') {
        p.directory = state + "/zortools";
    } else {
        const std::string home = home_directory();
        p.directory = (home.empty() ? std::string(".") : home) + "/.local/state/zortools";
    }
    while (p.directory.size() > 1 && p.directory.back() == '/') p.directory.pop_back();
    // A relative directory is taken from where the program starts, once:
    // the journal names the same directory wherever the run then goes, but
    // zorundo finds those journals only when started from there too.
    if (!p.directory.empty() && p.directory[0] != '/') {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) != nullptr) {
            p.directory = std::string(here) + "/" + p.directory;
        }
    }
    return p;
}

std::string variables_hint() {
    return "set ZORTOOLS_JOURNAL_DIR to a directory this user can write, or ZORTOOLS_JOURNAL=off "
           "to run without a journal";
}

void make_directory(const Place& place) {
    const std::string& directory = place.directory;
    struct stat st {};
    if (::stat(directory.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) cannot_keep(directory, "it is not a directory");
        return;
    }
    if (errno != ENOENT) cannot_keep(directory, reason_of(errno));
    if (struct stat link{}; ::lstat(directory.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        cannot_keep(directory, "it is a symbolic link to a directory that does not exist");
    }
    // The directories above it first, where they may be made.
    size_t from = place.make_parents ? 1 : directory.rfind('/') + 1;
    if (from == 0) from = directory.size();
    for (size_t slash = directory.find('/', from); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        const std::string parent = directory.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            cannot_keep(directory, "cannot make " + parent + ": " + reason_of(errno));
        }
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        if (errno == ENOENT) {
            const size_t slash = directory.rfind('/');
            const std::string parent =
                slash == std::string::npos ? "." : directory.substr(0, std::max<size_t>(slash, 1));
            cannot_keep(directory, "there is no directory " + parent);
        }
        cannot_keep(directory, reason_of(errno));
    }
}

void append_change(std::vector<uint8_t>& batch, int64_t entry, uint16_t offset,
                   const uint8_t* old_bytes, const uint8_t* new_bytes, uint16_t length) {
    const size_t at = batch.size();
    batch.resize(at + CHANGE_HEADER_LENGTH + 2 * size_t{length});
    uint8_t* p = batch.data() + at;
    encode_u64(p, static_cast<uint64_t>(entry));
    encode_u16(p + 8, offset);
    encode_u16(p + 10, length);
    std::memcpy(p + CHANGE_HEADER_LENGTH, old_bytes, length);
    std::memcpy(p + CHANGE_HEADER_LENGTH + length, new_bytes, length);
}

bool for_each_change(const uint8_t* payload, size_t n,
                     const std::function<void(const Change&)>& each) {
    while (n > 0) {
        if (n < CHANGE_HEADER_LENGTH) return false;
        Change change;
        change.entry = static_cast<int64_t>(decode_u64(payload));
        change.offset = decode_u16(payload + 8);
        change.length = decode_u16(payload + 10);
        const size_t whole = CHANGE_HEADER_LENGTH + 2 * size_t{change.length};
        if (whole > n || change.entry < 1) return false;
        change.old_bytes = payload + CHANGE_HEADER_LENGTH;
        change.new_bytes = change.old_bytes + change.length;
        each(change);
        payload += whole;
        n -= whole;
    }
    return true;
}

Writer::Writer(File file, Identity identity, uint64_t records_start)
    : file_(std::move(file)), identity_(std::move(identity)), end_(records_start) {}

Writer Writer::create(const Place& place, Identity identity) {
    make_directory(place);
    for (const Journal& run :
         runs_of(place, identity.path, identity.device, identity.inode, identity.birth_ns)) {
        identity.ordinal = std::max(identity.ordinal, run.identity.ordinal + 1);
    }
    if (identity.ordinal == 0) identity.ordinal = 1;
    identity.started_ns = now_ns();
    identity.pid = static_cast<uint32_t>(::getpid());
    const std::string stem = run_id_now(identity.started_ns);
    if (const int error = faults::check(faults::Operation::JOURNAL)) {
        cannot_keep(place.directory, reason_of(error));
    }
    int fd = -1;
    std::string file;
    for (int attempt = 1; fd < 0; ++attempt) {
        identity.run_id = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        file = place.directory + "/" + identity.run_id + std::string(EXTENSION);
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == 1000)) {
            cannot_keep(place.directory, reason_of(errno));
        }
    }
    File journal(fd, file);
    // Held while the run lasts: a journal whose lock can be had is no live run's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) cannot_keep(place.directory, reason_of(errno));

    const std::vector<uint8_t> id = encode_identity(identity);
    const uint64_t records_start = (IDENTITY_OFFSET + id.size() + BLOCK - 1) / BLOCK * BLOCK;
    std::vector<uint8_t> head(records_start, 0);
    std::memcpy(head.data(), MAGIC, sizeof MAGIC);
    encode_u32(head.data() + 8, FORMAT);
    encode_u32(head.data() + 12, static_cast<uint32_t>(records_start));
    encode_u32(head.data() + 16, static_cast<uint32_t>(id.size()));
    encode_u32(head.data() + 20, crc32c(id.data(), id.size()));
    encode_u32(head.data() + 24, crc32c(head.data(), 24));
    Status running;
    running.sequence = 0;  // slot A
    encode_status(running, head.data() + STATUS_SLOT_OFFSETS[0]);
    std::memcpy(head.data() + IDENTITY_OFFSET, id.data(), id.size());
    try {
        write_exactly(fd, head.data(), head.size(), 0, file);
    } catch (const CatalogError&) {
        ::unlink(file.c_str());
        throw;
    }
    return Writer(std::move(journal), std::move(identity), records_start);
}

void Writer::write_batch(const std::vector<uint8_t>& batch, uint32_t count) {
    uint8_t head[BATCH_HEADER_LENGTH];
    encode_u32(head, BATCH_MAGIC);
    encode_u32(head + 4, static_cast<uint32_t>(batch.size()));
    encode_u32(head + 8, count);
    encode_u32(head + 12, crc32c(batch.data(), batch.size(), crc32c(head + 4, 8)));
    if (const int error = faults::check(faults::Operation::JOURNAL)) {
        cannot_write(file_.path(), error);
    }
    iovec parts[2] = {{head, sizeof head}, {const_cast<uint8_t*>(batch.data()), batch.size()}};
    size_t done = 0;
    const size_t total = sizeof head + batch.size();
    while (done < total) {
        ssize_t put;
        if (done == 0) {
            put = ::pwritev(file_.fd(), parts, 2, static_cast<off_t>(end_));
        } else {
            // The rest of a short write: from where it stopped.
            const size_t in_head = done < sizeof head ? sizeof head - done : 0;
            if (in_head > 0) {
                put = ::pwrite(file_.fd(), head + done, in_head, static_cast<off_t>(end_ + done));
            } else {
                put = ::pwrite(file_.fd(), batch.data() + (done - sizeof head), total - done,
                               static_cast<off_t>(end_ + done));
            }
        }
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const int error = put < 0 ? errno : ENOSPC;
            // What went in of the batch is no batch (its checksum never
            // matches): the space goes back, for zorundo's own journal on a
            // full disk, say.
            if (::ftruncate(file_.fd(), static_cast<off_t>(end_)) != 0) {
                // Read back as a batch cut short either way.
            }
            cannot_write(file_.path(), error);
        }
        done += static_cast<size_t>(put);
    }
    sync_file(file_.fd(), file_.path());
    if (!directory_synced_) {
        // The journal's own name must survive a power cut too.
        const std::string& path = file_.path();
        sync_directory(path.substr(0, path.rfind('/')));
        directory_synced_ = true;
    }
    end_ += total;
    changes_ += count;
    ++flushes_;
}

void Writer::end(Status status) {
    status.state = State::ENDED;
    status.sequence = sequence_++;
    status.changes = changes_;
    status.ended_ns = now_ns();
    write_status(file_.fd(), status, file_.path());
}

void Writer::discard() noexcept {
    if (file_.is_open()) ::unlink(file_.path().c_str());
    file_ = File();
}

namespace {

// Opens a journal for reading (O_RDONLY) or writing (O_WRONLY); -1 for
// anything that is not a plain file. A named pipe or a device called like a
// journal among the journals (a shared directory, a mistake) is no journal,
// and opening one never waits.
int open_journal_file(const std::string& file, int access) {
    const int fd = ::open(file.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<Journal> read_journal(const std::string& file) {
    const int fd = open_journal_file(file, O_RDONLY);
    if (fd < 0) return std::nullopt;
    File guard(fd, file);
    uint8_t head[IDENTITY_OFFSET];
    if (read_at(fd, head, sizeof head, 0) != static_cast<int64_t>(sizeof head)) {
        return std::nullopt;
    }
    if (std::memcmp(head, MAGIC, sizeof MAGIC) != 0 || decode_u32(head + 8) != FORMAT ||
        decode_u32(head + 24) != crc32c(head, 24)) {
        return std::nullopt;
    }
    Journal journal;
    journal.file = file;
    journal.records_start = decode_u32(head + 12);
    const uint32_t id_length = decode_u32(head + 16);
    if (id_length > 1024 * 1024 || journal.records_start < IDENTITY_OFFSET + id_length) {
        return std::nullopt;
    }
    std::vector<uint8_t> id(id_length);
    if (read_at(fd, id.data(), id.size(), IDENTITY_OFFSET) != static_cast<int64_t>(id.size()) ||
        decode_u32(head + 20) != crc32c(id.data(), id.size())) {
        return std::nullopt;
    }
    std::optional<Identity> identity = decode_identity(id.data(), id.size());
    if (!identity) return std::nullopt;
    journal.identity = std::move(*identity);

    // The newer of the two slots that hold a whole status.
    std::optional<Status> newest;
    bool unreadable = false;  // a slot written that no longer reads whole
    for (const size_t at : STATUS_SLOT_OFFSETS) {
        std::optional<Status> s = decode_status(head + at);
        if (s && (!newest || s->sequence > newest->sequence)) newest = s;
        if (!s && std::any_of(head + at, head + at + STATUS_SLOT_LENGTH,
                              [](uint8_t b) { return b != 0; })) {
            unreadable = true;
        }
    }
    journal.status = newest.value_or(Status{});
    // Only a run's first status says it is going on, and nothing is written
    // into the other slot before the run is over (its end comes after its
    // last change is on the disk). A second status that does not read whole
    // (damaged on the disk, or cut off by a power cut as it was written)
    // still says that much: the run ended, and no program may "make whole"
    // from it what was changed since.
    if (journal.status.state == State::RUNNING && journal.status.sequence == 0 && unreadable) {
        journal.status.state = State::ENDED;
        journal.status.ending = Ending::NONE;
    }
    // A run that holds its journal's lock is going on now.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        journal.live = errno == EWOULDBLOCK;
    } else {
        ::flock(fd, LOCK_UN);
    }
    return journal;
}

uint64_t for_each_batch(const Journal& journal,
                        const std::function<void(const uint8_t* payload, size_t n)>& each) {
    const int fd = open_journal_file(journal.file, O_RDONLY);
    if (fd < 0) return journal.records_start;
    File guard(fd, journal.file);
    uint64_t at = journal.records_start;
    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t head[BATCH_HEADER_LENGTH];
        if (read_at(fd, head, sizeof head, at) != static_cast<int64_t>(sizeof head)) break;
        const uint32_t length = decode_u32(head + 4);
        if (decode_u32(head) != BATCH_MAGIC || length > LONGEST_BATCH) break;
        payload.resize(length);
        if (read_at(fd, payload.data(), length, at + sizeof head) != static_cast<int64_t>(length))
            break;
        if (decode_u32(head + 12) != crc32c(payload.data(), length, crc32c(head + 4, 8))) break;
        each(payload.data(), payload.size());
        at += sizeof head + length;
    }
    return at;
}

void for_each_batch_backwards(const Journal& journal,
                              const std::function<void(const uint8_t* payload, size_t n)>& each) {
    // Where each whole batch lies, then each read again from the last.
    std::vector<std::pair<uint64_t, uint32_t>> batches;
    uint64_t at = journal.records_start;
    for_each_batch(journal, [&](const uint8_t*, size_t n) {
        batches.emplace_back(at + BATCH_HEADER_LENGTH, static_cast<uint32_t>(n));
        at += BATCH_HEADER_LENGTH + n;
    });
    const int fd = open_journal_file(journal.file, O_RDONLY);
    if (fd < 0) {
        throw CatalogError("cannot read the journal " + journal.file + ": " + reason_of(errno));
    }
    File guard(fd, journal.file);
    std::vector<uint8_t> payload;
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        payload.resize(it->second);
        if (read_at(fd, payload.data(), payload.size(), it->first) !=
            static_cast<int64_t>(payload.size())) {
            throw CatalogError("cannot read the journal " + journal.file +
                               ": it changed while it was read");
        }
        each(payload.data(), payload.size());
    }
}

void rewrite_status(const Journal& journal, const Status& status) {
    const int fd = open_journal_file(journal.file, O_WRONLY);
    if (fd < 0) {
        throw CatalogError("cannot write the journal " + journal.file + ": " + reason_of(errno));
    }
    File guard(fd, journal.file);
    Status next = status;
    next.sequence = journal.status.sequence + 1;
    write_status(fd, next, journal.file);
}

std::vector<Journal> runs_of(const Place& place, const std::string& path, uint64_t device,
                             uint64_t inode, int64_t birth_ns) {
    std::vector<Journal> found;
    DIR* dir = ::opendir(place.directory.c_str());
    // Journals that cannot be read are told, never passed over as none: a
    // run among them may have to be made whole first, or be taken back.
    // With the journal off only the directory can be mended.
    const std::string hint = place.off ? "make it readable, or set ZORTOOLS_JOURNAL_DIR to the "
                                         "directory of this user's journals"
                                       : variables_hint();
    if (dir == nullptr) {
        if (errno == ENOENT) return found;
        throw CatalogError("cannot read the journal directory " + place.directory + ": " +
                           reason_of(errno) + "; " + hint);
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!ends_with(name, EXTENSION)) continue;
        const std::string file = place.directory + "/" + name;
        if (::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES) {
            const int error = errno;
            ::closedir(dir);
            throw CatalogError("cannot read the journal " + file + ": " + reason_of(error) + "; " +
                               hint);
        }
        std::optional<Journal> journal = read_journal(file);
        if (!journal) continue;
        const Identity& id = journal->identity;
        if (same_file(id, device, inode, birth_ns) || id.path == path) {
            found.push_back(std::move(*journal));
        }
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const Journal& a, const Journal& b) {
        if (a.identity.ordinal != b.identity.ordinal)
            return a.identity.ordinal > b.identity.ordinal;
        if (a.identity.started_ns != b.identity.started_ns) {
            return a.identity.started_ns > b.identity.started_ns;
        }
        return a.identity.run_id > b.identity.run_id;
    });
    return found;
}

void keep_newest(const Place& place, const std::string& path, uint64_t device, uint64_t inode,
                 int64_t birth_ns) {
    // zorundo's own runs are counted apart, so that taking runs back one
    // after another never pushes out the runs still to be taken back.
    size_t programs = 0;
    size_t takings_back = 0;
    std::vector<Journal> runs;
    try {
        runs = runs_of(place, path, device, inode, birth_ns);
    } catch (const CatalogError&) {
        // Keeping the directory small is housekeeping: a run whose journal
        // ended is not turned into a failure by it. The next run that opens
        // the file tells what cannot be read.
        return;
    }
    for (const Journal& run : runs) {
        size_t& kept = run.identity.program == "zorundo" ? takings_back : programs;
        // A run that did not end is kept until it is made whole, but only
        // this file's: one of a file that was replaced at this path since
        // can never be made whole, and goes with the old runs.
        const bool to_be_made_whole = run.status.state == State::RUNNING &&
                                      same_file(run.identity, device, inode, birth_ns);
        if (++kept <= KEPT_RUNS || run.live || to_be_made_whole) continue;
        ::unlink(run.file.c_str());
    }
}

Holds compare(const uint8_t* now, const Change& change) {
    if (std::memcmp(now, change.new_bytes, change.length) == 0) return Holds::NEW;
    if (std::memcmp(now, change.old_bytes, change.length) == 0) return Holds::OLD;
    for (size_t i = 0; i < change.length; ++i) {
        if (now[i] != change.old_bytes[i] && now[i] != change.new_bytes[i]) return Holds::OTHER;
    }
    return Holds::TORN;
}

namespace {

// Whether the bytes of a change, where they hold neither its old nor its new
// bytes whole, are what a power cut leaves of it: each page of the file
// that the change touches as it was before or as the change left it, the
// system having written some of its pages and not the others.
bool split_at_pages(const uint8_t* now, const Change& change, uint64_t at) {
    constexpr uint64_t PAGE = 4096;
    size_t i = 0;
    while (i < change.length) {
        const auto page_end = static_cast<size_t>(
            std::min<uint64_t>(change.length, ((at + i) / PAGE + 1) * PAGE - at));
        bool all_old = true;
        bool all_new = true;
        for (size_t j = i; j < page_end; ++j) {
            all_old = all_old && now[j] == change.old_bytes[j];
            all_new = all_new && now[j] == change.new_bytes[j];
        }
        if (!all_old && !all_new) return false;
        i = page_end;
    }
    return true;
}

// The programs whose runs go through the entries in order, so that "after
// entry n" says how far a run got.
bool goes_in_order(std::string_view program) {
    return program == "twinpurge" || program == "postdef" || program == "postindef";
}

}  // namespace

bool same_file(const Identity& run, uint64_t device, uint64_t inode, int64_t birth_ns) {
    // A file made later under a number the system gave again is not the one
    // the run changed; where the file system keeps no birth time, device and
    // inode must do. Where it keeps one, inode and birth time are the file's
    // own even when the system numbers its disk otherwise since (a USB disk
    // put back, a disk image on another loop device).
    if (run.inode != inode) return false;
    if (run.birth_ns != 0 && birth_ns != 0) return run.birth_ns == birth_ns;
    return run.device == device;
}

int64_t birth_time(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &st) != 0 ||
        (st.stx_mask & STATX_BTIME) == 0) {
        return 0;
    }
    return static_cast<int64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
}

std::vector<Repair> repair_unfinished(const Place& place, const File& data,
                                      const std::string& absolute_path, int32_t record_length,
                                      std::string_view program) {
    struct stat st {};
    if (::fstat(data.fd(), &st) != 0) {
        throw CatalogError("cannot look at " + data.path() + ": " + reason_of(errno));
    }
    const int64_t born = birth_time(data.fd());
    std::vector<Repair> repairs;
    for (Journal& journal : runs_of(place, absolute_path, st.st_dev, st.st_ino, born)) {
        const Identity& id = journal.identity;
        if (journal.status.state != State::RUNNING || journal.live) continue;
        if (!same_file(id, st.st_dev, st.st_ino, born) || id.record_length != record_length) {
            continue;  // another file, or one laid out anew: not this run's to repair
        }
        // A run stores its changes one after another, in the order of its
        // journal: a kill can stop it in the middle of one store, the last
        // that reached the file. A power cut can leave any change crossing
        // pages split at them. Any other mix of the old and the new bytes is
        // another program's edit since, and stays.
        struct Mixed {
            int64_t position;
            int64_t entry;
            uint64_t at;
            std::vector<uint8_t> old_bytes;
            bool at_pages;
        };
        std::vector<Mixed> mixed;
        Repair repair;
        int64_t changes = 0;
        int64_t last_reached = -1;  // the position of the last change not wholly old
        std::vector<uint8_t> now;
        for_each_batch(journal, [&](const uint8_t* payload, size_t n) {
            for_each_change(payload, n, [&](const Change& change) {
                const int64_t position = changes++;
                const uint64_t at =
                    static_cast<uint64_t>(change.entry) * static_cast<uint64_t>(record_length) +
                    change.offset;
                now.resize(change.length);
                const int64_t got = read_at(data.fd(), now.data(), change.length, at);
                if (got != change.length) {
                    repair.changed_since.push_back(change.entry);  // the file no longer holds it
                    return;
                }
                const Holds holds = compare(now.data(), change);
                if (holds != Holds::OLD) last_reached = position;
                switch (holds) {
                    case Holds::NEW:
                        ++repair.entries_changed;
                        repair.after_entry = std::max(repair.after_entry, change.entry);
                        break;
                    case Holds::OLD:
                        break;
                    case Holds::TORN:
                        mixed.push_back({position,
                                         change.entry,
                                         at,
                                         {change.old_bytes, change.old_bytes + change.length},
                                         split_at_pages(now.data(), change, at)});
                        break;
                    case Holds::OTHER:
                        repair.changed_since.push_back(change.entry);
                        break;
                }
            });
        });
        bool torn_written = false;
        for (const Mixed& m : mixed) {
            if (m.position != last_reached && !m.at_pages) {
                repair.changed_since.push_back(m.entry);
                continue;
            }
            data.write_all(m.at, m.old_bytes.data(), m.old_bytes.size());
            torn_written = true;
            repair.torn.push_back(m.entry);
        }
        if (torn_written) data.sync();
        std::sort(repair.changed_since.begin(), repair.changed_since.end());
        if (repair.entries_changed == 0 && repair.torn.empty() && repair.changed_since.empty()) {
            // Nothing of that run reached the file: there is nothing to take back.
            ::unlink(journal.file.c_str());
            continue;
        }
        Status status = journal.status;
        status.state = State::REPAIRED;
        status.ending = Ending::NONE;
        status.after_entry = goes_in_order(id.program) ? repair.after_entry : -1;
        status.entries_changed = repair.entries_changed;
        status.ended_ns = now_ns();
        status.reason = std::string(program);
        status.changes = changes;
        // Marked when its directory takes it; the entries are whole either
        // way, and a repair made again finds nothing more to do.
        try {
            rewrite_status(journal, status);
            journal.status = status;
        } catch (const CatalogError& e) {
            repair.unmarked = e.what();
        }
        repair.journal = std::move(journal);
        repairs.push_back(std::move(repair));
    }
    return repairs;
}

namespace {

std::string entries_named(const std::vector<int64_t>& entries) {
    std::string text = entries.size() == 1 ? "entry " : "entries ";
    const size_t shown = std::min<size_t>(entries.size(), 10);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) text += (i + 1 == shown && shown == entries.size()) ? " and " : ", ";
        text += grouped(entries[i]);
    }
    if (shown < entries.size()) {
        text += " and " + grouped(static_cast<int64_t>(entries.size() - shown)) + " more";
    }
    return text;
}

}  // namespace

std::string repair_text(const Repair& repair, std::string_view shown_name) {
    std::string text = "the last " + repair.journal.identity.program + " run on " +
                       std::string(shown_name) + " did not end: ";
    if (!repair.torn.empty()) {
        text += entries_named(repair.torn) + (repair.torn.size() == 1
                                                  ? " was half written and is back as it was"
                                                  : " were half written and are back as they were");
    } else {
        text += "no entry was half written";
    }
    if (!repair.unmarked.empty())
        text += " (its journal could not be marked: " + repair.unmarked + ")";
    if (!repair.changed_since.empty()) {
        text += "; " + entries_named(repair.changed_since) +
                (repair.changed_since.size() == 1 ? " holds" : " hold") +
                " something else since and " + (repair.changed_since.size() == 1 ? "was" : "were") +
                " left as it is";
    }
    return text;
}

std::string ending_text(const Status& status) {
    const std::string after = status.after_entry > 0
                                  ? " after entry " + grouped(status.after_entry)
                                  : (status.after_entry == 0 ? " before entry 1" : "");
    switch (status.state) {
        case State::RUNNING:
            return "did not end (not yet made whole)";
        case State::REPAIRED:
            return "did not end" + (status.after_entry > 0 ? after : std::string()) +
                   "; made whole by " + (status.reason.empty() ? "a later run" : status.reason);
        case State::ENDED:
            break;
    }
    switch (status.ending) {
        case Ending::END:
            return "went to its end";
        case Ending::ESC:
            return "stopped by ESC" + after;
        case Ending::SIGNAL:
            return "stopped by " + signal_name(status.signal) + after;
        case Ending::ERROR:
            return "stopped by an error" + after;
        case Ending::STOPPED:
            return "stopped by " + status.reason + after;
        case Ending::NONE:
            break;
    }
    return "ended; how, its journal cannot say";
}

std::string local_time(int64_t ns) {
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace zortools::journal
