// keyshow: a test program on the console frame that shows the codes of each
// key it reads, so that end-to-end tests can see what a real terminal
// delivers. "q" ends it.
#include <string>

#include "console/console.h"
#include "runner/program_main.h"

namespace {

void show_keys(zortools::Console& console, zortools::Run&) {
    using namespace zortools;
    console.open_frame("[ KEY CODES ]", 34);
    console.put_text(3, 5, "Press keys; q ends.");
    console.assign_function_keys();
    for (;;) {
        const Key key = console.wait_key_or_escape();
        if (key.is('q')) return;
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
