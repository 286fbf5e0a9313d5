// SPDX-License-Identifier: MIT
// Test support: a whole program on a scripted console, ended as its main
// ends it on the terminal (the data file finished, the summary line made).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/scripted.h"
#include "runner/run.h"

namespace zortools::testing {

// The program until it waits for a key the script does not have. Its data
// file, if it opened one, is closed again on the way out.
inline void run_until_waiting(const Program& program, Console& console) {
    Run run{std::string(program.name)};
    EXPECT_THROW(program.code(console, run), ScriptExhausted);
}

// How the summary line of a run that changed a catalog ends: the command
// that takes the run back.
inline std::string undo_hint(const std::string& catalog) {
    return ". Undo with: zorundo --undo " + shell_word(catalog);
}

// What the outcome says on stderr, one line after another.
inline std::string report(const Outcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.errors) text += line + "\n";
    return text;
}

}  // namespace zortools::testing
