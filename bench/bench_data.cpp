// SPDX-License-Identifier: MIT
#include "bench/bench_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "base/ascii.h"
#include "catalog/catalog.h"
#include "catalog/real4.h"
#include "tools/catalog_builder.h"
#include "tools/index_builder.h"

// The build passes a digest of this file and of the builders, so that data
// made by an older generator are made anew.
#ifndef BENCH_DATA_VERSION
#define BENCH_DATA_VERSION "unversioned"
#endif

namespace zortools::bench {

namespace {

namespace fs = std::filesystem;

using Lines = std::array<std::string, LINE_COUNT>;  // line k at index k - 1

// Generates repeatable book catalogs for benchmarks and keeps them in a directory until the
// generator's stamp changes. ensure_bench_data() checks the stamp, makes the main catalog with its
// index and key list, then two catalogs for each size asked for. Each catalog draws from a Random
// of its own with a fixed seed; make_title() and make_lines() turn the draws into text,
// CatalogWriter lays the text out in slots and OutputFile brings the bytes to disk. The main
// catalog must be there before a secondary one is made, because main_titles() reads its titles
// back.
struct LineSpec {
    const char* label;
    int16_t kind_code;
    int16_t width;
};

// A book catalog as libraries keep one; 283 of the 284 bytes that an entry
// record length of 300 leaves for lines.
constexpr LineSpec LINE_SPECS[] = {
    {"Title", 3, TITLE_WIDTH}, {"Author", 5, 30},  {"Series", 2, 30},  {"Publisher", 2, 25},
    {"Place", 1, 15},          {"Year", 3, 4},     {"Subject", 3, 25}, {"ISBN", 1, 13},
    {"Shelf", 1, 10},          {"Edition", 1, 10}, {"Pages", 1, 6},    {"Language", 1, 12},
    {"Notes", 1, 60},          {"Copies", 1, 3},
};

// Words and names that titles, authors and notes are made of.
constexpr std::string_view ADJECTIVES[] = {
    "Silent",    "Hidden",  "Last",      "Northern", "Golden",    "Lost",     "Broken",   "Secret",
    "Dark",      "Long",    "Little",    "Great",    "Quiet",     "Winter",   "Summer",   "Autumn",
    "Forgotten", "Distant", "Ancient",   "Modern",   "Early",     "New",      "Old",      "Red",
    "Blue",      "Green",   "White",     "Black",    "Wild",      "Gentle",   "Burning",  "Frozen",
    "Empty",     "Crooked", "Painted",   "Sunken",   "Iron",      "Glass",    "Stone",    "Silver",
    "Bright",    "Strange", "Wandering", "Sleeping", "Invisible", "Restless", "Hollow",   "Narrow",
    "Eternal",   "Final",   "First",     "Lonely",   "Savage",    "Peaceful", "Southern", "Western",
};
// pick() draws by position, so adding, removing or moving a word in one of these lists changes the
// data generated from it.
constexpr std::string_view NOUNS[] = {
    "River",      "House",     "Garden",  "Road",     "Mountain", "Island",  "City",    "Sea",
    "Forest",     "Castle",    "Bridge",  "Tower",    "Valley",   "Harbour", "Station", "Village",
    "Kingdom",    "Empire",    "War",     "Journey",  "Voyage",   "Letter",  "Diary",   "Book",
    "Story",      "Tale",      "Song",    "Dream",    "Shadow",   "Light",   "Fire",    "Water",
    "Wind",       "Storm",     "Night",   "Day",      "Year",     "Century", "Age",     "Life",
    "Heart",      "Mind",      "Child",   "Mother",   "Father",   "King",    "Queen",   "Prince",
    "Stranger",   "Traveller", "Soldier", "Doctor",   "Teacher",  "Wall",    "Window",  "Door",
    "Clock",      "Map",       "Ship",    "Train",    "Horse",    "Wolf",    "Bird",    "Rose",
    "Tree",       "Field",     "Orchard", "Mill",     "Church",   "School",  "Market",  "Street",
    "Lighthouse", "Winter",    "Summer",  "Daughter", "Son",      "Widow",   "Hunter",  "Thief",
};
constexpr std::string_view PLACES[] = {
    "London",   "Paris",     "Rome",     "Vienna",  "Berlin",   "Lisbon",  "Dublin",    "Edinburgh",
    "Kyoto",    "Cairo",     "Prague",   "Venice",  "Florence", "Africa",  "Asia",      "Europe",
    "America",  "India",     "China",    "Japan",   "Russia",   "Spain",   "Italy",     "Greece",
    "Egypt",    "Scotland",  "Wales",    "Ireland", "Canada",   "Mexico",  "Peru",      "Brazil",
    "Cornwall", "Yorkshire", "Provence", "Tuscany", "Bavaria",  "Siberia", "Patagonia", "Iceland",
};
constexpr std::string_view SUBJECTS[] = {
    "Gardening", "Cookery",      "Birds",       "Trees",       "Astronomy",  "Geology",
    "Chemistry", "Physics",      "Mathematics", "Economics",   "Philosophy", "Music",
    "Painting",  "Architecture", "Sailing",     "Photography", "Medicine",   "Law",
    "Poetry",    "Theatre",      "Railways",    "Cathedrals",  "Insects",    "Butterflies",
    "Mushrooms", "Wine",         "Knitting",    "Carpentry",   "Clocks",     "Navigation",
};
constexpr std::string_view FIRST_NAMES[] = {
    "John",   "Mary",   "William", "Elizabeth", "James",   "Margaret", "George", "Anne",
    "Thomas", "Jane",   "Charles", "Dorothy",   "Henry",   "Agatha",   "Edward", "Virginia",
    "Robert", "Emily",  "Arthur",  "Charlotte", "Joseph",  "Iris",     "Peter",  "Muriel",
    "Graham", "Doris",  "Evelyn",  "Rose",      "Patrick", "Ursula",   "Hugh",   "Penelope",
    "Kazuo",  "Chinua", "Gabriel", "Italo",     "Thomas",  "Vladimir", "Franz",  "Selma",
};
constexpr std::string_view SURNAMES[] = {
    "Smith",     "Jones",    "Brown",    "Taylor",  "Wilson",  "Davies",     "Evans",
    "Thomas",    "Johnson",  "Roberts",  "Walker",  "Wright",  "Robinson",   "Thompson",
    "White",     "Hughes",   "Edwards",  "Green",   "Hall",    "Wood",       "Harris",
    "Lewis",     "Martin",   "Jackson",  "Clarke",  "Clark",   "Turner",     "Hill",
    "Scott",     "Cooper",   "Morris",   "Ward",    "Moore",   "King",       "Watson",
    "Baker",     "Harrison", "Morgan",   "Patel",   "Young",   "Allen",      "Mitchell",
    "James",     "Anderson", "Phillips", "Lee",     "Bell",    "Parker",     "Davis",
    "Austen",    "Dickens",  "Tolkien",  "Woolf",   "Orwell",  "Greene",     "Christie",
    "Murdoch",   "Lessing",  "Forster",  "Hardy",   "Eliot",   "Bronte",     "Waugh",
    "Le Guin",   "Achebe",   "Calvino",  "Nabokov", "Kafka",   "Lagerlof",   "Ishiguro",
    "Marquez",   "Mann",     "Pym",      "Spark",   "Drabble", "Fitzgerald", "Steinbeck",
    "Hemingway", "Faulkner", "Wharton",
};
// "Cambridge University Press" has 26 characters for a line of 25, so CatalogWriter::add() drops
// its last letter.
constexpr std::string_view PUBLISHERS[] = {
    "Penguin Books",
    "Faber and Faber",
    "Macmillan",
    "Oxford University Press",
    "Chatto & Windus",
    "Jonathan Cape",
    "Hodder & Stoughton",
    "Collins",
    "Heinemann",
    "Methuen",
    "George Allen & Unwin",
    "Gollancz",
    "J. M. Dent",
    "Longman",
    "Cambridge University Press",
    "Hamish Hamilton",
    "Secker & Warburg",
    "John Murray",
    "The Bodley Head",
    "Random House",
};
constexpr std::string_view PUBLISHER_PLACES[] = {
    "London",  "New York", "Oxford", "Cambridge", "Edinburgh",     "Boston",
    "Chicago", "Toronto",  "Sydney", "Dublin",    "Harmondsworth", "Paris",
};
constexpr std::string_view NOTES[] = {
    "First edition",        "Signed by the author",
    "Dust jacket torn",     "Ex-library copy",
    "Inscribed on flyleaf", "Spine faded",
    "Water damaged",        "Pages uncut",
    "With folding map",     "Boxed set",
    "Foxing to prelims",    "Book club edition",
    "Large print",          "Bookplate inside cover",
    "Annotated in pencil",
};
constexpr std::string_view EDITIONS[] = {"2nd ed.", "3rd ed.", "Rev. ed.",
                                         "1st ed.", "Repr.",   "New ed."};
constexpr std::string_view LANGUAGES[] = {"French",  "German", "Italian",
                                          "Spanish", "Latin",  "Dutch"};

// The standard fixes the numbers mt19937_64 gives for a seed, but not those of its distributions,
// so ranges are made here by plain modulo. The same seed and the same order of calls give the same
// draws; one call more or less shifts everything drawn after it.
class Random {
  public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    // Gives 0 to n - 1, so n must not be 0. With an n this small against 64 bits, the modulo
    // favours no value noticeably.
    uint64_t below(uint64_t n) { return engine_() % n; }
    bool percent(uint64_t p) { return below(100) < p; }
    // Both ends are included: between(2, 12) adds 2 to below(11), which is 0 to 10. high must not
    // be less than low.
    int between(int low, int high) {
        return low + static_cast<int>(below(static_cast<uint64_t>(high - low + 1)));
    }
    std::string_view pick(std::span<const std::string_view> words) {
        return words[below(words.size())];
    }

  private:
    std::mt19937_64 engine_;
};

// Parts in a braced list are evaluated from left to right, which arguments of a plain call are not
// bound to be, so several pick() calls in one list draw in a fixed order. A view of a temporary,
// such as the result of std::to_string(), stays valid until the call is over.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
}

std::string upper(std::string text) {
    upper_case_ascii(text);
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

// A title as typed by a librarian: about a sixth begin with "The", some with
// "A", a tenth were typed in capitals; long ones are cut at the line's width.
std::string make_title(Random& r) {
    std::string core;
    bool own_article = false;  // the form begins with a word an article cannot precede
    // The sixteen forms are equally likely, and the default is number 15 alone. Eleven leave
    // own_article false and get "The" in 15 of 100 cases, and case 9 brings its own: 11/16 of 15
    // percent plus 1/16 is about 16.6 percent, the sixth stated above.
    switch (r.below(16)) {
        case 0:
            core = join({r.pick(ADJECTIVES), " ", r.pick(NOUNS)});
            break;
        case 1:
            core = join({r.pick(NOUNS), " of ", r.pick(PLACES)});
            break;
        case 2:
            core = join({r.pick(NOUNS), " of the ", r.pick(ADJECTIVES), " ", r.pick(NOUNS)});
            break;
        case 3:
            core = join({r.pick(NOUNS), " and ", r.pick(NOUNS)});
            break;
        case 4:
            core = join({r.pick(ADJECTIVES), " ", r.pick(NOUNS), "s of ", r.pick(PLACES)});
            break;
        case 5:
            core = join({r.pick(SUBJECTS), ": ", r.pick(ADJECTIVES), " ", r.pick(NOUNS), "s"});
            break;
        case 6:
            core = join({r.pick(NOUNS), " in ", r.pick(PLACES)});
            break;
        case 7:
            core = join({r.pick(FIRST_NAMES), "'s ", r.pick(NOUNS)});
            own_article = true;
            break;
        case 8:
            core = join({r.pick(SUBJECTS), " for Beginners"});
            own_article = true;
            break;
        case 9:
            core = join({"The Complete Book of ", r.pick(SUBJECTS)});
            own_article = true;
            break;
        case 10:
            core = join({r.pick(SURNAMES), ": a Life"});
            own_article = true;
            break;
        case 11:
            core = join({r.pick(ADJECTIVES), " ", r.pick(NOUNS), ", ", r.pick(ADJECTIVES), " ",
                         r.pick(NOUNS)});
            break;
        case 12:
            core = join({"History of ", r.pick(SUBJECTS), " in ", r.pick(PLACES)});
            break;
        case 13:
            core = join({r.pick(NOUNS), " ", std::to_string(r.between(2, 12))});
            break;
        case 14:
            core = join({"Theory of ", r.pick(SUBJECTS)});  // "The" without its blank
            own_article = true;
            break;
        default:
            core = join({r.pick(NOUNS), " of the ", r.pick(NOUNS), ": ", r.pick(ADJECTIVES), " ",
                         r.pick(NOUNS), "s from ", r.pick(PLACES)});
            break;
    }
    if (!own_article) {
        // One roll serves both articles, so a title never gets two: 0 to 14 gives "The", 15 to 20
        // gives "A", and 21 to 99 leaves it bare.
        const uint64_t roll = r.below(100);
        if (roll < 15)
            core = "The " + core;
        else if (roll < 21)
            core = "A " + core;
    }
    // Capitals come after the article so that they cover it too: 0 to 9 gives capitals, 10 and 11
    // small letters.
    const uint64_t typed = r.below(100);
    if (typed < 10)
        core = upper(core);
    else if (typed < 12)
        core = lower(core);
    // Cutting here, and not only when the entry is written, keeps the key that make_main() derives
    // from this text no longer than the stored line.
    if (core.size() > static_cast<size_t>(TITLE_WIDTH)) core.resize(TITLE_WIDTH);
    return core;
}

// A fifth of the books belong to a series; about a third of series names
// begin with "The".
std::string make_series(Random& r) {
    if (!r.percent(20)) return {};
    // Three of the nine forms, cases 0 to 2, begin with "The"; the default is case 8 alone.
    switch (r.below(9)) {
        case 0:
            return join({"The ", r.pick(SURNAMES), " Chronicles"});
        case 1:
            return join({"The ", r.pick(PLACES), " Quartet"});
        case 2:
            return join({"The ", r.pick(ADJECTIVES), " ", r.pick(NOUNS), " Series"});
        case 3:
            return join({"Library of ", r.pick(SUBJECTS)});
        case 4:
            return join({r.pick(ADJECTIVES), " ", r.pick(NOUNS), " Books"});
        case 5:
            return "Everyman's Library";
        case 6:
            return "Penguin Modern Classics";
        case 7:
            return join({"Studies in ", r.pick(SUBJECTS)});
        default:
            return join({r.pick(SUBJECTS), " Handbooks"});
    }
}

std::string make_author(Random& r) {
    // The roll is split at 5, 75 and 95: 5 percent have no author, 70 percent read "Woolf, Anne",
    // 20 percent "Woolf, A. J.", and the last 5 percent name two people. Two long names go beyond
    // the 30 characters of the line and are cut on writing.
    const uint64_t roll = r.below(100);
    if (roll < 5) return {};
    const std::string surname(r.pick(SURNAMES));
    if (roll < 75) return join({surname, ", ", r.pick(FIRST_NAMES)});
    if (roll < 95) {
        return join({surname, ", ", r.pick(FIRST_NAMES).substr(0, 1), ". ",
                     r.pick(FIRST_NAMES).substr(0, 1), "."});
    }
    return join(
        {surname, ", ", r.pick(FIRST_NAMES), " and ", r.pick(SURNAMES), ", ", r.pick(FIRST_NAMES)});
}

// Made as text, digit by digit, so that leading zeros stay and the count is not bound by the range
// of an integer.
std::string digits(Random& r, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + r.below(10));
    return s;
}

std::string make_notes(Random& r) {
    if (!r.percent(30)) return {};
    std::string notes(r.pick(NOTES));
    // Zero to two further parts follow the first, and the same note may come twice. Three long
    // parts exceed the 60 characters of the line: three times "Bookplate inside cover" with
    // separators is 70, of which the first 60 are kept.
    for (int more = static_cast<int>(r.below(3)); more > 0; --more) {
        notes += "; ";
        if (r.percent(30)) {
            notes += join({"Gift of ", r.pick(FIRST_NAMES), " ", r.pick(SURNAMES)});
        } else {
            notes += r.pick(NOTES);
        }
    }
    return notes;
}

// Every line of one entry, the title given.
Lines make_lines(Random& r, std::string title) {
    // A line left unset below stays an empty string, which is written as blanks.
    Lines lines;
    lines[0] = std::move(title);
    lines[1] = make_author(r);
    lines[2] = make_series(r);
    lines[3] = r.pick(PUBLISHERS);
    lines[4] = r.pick(PUBLISHER_PLACES);
    const int year = r.between(1850, 2023);
    lines[5] = std::to_string(year);
    std::string subject(r.pick(SUBJECTS));
    // The longest outcome, "Architecture -- Patagonia", has exactly the 25 characters of the line.
    if (r.percent(25)) subject = join({subject, " -- ", r.pick(PLACES)});
    // This replaces the subject together with any place added to it, so a place remains in about
    // 17.5 percent of the entries (0.25 times 0.7).
    if (r.percent(30)) subject = r.below(2) ? "Fiction" : "Biography";
    lines[6] = subject;
    // The year is tested first, so an older book makes no draw here. "978" and ten digits fill the
    // 13 characters of the line.
    if (year >= 1970 && r.percent(70)) lines[7] = "978" + digits(r, 10);
    // Needs the author and the final subject, so it must stay behind both: "Fiction" and "Woolf,
    // Anne" give "FIC WOO". Without an author the mark ends in its blank, as substr(0, 3) of an
    // empty string is empty.
    lines[8] = upper(subject.substr(0, 3)) + " " + upper(lines[1].substr(0, 3));
    if (r.percent(15)) lines[9] = r.pick(EDITIONS);
    lines[10] = std::to_string(r.between(40, 900)) + " p.";
    lines[11] = r.percent(88) ? std::string("English") : std::string(r.pick(LANGUAGES));
    lines[12] = make_notes(r);
    lines[13] = std::to_string(r.percent(85) ? 1 : r.between(2, 3));
    return lines;
}

CatalogDescription catalog_layout(int64_t entries) {
    CatalogDescription d;
    d.record_length = RECORD_LENGTH;
    d.entry_count = static_cast<double>(entries);
    // Lines beyond those in LINE_SPECS keep what CatalogDescription sets by default.
    for (size_t i = 0; i < std::size(LINE_SPECS); ++i) {
        d.lines[i] = {LINE_SPECS[i].label, LINE_SPECS[i].kind_code, LINE_SPECS[i].width};
    }
    return d;
}

void write_all(int fd, const uint8_t* bytes, size_t n, const std::string& path) {
    // write() may take less than it is offered: if it takes 4096 of 10000 bytes, the next round
    // offers the other 5904. A call that a signal interrupted before it wrote anything is
    // repeated, and with n at 0 no call is made.
    while (n > 0) {
        const ssize_t got = ::write(fd, bytes, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        bytes += got;
        n -= static_cast<size_t>(got);
    }
}

// A file written under a temporary name and renamed into place when whole,
// so that an interrupted generation never leaves a short file behind.
class OutputFile {
  public:
    explicit OutputFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".tmp") {
        // O_TRUNC empties a temporary file that a killed run left under the same name.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw std::runtime_error("cannot create " + temporary_ + ": " + std::strerror(errno));
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        // finish() sets fd_ to -1. Otherwise the file was given up, for instance by an exception
        // on the way, and its temporary goes while a file already at path_ stays as it is.
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temporary_.c_str());
        }
    }
    void write(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        buffer_.insert(buffer_.end(), p, p + n);
        // The size is tested after the bytes are added, so the buffer may pass 4 MiB by part of
        // one write. Small slots thus reach the system in large pieces.
        if (buffer_.size() >= BUFFER_BYTES) flush();
    }
    void finish() {
        flush();
        // The buffer has to be out before this, and the result counts because some file systems
        // report a failed write only on closing. The rename comes last; both names lie in one
        // directory, so it replaces the old file in a single step.
        if (::close(fd_) != 0) throw std::runtime_error("cannot write " + temporary_);
        fd_ = -1;
        fs::rename(temporary_, path_);
    }

  private:
    static constexpr size_t BUFFER_BYTES = 4 << 20;
    void flush() {
        write_all(fd_, buffer_.data(), buffer_.size(), temporary_);
        buffer_.clear();
    }
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
};

// Writes a catalog entry by entry, straight into the builder's layout: the
// builder's own label file and header, then slots of the entry record length.
class CatalogWriter {
  public:
    CatalogWriter(const std::string& path, int64_t entries)
        : layout_(catalog_layout(entries)), data_(path + ".DAT"), labels_(path + ".SET") {
        // Labels and header are written before the first entry, so the count given to the
        // constructor must equal the number of add() calls that follow.
        const std::vector<uint8_t> label_bytes = label_file_bytes(layout_);
        labels_.write(label_bytes.data(), label_bytes.size());
        const std::vector<uint8_t> header = data_file_bytes(layout_);  // the header slot alone
        data_.write(header.data(), header.size());
        slot_.resize(RECORD_LENGTH);
    }

    // Lays out one slot as status, lines, two fields and memo. The line widths and these four
    // fields together must not exceed RECORD_LENGTH, the size of slot_.
    void add(double status, double memo, const Lines& lines) {
        // Fields 22 and 23 and the bytes behind the memo are not set below and stay zero.
        std::fill(slot_.begin(), slot_.end(), uint8_t{0});
        encode_real4(slot_.data(), status);
        size_t offset = FIELD_LENGTH;
        for (size_t i = 0; i < LINE_COUNT; ++i) {
            const auto width = static_cast<size_t>(layout_.lines[i].width);
            // With the blanks laid first, a short text ends up padded on the right, while std::min
            // cuts a long one at the width.
            std::memset(slot_.data() + offset, ' ', width);
            std::memcpy(slot_.data() + offset, lines[i].data(), std::min(width, lines[i].size()));
            offset += width;
        }
        encode_real4(slot_.data() + offset + 2 * FIELD_LENGTH, memo);  // behind fields 22 and 23
        data_.write(slot_.data(), slot_.size());
    }

    void finish() {
        // The files appear one after the other. A stop between the two renames leaves new data
        // without new labels, and on a first run catalog_exists() then finds the pair incomplete
        // and has it made again.
        data_.finish();
        labels_.finish();
    }

  private:
    CatalogDescription layout_;
    OutputFile data_;
    OutputFile labels_;
    std::vector<uint8_t> slot_;
};

double make_status(Random& r) {
    // Counted in thousandths because the share, 1.5 percent, is not a whole number for percent().
    return r.below(1000) < 15 ? STATUS_DELETED : 0;
}

double make_memo(Random& r) {
    return r.percent(8) ? r.between(1, 5000) : 0;
}

std::string padded(std::string_view text) {
    std::string s(text);
    // Also cuts a text longer than TITLE_WIDTH.
    s.resize(TITLE_WIDTH, ' ');
    return s;
}

std::string trimmed(std::string_view text) {
    // Text of nothing but blanks gives npos and so an empty string; in "Iron River  " the last
    // other character is at 9, and 10 characters are kept.
    const size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

void make_main(const std::string& dir) {
    std::cerr << "  " << MAIN_CATALOG << " (" << MAIN_ENTRIES << " entries), " << MAIN_INDEX << ", "
              << MAIN_KEYS << "\n";
    // The fixed seed makes a repeated run write the same entries, so the catalog, index and key
    // list can be made again together when one of them is missing.
    Random r(1);
    IndexDescription index;
    index.key_length = TITLE_WIDTH;
    index.key_expression = "UPPER(LINE01)";
    index.keys.reserve(static_cast<size_t>(MAIN_ENTRIES));
    OutputFile keys(dir + "/" + MAIN_KEYS);
    CatalogWriter catalog(dir + "/" + MAIN_CATALOG, MAIN_ENTRIES);
    for (int64_t n = 1; n <= MAIN_ENTRIES; ++n) {
        const Lines lines = make_lines(r, make_title(r));
        catalog.add(make_status(r), make_memo(r), lines);
        // The key is in capitals to agree with the index's key expression. Entries with deleted
        // status get one like the others, so key number n belongs to entry n.
        std::string key = upper(lines[0]);
        keys.write(key.data(), key.size());
        keys.write("\n", 1);
        // The move empties key, so the key list has to be written before it. Entry numbers start
        // at 1.
        index.keys.emplace_back(std::move(key), static_cast<uint32_t>(n));
    }
    catalog.finish();
    keys.finish();
    const std::string index_path = dir + "/" + MAIN_INDEX;
    // write_index() does its own writing without OutputFile, so the temporary name and the rename
    // are repeated here.
    write_index(index, index_path + ".tmp");
    fs::rename(index_path + ".tmp", index_path);
}

void make_postdef_catalog(const std::string& dir, int64_t entries) {
    std::cerr << "  " << postdef_catalog(entries) << " (" << entries << " entries)\n";
    // Odd seeds here and even ones for the secondary catalogs keep two catalogs of one size apart:
    // 1000 entries give 2001 and 2000. As the seed depends on the size alone, the other sizes
    // asked for do not affect the data.
    Random r(static_cast<uint64_t>(entries) * 2 + 1);
    CatalogWriter catalog(dir + "/" + postdef_catalog(entries), entries);
    for (int64_t n = 1; n <= entries; ++n) {
        catalog.add(make_status(r), make_memo(r), make_lines(r, make_title(r)));
    }
    catalog.finish();
}

// The main catalog's titles as stored, read back through the catalog layer.
std::vector<std::string> main_titles(const std::string& dir) {
    DataFile data = open_data_file(dir + "/" + MAIN_CATALOG);
    std::vector<std::string> titles;
    titles.reserve(static_cast<size_t>(data.entry_count()));
    for (int64_t n = 1; n <= data.entry_count(); ++n) {
        titles.push_back(line_text(data.read_entry(n), TITLE_LINE));
    }
    return titles;
}

// Half the entries are books the main catalog holds, a fifth of those typed
// in other capitals; the other half have titles the main index lacks.
void make_secondary_catalog(const std::string& dir, int64_t entries,
                            const std::vector<std::string>& titles) {
    std::cerr << "  " << secondary_catalog(entries) << " (" << entries << " entries)\n";
    std::unordered_set<std::string> keys;
    keys.reserve(titles.size());
    // In capitals, titles that differ only in case count as the same, as they do in the main
    // index.
    for (const std::string& t : titles) keys.insert(upper(t));
    Random r(static_cast<uint64_t>(entries) * 2);
    CatalogWriter catalog(dir + "/" + secondary_catalog(entries), entries);
    for (int64_t n = 1; n <= entries; ++n) {
        std::string title;
        if (r.percent(50)) {
            // titles must not be empty, since below() divides by its size. Only the title is
            // shared with the main catalog; the other lines are drawn anew.
            title = trimmed(titles[r.below(titles.size())]);
            const uint64_t typed = r.below(100);
            // 0 to 14 gives capitals and 15 to 19 small letters, together the fifth stated above.
            // A title that was already typed so does not change.
            if (typed < 15)
                title = upper(title);
            else if (typed < 20)
                title = lower(title);
        } else {
            // Draws until the title is new to the main catalog. The stored titles must come at
            // full width for the padded one to match them. Two entries of this catalog may still
            // share a title.
            do title = make_title(r);
            while (keys.count(upper(padded(title))) != 0);
        }
        catalog.add(make_status(r), make_memo(r), make_lines(r, std::move(title)));
    }
    catalog.finish();
}

bool exists(const std::string& dir, const std::string& name) {
    return fs::exists(dir + "/" + name);
}

bool catalog_exists(const std::string& dir, const std::string& name) {
    // A catalog counts as present only with both files.
    return exists(dir, name + ".SET") && exists(dir, name + ".DAT");
}

// A missing STAMP file gives an empty string, as the failed read leaves nothing in it.
std::string stamp_of(const std::string& dir) {
    std::ifstream in(dir + "/STAMP");
    std::string stamp;
    std::getline(in, stamp);
    return stamp;
}

}  // namespace

std::string postdef_catalog(int64_t entries) {
    return "P" + std::to_string(entries);
}

std::string secondary_catalog(int64_t entries) {
    return "S" + std::to_string(entries);
}

void ensure_bench_data(const std::string& dir, const std::vector<int64_t>& sizes) {
    // dir must be set aside for this data: if it exists with another stamp or none, everything in
    // it is removed, not just the catalogs.
    if (fs::exists(dir) && stamp_of(dir) != BENCH_DATA_VERSION) {
        std::cerr << "The benchmark data in " << dir
                  << " come from another generator: making them anew\n";
        fs::remove_all(dir);
    }
    fs::create_directories(dir);
    // The stamp tells which generator is at work, not that the data are complete. Written before
    // them, it lets a run that follows an interrupted one keep the files already renamed into
    // place.
    if (stamp_of(dir) != BENCH_DATA_VERSION) {
        std::ofstream(dir + "/STAMP") << BENCH_DATA_VERSION << "\n";
    }
    // Catalog, index and key list describe the same entries, so one missing file has all three
    // made again.
    if (!catalog_exists(dir, MAIN_CATALOG) || !exists(dir, MAIN_INDEX) || !exists(dir, MAIN_KEYS)) {
        std::cerr << "Making benchmark data in " << dir << ":\n";
        make_main(dir);
    }
    std::vector<std::string> titles;
    for (const int64_t n : sizes) {
        if (!catalog_exists(dir, postdef_catalog(n))) make_postdef_catalog(dir, n);
        if (!catalog_exists(dir, secondary_catalog(n))) {
            // Reading the whole main catalog is put off until a secondary one is missing, and the
            // titles then serve the remaining sizes too.
            if (titles.empty()) titles = main_titles(dir);
            make_secondary_catalog(dir, n, titles);
        }
    }
}

}  // namespace zortools::bench
