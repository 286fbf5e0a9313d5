// SPDX-License-Identifier: MIT
// keyshow: a test program on the console frame that shows the codes of each
// key it reads, so that end-to-end tests can see what a real terminal
// delivers, and a row of PC glyphs, to see how the terminal draws them. "q"
// (or Ctrl-C) ends it; "t" calls std::terminate, as a fault of a program
// would, to see what the terminal is left in.
#include <exception>
#include <string>

#include "console/console.h"
#include "runner/program_main.h"

namespace {

// Shades, blocks, single and double box lines, and an accented letter.
constexpr const char* GLYPHS =
    "\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF \xC4\xB3\xDA\xBF\xC0\xD9\xC3\xB4\xC2\xC1\xC5 "
    "\xCD\xBA\xC9\xBB\xC8\xBC \x82";

void show_keys(zortools::Console& console, zortools::Run&) {
    using namespace zortools;
    console.open_frame("[ KEY CODES ]", 34);
    console.put_text(3, 5, "Press keys; q ends.");
    console.put_text(7, 5, GLYPHS);
    console.assign_function_keys();
    for (;;) {
        const Key key = console.wait_key_or_escape();
        if (key.is('q') || console.stopped()) return;
        if (key.is('t')) std::terminate();
        std::string codes = "Codes:";
        for (char c : key.chars) codes += " " + std::to_string(static_cast<uint8_t>(c));
        console.clear_rows(5, 5);
        console.put_text(5, 5, codes);
    }
}

constexpr zortools::Program KEYSHOW{"keyshow", "Shows the codes of the keys pressed.", show_keys};

}  // namespace

int main(int argc, char** argv) {
    return zortools::program_main(KEYSHOW, argc, argv);
}
