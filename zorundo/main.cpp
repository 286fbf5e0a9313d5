// SPDX-License-Identifier: MIT
// zorundo: list the runs kept for a ZOR catalog, and take one back.
#include <iostream>

#include "zorundo/zorundo.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return zortools::zorundo::run_zorundo({argv + 1, argv + argc}, std::cout, std::cerr);
}
