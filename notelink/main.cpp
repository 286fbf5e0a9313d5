// notelink: attach one entry's memo to other entries of a ZOR catalog.
#include "console/run.h"
#include "notelink/notelink.h"

int main() {
    return zortools::run_in_terminal("notelink", zortools::run_notelink);
}
