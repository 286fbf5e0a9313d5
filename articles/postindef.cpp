// postindef: moves a leading "A " or "a " of chosen lines of a ZOR catalog to
// the end of the line.
#include "articles/articles.h"
#include "console/run.h"

int main() {
    return zortools::run_in_terminal("postindef", [](zortools::Console& console) {
        return zortools::run_articles(console, zortools::INDEFINITE_ARTICLES);
    });
}
