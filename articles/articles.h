// postdef and postindef: one program built twice. It asks for a catalog,
// lists its 21 lines by letter, lets the user select lines and, after F6,
// goes through every entry moving a leading article of each selected line to
// the line's end. The two builds differ only in their ArticleTable.
#pragma once

#include "articles/article_rule.h"
#include "console/console.h"

namespace zortools {

// The whole program on a console. Returns the exit status; file errors are
// thrown as CatalogError, a stop by the user at the catalog prompt as
// Interrupted. The screen is left as it is at the end.
int run_articles(Console& console, const ArticleTable& table);

}  // namespace zortools
