// mkcatalog DESCRIPTION NAME: writes the catalog NAME.SET / NAME.DAT that a
// description file describes (format in catalog_builder.h).
#include <exception>
#include <iostream>

#include "tools/catalog_builder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkcatalog DESCRIPTION CATALOG-NAME\n"
                     "  writes CATALOG-NAME.SET and CATALOG-NAME.DAT\n";
        return 2;
    }
    try {
        zortools::build_catalog_file(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "mkcatalog: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
