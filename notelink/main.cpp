// SPDX-License-Identifier: MIT
// notelink: attach one entry's memo to other entries of a ZOR catalog.
#include "notelink/notelink.h"
#include "runner/program_main.h"

int main(int argc, char** argv) {
    return zortools::program_main(zortools::NOTELINK, argc, argv);
}
