// SPDX-License-Identifier: MIT
// The end-to-end benchmark: postdef and twinpurge, the real binaries, under
// a pseudo-terminal on generated catalogs of several sizes, each run paired
// with its floor (bench/floors.h) in the same session, runs alternating
// program and floor. Prints a Markdown report: medians of the times, their
// ratio, entries per second, peak RSS and the bytes sent to the terminal,
// and whether each of the project's targets is met.
//
//   programs_bench --programs DIR --data DIR [--sizes N,N,...] [--runs N] [--timeout S]
//                  [--page-cache read|written] [--report FILE]
//
// DIR of --programs holds postdef and twinpurge; --data is where the
// catalogs are kept between sessions (bench/bench_data.h). Each run works on
// a fresh copy of its catalog, made and synced before the clock starts, and
// then read back from disk (--page-cache read) or left in the page cache as
// the copy wrote it (--page-cache written). The
// exit status is 1 when a program failed or timed out, or when a program's
// file differs from its floor's.
#include <fcntl.h>
#include <sys/resource.h>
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

namespace {

using namespace zortools::bench;
using Clock = std::chrono::steady_clock;

// The project's targets.
constexpr double POSTDEF_RATIO_TARGET = 1.0;
constexpr double TWINPURGE_RATIO_TARGET = 0.8;
constexpr double POSTDEF_RSS_TARGET_MB = 32;
constexpr double TWINPURGE_RSS_TARGET_MB = 96;
// "Not growing": the largest size sends at most this many times the bytes
// of the smallest.
constexpr double TERMINAL_GROWTH_ALLOWED = 1.25;

constexpr const char* POSTDEF_WORK = "PWORK";
constexpr const char* TWINPURGE_WORK = "TWORK";

struct Options {
    std::string programs;
    std::string data;
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    int runs = 0;           // 0: 5, and 3 from a million entries on
    double timeout = 0;     // 0: a minute and a quarter of a millisecond per entry
    bool read_back = true;  // --page-cache read; false: --page-cache written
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

struct Row {
    std::string program;
    int64_t entries = 0;
    int runs = 0;
    std::vector<double> program_seconds;
    std::vector<double> floor_seconds;
    std::vector<long> rss_kb;
    std::vector<long> floor_rss_kb;
    std::vector<uint64_t> terminal_bytes;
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
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<size_t>(i), ",");
    }
    return digits;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string seconds_text(double s) {
    return fixed(s, s < 1 ? 3 : 2) + " s";
}

std::string rate_text(double per_second) {
    if (per_second >= 1e6) return fixed(per_second / 1e6, 2) + " M";
    return fixed(per_second / 1e3, 0) + " k";
}

// The spread of a set of runs, as " (lowest to highest)".
std::string range(const std::vector<double>& seconds) {
    if (seconds.size() < 2) return {};
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    return " (" + fixed(*low, *high < 1 ? 3 : 2) + "–" + fixed(*high, *high < 1 ? 3 : 2) + ")";
}

double mb(double kb) {
    return kb / 1024;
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

// Copies a file, syncs the copy so that no write-back of it falls into the
// timed run and, when `read_back`, drops it from the page cache and reads it
// back, so that the run finds it cached as a catalog read from disk is. How
// the file came into the cache decides what each small write into it costs
// (bench/results.md): read back, the cache holds it in large folios, whose
// every write walks the whole folio.
void copy_file(const std::string& from, const std::string& to, bool read_back) {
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
    if (read_back) ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
    if (::close(out) != 0) throw std::runtime_error("cannot write " + to);
    ::close(in);
    if (read_back) warm(to);
}

void fresh_copy(const std::string& dir, const std::string& source, const std::string& work,
                bool read_back) {
    copy_file(dir + "/" + source + ".SET", dir + "/" + work + ".SET", read_back);
    copy_file(dir + "/" + source + ".DAT", dir + "/" + work + ".DAT", read_back);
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
            message = std::to_string(r.entries) + " " + std::to_string(r.changed);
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
               !(words >> run.result.entries >> run.result.changed)) {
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

Row measure(const Options& options, const Job& job) {
    Row row;
    row.program = job.program;
    row.entries = job.entries;
    const int runs = runs_for(options, job.entries);
    const double timeout =
        options.timeout > 0 ? options.timeout : 60 + 0.00025 * static_cast<double>(job.entries);
    const std::string& dir = options.data;
    const std::string work_data = dir + "/" + job.work + ".DAT";
    const std::string program_result = dir + "/" + job.work + ".PROGRAM";
    for (int r = 0; r < runs; ++r) {
        fresh_copy(dir, job.source, job.work, options.read_back);
        const PtyRun run =
            run_in_pty({options.programs + "/" + job.program, dir, job.keys, timeout});
        if (const std::string wrong = what_went_wrong(run, timeout); !wrong.empty()) {
            row.failure = job.program + " " + wrong;
            std::cerr << "\n*** " << job.program << " on " << job.entries << " entries " << wrong
                      << ". Its last output:\n"
                      << readable(run.tail) << "\n***\n";
            break;
        }
        if (r == 0) std::rename(work_data.c_str(), program_result.c_str());

        fresh_copy(dir, job.source, job.work, options.read_back);
        const FloorRun floor = run_floor([&] { return job.floor(work_data); });
        if (!floor.error.empty()) {
            row.failure = "the floor failed: " + floor.error;
            std::cerr << "\n*** " << job.program << " on " << job.entries << ": " << row.failure
                      << "\n";
            break;
        }
        row.program_seconds.push_back(run.seconds);
        row.rss_kb.push_back(run.peak_rss_kb);
        row.terminal_bytes.push_back(run.terminal_bytes);
        row.floor_seconds.push_back(floor.seconds);
        row.floor_rss_kb.push_back(floor.peak_rss_kb);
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
        std::cerr << "  " << job.program << " " << job.entries << " run " << r + 1 << "/" << runs
                  << ": program " << seconds_text(run.seconds) << ", floor "
                  << seconds_text(floor.seconds) << ", " << run.terminal_bytes
                  << " terminal bytes\n";
        ++row.runs;
    }
    for (const char* extension : {".SET", ".DAT"})
        std::remove((dir + "/" + job.work + extension).c_str());
    return row;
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

std::string verdict(bool met, double value, double limit, const std::string& unit) {
    if (met)
        return "met (" + fixed(value, 2) + unit + ", " + fixed((1 - value / limit) * 100, 0) +
               " % under)";
    return "**missed** (" + fixed(value, 2) + unit + ", " + fixed(value / limit, 2) +
           " times the target, " + fixed((value / limit - 1) * 100, 0) + " % over)";
}

void report_targets(std::ostream& out, const std::vector<Row>& rows, const std::string& program,
                    double ratio_target, double rss_target_mb) {
    std::vector<const Row*> mine;
    for (const Row& row : rows) {
        if (row.program == program && row.runs > 0) mine.push_back(&row);
    }
    if (mine.empty()) {
        out << "- " << program << ": no measurement\n";
        return;
    }
    out << "- " << program << " time at most " << fixed(ratio_target, 1) << "x its floor:";
    for (const Row* row : mine) {
        const double ratio = median(row->program_seconds) / median(row->floor_seconds);
        out << "\n  " << grouped(static_cast<double>(row->entries))
            << " entries: " << verdict(ratio <= ratio_target, ratio, ratio_target, "x");
        if (!row->mismatch.empty())
            out << ", but its file is not the floor's: the time proves nothing";
    }
    out << "\n- " << program << " peak RSS under " << fixed(rss_target_mb, 0) << " MB:";
    for (const Row* row : mine) {
        const double peak =
            mb(static_cast<double>(*std::max_element(row->rss_kb.begin(), row->rss_kb.end())));
        out << "\n  " << grouped(static_cast<double>(row->entries))
            << " entries: " << verdict(peak < rss_target_mb, peak, rss_target_mb, " MB");
    }
    const Row& small = *mine.front();
    const Row& large = *mine.back();
    const double growth = median(large.terminal_bytes) / median(small.terminal_bytes);
    out << "\n- " << program << " terminal bytes not growing with the number of entries (met when "
        << grouped(static_cast<double>(large.entries)) << " entries send at most "
        << fixed(TERMINAL_GROWTH_ALLOWED, 2) << " times the bytes of "
        << grouped(static_cast<double>(small.entries)) << "): ";
    if (mine.size() < 2) {
        out << "needs two sizes\n";
        return;
    }
    out << (growth <= TERMINAL_GROWTH_ALLOWED ? "met" : "**missed**") << " ("
        << grouped(median(small.terminal_bytes)) << " to " << grouped(median(large.terminal_bytes))
        << " bytes, " << fixed(growth, 2) << " times, for "
        << fixed(static_cast<double>(large.entries) / static_cast<double>(small.entries), 0)
        << " times the entries)\n";
}

void report_growth(std::ostream& out, const std::vector<Row>& rows, const std::string& program) {
    std::vector<const Row*> mine;
    for (const Row& row : rows) {
        if (row.program == program && row.runs > 0) mine.push_back(&row);
    }
    if (mine.size() < 2) return;
    out << "- " << program << ", per entry (program / floor):";
    for (const Row* row : mine) {
        const auto n = static_cast<double>(row->entries);
        out << " " << grouped(n) << ": " << fixed(median(row->program_seconds) / n * 1e6, 2)
            << " / " << fixed(median(row->floor_seconds) / n * 1e6, 2) << " us;";
    }
    const Row& small = *mine.front();
    const Row& large = *mine.back();
    const double entries = static_cast<double>(large.entries) / static_cast<double>(small.entries);
    out << " from " << grouped(static_cast<double>(small.entries)) << " to "
        << grouped(static_cast<double>(large.entries)) << " entries (" << fixed(entries, 0)
        << " times) the program's time grows "
        << fixed(median(large.program_seconds) / median(small.program_seconds), 1)
        << " times, the floor's "
        << fixed(median(large.floor_seconds) / median(small.floor_seconds), 1)
        << " times, the terminal bytes "
        << fixed(median(large.terminal_bytes) / median(small.terminal_bytes), 2)
        << " times, peak RSS from " << fixed(mb(median(small.rss_kb)), 1) << " to "
        << fixed(mb(median(large.rss_kb)), 1) << " MB\n";
}

void report(std::ostream& out, const std::vector<Row>& rows, const Options& options) {
    out << "Machine: " << machine() << ". Terminal 80 x 25, TERM=xterm-256color, locale "
        << (utf8_locale().empty() ? std::string("C") : utf8_locale()) << ". Each run on a fresh "
        << (options.read_back ? "copy read back from disk" : "copy, cached as its writes left it")
        << ".\n\n";
    out << "| program | entries | runs | program | floor | ratio | entries/s | peak RSS | floor "
           "RSS "
           "| terminal bytes | changed | same file |\n";
    out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const Row& row : rows) {
        const auto n = static_cast<double>(row.entries);
        out << "| " << row.program << " | " << grouped(n) << " | " << row.runs << " | ";
        if (row.runs == 0) {
            out << "failed: " << row.failure << " |||||||||\n";
            continue;
        }
        const double program = median(row.program_seconds);
        const double floor = median(row.floor_seconds);
        out << seconds_text(program) << range(row.program_seconds) << " | " << seconds_text(floor)
            << range(row.floor_seconds) << " | " << fixed(program / floor, 2) << "x | "
            << rate_text(n / program) << " | "
            << fixed(
                   mb(static_cast<double>(*std::max_element(row.rss_kb.begin(), row.rss_kb.end()))),
                   1)
            << " MB | "
            << fixed(mb(static_cast<double>(
                         *std::max_element(row.floor_rss_kb.begin(), row.floor_rss_kb.end()))),
                     1)
            << " MB | " << grouped(median(row.terminal_bytes)) << " | "
            << grouped(static_cast<double>(row.changed)) << " ("
            << fixed(100 * static_cast<double>(row.changed) / n, 1) << " %) | "
            << (!row.compared          ? "not compared"
                : row.mismatch.empty() ? "yes"
                                       : "**NO**: " + row.mismatch);
        if (!row.failure.empty()) out << "; then " << row.failure;
        out << " |\n";
    }
    out << "\nTimes are medians, peak RSS the largest of the runs; \"changed\" counts the entries "
           "the floor wrote.\n\nTargets:\n\n";
    report_targets(out, rows, "postdef", POSTDEF_RATIO_TARGET, POSTDEF_RSS_TARGET_MB);
    report_targets(out, rows, "twinpurge", TWINPURGE_RATIO_TARGET, TWINPURGE_RSS_TARGET_MB);
    out << "\nGrowth:\n\n";
    report_growth(out, rows, "postdef");
    report_growth(out, rows, "twinpurge");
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
        else if (flag == "--page-cache" && (value == "read" || value == "written"))
            o.read_back = value == "read";
        else if (flag == "--report")
            o.report = value;
        else
            throw std::invalid_argument("unknown option " + flag);
    }
    // The programs run from the data directory.
    if (!o.programs.empty()) o.programs = std::filesystem::absolute(o.programs).string();
    if (argc % 2 == 0 || o.programs.empty() || o.data.empty() || o.sizes.empty()) {
        throw std::invalid_argument(
            "usage: programs_bench --programs DIR --data DIR [--sizes N,N,...] [--runs N] "
            "[--timeout S] [--page-cache read|written] [--report FILE]");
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

std::vector<Job> jobs(const Options& o) {
    std::vector<Job> list;
    const std::string line_letters = {static_cast<char>('A' + TITLE_LINE - 1),
                                      static_cast<char>('A' + SERIES_LINE - 1)};
    for (const int64_t n : o.sizes) {
        list.push_back({"postdef", n, postdef_catalog(n), POSTDEF_WORK,
                        std::string(POSTDEF_WORK) + "\r" + line_letters + "\x1b[17~",
                        [](const std::string& data) {
                            return postdef_floor(data, {TITLE_LINE, SERIES_LINE});
                        }});
    }
    const std::string keys_path = o.data + "/" + MAIN_KEYS;
    const char letter = static_cast<char>('A' + TITLE_LINE - 1);
    for (const int64_t n : o.sizes) {
        list.push_back({"twinpurge", n, secondary_catalog(n), TWINPURGE_WORK,
                        std::string(MAIN_CATALOG) + "\r" + TWINPURGE_WORK + "\rN" + letter + letter,
                        [keys_path](const std::string& data) {
                            return twinpurge_floor(keys_path, TITLE_WIDTH, data, TITLE_LINE, true);
                        }});
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse_options(argc, argv);
        make_data(options);
        std::cerr
            << "Running postdef and twinpurge under a pseudo-terminal, each with its floor:\n";
        std::vector<Row> rows;
        for (const Job& job : jobs(options)) {
            if (job.program == "twinpurge") {
                warm(options.data + "/" + MAIN_INDEX);
                warm(options.data + "/" + MAIN_KEYS);
            }
            rows.push_back(measure(options, job));
        }
        std::ostringstream text;
        report(text, rows, options);
        std::cout << "\n" << text.str();
        if (!options.report.empty()) std::ofstream(options.report) << text.str();
        bool bad = false;
        for (const Row& row : rows) bad |= !row.failure.empty() || !row.mismatch.empty();
        return bad ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "programs_bench: " << e.what() << "\n";
        return 1;
    }
}
