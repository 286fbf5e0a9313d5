// SPDX-License-Identifier: MIT
// mkcatalog DESCRIPTION NAME: writes the catalog NAME.SET / NAME.DAT that a
// description file describes (format in catalog_builder.h).
//
// Exit status: 0 written, 1 the description could not be read or used or a
// file could not be written, 2 a wrong command line.
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/program_info.h"
#include "tools/catalog_builder.h"

namespace {

using zortools::EXIT_USAGE;

constexpr const char* USAGE =
    "Usage: mkcatalog DESCRIPTION NAME\n"
    "Writes the ZOR catalog NAME (the files NAME.SET and NAME.DAT, replacing\n"
    "them when they exist) from the readable description in DESCRIPTION.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "See the manual page: man mkcatalog\n";

int usage_error(const std::string& what) {
    std::cerr << "mkcatalog: " << what << " (see mkcatalog --help)\n";
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!zortools::hold_standard_descriptors()) return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        return zortools::answer("mkcatalog", USAGE, std::cout, std::cerr);
    }
    if (args.size() == 1 && args[0] == "--version") {
        return zortools::answer("mkcatalog", zortools::version_text("mkcatalog"), std::cout,
                                std::cerr);
    }
    // "--" ends the options, for a description whose name begins with "-".
    std::vector<std::string> operands;
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 2) {
        return usage_error("expected a description file and a catalog name, found " +
                           std::to_string(operands.size()) +
                           (operands.size() == 1 ? " argument" : " arguments"));
    }
    const std::string& description = operands[0];
    const std::string& name = operands[1];

    std::ifstream in(description);
    if (!in) {
        std::cerr << "mkcatalog: cannot read " << description << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    zortools::CatalogDescription catalog;
    try {
        catalog = zortools::parse_catalog_description(text.str());
        // A layout that cannot work is the description's fault, and is found
        // before anything is written.
        (void)zortools::data_file_bytes(catalog);
    } catch (const std::exception& e) {
        std::cerr << "mkcatalog: " << description << ": " << e.what() << "\n";
        return 1;
    }
    try {
        zortools::write_catalog(catalog, name);
    } catch (const std::exception& e) {
        std::cerr << "mkcatalog: " << e.what() << "\n";  // it names the file
        return 1;
    }
    return 0;
}
