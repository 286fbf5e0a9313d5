// SPDX-License-Identifier: MIT
// The four programs on the scripted console when the file layer fails and
// when they end: every way of ending a run that wrote flushes the data file
// (a failed flush is reported, naming the file), a run that wrote nothing
// does not flush, and a failed read, write or flush at any point leaves a
// clean prefix of changed entries, a message naming the file and the
// reason, exit status 1 and a summary line that says how far the run got.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "articles/articles.h"
#include "base/faults.h"
#include "console/scripted.h"
#include "notelink/notelink.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/catalog_builder.h"
#include "tools/index_builder.h"
#include "twinpurge/twinpurge.h"

using namespace zortools;
using zortools::testing::read_file;
using zortools::testing::report;
using zortools::testing::TempDir;
using zortools::testing::undo_hint;
using Op = zortools::faults::Operation;
using Bytes = std::vector<uint8_t>;

namespace {

// Six entries. postdef changes line 1 of entries 1, 3, 5 and 6; postindef
// line 2 of entries 1, 3 and 6; twinpurge marks entries 1, 3, 5 and 6, whose
// titles the main catalog's index holds; notelink gives entry 2's memo to
// entries 1, 3 and 4 in its script.
struct Book {
    const char* title;
    const char* note;
    double memo;
};
constexpr Book BOOKS[] = {
    {"THE HOBBIT", "A classic", 11},
    {"Farmer Giles", "Short", 12},
    {"The Silmarillion", "a legend", 13},
    {"Roverandom", "Dog", 0},
    {"the Lay", "Verse", 15},
    {"THE THE BAND", "A band", 16},
};

CatalogDescription books() {
    CatalogDescription catalog;
    catalog.record_length = 16 + 20 + 12 + 8;
    catalog.lines[0] = {"Title", 3, 20};
    catalog.lines[1] = {"Note", 1, 12};
    for (const Book& book : BOOKS) {
        CatalogDescription::Entry entry;
        entry.memo = book.memo;
        entry.lines[0] = book.title;
        entry.lines[1] = book.note;
        entry.rest = {0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A};
        catalog.entries.push_back(entry);
    }
    return catalog;
}

enum class Which { POSTDEF, POSTINDEF, TWINPURGE, NOTELINK };

const Program& program_of(Which which) {
    switch (which) {
        case Which::POSTDEF:
            return POSTDEF;
        case Which::POSTINDEF:
            return POSTINDEF;
        case Which::TWINPURGE:
            return TWINPURGE;
        default:
            return NOTELINK;
    }
}

// What each program's whole run makes of an entry it changes.
void finish_entry(Which which, int n, CatalogDescription::Entry& entry) {
    static const std::map<int, std::string> postdef = {
        {1, "HOBBIT, the"}, {3, "Silmarillion, the"}, {5, "Lay, the"}, {6, "THE BAND, the"}};
    static const std::map<int, std::string> postindef = {
        {1, "classic, a"}, {3, "legend, a"}, {6, "band, a"}};
    switch (which) {
        case Which::POSTDEF:
            entry.lines[0] = postdef.at(n);
            break;
        case Which::POSTINDEF:
            entry.lines[1] = postindef.at(n);
            break;
        case Which::TWINPURGE:
            entry.status = 9;
            break;
        case Which::NOTELINK:
            entry.memo = BOOKS[1].memo;
            break;
    }
}

struct Fault {
    Op operation;
    int nth;
    int error;
};

struct Case {
    const char* what;
    Which program;
    std::vector<Fault> faults;
    std::function<void(ScriptedBackend&)> keys;  // after the program's opening keys
    int status;
    std::vector<int> changed;         // the entries the file holds changed afterwards
    std::string summary;              // behind "PROGRAM: " (and the data file's name and ": ")
    std::vector<std::string> errors;  // one part of each stderr line, in order; @ is the data
                                      // file's name, # the label file's
};

struct DurabilityTest : ::testing::Test {
    TempDir dir;
    std::string name = dir / "BOOKS";
    std::string main_name = dir / "MAIN";
    std::vector<uint8_t> labels;

    void SetUp() override {
        write_catalog(books(), name);
        labels = read_file(name + ".SET");
        CatalogDescription main;
        main.record_length = 64;
        main.lines[0] = {"Title", 3, 20};
        main.entries.resize(1);
        write_catalog(main, main_name);
        IndexDescription index;
        index.key_length = 20;
        for (const char* key : {"THE HOBBIT", "THE SILMARILLION", "THE LAY", "THE THE BAND", "X"}) {
            index.keys.push_back({key, static_cast<uint32_t>(index.keys.size() + 1)});
        }
        write_index(index, dir / "MAINXX01.NDX");
    }
    void TearDown() override { faults::clear(); }

    // The keys that take each program to its first choice: the lines to
    // treat, the compare line, the source entry.
    void open(Which which, ScriptedBackend& keys) const {
        switch (which) {
            case Which::POSTDEF:
            case Which::POSTINDEF:
            case Which::NOTELINK:
                keys.line(name);
                break;
            case Which::TWINPURGE:
                keys.line(main_name).line(name).press('n');
                break;
        }
    }

    std::string expand(const std::string& text) const {
        std::string out;
        for (const char c : text) {
            if (c == '@') {
                out += name + ".DAT";
            } else if (c == '#') {
                out += name + ".SET";
            } else {
                out += c;
            }
        }
        return out;
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.what);
        write_catalog(books(), name);
        ScriptedBackend keys;
        Console console(keys);
        open(c.program, keys);
        c.keys(keys);
        for (const Fault& f : c.faults) faults::fail_at(f.operation, f.nth, f.error);
        const Outcome outcome = run_program(program_of(c.program), console);
        faults::clear();

        EXPECT_EQ(outcome.status, c.status) << report(outcome);
        // A run that changed the catalog ends by saying how to take it back.
        EXPECT_EQ(outcome.summary, std::string(program_of(c.program).name) + ": " +
                                       expand(c.summary) +
                                       (c.changed.empty() ? "." : undo_hint(name)));
        ASSERT_EQ(outcome.errors.size(), c.errors.size()) << report(outcome);
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_NE(outcome.errors[i].find(expand(c.errors[i])), std::string::npos)
                << outcome.errors[i];
        }
        // Only the entries named changed, and each wholly; the header, the
        // rest of every slot and the label file as they were.
        CatalogDescription expected = books();
        for (const int n : c.changed) {
            finish_entry(c.program, n, expected.entries[static_cast<size_t>(n - 1)]);
        }
        EXPECT_EQ(read_file(name + ".DAT"), data_file_bytes(expected));
        EXPECT_EQ(read_file(name + ".SET"), labels);
    }
};

std::function<void(ScriptedBackend&)> keys(std::function<void(ScriptedBackend&)> f) {
    return f;
}
// postdef: line 1 (Title) selected; postindef: line 2 (Note).
const auto LINE_1 = keys([](ScriptedBackend& k) { k.type("a").press(ExtendedKey::F6); });
const auto LINE_2 = keys([](ScriptedBackend& k) { k.type("b").press(ExtendedKey::F6); });
// twinpurge: the title compared, in the main catalog's title index.
const auto TITLES = keys([](ScriptedBackend& k) { k.press('a').press('a'); });
const auto TARGETS =
    keys([](ScriptedBackend& k) { k.line("2").line("1").line("3").line("4").line("0"); });
const std::string EIO_TEXT = std::strerror(EIO);
const std::string ENOSPC_TEXT = std::strerror(ENOSPC);
const std::string EFBIG_TEXT = std::strerror(EFBIG);
const std::string SAVE = "cannot save what was written to @: ";

TEST_F(DurabilityTest, EveryEndingOfARunThatWroteFlushesAndARunThatWroteNothingDoesNot) {
    // The flush fails in every case: where it is made, the outcome says so.
    const Fault sync{Op::SYNC, 1, EIO};
    // clang-format off
    const Case cases[] = {
        {"postdef to its end", Which::POSTDEF, {sync}, LINE_1, 1, {1, 3, 5, 6},
         "@: 4 of 6 entries changed (line 1), but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},
        {"postdef stopped by ESC", Which::POSTDEF, {sync},
         keys([](ScriptedBackend& k) { LINE_1(k); k.idle(2).press(ESC_CODE); }), 1, {1},
         "@: stopped by ESC after entry 2 of 6; 1 entry changed (line 1), but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},
        {"postdef stopped by an error", Which::POSTDEF, {sync, {Op::WRITE, 2, ENOSPC}}, LINE_1, 1,
         {1}, "@: stopped by an error after entry 2 of 6; 1 entry changed (line 1), but the changes could not be saved to the disk",
         {"cannot write @: " + ENOSPC_TEXT, SAVE + EIO_TEXT}},
        {"postdef stopped by SIGINT", Which::POSTDEF, {sync},
         keys([](ScriptedBackend& k) { LINE_1(k); k.idle(2).stop(SIGINT); }), 128 + SIGINT, {1},
         "@: stopped by SIGINT after entry 2 of 6; 1 entry changed (line 1), but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},
        {"twinpurge to its end", Which::TWINPURGE, {sync}, TITLES, 1, {1, 3, 5, 6},
         "@: 4 of 6 entries marked deleted, but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},
        {"twinpurge stopped by ESC", Which::TWINPURGE, {sync},
         keys([](ScriptedBackend& k) { k.press('a').press('a').idle(3).press(ESC_CODE); }), 1, {1, 3},
         "@: stopped by ESC after entry 3 of 6; 2 entries marked deleted, but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},
        {"twinpurge stopped by SIGTERM", Which::TWINPURGE, {sync},
         keys([](ScriptedBackend& k) { k.press('a').press('a').idle(3).stop(SIGTERM); }), 128 + SIGTERM,
         {1, 3}, "@: stopped by SIGTERM after entry 3 of 6; 2 entries marked deleted, but the changes could not be saved to the disk",
         {SAVE + EIO_TEXT}},
        {"notelink to its end", Which::NOTELINK, {sync}, TARGETS, 1, {1, 3, 4},
         "@: the memo of entry 2 given to entries 1, 3 and 4, but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},
        {"notelink ended by ESC", Which::NOTELINK, {sync},
         keys([](ScriptedBackend& k) { k.line("2").line("1").press(ESC_CODE); }), 1, {1},
         "@: the memo of entry 2 given to entry 1, but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},
        {"notelink stopped by an error", Which::NOTELINK, {sync, {Op::WRITE, 2, EFBIG}}, TARGETS,
         1, {1}, "@: stopped by an error; the memo of entry 2 given to entry 1, but the changes could not be saved to the disk",
         {"cannot write @: " + EFBIG_TEXT, SAVE + EIO_TEXT}},
        {"notelink stopped by SIGHUP", Which::NOTELINK, {sync},
         keys([](ScriptedBackend& k) { k.line("2").line("1").stop(SIGHUP); }), 128 + SIGHUP, {1},
         "@: stopped by SIGHUP; the memo of entry 2 given to entry 1, but the changes could not be saved to the disk", {SAVE + EIO_TEXT}},

        // Nothing written: no flush, so the failing one is never made.
        {"postdef, no article in the line", Which::POSTDEF, {sync},
         keys([](ScriptedBackend& k) { k.type("c").press(ExtendedKey::F6); }), 0, {},
         "@: 0 of 6 entries changed (line 3)", {}},
        {"postdef stopped by ESC before entry 1", Which::POSTDEF, {sync},
         keys([](ScriptedBackend& k) { LINE_1(k); k.press(ESC_CODE); }), 0, {},
         "@: stopped by ESC before entry 1 of 6; 0 entries changed (line 1)", {}},
        {"twinpurge, no duplicate", Which::TWINPURGE, {sync},  // the notes against the titles
         keys([](ScriptedBackend& k) { k.press('b').press('a'); }), 0, {},
         "@: 0 of 6 entries marked deleted", {}},
        {"notelink, no target", Which::NOTELINK, {sync},
         keys([](ScriptedBackend& k) { k.line("2").line("0"); }), 0, {},
         "@: the memo of entry 2 given to no other entry; nothing changed", {}},
        {"notelink stopped by SIGINT", Which::NOTELINK, {sync},
         keys([](ScriptedBackend& k) { k.stop(SIGINT); }), 128 + SIGINT, {},
         "@: stopped by SIGINT; ended before any entry was read; nothing changed", {}},
    };
    // clang-format on
    for (const Case& c : cases) check(c);
}

TEST_F(DurabilityTest, FailedReadWriteOrFlushStopsWithTheFileAndTheReasonAndAnHonestSummary) {
    // Reads count the label records (21 each) and the header before the
    // entries: postdef's entry n is read n + 22nd, twinpurge's n + 43rd,
    // notelink's (the source, then each target) after the header.
    // clang-format off
    const Case cases[] = {
        {"postdef, write 2", Which::POSTDEF, {{Op::WRITE, 2, ENOSPC}}, LINE_1, 1, {1},
         "@: stopped by an error after entry 2 of 6; 1 entry changed (line 1)",
         {"cannot write @: " + ENOSPC_TEXT}},
        {"postdef, read of entry 3", Which::POSTDEF, {{Op::READ, 25, EIO}}, LINE_1, 1, {1},
         "@: stopped by an error after entry 2 of 6; 1 entry changed (line 1)",
         {"cannot read @: " + EIO_TEXT}},
        {"postdef, read of a label", Which::POSTDEF, {{Op::READ, 4, EIO}}, LINE_1, 1, {},
         "stopped by an error; ended before any entry was read; nothing changed",
         {"cannot read #: " + EIO_TEXT}},
        {"postdef, flush", Which::POSTDEF, {{Op::SYNC, 1, EFBIG}}, LINE_1, 1, {1, 3, 5, 6},
         "@: 4 of 6 entries changed (line 1), but the changes could not be saved to the disk", {SAVE + EFBIG_TEXT}},
        {"postindef, write 1", Which::POSTINDEF, {{Op::WRITE, 1, EFBIG}}, LINE_2, 1, {},
         "@: stopped by an error before entry 1 of 6; 0 entries changed (line 2)",
         {"cannot write @: " + EFBIG_TEXT}},
        {"postindef, read of entry 6", Which::POSTINDEF, {{Op::READ, 28, EIO}}, LINE_2, 1, {1, 3},
         "@: stopped by an error after entry 5 of 6; 2 entries changed (line 2)",
         {"cannot read @: " + EIO_TEXT}},
        {"postindef, flush", Which::POSTINDEF, {{Op::SYNC, 1, ENOSPC}}, LINE_2, 1, {1, 3, 6},
         "@: 3 of 6 entries changed (line 2), but the changes could not be saved to the disk", {SAVE + ENOSPC_TEXT}},
        {"twinpurge, write 3", Which::TWINPURGE, {{Op::WRITE, 3, EIO}}, TITLES, 1, {1, 3},
         "@: stopped by an error after entry 4 of 6; 2 entries marked deleted",
         {"cannot write @: " + EIO_TEXT}},
        {"twinpurge, read of entry 2", Which::TWINPURGE, {{Op::READ, 45, EIO}}, TITLES, 1, {1},
         "@: stopped by an error after entry 1 of 6; 1 entry marked deleted",
         {"cannot read @: " + EIO_TEXT}},
        {"twinpurge, flush", Which::TWINPURGE, {{Op::SYNC, 1, ENOSPC}}, TITLES, 1,
         {1, 3, 5, 6}, "@: 4 of 6 entries marked deleted, but the changes could not be saved to the disk", {SAVE + ENOSPC_TEXT}},
        {"notelink, write 2", Which::NOTELINK, {{Op::WRITE, 2, ENOSPC}}, TARGETS, 1, {1},
         "@: stopped by an error; the memo of entry 2 given to entry 1",
         {"cannot write @: " + ENOSPC_TEXT}},
        {"notelink, read of the second target", Which::NOTELINK, {{Op::READ, 4, EIO}}, TARGETS, 1,
         {1}, "@: stopped by an error; the memo of entry 2 given to entry 1",
         {"cannot read @: " + EIO_TEXT}},
        {"notelink, flush", Which::NOTELINK, {{Op::SYNC, 1, EFBIG}}, TARGETS, 1, {1, 3, 4},
         "@: the memo of entry 2 given to entries 1, 3 and 4, but the changes could not be saved to the disk", {SAVE + EFBIG_TEXT}},
    };
    // clang-format on
    for (const Case& c : cases) check(c);
}

TEST_F(DurabilityTest, RunWhoseFileWasCutShortUnderItStillFlushesWhatTheFileHolds) {
    // Cut behind entry 2 while postdef is on entry 6; entries 1, 3 and 5
    // were changed by then. Entry 1 goes into the file and is owed its
    // flush (the failing one shows it is made); the write of 3 is refused,
    // naming the cut, and the end says what the cut took.
    struct CuttingBackend : ScriptedBackend {
        std::string path;
        size_t size = 0;
        bool cut = false;
        void show(const Screen& screen) override {
            if (!cut && screen.text(24, 40, 58) == "Converting:      6 ") {
                std::filesystem::resize_file(path, size);
                cut = true;
            }
        }
    };
    const size_t length = static_cast<size_t>(books().effective_record_length());
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "the flush fails" : "the flush works");
        write_catalog(books(), name);
        CuttingBackend keys;
        keys.path = name + ".DAT";
        keys.size = 3 * length;
        Console console(keys);
        LINE_1(keys.line(name));
        if (failing) faults::fail_at(Op::SYNC, 1, EIO);
        const Outcome outcome = run_program(POSTDEF, console);
        faults::clear();
        EXPECT_TRUE(keys.cut);
        EXPECT_EQ(outcome.status, 1);
        // The screen shows where the run stopped, not the entries decided
        // after it whose changes never went in.
        EXPECT_EQ(console.screen().text(24, 40, 58), "Converting:      3 ");
        EXPECT_EQ(console.screen().row_text(5), std::string(80, ' '));
        ASSERT_EQ(outcome.errors.size(), 2u) << report(outcome);
        EXPECT_EQ(outcome.errors[0], name + ": cannot write entry 3: the data file " + name +
                                         ".DAT was cut short while the program had it open "
                                         "and no longer holds it");
        EXPECT_EQ(outcome.errors[1],
                  failing ? expand(SAVE + EIO_TEXT)
                          : name + ": the data file " + name + ".DAT was cut short to " +
                                std::to_string(3 * length) +
                                " bytes while the program had it open: entry 3 and those "
                                "after it are no longer in it");
        EXPECT_EQ(outcome.summary, "postdef: " + name +
                                       ".DAT: stopped by an error after entry 2 of 6; 1 entry "
                                       "changed (line 1), but " +
                                       (failing ? std::string("the changes could not be saved to "
                                                              "the disk")
                                                : std::string("the data file was cut short "
                                                              "meanwhile: entry 3 and those after "
                                                              "it are not in it")) +
                                       undo_hint(name));
        CatalogDescription expected = books();
        finish_entry(Which::POSTDEF, 1, expected.entries[0]);
        Bytes file = data_file_bytes(expected);
        file.resize(3 * length);
        EXPECT_EQ(read_file(name + ".DAT"), file);
    }
}

TEST_F(DurabilityTest, CutWhileTheLastFlushIsUnderWayIsToldAsACut) {
    // Every entry written; the file is cut behind entry 2 while it is handed
    // to the disk, as another program may do during the seconds a large
    // flush lasts. The run must not end as if the entries were there.
    write_catalog(books(), name);
    const size_t length = static_cast<size_t>(books().effective_record_length());
    const std::string data = name + ".DAT";
    ScriptedBackend keys;
    Console console(keys);
    LINE_1(keys.line(name));
    faults::act_at(Op::SYNC, 1, [&] { std::filesystem::resize_file(data, 3 * length); });
    const Outcome outcome = run_program(POSTDEF, console);
    faults::clear();

    EXPECT_EQ(outcome.status, 1);
    ASSERT_EQ(outcome.errors.size(), 1u) << report(outcome);
    EXPECT_EQ(outcome.errors[0], name + ": the data file " + data + " was cut short to " +
                                     std::to_string(3 * length) +
                                     " bytes while the program had it open: entry 3 and those "
                                     "after it are no longer in it");
    EXPECT_NE(outcome.summary.find("but the data file was cut short meanwhile: entry 3 and "
                                   "those after it are not in it"),
              std::string::npos)
        << outcome.summary;
}

// A small file system of the test's own (tmpfs, mounted where the test may
// mount: as root), removed with it; nothing when it cannot be had.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& where, const char* size) : where_(where) {
        std::filesystem::create_directory(where);
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

    // Fills what room is left.
    void fill() const {
        std::ofstream filler(where_ + "/filler", std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }

  private:
    std::string where_;
    bool mounted_ = false;
};

TEST_F(DurabilityTest, FullDiskUnderAHoleOfTheFileIsToldAsNoSpaceAndTheEntryStaysWhole) {
    // A page of the data file that is a hole (a sparse file) needs room the
    // first time it is written; on a full file system there is none. That
    // is no cut: the file is as long as it was.
    const SmallFileSystem small(dir / "small", "64k");
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs of the test's own can be mounted here";
    CatalogDescription catalog = books();
    catalog.record_length = 200;
    catalog.entries.resize(60, catalog.entries[1]);  // entry 2's memo on each
    const std::string sparse = dir / "small/BOOKS";
    write_catalog(catalog, sparse);
    const int fd = ::open((sparse + ".DAT").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Entries 21 to 40 lie in bytes 4,200 to 8,199: entry 25 wholly in the hole.
    ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 4096, 4096), 0);
    ::close(fd);
    const Bytes before = read_file(sparse + ".DAT");
    small.fill();

    ScriptedBackend keys;
    Console console(keys);
    keys.line(sparse).line("2").line("25").line("0");
    const Outcome outcome = run_program(NOTELINK, console);
    EXPECT_EQ(outcome.status, 1);
    const std::string said = report(outcome);
    EXPECT_NE(said.find("cannot write entry 25 to " + sparse + ".DAT: " + ENOSPC_TEXT),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("cut short"), std::string::npos) << said;
    EXPECT_EQ(read_file(sparse + ".DAT"), before);
    EXPECT_EQ(outcome.summary.find("half written"), std::string::npos) << outcome.summary;
}

TEST_F(DurabilityTest, ARunThatWroteLeavesTheModificationTimeAtItsEndOnEveryFileSystem) {
    // A file system may set the time at the first store into a page of a
    // mapping and not at later ones (tmpfs does); backups that compare
    // times must see the last change all the same. notelink gives entries 1
    // and 3 (one page) the memo; a while after the second, the run ends.
    struct WaitingBackend : ScriptedBackend {
        std::optional<std::chrono::system_clock::time_point> after_the_last_write;
        void show(const Screen& screen) override {
            if (after_the_last_write) return;
            const int row = screen.cursor_row();
            if (row < 5 ||
                screen.text(row, 1, 42) != "Enter new entry number to attach memo to: " ||
                screen.text(row - 4, 1, 26) != "Memo attached to entry:  3") {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Less the file system clock's coarse tick.
            after_the_last_write = std::chrono::system_clock::now() - std::chrono::milliseconds(20);
        }
    };
    std::vector<std::string> places = {dir.path().string()};
    char shm[] = "/dev/shm/zortools-test-XXXXXX";
    if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(shm) != nullptr) {
        places.push_back(shm);
    }
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        const std::string catalog = place + "/TIMES";
        write_catalog(books(), catalog);
        const std::string data = catalog + ".DAT";
        WaitingBackend keys;
        Console console(keys);
        keys.line(catalog).line("2").line("1").line("3").line("0");
        EXPECT_EQ(run_program(NOTELINK, console).status, 0);
        struct stat st {};
        ASSERT_EQ(::stat(data.c_str(), &st), 0);
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        ASSERT_TRUE(keys.after_the_last_write);
        EXPECT_GE(modified, *keys.after_the_last_write);
    }
    if (places.size() > 1) std::filesystem::remove_all(places[1]);
}

}  // namespace
