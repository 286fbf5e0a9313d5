// SPDX-License-Identifier: MIT
// zorshow: show a ZOR catalog's labels and entries as text, TSV or JSON.
#include <iostream>

#include "zorshow/zorshow.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return zortools::zorshow::run_zorshow({argv + 1, argv + argc}, std::cout, std::cerr);
}
