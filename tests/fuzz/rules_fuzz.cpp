// SPDX-License-Identifier: MIT
// libFuzzer target: the programs' rules over arbitrary bytes and keys. Byte 0
// picks the rule, the rest is its input:
//   0  the article rule, both tables
//   1  the index name rule and the index kit's file name
//   2  the sweep's search key, blank test, found-key test and upper-casing
//   3  the typed-number reader
//   4  the line input over arbitrary keys
// Each checks the rule's properties, not only that nothing crashed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "articles/article_rule.h"
#include "console/console.h"
#include "console/scripted.h"
#include "indexkit/indexkit.h"
#include "notelink/notelink.h"
#include "tests/fuzz/fuzz_support.h"
#include "twinpurge/index_name.h"
#include "twinpurge/twinpurge.h"

using namespace zortools;
using zortools::fuzzing::check;
using zortools::fuzzing::Choices;

namespace {

bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

// Line widths go up to what a header can give, but the rule is the same
// for all beyond a few hundred.
constexpr size_t MAX_TEXT = 300;

void article_rule(Choices& in) {
    const std::string text = in.text(MAX_TEXT);
    for (const ArticleTable* table : {&DEFINITE_ARTICLES, &INDEFINITE_ARTICLES}) {
        const auto p = static_cast<size_t>(table->prefix_length);
        const std::optional<std::string> line = relocated_line(text, *table);
        const bool prefixed =
            text.size() >= p &&
            std::find(table->prefixes.begin(), table->prefixes.end(),
                      std::string_view(text).substr(0, p)) != table->prefixes.end();
        check(line.has_value() == prefixed);  // unchanged unless a prefix matched
        if (!line) continue;
        check(line->size() == text.size());
        // The rest of the line without its trailing blanks (only code 32),
        // then the suffix, filled or cut to the width.
        size_t end = text.size();
        while (end > p && text[end - 1] == ' ') --end;
        std::string expected = text.substr(p, end - p) + std::string(table->suffix);
        expected.resize(text.size(), ' ');
        check(*line == expected);
        // A second run changes the line only when it begins with an article again.
        const bool again = std::find(table->prefixes.begin(), table->prefixes.end(),
                                     std::string_view(*line).substr(0, p)) != table->prefixes.end();
        check(relocated_line(*line, *table).has_value() == again);
    }
}

void index_names(Choices& in) {
    const int k = 1 + in.byte() % 21;
    const std::string catalog = in.text(MAX_TEXT);
    const std::string_view base = base_name(catalog);
    check(base.find_first_of("\\/") == std::string_view::npos);
    check(catalog.ends_with(base));
    const std::optional<std::string> name = index_name(catalog, k);
    check(name.has_value() == (base.size() <= BASE_NAME_MAX));
    if (name) {
        // The path and base name as typed, the base name cut or filled with X
        // to 6 characters, then the line's two digits.
        const size_t cut = base.size() > 6 ? base.size() - 6 : 0;
        const std::string digits{static_cast<char>('0' + k / 10), static_cast<char>('0' + k % 10)};
        check(*name == catalog.substr(0, catalog.size() - cut) +
                           std::string(6 - (base.size() - cut), 'X') + digits);
        check(base_name(*name).size() == BASE_NAME_MAX);
    }

    const std::string file = indexkit::index_file_name(catalog);
    // Only the file's own name counts, behind the last separator.
    const size_t separator = catalog.find_last_of("\\/");
    const bool full_stop =
        catalog.find('.', separator == std::string::npos ? 0 : separator + 1) != std::string::npos;
    check(file.find(' ') == std::string::npos);
    check(std::none_of(file.begin(), file.end(), is_lower));
    const auto blanks = static_cast<size_t>(std::count(catalog.begin(), catalog.end(), ' '));
    check(file.size() == catalog.size() - blanks + (full_stop ? 0 : 4));
    if (!full_stop) check(file.ends_with(".NDX"));
}

void sweep_keys(Choices& in) {
    const int key_length = static_cast<int>(in.u16() % 200) - 20;  // a few below zero
    const std::string line = in.text(in.byte());
    const std::string key = search_key(line, key_length);
    const size_t length = static_cast<size_t>(std::max(key_length, 0));
    // The line and 32 blanks, cut to the key length.
    std::string expected = line + std::string(32, ' ');
    expected.resize(std::min(expected.size(), length));
    check(key == expected);
    std::string reused = "left from the entry before, longer than any key of this test " + line;
    search_key(line, key_length, reused);
    check(reused == key);

    check(is_blank_key(key) == (key.substr(0, 10).find_first_not_of(' ') == std::string::npos));

    std::string upper = key;
    upper_case(upper);
    check(upper.size() == key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        check(upper[i] == (is_lower(c) ? static_cast<char>(c - 32) : c));
    }
    std::string twice = upper;
    upper_case(twice);
    check(twice == upper);

    // What a lookup may find: the search key, then anything.
    const std::string found = key + in.text(in.byte() % 64);
    const bool only_blanks = found.find_first_not_of(' ', key.size()) == std::string::npos;
    check(found_key_matches(found, key.size()) == only_blanks);
    check(found_key_matches(key, key.size()));
}

void typed_numbers(Choices& in) {
    constexpr int64_t LIMIT = 1000000000000000;
    const std::string text = in.text(in.byte());
    const int64_t n = parse_entry_number(text);
    check(n >= -LIMIT && n <= LIMIT);
    check(parse_entry_number(" " + text) == n);  // leading blanks skipped
    check(parse_entry_number(text + "x") == n);  // read up to what cannot continue it
    if (!text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) {
        check(parse_entry_number("-" + text) == -n);
        check(parse_entry_number("+" + text) == n);
    }
    if (text.empty() || (text.find_first_not_of(' ') != std::string::npos &&
                         std::string("+-.0123456789").find(text[text.find_first_not_of(' ')]) ==
                             std::string::npos)) {
        check(n == 0);  // no number at the start
    }

    // Whole digits and a fraction of any length: the fraction is dropped,
    // however close it comes to 1.
    std::string whole;
    for (uint8_t count = in.byte() % 16; count > 0; --count) {
        whole += static_cast<char>('0' + in.byte() % 10);
    }
    std::string fraction;
    for (uint8_t count = in.byte() % 40; count > 0; --count) {
        fraction += in.byte() % 2 == 0 ? '9' : static_cast<char>('0' + in.byte() % 10);
    }
    const int64_t value = whole.empty() ? 0 : std::strtoll(whole.c_str(), nullptr, 10);
    if (!whole.empty() || !fraction.empty()) {
        check(parse_entry_number(whole + "." + fraction) == value);
        check(parse_entry_number(whole + "." + fraction + "e0") == value);
    }
}

// Types arbitrary keys into the line input, line after line, and checks
// each time that the text it gives is what the screen shows and no more.
void line_input(Choices& in) {
    ScriptedBackend keys;
    Console console(keys);
    const uint8_t setup = in.byte();
    if (setup & 1) console.assign_function_keys();
    while (!in.empty()) {
        const uint8_t b = in.byte();
        if (b == 0xFF) {
            keys.stop();
        } else if (b >= 0xF8) {
            keys.press(static_cast<ExtendedKey>(in.byte() % 33));
        } else if (b >= 0xF0) {
            for (int i = b - 0xF0 + 1; i > 0; --i) keys.type("typed");  // long lines
        } else if (b >= 0xE8) {
            keys.press(b % 2 == 0 ? ENTER_CODE : BACKSPACE_CODE);
        } else {
            keys.press(b);
        }
    }

    // A prompt in front of the input; the rest of the screen blank.
    console.set_colours(NORMAL_COLOURS);
    console.clear_screen();
    const int row = 1 + setup / 2 % SCREEN_ROWS;
    const int column = 1 + (setup * 7) % SCREEN_COLUMNS;
    std::string prompt(static_cast<size_t>(column - 1), '>');
    console.put_text(row, 1, prompt);
    for (;;) {
        const Screen before = console.screen();
        const uint64_t scrolls = before.scroll_count();
        const auto start = static_cast<int64_t>((before.cursor_row() - 1) * SCREEN_COLUMNS +
                                                before.cursor_column() - 1);
        std::optional<std::string> text;
        try {
            text = console.read_line();
        } catch (const ScriptExhausted&) {
            return;
        } catch (const Interrupted&) {
            return;
        }
        const Screen& after = console.screen();
        const std::string typed = text.value_or("");
        check(typed.size() <= READ_LINE_MAX);
        check(typed.find_first_of(std::string("\r\n\x1b\b", 4)) == std::string::npos);
        // Every cell: what was there before, moved up by the scrolls, up to
        // where the input began; the text from there; blanks behind it.
        const auto moved = static_cast<int64_t>(after.scroll_count() - scrolls) * SCREEN_COLUMNS;
        for (int64_t cell = 0; cell < SCREEN_ROWS * SCREEN_COLUMNS; ++cell) {
            const int r = static_cast<int>(cell / SCREEN_COLUMNS) + 1;
            const int c = static_cast<int>(cell % SCREEN_COLUMNS) + 1;
            const int64_t was = cell + moved;  // where this cell was before the input
            uint8_t expected = ' ';
            if (was < start) {
                expected = before
                               .cell(static_cast<int>(was / SCREEN_COLUMNS) + 1,
                                     static_cast<int>(was % SCREEN_COLUMNS) + 1)
                               .character;
            } else if (was - start < static_cast<int64_t>(typed.size())) {
                expected = static_cast<uint8_t>(typed[static_cast<size_t>(was - start)]);
            }
            check(after.cell(r, c).character == expected);
        }
        // Behind the line: the start of the next row.
        if (text) check(after.cursor_column() == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Choices in(data, size);
    switch (in.byte() % 5) {
        case 0:
            article_rule(in);
            break;
        case 1:
            index_names(in);
            break;
        case 2:
            sweep_keys(in);
            break;
        case 3:
            typed_numbers(in);
            break;
        default:
            line_input(in);
            break;
    }
    return 0;
}
