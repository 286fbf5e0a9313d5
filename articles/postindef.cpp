// SPDX-License-Identifier: MIT
// postindef: moves a leading "A " or "a " of chosen lines of a ZOR catalog to
// the end of the line.
#include "articles/articles.h"
#include "runner/program_main.h"

int main(int argc, char** argv) {
    return zortools::program_main(zortools::POSTINDEF, argc, argv);
}
