// SPDX-License-Identifier: MIT
// The console frame through a real terminal: what keys arrive as, resizing,
// and the terminal left in order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/tmux_session.h"

using namespace zortools::testing;

namespace {

const std::string KEYSHOW = KEYSHOW_PATH;

TEST(FrameEndToEnd, FunctionArrowAndEscapeKeysArriveAsPcCodes) {
    struct Case {
        std::string key;
        std::string shown;
    };
    // tmux sends xterm's sequences whatever TERM says, so F1 to F4 (which
    // the Linux console sends otherwise) are tried under xterm only.
    const std::pair<std::string, std::vector<Case>> terminals[] = {
        {"xterm-256color",
         {{"F10", "Codes: 27"},
          {"F6", "Codes: 174"},
          {"Up", "Codes: 0 72"},
          {"F1", "Codes: 169"},
          {"Escape", "Codes: 27"},
          {"Left", "Codes: 0 75"},
          {"F9", "Codes: 177"}}},
        {"linux",
         {{"F10", "Codes: 27"},
          {"F6", "Codes: 174"},
          {"Up", "Codes: 0 72"},
          {"Escape", "Codes: 27"}}},
    };
    for (const auto& [term, cases] : terminals) {
        TmuxSession session("exec " + KEYSHOW, {.term = term});
        ASSERT_TRUE(session.wait_for_text("Press keys; q ends.")) << session.screen_text();
        for (const Case& c : cases) {
            session.type("x");  // something else between, so each key shows anew
            ASSERT_TRUE(session.wait_for_text("Codes: 120")) << term << " " << c.key;
            session.press(c.key);
            EXPECT_TRUE(session.wait_until([&c](const std::vector<std::string>& rows) {
                const std::string row = row_from(rows, 5, 5);
                return row.rfind(c.shown, 0) == 0 &&
                       row.find_first_not_of(' ', c.shown.size()) == std::string::npos;
            })) << term
                << " " << c.key << "\n"
                << session.screen_text();
        }
        session.type("q");
        EXPECT_EQ(session.wait_for_exit(), 0);
    }
}

TEST(FrameEndToEnd, ResizeShowsAMessageAndRedrawsWhenLargeEnough) {
    TmuxSession session("exec " + KEYSHOW);
    ASSERT_TRUE(session.wait_for_text("Press keys; q ends."));
    session.resize(60, 20);
    EXPECT_TRUE(session.wait_for_text("at least 80 x 24")) << session.screen_text();
    session.resize(80, 25);
    EXPECT_TRUE(session.wait_for_text("Press keys; q ends.")) << session.screen_text();
    EXPECT_TRUE(session.wait_for_text("[ KEY CODES ]"));
    session.type("q");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(FrameEndToEnd, TooSmallTerminalShowsAMessageAndRunsOnceResized) {
    TmuxSession session("exec " + KEYSHOW, {.columns = 70, .rows = 20});
    ASSERT_TRUE(session.wait_for_text("Please make this terminal at least 80 x 24."))
        << session.screen_text();
    session.resize(80, 24);
    // Rows 2 to 25 of the screen: the title row is left out.
    ASSERT_TRUE(session.wait_until([](const std::vector<std::string>& rows) {
        return row_from(rows, 2, 5) == "Press keys; q ends.";
    })) << session.screen_text();
    EXPECT_EQ(session.screen().size(), 24u);
    EXPECT_EQ(session.screen_text().find("KEY CODES"), std::string::npos);
    session.type("q");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(FrameEndToEnd, PcGlyphsShowAsUnicodeOrAsTheTerminalsLineDrawing) {
    struct Case {
        std::string locale;
        std::string shade;   // the title bar's 33 shade characters left of the title
        std::string glyphs;  // row 7 as tmux gives it with its escapes
    };
    std::string unicode_shade;
    for (int i = 0; i < 33; ++i) unicode_shade += "\u2592";
    // In a locale without the glyphs, line drawing comes between SO and SI;
    // xterm's set has no block, so the shade stands in for it. Only the
    // accented letter has nothing that fits.
    const Case cases[] = {
        {"C.UTF-8", unicode_shade,
         "\u2591\u2592\u2593\u2588\u2584\u258C\u2590\u2580 "
         "\u2500\u2502\u250C\u2510\u2514\u2518\u251C\u2524\u252C\u2534\u253C "
         "\u2550\u2551\u2554\u2557\u255A\u255D \u00E9"},
        {"C", "\x0e" + std::string(33, 'a') + "\x0f",
         "\x0e"
         "aaaaaaaa\x0f \x0eqxlkmjtuwvn\x0f \x0eqxlkmj\x0f ?"},
    };
    for (const Case& c : cases) {
        TmuxSession session("exec " + KEYSHOW, {.locale = c.locale});
        ASSERT_TRUE(session.wait_for_text("Press keys; q ends.")) << session.screen_text();
        const std::vector<std::string> rows = session.screen_with_colours();
        EXPECT_NE(rows[0].find(c.shade + "[ KEY CODES ]"), std::string::npos) << c.locale << "\n"
                                                                              << rows[0];
        EXPECT_NE(rows[6].find(c.glyphs), std::string::npos) << c.locale << "\n" << rows[6];
        EXPECT_EQ(session.screen()[0].find('?'), std::string::npos) << c.locale;
        session.type("q");
        EXPECT_EQ(session.wait_for_exit(), 0);
    }
}

}  // namespace
