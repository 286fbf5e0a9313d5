// SPDX-License-Identifier: MIT
// The end-to-end benchmark: postdef, postindef and twinpurge, the real
// binaries, under a pseudo-terminal on generated catalogs of several sizes,
// each run paired with its floor (bench/floors.h) in the same session, runs
// alternating program and floor, with the data file in the page cache
// (warm) and not in it (cold). Every program run keeps its journal, in a
// directory of the data directory emptied before each run. Prints a Markdown
// report: the times with their ranges, the ratio pair by pair, peak RSS, the
// journal's bytes and flushes, the fixed costs of a small run, and whether
// each of the project's targets is met.
//
//   programs_bench --programs DIR --data DIR [--sizes N,N,...] [--runs N] [--timeout S]
//                  [--cache warm,cold,reread] [--report FILE]
//
// DIR of --programs holds the programs; --data is where the catalogs are
// kept between sessions (bench/bench_data.h). Each run works on a fresh copy
// of its catalog, written and synced before the clock starts: warm, it stays
// in the page cache as its writing left it; cold, it is dropped from the
// page cache (POSIX_FADV_DONTNEED); reread, dropped and read back, as a
// backup that read it leaves it. The exit status is 1 when a program failed
// or timed out, or when a program's file differs from its floor's.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/floors.h"
#include "bench/pty_run.h"
#include "catalog/journal.h"

namespace {

using namespace zortools::bench;
namespace journal = zortools::journal;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The project's targets: the article movers at most this many times their
// floor from ARTICLE_TARGET_FROM entries on, warm and cold; twinpurge at
// most TWINPURGE_RATIO_TARGET at TWINPURGE_TARGET_AT entries, warm; peak RSS
// under these at any size.
constexpr double ARTICLE_RATIO_TARGET = 1.0;
constexpr int64_t ARTICLE_TARGET_FROM = 100000;
constexpr double TWINPURGE_RATIO_TARGET = 0.6;
constexpr int64_t TWINPURGE_TARGET_AT = 1000000;
constexpr double ARTICLE_RSS_TARGET_MB = 32;
constexpr double TWINPURGE_RSS_TARGET_MB = 96;
// The size whose fixed costs are told apart from its cost per entry.
constexpr int64_t FIXED_COSTS_AT = 10000;

constexpr const char* ARTICLE_WORK = "PWORK";
constexpr const char* TWINPURGE_WORK = "TWORK";
constexpr const char* JOURNAL_DIRECTORY = "journals";

enum class Cache { WARM, COLD, REREAD };

const char* cache_name(Cache cache) {
    switch (cache) {
        case Cache::WARM:
            return "warm";
        case Cache::COLD:
            return "cold";
        case Cache::REREAD:
            return "reread";
    }
    return "?";
}

struct Options {
    std::string programs;
    std::string data;
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    std::vector<Cache> caches = {Cache::WARM, Cache::COLD};
    int runs = 0;        // 0: 5, and 3 from a million entries on
    double timeout = 0;  // 0: a minute and a quarter of a millisecond per entry
    std::string report;
};

// One program at one size.
struct Job {
    std::string program;
    int64_t entries = 0;
    std::string source;  // the catalog copied afresh for every run
    std::string work;    // the copy's name
    std::string keys;    // typed ahead
    std::function<FloorResult(const std::string& data_path)> floor;
};

// What a run's journal holds, read from the journal directory after it.
struct JournalFigures {
    int files = 0;
    uint64_t bytes = 0;
    int64_t batches = 0;
    // Its flushes: an fdatasync per batch, one of the directory with the
    // first batch, one with the run's ending.
    int64_t flushes = 0;
};

struct Row {
    std::string program;
    int64_t entries = 0;
    Cache cache = Cache::WARM;
    int runs = 0;
    std::vector<double> program_seconds;
    std::vector<double> floor_seconds;
    std::vector<double> ratios;  // pair by pair
    std::vector<long> rss_kb;
    std::vector<JournalFigures> journals;
    double most_resident = 0;  // cold: the largest part of the file found cached at the start
    int64_t changed = 0;
    bool compared = false;
    std::string mismatch;  // empty when the files are the same
    std::string failure;   // empty when every run ended well
};

template <typename T>
double median(std::vector<T> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? static_cast<double>(v[m])
                        : (static_cast<double>(v[m - 1]) + static_cast<double>(v[m])) / 2;
}

std::string grouped(double value) {
    std::string digits = std::to_string(static_cast<long long>(std::llround(value)));
    const size_t first = digits[0] == '-' ? 1 : 0;
    for (int i = static_cast<int>(digits.size()) - 3; i > static_cast<int>(first); i -= 3) {
        digits.insert(static_cast<size_t>(i), ",");
    }
    return digits;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

int decimals_for(double high) {
    return high < 0.1 ? 4 : high < 1 ? 3 : 2;
}

// The median with the spread of the runs: "0.412 s (0.398–0.431)".
std::string seconds_text(const std::vector<double>& seconds) {
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    const int d = decimals_for(*high);
    std::string text = fixed(median(seconds), d) + " s";
    if (seconds.size() > 1) text += " (" + fixed(*low, d) + "–" + fixed(*high, d) + ")";
    return text;
}

std::string ratio_text(const std::vector<double>& ratios) {
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::string text = fixed(median(ratios), 2) + "x";
    if (ratios.size() > 1) text += " (" + fixed(*low, 2) + "–" + fixed(*high, 2) + ")";
    return text;
}

double mb(double kb) {
    return kb / 1024;
}

std::string megabytes(uint64_t bytes) {
    const double m = static_cast<double>(bytes) / 1e6;
    return fixed(m, m < 10 ? 2 : 1) + " MB";
}

// --- files ---------------------------------------------------------------

// Reads a file through once, so that a run does not pay for bringing it
// into the page cache.
void warm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

// The part of a file's pages in the page cache.
double resident_part(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    double part = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const auto size = static_cast<size_t>(st.st_size);
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
            std::vector<unsigned char> in((size + page - 1) / page);
            if (::mincore(p, size, in.data()) == 0) {
                const auto held = std::count_if(in.begin(), in.end(),
                                                [](unsigned char c) { return (c & 1) != 0; });
                part = static_cast<double>(held) / static_cast<double>(in.size());
            }
            ::munmap(p, size);
        }
    }
    ::close(fd);
    return part;
}

// Copies a file and syncs the copy, so that no write-back of it falls into
// the timed run, and leaves it as the cache state asks: as the writes left
// it, dropped from the page cache, or dropped and read back. How the file
// came into the cache decides what each small write into it costs
// (bench/results.md).
void copy_file(const std::string& from, const std::string& to, Cache cache) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot open " + from);
    ::unlink(to.c_str());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot create " + to);
    std::vector<char> buffer(1 << 20);
    for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || ::write(out, buffer.data(), static_cast<size_t>(got)) != got) {
            throw std::runtime_error("cannot copy " + from + " to " + to);
        }
    }
    if (::fdatasync(out) != 0) throw std::runtime_error("cannot write " + to);
    if (cache != Cache::WARM) ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
    if (::close(out) != 0) throw std::runtime_error("cannot write " + to);
    ::close(in);
    if (cache == Cache::REREAD) warm(to);
}

// A fresh copy of the catalog; cold, the part of its data file still cached.
double fresh_copy(const std::string& dir, const std::string& source, const std::string& work,
                  Cache cache) {
    copy_file(dir + "/" + source + ".SET", dir + "/" + work + ".SET", cache);
    copy_file(dir + "/" + source + ".DAT", dir + "/" + work + ".DAT", cache);
    return cache == Cache::COLD ? resident_part(dir + "/" + work + ".DAT") : 0;
}

// Where two files first differ, or nothing when they are the same.
std::string difference(const std::string& a, const std::string& b, int64_t record_length) {
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    if (!fa || !fb) return "cannot read " + (fa ? b : a);
    std::vector<char> ba(1 << 20);
    std::vector<char> bb(1 << 20);
    for (uint64_t offset = 0;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const auto na = static_cast<size_t>(fa.gcount());
        const auto nb = static_cast<size_t>(fb.gcount());
        const size_t n = std::min(na, nb);
        for (size_t i = 0; i < n; ++i) {
            if (ba[i] != bb[i]) {
                const uint64_t at = offset + i;
                return "they differ first at byte " + std::to_string(at) + " (entry " +
                       std::to_string(at / static_cast<uint64_t>(record_length)) + ", byte " +
                       std::to_string(at % static_cast<uint64_t>(record_length)) + " of it)";
            }
        }
        if (na != nb)
            return "one is longer: they agree on the first " + std::to_string(offset + n) +
                   " bytes";
        if (na == 0) return {};
        offset += na;
    }
}

// The journal directory emptied, so that no journal of an earlier run is
// looked at or kept by the next.
void clear_journals(const std::string& directory) {
    std::error_code error;
    fs::remove_all(directory, error);
    fs::create_directory(directory);
    ::chmod(directory.c_str(), 0700);
}

JournalFigures journal_figures(const std::string& directory) {
    JournalFigures figures;
    std::error_code error;
    for (const fs::directory_entry& file : fs::directory_iterator(directory, error)) {
        if (file.path().extension() != std::string(journal::EXTENSION)) continue;
        ++figures.files;
        figures.bytes += file.file_size(error);
        const std::optional<journal::Journal> j = journal::read_journal(file.path().string());
        if (!j) continue;
        int64_t batches = 0;
        journal::for_each_batch(*j, [&](const uint8_t*, size_t) { ++batches; });
        figures.batches += batches;
        figures.flushes +=
            batches + (batches > 0 ? 1 : 0) + (j->status.state == journal::State::ENDED ? 1 : 0);
    }
    return figures;
}

// --- runs ----------------------------------------------------------------

struct FloorRun {
    double seconds = 0;
    long peak_rss_kb = 0;
    FloorResult result;
    std::string error;
};

// Runs a floor in a child process, so that its memory neither stays in this
// one nor is counted into the programs' peak RSS (a child starts with what
// it inherits), and times it as a program's run is timed, from fork to reaping.
FloorRun run_floor(const std::function<FloorResult()>& floor) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    FloorRun run;
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipe_ends[0]);
        std::string message;
        try {
            const FloorResult r = floor();
            message = std::to_string(r.entries) + " " + std::to_string(r.changed) + " " +
                      std::to_string(r.sync_seconds);
        } catch (const std::exception& e) {
            message = std::string("! ") + e.what();
        }
        [[maybe_unused]] const ssize_t ignored =
            ::write(pipe_ends[1], message.data(), message.size());
        _exit(0);
    }
    ::close(pipe_ends[1]);
    std::string message;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            message.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peak_rss_kb = usage.ru_maxrss;
    if (message.rfind("! ", 0) == 0) {
        run.error = message.substr(2);
    } else if (std::istringstream words(message);
               !(words >> run.result.entries >> run.result.changed >> run.result.sync_seconds)) {
        run.error = "the floor ended without a result";
    }
    return run;
}

// The program's last output, escape sequences dropped, for a report.
std::string readable(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                for (i += 2; i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e); ++i) {
                }
            } else {
                ++i;
            }
        } else if (c == '\n' || c >= 0x20) {
            text += static_cast<char>(c);
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

std::string what_went_wrong(const PtyRun& run, double timeout) {
    if (run.timed_out) return "did not end within " + fixed(timeout, 0) + " s and was killed";
    if (run.signal != 0) return std::string("was killed by signal ") + strsignal(run.signal);
    if (run.exit_status != 0) return "exited with status " + std::to_string(run.exit_status);
    return {};
}

int runs_for(const Options& options, int64_t entries) {
    if (options.runs > 0) return options.runs;
    return entries >= 1000000 ? 3 : 5;
}

double timeout_for(const Options& options, int64_t entries) {
    return options.timeout > 0 ? options.timeout : 60 + 0.00025 * static_cast<double>(entries);
}

std::string journal_directory(const Options& options) {
    return options.data + "/" + JOURNAL_DIRECTORY;
}

// One run of the program on its fresh copy; the journal as asked (on, in
// the benchmark's own directory, or off).
PtyRun run_program(const Options& options, const Job& job, const std::string& keys,
                   bool journal_on) {
    PtyCommand command;
    command.program = options.programs + "/" + job.program;
    command.directory = options.data;
    command.keys = keys;
    command.timeout_seconds = timeout_for(options, job.entries);
    command.environment = {{"ZORTOOLS_JOURNAL_DIR", journal_directory(options)},
                           {"ZORTOOLS_JOURNAL", journal_on ? "" : "off"}};
    clear_journals(journal_directory(options));
    return run_in_pty(command);
}

// A program run that went wrong, told on stderr; the row's failure.
bool failed(Row& row, const Job& job, const PtyRun& run, double timeout) {
    const std::string wrong = what_went_wrong(run, timeout);
    if (wrong.empty()) return false;
    row.failure = job.program + " " + wrong;
    std::cerr << "\n*** " << job.program << " on " << job.entries << " entries " << wrong
              << ". Its last output:\n"
              << readable(run.tail) << "\n***\n";
    return true;
}

Row measure(const Options& options, const Job& job, Cache cache) {
    Row row;
    row.program = job.program;
    row.entries = job.entries;
    row.cache = cache;
    const int runs = runs_for(options, job.entries);
    const double timeout = timeout_for(options, job.entries);
    const std::string& dir = options.data;
    const std::string work_data = dir + "/" + job.work + ".DAT";
    const std::string program_result = dir + "/" + job.work + ".PROGRAM";
    for (int r = 0; r < runs; ++r) {
        row.most_resident =
            std::max(row.most_resident, fresh_copy(dir, job.source, job.work, cache));
        const PtyRun run = run_program(options, job, job.keys, true);
        if (failed(row, job, run, timeout)) break;
        row.journals.push_back(journal_figures(journal_directory(options)));
        if (r == 0) std::rename(work_data.c_str(), program_result.c_str());

        row.most_resident =
            std::max(row.most_resident, fresh_copy(dir, job.source, job.work, cache));
        const FloorRun floor = run_floor([&] { return job.floor(work_data); });
        if (!floor.error.empty()) {
            row.failure = "the floor failed: " + floor.error;
            std::cerr << "\n*** " << job.program << " on " << job.entries << ": " << row.failure
                      << "\n";
            break;
        }
        row.program_seconds.push_back(run.seconds);
        row.rss_kb.push_back(run.peak_rss_kb);
        row.floor_seconds.push_back(floor.seconds);
        row.ratios.push_back(run.seconds / floor.seconds);
        row.changed = floor.result.changed;
        if (r == 0) {
            row.compared = true;
            row.mismatch = difference(program_result, work_data, RECORD_LENGTH);
            std::remove(program_result.c_str());
            if (!row.mismatch.empty()) {
                std::cerr << "\n*** MISMATCH: " << job.program << " on " << job.entries
                          << " entries does not leave the file its floor leaves: " << row.mismatch
                          << " ***\n";
            }
        }
        std::cerr << "  " << job.program << " " << job.entries << " " << cache_name(cache)
                  << " run " << r + 1 << "/" << runs << ": program " << fixed(run.seconds, 3)
                  << " s, floor " << fixed(floor.seconds, 3) << " s\n";
        ++row.runs;
    }
    for (const char* extension : {".SET", ".DAT"})
        std::remove((dir + "/" + job.work + extension).c_str());
    return row;
}

// The fixed costs of a small run, told apart from its cost per entry, in
// turn: the whole run, the same without a journal, a run that opens the
// catalog and its journal but changes nothing (the terminal's start and
// end, the label file, the lock, the journal looked at), and the floor,
// whose own fdatasync is the flush of the same pages.
struct FixedCosts {
    int64_t entries = 0;
    std::vector<double> whole, no_journal, start_up, floor, flush;
    std::string failure;
};

FixedCosts measure_fixed_costs(const Options& options, const Job& job) {
    FixedCosts costs;
    costs.entries = job.entries;
    const double timeout = timeout_for(options, job.entries);
    const std::string work_data = options.data + "/" + job.work + ".DAT";
    // The catalog named and F6 pressed with no line selected.
    const std::string start_keys = std::string(ARTICLE_WORK) + "\r\x1b[17~";
    Row scratch;
    for (int r = 0; r < runs_for(options, job.entries); ++r) {
        fresh_copy(options.data, job.source, job.work, Cache::WARM);
        const PtyRun whole = run_program(options, job, job.keys, true);
        fresh_copy(options.data, job.source, job.work, Cache::WARM);
        const PtyRun no_journal = run_program(options, job, job.keys, false);
        fresh_copy(options.data, job.source, job.work, Cache::WARM);
        const PtyRun start_up = run_program(options, job, start_keys, true);
        if (failed(scratch, job, whole, timeout) || failed(scratch, job, no_journal, timeout) ||
            failed(scratch, job, start_up, timeout)) {
            costs.failure = scratch.failure;
            break;
        }
        fresh_copy(options.data, job.source, job.work, Cache::WARM);
        const FloorRun floor = run_floor([&] { return job.floor(work_data); });
        if (!floor.error.empty()) {
            costs.failure = "the floor failed: " + floor.error;
            break;
        }
        costs.whole.push_back(whole.seconds);
        costs.no_journal.push_back(no_journal.seconds);
        costs.start_up.push_back(start_up.seconds);
        costs.floor.push_back(floor.seconds);
        costs.flush.push_back(floor.result.sync_seconds);
    }
    for (const char* extension : {".SET", ".DAT"})
        std::remove((options.data + "/" + job.work + extension).c_str());
    return costs;
}

// --- the report ----------------------------------------------------------

std::string first_line_of(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            const size_t colon = line.find(':');
            std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "unknown";
}

std::string machine() {
    utsname u{};
    ::uname(&u);
    const long kb = std::atol(first_line_of("/proc/meminfo", "MemTotal").c_str());
    return std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " processors (nproc), " +
           first_line_of("/proc/cpuinfo", "model name") + ", " +
           fixed(static_cast<double>(kb) / 1048576.0, 1) + " GiB of memory, Linux " + u.release;
}

std::string journal_text(const Row& row) {
    if (row.journals.empty()) return "none";
    std::vector<double> bytes, batches, flushes;
    int most_files = 0;
    for (const JournalFigures& j : row.journals) {
        bytes.push_back(static_cast<double>(j.bytes));
        batches.push_back(static_cast<double>(j.batches));
        flushes.push_back(static_cast<double>(j.flushes));
        most_files = std::max(most_files, j.files);
    }
    if (most_files == 0) return "**none kept**";
    const auto counted = [](double n, const char* one, const char* more) {
        return grouped(n) + " " + (n == 1 ? one : more);
    };
    std::string text = megabytes(static_cast<uint64_t>(median(bytes))) + ", " +
                       counted(median(batches), "batch", "batches") + ", " +
                       counted(median(flushes), "flush", "flushes");
    if (most_files > 1) text += " (" + std::to_string(most_files) + " journals)";
    return text;
}

double peak_mb(const Row& row) {
    return mb(static_cast<double>(*std::max_element(row.rss_kb.begin(), row.rss_kb.end())));
}

void report_table(std::ostream& out, const std::vector<Row>& rows) {
    out << "| program | entries | cache | runs | program | floor | ratio | peak RSS | journal | "
           "changed | same file |\n";
    out << "|---|---:|---|---:|---:|---:|---:|---:|---|---:|---|\n";
    for (const Row& row : rows) {
        const auto n = static_cast<double>(row.entries);
        out << "| " << row.program << " | " << grouped(n) << " | " << cache_name(row.cache) << " | "
            << row.runs << " | ";
        if (row.runs == 0) {
            out << "failed: " << row.failure << " |||||||\n";
            continue;
        }
        out << seconds_text(row.program_seconds) << " | " << seconds_text(row.floor_seconds)
            << " | " << ratio_text(row.ratios) << " | " << fixed(peak_mb(row), 1) << " MB | "
            << journal_text(row) << " | " << grouped(static_cast<double>(row.changed)) << " ("
            << fixed(100 * static_cast<double>(row.changed) / n, 1) << " %) | "
            << (!row.compared          ? "not compared"
                : row.mismatch.empty() ? "yes"
                                       : "**NO**: " + row.mismatch);
        if (row.most_resident > 0.01) {
            out << "; " << fixed(100 * row.most_resident, 0) << " % of the file was still cached";
        }
        if (!row.failure.empty()) out << "; then " << row.failure;
        out << " |\n";
    }
}

// One target on one row: met when the median of the pairs' ratios is at
// most the target; how many single pairs were over is told too.
std::string ratio_verdict(const Row& row, double target) {
    const double ratio = median(row.ratios);
    const auto over = std::count_if(row.ratios.begin(), row.ratios.end(),
                                    [target](double r) { return r > target; });
    std::string text = ratio <= target ? "met" : "**missed**";
    text += " (" + ratio_text(row.ratios);
    if (ratio > target) text += ", " + fixed((ratio / target - 1) * 100, 0) + " % over";
    text += over == 0 ? ", every pair under"
                      : ", " + std::to_string(over) + " of " + std::to_string(row.ratios.size()) +
                            " pairs over";
    text += ")";
    if (!row.mismatch.empty()) text += ", but its file is not the floor's: the time proves nothing";
    return text;
}

void report_targets(std::ostream& out, const std::vector<Row>& rows) {
    const auto find = [&](const std::string& program, int64_t entries, Cache cache) -> const Row* {
        for (const Row& row : rows) {
            if (row.program == program && row.entries == entries && row.cache == cache &&
                row.runs > 0) {
                return &row;
            }
        }
        return nullptr;
    };
    for (const char* program : {"postdef", "postindef"}) {
        out << "- " << program << " at most " << fixed(ARTICLE_RATIO_TARGET, 1)
            << "x its floor from " << grouped(ARTICLE_TARGET_FROM) << " entries on:";
        bool any = false;
        for (const Row& row : rows) {
            if (row.program != program || row.entries < ARTICLE_TARGET_FROM ||
                row.cache == Cache::REREAD || row.runs == 0)
                continue;
            any = true;
            out << "\n  " << grouped(static_cast<double>(row.entries)) << " entries, "
                << cache_name(row.cache) << ": " << ratio_verdict(row, ARTICLE_RATIO_TARGET);
        }
        out << (any ? "\n" : " not measured\n");
    }
    out << "- twinpurge at most " << fixed(TWINPURGE_RATIO_TARGET, 1) << "x its floor at "
        << grouped(TWINPURGE_TARGET_AT) << " entries, warm: ";
    if (const Row* row = find("twinpurge", TWINPURGE_TARGET_AT, Cache::WARM)) {
        out << ratio_verdict(*row, TWINPURGE_RATIO_TARGET) << "\n";
    } else {
        out << "not measured\n";
    }
    for (const char* program : {"postdef", "postindef", "twinpurge"}) {
        const double limit =
            std::string(program) == "twinpurge" ? TWINPURGE_RSS_TARGET_MB : ARTICLE_RSS_TARGET_MB;
        double peak = 0;
        for (const Row& row : rows) {
            if (row.program == program && row.runs > 0) peak = std::max(peak, peak_mb(row));
        }
        out << "- " << program << " peak RSS under " << fixed(limit, 0) << " MB at every size: ";
        if (peak == 0) {
            out << "not measured\n";
        } else {
            out << (peak < limit ? "met" : "**missed**") << " (at most " << fixed(peak, 1)
                << " MB)\n";
        }
    }
}

void report_fixed_costs(std::ostream& out, const FixedCosts& costs, const std::string& program) {
    out << "\nFixed costs of " << program << " at " << grouped(static_cast<double>(costs.entries))
        << " entries, warm, " << costs.whole.size() << " rounds in turn:\n\n";
    if (!costs.failure.empty() || costs.whole.empty()) {
        out << "- not measured: " << costs.failure << "\n";
        return;
    }
    std::vector<double> journal;
    for (size_t i = 0; i < costs.whole.size(); ++i) {
        journal.push_back(costs.whole[i] - costs.no_journal[i]);
    }
    const auto ms = [](double s) { return fixed(s * 1000, 1) + " ms"; };
    const auto n = static_cast<double>(costs.entries);
    const double per_entry =
        (median(costs.no_journal) - median(costs.start_up) - median(costs.flush)) / n;
    const double floor_per_entry = (median(costs.floor) - median(costs.flush)) / n;
    const auto [low, high] = std::minmax_element(journal.begin(), journal.end());
    out << "- the whole run: " << seconds_text(costs.whole) << "; its floor "
        << seconds_text(costs.floor) << "\n"
        << "- start-up and ending (the catalog named, F6 with no line selected: the terminal, "
           "the label file, the data file opened, locked and looked at for runs to repair, the "
           "journal begun and dropped, the last screen): "
        << seconds_text(costs.start_up) << "\n"
        << "- the journal (the run with it less the run without, pair by pair): "
        << ms(median(journal)) << " (" << ms(*low) << " to " << ms(*high) << ")\n"
        << "- the flush of the data file (the floor's fdatasync of the same pages): "
        << seconds_text(costs.flush) << "\n"
        << "- per entry, the rest: " << fixed(per_entry * 1e6, 2) << " us (the floor "
        << fixed(floor_per_entry * 1e6, 2) << " us)\n";
}

void report(std::ostream& out, const std::vector<Row>& rows,
            const std::vector<FixedCosts>& fixed_costs, const Options& options) {
    out << "Machine: " << machine() << ". Terminal 80 x 25, TERM=xterm-256color, locale "
        << (utf8_locale().empty() ? std::string("C") : utf8_locale())
        << ". Each run on a fresh copy, synced: warm, cached as its writing left it; cold, "
           "dropped from the page cache"
        << (std::find(options.caches.begin(), options.caches.end(), Cache::REREAD) !=
                    options.caches.end()
                ? "; reread, dropped and read back"
                : "")
        << ". Journals on, in " << journal_directory(options) << ", emptied before each run.\n\n";
    report_table(out, rows);
    out << "\nTimes are medians with the range of the runs; the ratio is the median of the "
           "ratios of the pairs, each program run against the floor run after it, with their "
           "range; peak RSS the largest of the runs; \"changed\" counts the entries the floor "
           "wrote; the journal is the median of its file's size, batches and flushes (an "
           "fdatasync per batch, of the directory once, and of the run's ending).\n\nTargets:\n\n";
    report_targets(out, rows);
    for (const FixedCosts& costs : fixed_costs) report_fixed_costs(out, costs, "postdef");
}

// --- main ----------------------------------------------------------------

std::vector<int64_t> parse_sizes(const std::string& text) {
    std::vector<int64_t> sizes;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const long long n = std::stoll(item);
        if (n < 1 || n > 16000000)
            throw std::invalid_argument("a size from 1 to 16,000,000: " + item);
        sizes.push_back(n);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

std::vector<Cache> parse_caches(const std::string& text) {
    std::vector<Cache> caches;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item == "warm") {
            caches.push_back(Cache::WARM);
        } else if (item == "cold") {
            caches.push_back(Cache::COLD);
        } else if (item == "reread") {
            caches.push_back(Cache::REREAD);
        } else {
            throw std::invalid_argument("a cache state is warm, cold or reread: " + item);
        }
    }
    return caches;
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--programs")
            o.programs = value;
        else if (flag == "--data")
            o.data = value;
        else if (flag == "--sizes")
            o.sizes = parse_sizes(value);
        else if (flag == "--runs")
            o.runs = std::stoi(value);
        else if (flag == "--timeout")
            o.timeout = std::stod(value);
        else if (flag == "--cache")
            o.caches = parse_caches(value);
        else if (flag == "--report")
            o.report = value;
        else
            throw std::invalid_argument("unknown option " + flag);
    }
    // The programs run from the data directory, and find their journal
    // directory from there.
    if (!o.programs.empty()) o.programs = fs::absolute(o.programs).string();
    if (!o.data.empty()) o.data = fs::absolute(o.data).string();
    if (argc % 2 == 0 || o.programs.empty() || o.data.empty() || o.sizes.empty() ||
        o.caches.empty()) {
        throw std::invalid_argument(
            "usage: programs_bench --programs DIR --data DIR [--sizes N,N,...] [--runs N] "
            "[--timeout S] [--cache warm,cold,reread] [--report FILE]");
    }
    return o;
}

// In a child process, so that the generator's memory never reaches the
// programs' peak RSS.
void make_data(const Options& options) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            ensure_bench_data(options.data, options.sizes);
        } catch (const std::exception& e) {
            std::cerr << "programs_bench: " << e.what() << "\n";
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the benchmark data could not be made");
    }
}

Job article_job(const std::string& program, int64_t n, Article article) {
    const std::string line_letters = {static_cast<char>('A' + TITLE_LINE - 1),
                                      static_cast<char>('A' + SERIES_LINE - 1)};
    return {program,
            n,
            postdef_catalog(n),
            ARTICLE_WORK,
            std::string(ARTICLE_WORK) + "\r" + line_letters + "\x1b[17~",
            [article](const std::string& data) {
                return article_floor(data, {TITLE_LINE, SERIES_LINE}, article);
            }};
}

Job twinpurge_job(const Options& o, int64_t n) {
    const std::string keys_path = o.data + "/" + MAIN_KEYS;
    const char letter = static_cast<char>('A' + TITLE_LINE - 1);
    return {"twinpurge",
            n,
            secondary_catalog(n),
            TWINPURGE_WORK,
            std::string(MAIN_CATALOG) + "\r" + TWINPURGE_WORK + "\rN" + letter + letter,
            [keys_path](const std::string& data) {
                return twinpurge_floor(keys_path, TITLE_WIDTH, data, TITLE_LINE, true);
            }};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse_options(argc, argv);
        make_data(options);
        std::cerr << "Running postdef, postindef and twinpurge under a pseudo-terminal, each "
                     "with its floor:\n";
        std::vector<Row> rows;
        std::vector<FixedCosts> fixed_costs;
        for (const int64_t n : options.sizes) {
            for (const Job& job : {article_job("postdef", n, Article::DEFINITE),
                                   article_job("postindef", n, Article::INDEFINITE)}) {
                for (const Cache cache : options.caches)
                    rows.push_back(measure(options, job, cache));
            }
            if (n == FIXED_COSTS_AT) {
                fixed_costs.push_back(
                    measure_fixed_costs(options, article_job("postdef", n, Article::DEFINITE)));
            }
        }
        // The main catalog's index and keys stay cached: cold is the
        // catalog that is changed.
        warm(options.data + "/" + MAIN_INDEX);
        warm(options.data + "/" + MAIN_KEYS);
        for (const int64_t n : options.sizes) {
            for (const Cache cache : options.caches) {
                rows.push_back(measure(options, twinpurge_job(options, n), cache));
            }
        }
        std::ostringstream text;
        report(text, rows, fixed_costs, options);
        std::cout << "\n" << text.str();
        if (!options.report.empty()) std::ofstream(options.report) << text.str();
        bool bad = false;
        for (const Row& row : rows) bad |= !row.failure.empty() || !row.mismatch.empty();
        for (const FixedCosts& costs : fixed_costs) bad |= !costs.failure.empty();
        return bad ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "programs_bench: " << e.what() << "\n";
        return 1;
    }
}
