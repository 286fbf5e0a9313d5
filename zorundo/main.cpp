// SPDX-License-Identifier: MIT
// zorundo: list the runs kept for a ZOR catalog, and take one back.
#include <iostream>

#include "base/program_info.h"
#include "zorundo/zorundo.h"

int main(int argc, char** argv) {
    if (!zortools::hold_standard_descriptors()) return 1;
    std::ios::sync_with_stdio(false);
    zortools::ignore_broken_pipes();
    return zortools::zorundo::run_zorundo({argv + 1, argv + argc}, std::cout, std::cerr);
}
