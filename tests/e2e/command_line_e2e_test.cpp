// SPDX-License-Identifier: MIT
// The real programs run from their command lines as scripts run them: with
// no terminal at all (a session of their own, stdin from /dev/null), in a
// loop over the catalogs of a directory, and a twinpurge dry run in each
// form against the entries the real run then marks.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/support/temp_dir.h"

extern char** environ;

using namespace zortools::testing;

namespace {

std::string file_text(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The numbers at the start of the lines that begin with one (the TSV rows
// behind a header, the text form's "entry N: ..." lines once "entry " is
// taken off).
std::set<int> leading_numbers(const std::vector<std::string>& lines, const std::string& prefix) {
    std::set<int> numbers;
    for (const std::string& line : lines) {
        if (!line.starts_with(prefix)) continue;
        const std::string rest = line.substr(prefix.size());
        if (rest.empty() || rest[0] < '0' || rest[0] > '9') continue;
        numbers.insert(std::stoi(rest));
    }
    return numbers;
}

struct CommandLineEndToEnd : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        for (const auto& file : std::filesystem::directory_iterator(SAMPLE_DIR)) {
            const std::string extension = file.path().extension().string();
            if (extension == ".SET" || extension == ".DAT" || extension == ".NDX") {
                std::filesystem::copy_file(file.path(), dir.path() / file.path().filename());
            }
        }
    }

    // A shell command line run in the directory, without a controlling
    // terminal (setsid) and with stdin from /dev/null, as cron runs it;
    // stderr to err.txt.
    CommandResult detached(const std::string& command) const {
        return run_command(
            {"setsid", "-w", "sh", "-c",
             "cd '" + dir.path().string() + "' && (" + command + ") </dev/null 2>err.txt"});
    }
    std::string err() const { return file_text(dir.path() / "err.txt"); }
};

const std::string TWINPURGE_RUN = std::string(TWINPURGE_PATH) +
                                  " --main BOOKS --main-line A --secondary NEWBOOKS --line A "
                                  "--ignore-case";

TEST_F(CommandLineEndToEnd, RunsWithoutAnyTerminalAndSaysOnlyTheSummaryLine) {
    const CommandResult result =
        detached(std::string(POSTDEF_PATH) + " --lines A BOOKS; echo status=$?");
    EXPECT_EQ(result.output,
              "postdef: BOOKS.DAT: 39 of 300 entries changed (line 1); 2 lines were too full: "
              "their article was cut short, first entry 198 line 1. Undo with: zorundo --undo "
              "BOOKS\nstatus=0\n");
    EXPECT_EQ(err(), "");
    const CommandResult shown = run_command(
        {ZORSHOW_PATH, "--entries", "1", "--lines", "1", "--format", "tsv", dir / "BOOKS"});
    EXPECT_EQ(shown.output, "entry\tdeleted\tmemo\tTitle\n1\tno\t1\tHobbit, the\n");

    const CommandResult notelink =
        detached(std::string(NOTELINK_PATH) + " --from 2 --to 5-7 BOOKS; echo status=$?");
    EXPECT_EQ(notelink.output,
              "notelink: BOOKS.DAT: the memo of entry 2 given to entries 5, 6 and 7. Undo with: "
              "zorundo --undo BOOKS\nstatus=0\n");
    EXPECT_EQ(err(), "");
}

// The shell command run with standard output a pipe whose reading end is
// already closed, as when the reader of a pipeline has gone: its exit status.
int run_into_a_closed_pipe(const std::string& command) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, ends[1]);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, "sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(CommandLineEndToEnd, ASummaryStandardOutputCannotTakeIsToldOnStderrWithItsCause) {
    const std::string in_dir = "cd " + shell_quoted(dir.path().string()) + " && exec ";
    const std::string run = std::string(POSTDEF_PATH) + " --lines A BOOKS";
    const std::string dry = std::string(POSTDEF_PATH) + " --lines A --dry-run --format json BOOKS";
    const std::string sample = std::string(SAMPLE_DIR) + "/BOOKS.DAT";
    const std::string data = dir.path() / "BOOKS.DAT";
    struct Case {
        std::string what;
        std::string command;  // with its standard output where the case puts it
        bool closed_pipe;     // standard output a pipe nobody reads
        std::string cause;
        bool writes;  // the run changes the catalog: it did its work
    };
    const Case cases[] = {
        {"a run into a pipe nobody reads", run, true, "Broken pipe", true},
        {"a dry run into a pipe nobody reads", dry, true, "Broken pipe", false},
        {"a dry run onto a full device", dry + " >/dev/full", false, "No space left on device",
         false},
        {"a dry run with standard output closed", dry + " >&-", false, "Bad file descriptor",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(sample, data, std::filesystem::copy_options::overwrite_existing);
        if (c.closed_pipe) {
            EXPECT_EQ(run_into_a_closed_pipe(in_dir + c.command + " 2>err.txt"), 1);
        } else {
            ASSERT_EQ(detached(c.command + "; echo $? >status.txt").status, 0);
            EXPECT_EQ(file_text(dir.path() / "status.txt"), "1\n");
        }
        EXPECT_EQ(err(), "postdef: cannot write to standard output: " + c.cause + "\n");
        EXPECT_EQ(read_file(data) != read_file(sample), c.writes);
    }
}

// Started with standard input, output and error closed (a daemon's child,
// "<&- >&- 2>&-"), the files a run opens take descriptors 0 to 2: the
// summary and the messages meant for standard output and error must never
// land in the catalog's files.
TEST_F(CommandLineEndToEnd, ClosedStandardDescriptorsNeverSendTextIntoTheCatalog) {
    const std::string sample_dir = SAMPLE_DIR;
    const std::string set = dir.path() / "BOOKS.SET";
    const std::string data = dir.path() / "BOOKS.DAT";
    const std::vector<uint8_t> set_before = read_file(set);
    const std::vector<uint8_t> header_before = [&] {
        std::vector<uint8_t> bytes = read_file(data);
        bytes.resize(256);
        return bytes;
    }();
    const std::string closings[] = {"<&- >&- 2>&-", ">&- 2>&-", "<&- >&-", "<&- >/dev/full 2>&-"};
    for (const std::string& closing : closings) {
        SCOPED_TRACE(closing);
        std::filesystem::copy_file(sample_dir + "/BOOKS.DAT", data,
                                   std::filesystem::copy_options::overwrite_existing);
        // Not detached(): its own redirections would open the descriptors again.
        run_command({"sh", "-c",
                     "cd '" + dir.path().string() + "' && exec " + POSTDEF_PATH +
                         " --lines A BOOKS " + closing});
        std::vector<uint8_t> header = read_file(data);
        header.resize(256);
        EXPECT_EQ(header, header_before);
        EXPECT_EQ(read_file(set), set_before);
    }
}

TEST_F(CommandLineEndToEnd, LoopOverTheCatalogsOfADirectoryConvertsEveryOne) {
    const CommandResult result = detached(std::string("for c in *.SET; do ") + POSTDEF_PATH +
                                          " --lines A \"${c%.SET}\" || exit; done");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = lines_of(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_TRUE(lines[0].starts_with("postdef: BOOKS.DAT: 39 of 300 entries changed (line 1)"))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("postdef: NEWBOOKS.DAT: ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(". Undo with: zorundo --undo NEWBOOKS")) << lines[1];
    // A second time there is nothing left to move.
    const CommandResult again = detached(std::string("for c in *.SET; do ") + POSTDEF_PATH +
                                         " --lines A \"${c%.SET}\"; done");
    EXPECT_EQ(again.output,
              "postdef: BOOKS.DAT: 0 of 300 entries changed (line 1).\n"
              "postdef: NEWBOOKS.DAT: 0 of 40 entries changed (line 1).\n");
}

TEST_F(CommandLineEndToEnd, TwinpurgeDryRunShowsInEachFormTheEntriesTheRealRunThenMarks) {
    const std::string data = dir / "NEWBOOKS.DAT";
    const std::vector<uint8_t> before = read_file(data);

    const CommandResult text = detached(TWINPURGE_RUN + " --dry-run");
    EXPECT_EQ(err(), "");
    const std::vector<std::string> text_lines = lines_of(text.output);
    ASSERT_FALSE(text_lines.empty());
    EXPECT_EQ(text_lines.back(),
              "twinpurge: NEWBOOKS.DAT: 12 of 40 entries would be marked deleted; dry run: "
              "nothing was written.");
    const std::set<int> listed = leading_numbers(text_lines, "entry ");
    EXPECT_EQ(listed.size(), 12u) << text.output;

    const CommandResult tsv = detached(TWINPURGE_RUN + " --dry-run --format tsv");
    const std::vector<std::string> tsv_lines = lines_of(tsv.output);
    ASSERT_GE(tsv_lines.size(), 2u);
    EXPECT_EQ(tsv_lines.front(), "entry\tline\tkey");
    EXPECT_EQ(leading_numbers(tsv_lines, ""), listed);
    EXPECT_EQ(tsv_lines.back(), text_lines.back());

    // The JSON form is one JSON document, as a JSON tool reads it.
    const CommandResult json = detached(TWINPURGE_RUN +
                                        " --dry-run --format json > listing.json && python3 -c "
                                        "'import json,sys; d=json.load(open(\"listing.json\")); "
                                        "print(d[\"summary\"]); "
                                        "[print(c[\"entry\"]) for c in d[\"changes\"]]'");
    EXPECT_EQ(json.status, 0) << err();
    const std::vector<std::string> json_lines = lines_of(json.output);
    ASSERT_FALSE(json_lines.empty());
    EXPECT_EQ(json_lines.front(), text_lines.back());
    EXPECT_EQ(leading_numbers(json_lines, ""), listed);
    EXPECT_EQ(detached("python3 -m json.tool listing.json >/dev/null").status, 0) << err();
    EXPECT_EQ(read_file(data), before);

    const CommandResult real = detached(TWINPURGE_RUN);
    EXPECT_EQ(real.output,
              "twinpurge: NEWBOOKS.DAT: 12 of 40 entries marked deleted. Undo with: zorundo "
              "--undo NEWBOOKS\n");
    const CommandResult deleted = run_command(
        {ZORSHOW_PATH, "--deleted", "--lines", "1", "--format", "tsv", dir / "NEWBOOKS"});
    EXPECT_EQ(leading_numbers(lines_of(deleted.output), ""), listed) << deleted.output;
}

}  // namespace
