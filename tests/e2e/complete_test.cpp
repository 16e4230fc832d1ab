// The shell-completion command: candidates, directive line, closing notice,
// error notes and the debug file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/kiv.h"
#include "e2e/screens.h"

namespace e2e {
namespace {

// Candidate lines carry their own newline, so rows can join them with + in the order they must be
// printed. A tab separates the candidate from its description; the __completeNoDesc rows expect
// the same candidates without either.
const std::string kAddLine = "add\tA brief description of your command\n";
const std::string kHelpLine = "help\tHelp about any command\n";
const std::string kConfigLine = "--config\tconfig file (default is $HOME/.kiv.yaml)\n";
const std::string kToggleLines = "--toggle\tHelp message for toggle\n";
const std::string kDone4 = "Completion ended with directive: ShellCompDirectiveNoFileComp\n";
const std::string kDone0 = "Completion ended with directive: ShellCompDirectiveDefault\n";

// Rows give the complete command line, including the hidden command's own name. After that name,
// the last word is the one being completed and the words before it are context. Most expectations
// are built by answer.
struct Case {
    std::vector<std::string> args;
    Expected want;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "kiv";
    for (const auto& a : c.args) *os << " '" << a << "'";
}

// Candidates and the ":N" directive line go to standard output, the optional note and the closing
// notice to standard error. For example, answer(kAddLine, 4) expects the add line, then ":4", and
// kDone4 on the other stream. Any directive other than 4 gets the text for 0, so a further value
// would need its own notice here. The status is 0 even with a note.
Expected answer(const std::string& candidates, unsigned directive, const std::string& note = "") {
    return {candidates + ":" + std::to_string(directive) + "\n",
            (note.empty() ? "" : "[Debug] [Error] " + note + "\n") + (directive == 4 ? kDone4 : kDone0), 0};
}

class Completion : public testing::TestWithParam<Case> {};

TEST_P(Completion, Answers) {
    TempDir home;
    expectRun(run(GetParam().args, {.env = baseEnv(home.path())}), GetParam().want);
}

// A lone "-" offers long and short flags, "--" only long ones, and a flag already given, as in "-t
// -", is not offered again. Where the last word is a value for --config, the answer is empty with
// directive 0. A context that cannot be resolved or parsed also gives directive 0, plus a note.
// Only a call without any word to complete is a real failure with a usage text.
INSTANTIATE_TEST_SUITE_P(Exchanges, Completion, testing::Values(
    Case{{"__complete", ""}, answer(kAddLine + kHelpLine, 4)},
    Case{{"__complete", "a"}, answer(kAddLine, 4)},
    Case{{"__complete", "--"}, answer(kConfigLine + kToggleLines, 4)},
    Case{{"__complete", "-"}, answer(kConfigLine + kToggleLines + "-t\tHelp message for toggle\n", 4)},
    Case{{"__complete", "add", "-"}, answer(kConfigLine, 4)},
    Case{{"__complete", "help", ""}, answer(kAddLine + kHelpLine, 4)},
    Case{{"__complete", "help", "h"}, answer(kHelpLine, 4)},
    Case{{"__completeNoDesc", ""}, answer("add\nhelp\n", 4)},
    Case{{"__completeNoDesc", "-"}, answer("--config\n--toggle\n-t\n", 4)},
    Case{{"__complete", "add", ""}, answer("", 0)},
    Case{{"__complete", "x"}, answer("", 4)},
    Case{{"__complete", "A"}, answer("", 4)},
    Case{{"__complete", "_"}, answer("", 4)},
    Case{{"__complete", "--help"}, answer("", 4)},
    Case{{"__complete", "-h"}, answer("", 4)},
    Case{{"__complete", "-t", ""}, answer("", 0)},
    Case{{"__complete", "-t", "-"}, answer(kConfigLine, 4)},
    Case{{"__complete", "--config", "f", ""}, answer(kAddLine + kHelpLine, 4)},
    Case{{"__complete", "--config", ""}, answer("", 0)},
    Case{{"__complete", "--config="}, answer("", 0)},
    Case{{"__complete", "--toggle="}, answer("", 0)},
    Case{{"__complete", "add", "--config", ""}, answer("", 0)},
    Case{{"__complete", "help", "add", ""}, answer("", 4)},
    Case{{"__complete", "help", "foo", ""}, answer("", 4)},
    Case{{"__complete", "help", "-"}, answer(kConfigLine, 4)},
    Case{{"__complete", "add", "a-b", ""}, answer("", 0)},
    Case{{"__complete", "__complete", "-"},
         answer(kConfigLine + "--help\thelp for __complete\n-h\thelp for __complete\n", 4)},
    Case{{"--config", "f", "__complete", ""}, answer(kAddLine + kHelpLine, 4)},
    Case{{"__complete", "foo", ""}, answer("", 0, "Unable to find a command for arguments: [foo]")},
    Case{{"__complete", "add", "-t", ""}, answer("", 0, "Subcommand 'add' does not support flag 't'")},
    Case{{"__complete", "-h", ""}, answer("", 0, "Subcommand 'kiv' does not support flag 'h'")},
    Case{{"__complete", "add", "--bogus", "x", ""},
         answer("", 0, "Error while parsing flags from args [--bogus x]: unknown flag: --bogus")},
    Case{{"__complete", "--config", "-"},
         answer("", 0, "Error while parsing flags from args [--config]: flag needs an argument: --config")},
    Case{{"__complete", "--help", "x", ""},
         answer("", 0, "Error while parsing flags from args [--help x]: flag parser: help requested")},
    Case{{"__complete", "\xff", ""}, answer("", 0, "Unable to find a command for arguments: [\xff]")},
    Case{{"__complete"}, failure("requires at least 1 arg(s), only received 0", screens::kCompleteUsage)},
    Case{{"__completeNoDesc"}, failure("requires at least 1 arg(s), only received 0", screens::kCompleteUsage)}));

TEST(CompletionDebugFile, GetsErrorNotesOnly) {
    TempDir home;
    const std::string file = home / "debug.log";
    const auto env = baseEnv(home.path(), {"BASH_COMP_DEBUG_FILE=" + file});
    // The output of these two runs is not checked; they serve to put one note each into the file.
    // Finding both there, in order, shows that the second run appends and does not overwrite.
    run({"__complete", "foo", ""}, {.env = env});
    run({"__complete", "add", "-t", ""}, {.env = env});
    const std::string notes =
        "[Debug] [Error] Unable to find a command for arguments: [foo]\n"
        "[Debug] [Error] Subcommand 'add' does not support flag 't'\n";
    EXPECT_EQ(readFile(file), notes);
    // A completion without an error leaves the file as it was: the closing notice goes to standard
    // error only.
    expectRun(run({"__complete", ""}, {.env = env}), answer(kAddLine + kHelpLine, 4));
    EXPECT_EQ(readFile(file), notes);
}

TEST(CompletionDebugFile, UnopenableFileIsPassedOver) {
    TempDir home;
    // The parent directory does not exist, so the open fails even for root and even when the file
    // may be created. The answer and its note must be the same as without a debug file.
    const auto env = baseEnv(home.path(), {"BASH_COMP_DEBUG_FILE=" + home.path() + "/missing/debug.log"});
    expectRun(run({"__complete", "foo", ""}, {.env = env}),
              answer("", 0, "Unable to find a command for arguments: [foo]"));
}

// A FIFO that nobody reads cannot be opened without waiting, so it is
// passed over; one that is being read gets the note.
TEST(CompletionDebugFile, FifoNeverBlocks) {
    TempDir home;
    const std::string fifo = home / "debug.fifo";
    // An assertion, because without the FIFO the program could create an ordinary file at this
    // path, and the runs below would prove nothing about blocking.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto env = baseEnv(home.path(), {"BASH_COMP_DEBUG_FILE=" + fifo});
    const Expected unknownFlag = answer("", 0, "Subcommand 'add' does not support flag 't'");
    // Nobody has the FIFO open for reading yet. A plain open for writing would wait here forever,
    // so this run finishing at all is part of what is tested.
    expectRun(run({"__complete", "add", "-t", ""}, {.env = env}), unknownFlag);

    // Without O_NONBLOCK this open would itself wait for a writer and hang the test. It has to
    // come before the next run, which needs a reader to be present.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    expectRun(run({"__complete", "add", "-t", ""}, {.env = env}), unknownFlag);
    char buf[256];
    // The note waits in the pipe's buffer because this reader stays open after the program has
    // ended. It is far shorter than 256 bytes, so one read is enough.
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    // An end of file (0) or an error (-1) becomes an empty string, so a missing note shows up as a
    // text mismatch and not as a bad length.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
              "[Debug] [Error] Subcommand 'add' does not support flag 't'\n");
}

TEST(Completion, ManyWords) {
    TempDir home;
    std::vector<std::string> args{"__complete", "add"};
    // Every third word, starting with the first, is a lone "-". Inside the line it counts as an
    // ordinary word and not as a flag, so the answer is the same as for "add" followed by an empty
    // word.
    for (int i = 0; i < 5000; ++i) args.push_back(i % 3 ? "x" : "-");
    // The word being completed; without it the last "x" would take that role.
    args.push_back("");
    expectRun(run(args, {.env = baseEnv(home.path())}), answer("", 0));
}

}  // namespace
}  // namespace e2e
