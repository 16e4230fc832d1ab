// The completion command on the small tree: candidates, directive line,
// closing notice, error notes and the debug file of the run's environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "unit/cli_tree.h"

namespace {

using clitest::Case;
using clitest::Outcome;

// The hook runs before the completion action.
Outcome answer(const std::string& candidates, unsigned directive, const std::string& note = "") {
    // Knows two directives only: 4 and, for anything else, the default, so callers should pass 0
    // or 4.
    const std::string names = directive == 4 ? "ShellCompDirectiveNoFileComp" : "ShellCompDirectiveDefault";
    // The candidates must be empty or end in a line feed, since the directive line follows
    // directly. For "serve\tServe files\n" and 4, the output is the hook's line, the candidate
    // line and ":4". The last field stays empty even with a note: a completion that finds an error
    // still counts as a successful run.
    return {"hook\n" + candidates + ":" + std::to_string(directive) + "\n",
            (note.empty() ? "" : "[Debug] [Error] " + note + "\n") + "Completion ended with directive: " + names + "\n",
            ""};
}

class Completion : public clitest::Cases {};

// Runs once for each Case in the table below.
TEST_P(Completion, Answers) { expectWanted(); }

// A tab parts the candidate from its description; __completeNoDesc prints the first part alone.
const std::string kRootCommands = "help\tHelp about any command\nremote\tManage remotes\nserve\tServe files\n";
// A flag with a short form takes two lines, one for each spelling. Giving either spelling uses up
// the flag: after "-c" and "-f", neither --color nor --force is offered.
const std::string kPushInherited =
    "--color\tColour output\n-c\tColour output\n--config\tconfig file\n--verbose\tRemote verbosity\n"
    "--zeta\tLast flag\n";

// Hidden commands and help topics are never offered; inherited flags come
// before local ones, and a flag already given is not offered again.
INSTANTIATE_TEST_SUITE_P(Answers, Completion, testing::Values(
    Case{{"__complete", ""}, answer(kRootCommands, 4)},
    Case{{"__completeNoDesc", ""}, answer("help\nremote\nserve\n", 4)},
    Case{{"__complete", "s"}, answer("serve\tServe files\n", 4)},
    Case{{"__complete", "t"}, answer("", 4)},
    Case{{"__complete", "remote", ""}, answer("push\tPush changes\n", 4)},
    Case{{"__complete", "remote", "push", ""}, answer("", 0)},
    Case{{"__complete", "remote", "push", "-"}, answer(kPushInherited + "--force\tOverwrite\n-f\tOverwrite\n", 4)},
    Case{{"__complete", "remote", "push", "--c"}, answer("--color\tColour output\n--config\tconfig file\n", 4)},
    Case{{"__complete", "remote", "push", "-c", "-f", "--"},
         answer("--config\tconfig file\n--verbose\tRemote verbosity\n--zeta\tLast flag\n", 4)},
    Case{{"__complete", "serve", "--port", ""}, answer("", 0)},
    Case{{"__complete", "serve", "-p="}, answer("", 0)},
    Case{{"__complete", "serve", "--port=8"}, answer("", 0)},
    Case{{"__complete", "serve", "x", ""}, answer("", 0)},
    Case{{"__complete", "-t", ""}, answer("", 0)},
    Case{{"__complete", "--verbose", ""}, answer(kRootCommands, 4)},
    Case{{"__complete", "--config", "f", "r"}, answer("remote\tManage remotes\n", 4)},
    Case{{"__complete", "help", ""}, answer(kRootCommands, 4)},
    Case{{"__complete", "help", "remote", ""}, answer("push\tPush changes\n", 4)},
    Case{{"__complete", "help", "bogus", ""}, answer("", 4)},
    Case{{"__complete", "__complete", "-"}, answer("--config\tconfig file\n--verbose\tTalk more\n-v\tTalk more\n"
                                                   "--help\thelp for __complete\n-h\thelp for __complete\n", 4)},
    Case{{"__complete", "bogus", ""}, answer("", 0, "Unable to find a command for arguments: [bogus]")},
    Case{{"__complete", "serve", "-x", ""}, answer("", 0, "Subcommand 'serve' does not support flag 'x'")},
    Case{{"__complete", "serve", "--bogus", "x", ""},
         answer("", 0, "Error while parsing flags from args [--bogus x]: unknown flag: --bogus")},
    Case{{"__complete", "serve", "--help", "x", ""},
         answer("", 0, "Error while parsing flags from args [--help x]: flag parser: help requested")}));

using Tree = clitest::Tree;

// The word to complete must be passed even when it is empty: {"__complete", ""} is a valid
// request, and this one is not.
TEST_F(Tree, CompletionWithoutWordsFails) {
    const std::string message = "requires at least 1 arg(s), only received 0";
    const Outcome got = run({"__complete"});
    // The hook has already printed, but no directive line follows, because the request failed
    // before any completion.
    EXPECT_EQ(got.out, "hook\n");
    EXPECT_EQ(got.err,
              "Error: " + message +
                  "\n"
                  "Usage:\n"
                  "  app __complete [command-line]\n"
                  "\n"
                  "Aliases:\n"
                  "  __complete, __completeNoDesc\n"
                  "\n"
                  "Flags:\n"
                  "  -h, --help   help for __complete\n"
                  "\n"
                  "Global Flags:\n"
                  "      --config string   config file\n"
                  "  -v, --verbose         Talk more\n"
                  "\n");
    // The returned error is the bare message, without the "Error: " and usage text printed around
    // it.
    EXPECT_EQ(got.error, message);
}

// A missing file reads as empty text, so a log that was not written shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The debug file is the one that the run's environment names, not the
// process's; it gets error notes only, appended.
TEST_F(Tree, DebugFileOfTheRunsEnvironment) {
    // A writable array, because mkdtemp replaces the X characters in place. The assertion stops
    // the test before there is anything to clean up; the later checks are EXPECTs, so a failure
    // there still reaches the removal at the end.
    char dir[] = "/tmp/kiv-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string given = std::string(dir) + "/given.log";
    // Set for the process but not passed to the runs, so if the wrong environment were consulted,
    // this file would appear.
    const std::string process = std::string(dir) + "/process.log";
    ::setenv("BASH_COMP_DEBUG_FILE", process.c_str(), 1);
    // All three runs share this environment and thus one log file.
    const std::vector<std::string> env{"BASH_COMP_DEBUG_FILE=" + given};

    EXPECT_EQ(run({"__complete", "bogus", ""}, env).err,
              "[Debug] [Error] Unable to find a command for arguments: [bogus]\n"
              "Completion ended with directive: ShellCompDirectiveDefault\n");
    // This run succeeds without a note and must leave the log as it is; the one after it adds a
    // second line.
    run({"__complete", ""}, env);
    run({"__complete", "serve", "-x", ""}, env);
    ::unsetenv("BASH_COMP_DEBUG_FILE");

    // Two notes in the order of the runs show that the file is appended to, not rewritten. The
    // closing notices go to standard error only.
    EXPECT_EQ(readFile(given),
              "[Debug] [Error] Unable to find a command for arguments: [bogus]\n"
              "[Debug] [Error] Subcommand 'serve' does not support flag 'x'\n");
    // A result of -1 means that the process's file was never created.
    EXPECT_EQ(::access(process.c_str(), F_OK), -1);
    // The directory has to be empty before rmdir can remove it.
    std::remove(given.c_str());
    ::rmdir(dir);
}

}  // namespace
