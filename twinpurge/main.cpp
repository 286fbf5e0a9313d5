// SPDX-License-Identifier: MIT
// twinpurge: mark the entries of a secondary ZOR catalog that the main
// catalog's index already holds as deleted.
#include "runner/program_main.h"
#include "twinpurge/twinpurge.h"

int main(int argc, char** argv) {
    return zortools::program_main(zortools::TWINPURGE, argc, argv);
}
