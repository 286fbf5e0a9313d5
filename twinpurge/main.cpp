// twinpurge: mark the entries of a secondary ZOR catalog that the main
// catalog's index already holds as deleted.
#include "console/run.h"
#include "twinpurge/twinpurge.h"

int main() {
    return zortools::run_reporting_in_terminal("twinpurge", zortools::run_twinpurge);
}
