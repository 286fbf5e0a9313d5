// SPDX-License-Identifier: MIT
// The article relocation rule on the text of one line, with both tables.
#include "articles/article_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zortools;

namespace {

struct Case {
    const ArticleTable* table;
    std::string before;  // '.' stands for a blank; the line's width is its length
    std::optional<std::string> after;
};

std::string blanks(std::string text) {
    for (char& c : text) c = c == '.' ? ' ' : c;
    return text;
}

const ArticleTable* const DEF = &DEFINITE_ARTICLES;
const ArticleTable* const INDEF = &INDEFINITE_ARTICLES;

TEST(RelocatedLine, MovesALeadingArticleToTheEndAndLeavesEverythingElse) {
    const Case cases[] = {
        // The worked examples.
        {DEF, "THE.HOBBIT..", "HOBBIT,.the."},
        {DEF, "THE.HOBBIT", "HOBBIT,.th"},
        {DEF, "The.Hobbit..", "Hobbit,.the."},
        {DEF, "the.end...", "end,.the.."},
        {DEF, "THE.LORD.OF.THE.RINGS.", "LORD.OF.THE.RINGS,.the"},
        {DEF, "THE...", ",.the."},
        {DEF, "THE.", ",.th"},
        {DEF, "THEATRE.....", std::nullopt},
        {INDEF, "A.MOUSE...", "MOUSE,.a.."},
        {INDEF, "A.MOUSE", "MOUSE,."},
        {INDEF, "a.b.c...", "b.c,.a.."},
        // Only the three spellings of each article, each with its blank.
        {DEF, "tHE.HOBBIT..", std::nullopt},
        {DEF, "ThE.HOBBIT..", std::nullopt},
        {DEF, "THEHOBBIT...", std::nullopt},
        {DEF, ".THE.HOBBIT.", std::nullopt},
        {INDEF, "AMOUSE....", std::nullopt},
        {INDEF, ".A.MOUSE..", std::nullopt},
        {INDEF, "An.OWL....", std::nullopt},
        {INDEF, "THE.HOBBIT", std::nullopt},
        {DEF, "A.MOUSE...", std::nullopt},
        // Shorter than the prefix, and of width 0: never a match.
        {DEF, "THE", std::nullopt},
        {DEF, "T", std::nullopt},
        {DEF, "", std::nullopt},
        {INDEF, "A", std::nullopt},
        {INDEF, "", std::nullopt},
        // Only blanks are trailing blanks: other characters stay, and inner
        // blanks too.
        {DEF, "The.Hobbit.\t..", "Hobbit.\t,.the."},
        {INDEF, "a.b..c", "b..c,."},
        // Nothing behind the article but blanks: only the suffix remains.
        {INDEF, "a.", ",."},
        {INDEF, "A...", ",.a."},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> after =
            c.after ? std::optional<std::string>(blanks(*c.after)) : std::nullopt;
        EXPECT_EQ(relocated_line(blanks(c.before), *c.table), after)
            << (c.table == DEF ? "definite" : "indefinite") << " \"" << c.before << "\"";
    }
}

TEST(RelocatedLine, ASecondRunChangesALineOnlyWhenItBeginsWithAnArticleAgain) {
    const std::string first = "THE THE BAND        ";  // width 20
    const std::optional<std::string> once = relocated_line(first, DEFINITE_ARTICLES);
    ASSERT_TRUE(once);
    EXPECT_EQ(*once, "THE BAND, the       ");
    EXPECT_EQ(relocated_line(*once, DEFINITE_ARTICLES), "BAND, the, the      ");
    EXPECT_EQ(relocated_line("BAND, the, the      ", DEFINITE_ARTICLES), std::nullopt);
    EXPECT_EQ(relocated_line("HOBBIT, the ", DEFINITE_ARTICLES), std::nullopt);
}

// That every prefix is P characters long is a static_assert beside the tables.

}  // namespace
