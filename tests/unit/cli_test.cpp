// The framework on a small tree: lookup, persistent flags, help screens,
// usage texts, failure reports and the order of a run.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "cli/help.h"
#include "cli/lookup.h"
#include "unit/cli_tree.h"

namespace {

using clitest::Case;
using clitest::Outcome;

const std::string kRootUsageHead =
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  help        Help about any command\n"
    "  remote      Manage remotes\n"
    "  serve       Serve files\n"
    "\n"
    "Flags:\n"
    "      --config string   config file\n";
const std::string kRootUsageTail =
    "  -t, --toggle          Toggle it\n"
    "  -v, --verbose         Talk more\n"
    "\n"
    "Additional help topics:\n"
    "  app topics  More topics\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";
// Once the root has run, it has its help flag.
const std::string kRootUsage = kRootUsageHead + "  -h, --help            help for app\n" + kRootUsageTail;
const std::string kRootUsageNoHelpFlag = kRootUsageHead + kRootUsageTail;
const std::string kRootHelp = "App does things.\n\n" + kRootUsage;

const std::string kGlobalFlags =
    "Global Flags:\n"
    "      --config string   config file\n"
    "  -v, --verbose         Talk more\n";

const std::string kServeUsage =
    "Usage:\n"
    "  app serve [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for serve\n"
    "  -p, --port string   Port (default \"8080\")\n"
    "\n" + kGlobalFlags;

// The middle command: its persistent --verbose is not local, because the
// root lends a --verbose too, so the root's is listed as inherited.
const std::string kRemoteHelp =
    "Remotes.\n"
    "\n"
    "Usage:\n"
    "  app remote [command]\n"
    "\n"
    "Available Commands:\n"
    "  push        Push changes\n"
    "\n"
    "Flags:\n"
    "  -c, --color         Colour output\n"
    "  -h, --help          help for remote\n"
    "      --zeta string   Last flag (default \"z\")\n"
    "\n" + kGlobalFlags +
    "\n"
    "Use \"app remote [command] --help\" for more information about a command.\n";

// The leaf: the flags of both ancestors, sorted by name, the nearest
// ancestor's --verbose, and the root's --config although push has its own.
const std::string kPushHelp =
    "Push changes to a remote.\n"
    "\n"
    "Usage:\n"
    "  app remote push [remote] [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --force   Overwrite\n"
    "  -h, --help    help for push\n"
    "\n"
    "Global Flags:\n"
    "  -c, --color           Colour output\n"
    "      --config string   config file\n"
    "      --verbose         Remote verbosity\n"
    "      --zeta string     Last flag (default \"z\")\n";

const std::string kTopicsHelp =
    "Topics.\n"
    "\n"
    "Usage:\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for topics\n"
    "\n" + kGlobalFlags +
    "\n"
    "Additional help topics:\n"
    "  app topics basics The basics\n";

const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type app help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  app help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n" + kGlobalFlags;

Outcome succeeded(const std::string& out, const std::string& err = "") { return {out, err, ""}; }

// The failure report of a command that ran, as the run writes it.
Outcome failed(const std::string& message, const std::string& usage) {
    return {"", "Error: " + message + "\n" + usage + "\n", message};
}

Outcome unknownCommand(const std::string& word, const std::string& suggestion = "") {
    std::string message = "unknown command \"" + word + "\" for \"app\"";
    if (!suggestion.empty()) message += "\n\nDid you mean this?\n\t" + suggestion + "\n";
    return {"", "Error: " + message + "\nRun 'app --help' for usage.\n", message};
}

class Runs : public clitest::Cases {};

TEST_P(Runs, WriteExactly) { expectWanted(); }

Outcome unknownTopic(const std::string& list) {
    return {"hook\n", "Unknown help topic " + list + "\n" + kRootUsageNoHelpFlag, ""};
}

// Help is asked for, or the command has no action: no hook runs. The help
// command is runnable: the hook runs before it.
INSTANTIATE_TEST_SUITE_P(HelpScreens, Runs, testing::Values(
    Case{{}, succeeded(kRootHelp)},
    Case{{"--help"}, succeeded(kRootHelp)},
    Case{{"-t"}, succeeded(kRootHelp)},
    Case{{"-h", "serve"}, succeeded(kRootHelp)},
    Case{{"--", "serve"}, succeeded(kRootHelp)},
    Case{{"remote"}, succeeded(kRemoteHelp)},
    Case{{"remote", "bogus"}, succeeded(kRemoteHelp)},
    Case{{"remote", "push", "-h"}, succeeded(kPushHelp)},
    Case{{"serve", "--help"}, succeeded("Serve files\n\n" + kServeUsage)},
    Case{{"help"}, succeeded("hook\n" + kRootHelp)},
    Case{{"help", "remote", "push", "extra"}, succeeded("hook\n" + kPushHelp)},
    Case{{"help", "topics"}, succeeded("hook\n" + kTopicsHelp)},
    Case{{"help", "help"}, succeeded("hook\n" + kHelpHelp)},
    Case{{"help", "secret"},
         succeeded("hook\nHidden\n\nUsage:\n  app secret [flags]\n\nFlags:\n  -h, --help   help for secret\n\n" +
                   kGlobalFlags)},
    Case{{"help", "bogus"}, unknownTopic("[`bogus`]")},
    Case{{"help", "se", "x`y"}, unknownTopic("[`se` \"x`y\"]")},
    Case{{"help", "__complete"}, unknownTopic("[`__complete`]")}));

// Hidden commands run; a word left over at the root fails, with the
// suggestion block, which names neither hidden commands, nor help topics,
// nor the help command.
INSTANTIATE_TEST_SUITE_P(Lookup, Runs, testing::Values(
    Case{{"serve", "extra", "words"}, succeeded("hook\nran app serve [extra words]\n")},
    Case{{"--verbose", "serve"}, succeeded("hook\nran app serve []\n")},
    Case{{"", "serve", "--port", "1", "serve"}, succeeded("hook\nran app serve [ serve]\n")},
    Case{{"secret"}, succeeded("hook\nran app secret []\n")},
    Case{{"remote", "prune", "x"}, succeeded("hook\nran app remote prune [x]\n")},
    Case{{"bogus"}, unknownCommand("bogus")},
    Case{{"--config", "serve", "bogus"}, unknownCommand("bogus")},
    Case{{"-t", "bogus", "serve"}, unknownCommand("bogus")},
    Case{{"serv"}, unknownCommand("serv", "serve")},
    Case{{"SERVE"}, unknownCommand("SERVE", "serve")},
    Case{{"sreve"}, unknownCommand("sreve", "serve")},
    Case{{"s"}, unknownCommand("s", "serve")},
    Case{{"Re"}, unknownCommand("Re", "remote")},
    Case{{"secrets"}, unknownCommand("secrets")},
    Case{{"sec"}, unknownCommand("sec")},
    Case{{"topic"}, unknownCommand("topic")},
    Case{{"hel"}, unknownCommand("hel")},
    Case{{"xyz"}, unknownCommand("xyz")}));

const std::string kPushUsage = kPushHelp.substr(kPushHelp.find("Usage:"));

// The failure report: the message and the failing command's usage text
// (with its help flag) on the error stream; nothing on standard output.
INSTANTIATE_TEST_SUITE_P(Failures, Runs, testing::Values(
    Case{{"serve", "--bogus"}, failed("unknown flag: --bogus", kServeUsage)},
    Case{{"serve", "-t"}, failed("unknown shorthand flag: 't' in -t", kServeUsage)},
    Case{{"serve", "--port"}, failed("flag needs an argument: --port", kServeUsage)},
    Case{{"serve", "--help", "--bogus"}, failed("unknown flag: --bogus", kServeUsage)},
    Case{{"remote", "push", "-fv"}, failed("unknown shorthand flag: 'v' in -v", kPushUsage)},
    Case{{"remote", "push", "--zeta"}, failed("flag needs an argument: --zeta", kPushUsage)},
    Case{{"--toggle=maybe"},
         failed("invalid argument \"maybe\" for \"-t, --toggle\" flag: parseBool: parsing \"maybe\": invalid syntax",
                kRootUsage)}));

using Tree = clitest::Tree;

// A command's own flag takes the value of a name that an ancestor lends
// too, and the nearest ancestor's persistent flag wins over the root's.
TEST_F(Tree, ParsesIntoTheNearestDefinition) {
    EXPECT_EQ(run({"remote", "push", "--config", "x", "--verbose", "--zeta=y", "-c"}).out, "hook\nran app remote push []\n");
    EXPECT_EQ(pushConfig, "x");
    EXPECT_EQ(config, "");
    EXPECT_TRUE(remoteVerbose);
    EXPECT_FALSE(verbose);
    EXPECT_EQ(zeta, "y");
    EXPECT_TRUE(color);
}

// The merged set holds each name once, the command's own record first.
TEST_F(Tree, MergedSetHoldsEachNameOnce) {
    static const char* const none[] = {nullptr};
    clitest::Capture out, err;
    cli::Run r(app, {out, err}, os::Environment(none));
    auto found = cli::find(r.root(), {"remote", "push"});
    ASSERT_TRUE(found.has_value());
    const cli::FlagSet& flags = found->command->flags();
    std::multiset<std::string> names;
    for (const cli::Flag* f : flags.all()) names.insert(f->name());
    EXPECT_EQ(names, (std::multiset<std::string>{"color", "config", "force", "verbose", "zeta"}));
    EXPECT_EQ(flags.lookup("config"), push.flags().lookup("config"));
    EXPECT_EQ(flags.lookup("verbose"), remote.persistentFlags().lookup("verbose"));
    EXPECT_EQ(found->command->calledAs(), "push");
}

// A help screen that cannot be written says so on the error stream; the
// run still succeeds.
TEST_F(Tree, HelpScreenWriteFailure) {
    failOut = ENOSPC;
    const Outcome got = run({"--help"});
    EXPECT_EQ(got.err, "write /dev/stdout: no space left on device\n");
    EXPECT_EQ(got.error, "");
}

// The definitions are what the program declared; the run added nothing to
// them: no help flag, no help or completion command.
TEST_F(Tree, RunLeavesDefinitionsAlone) {
    run({"__complete", ""});
    run({"remote", "push", "--help"});
    EXPECT_EQ(app.subcommands.size(), 4u);
    EXPECT_EQ(app.flags().all().size(), 1u);
    EXPECT_EQ(push.flags().lookup("help"), nullptr);
}

TEST(EditDistance, CountsSingleByteEdits) {
    const struct {
        const char *a, *b;
        std::size_t d;
    } cases[] = {
        {"", "", 0},   {"add", "add", 0}, {"ad", "add", 1},   {"adds", "add", 1}, {"bad", "add", 2},
        {"xyz", "add", 3}, {"extra", "add", 5}, {"hel", "add", 3}, {"", "add", 3}, {"\xc3\xa9", "e", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::editDistance(c.a, c.b), c.d) << c.a << " / " << c.b;
        EXPECT_EQ(cli::editDistance(c.b, c.a), c.d) << c.b << " / " << c.a;
    }
}

}  // namespace
