// SPDX-License-Identifier: MIT
// postdef and postindef: one program built twice. It asks for a catalog,
// lists its 21 lines by letter, lets the user select lines and, after F6,
// goes through every entry moving a leading article of each selected line to
// the line's end. The two builds differ in their ArticleTable and in two
// texts of the opening screen.
#pragma once

#include "articles/article_rule.h"
#include "catalog/catalog.h"
#include "console/console.h"
#include "runner/run.h"

namespace zortools {

// The whole programs on a console. File errors are thrown as CatalogError.
// The screen is left as it is at the end.
void run_postdef(Console& console, Run& run);
void run_postindef(Console& console, Run& run);

// The same runs from the command line: postdef --lines A,C CATALOG makes the
// run that F6 starts with those lines selected.
extern const CommandLine POSTDEF_COMMAND_LINE;
extern const CommandLine POSTINDEF_COMMAND_LINE;

inline constexpr Program POSTDEF{
    "postdef",
    "Moves a leading \"THE \", \"The \" or \"the \" to the end of the chosen lines of\n"
    "every entry of a ZOR catalog (\"The Hobbit\" becomes \"Hobbit, the\").",
    run_postdef, &POSTDEF_COMMAND_LINE};

inline constexpr Program POSTINDEF{
    "postindef",
    "Moves a leading \"A \" or \"a \" to the end of the chosen lines of every entry\n"
    "of a ZOR catalog (\"A Mouse\" becomes \"Mouse, a\").",
    run_postindef, &POSTINDEF_COMMAND_LINE};

}  // namespace zortools
