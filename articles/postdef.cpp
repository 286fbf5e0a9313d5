// postdef: moves a leading "THE ", "The " or "the " of chosen lines of a ZOR
// catalog to the end of the line.
#include "articles/articles.h"
#include "console/run.h"

int main() {
    return zortools::run_in_terminal("postdef", [](zortools::Console& console) {
        return zortools::run_articles(console, zortools::DEFINITE_ARTICLES);
    });
}
