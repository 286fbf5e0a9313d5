// SPDX-License-Identifier: MIT
// zorshow: show a ZOR catalog's labels and entries as text, TSV or JSON.
#include <iostream>

#include "base/program_info.h"
#include "zorshow/zorshow.h"

int main(int argc, char** argv) {
    if (!zortools::hold_standard_descriptors()) return 1;
    std::ios::sync_with_stdio(false);
    return zortools::zorshow::run_zorshow({argv + 1, argv + argc}, std::cout, std::cerr);
}
