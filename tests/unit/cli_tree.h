#pragma once
// A small command tree for the framework's unit tests, made afresh for each
// test, and runs of it over in-memory streams.
//
//   app                 no action; persistent --config, -v/--verbose; own -t/--toggle
//     serve             own -p/--port (default "8080")
//     remote            no action; persistent --zeta (default "z"), -c/--color, --verbose
//       push [remote]   own -f/--force and its own --config
//       prune           hidden
//     secret            hidden
//     topics            no action: a help topic, as is its one subcommand
//       basics          no action
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/run.h"
#include "os/environment.h"
#include "os/output.h"

namespace clitest {

// A stream kept in memory; it can be made to fail every write.
class Capture final : public os::Writer {
public:
    int write(std::string_view s) override {
        if (failWith) return failWith;
        text += s;
        return 0;
    }
    std::string text;
    int failWith = 0;
};

// Every action writes "ran PATH [WORDS]" and every hook "hook", so that a
// test sees what ran, in which order and with which words.
inline void report(cli::Node& cmd, const std::vector<std::string>& args) {
    std::string line = "ran " + cmd.commandPath() + " [";
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    cmd.run().out().write(line + "]\n");
}

inline void hook(cli::Run& run) { run.out().write("hook\n"); }

struct Outcome {
    std::string out;
    std::string err;
    std::string error;  // the message of a failed run; empty after success
};

class Tree : public testing::Test {
protected:
    Tree() {
        app.persistentFlags().defineText(&config, "config", 0, "", "config file");
        app.persistentFlags().defineBool(&verbose, "verbose", 'v', false, "Talk more");
        app.flags().defineBool(&toggle, "toggle", 't', false, "Toggle it");
        serve.flags().defineText(&port, "port", 'p', "8080", "Port");
        remote.persistentFlags().defineText(&zeta, "zeta", 0, "z", "Last flag");
        remote.persistentFlags().defineBool(&color, "color", 'c', false, "Colour output");
        remote.persistentFlags().defineBool(&remoteVerbose, "verbose", 0, false, "Remote verbosity");
        push.flags().defineBool(&force, "force", 'f', false, "Overwrite");
        push.flags().defineText(&pushConfig, "config", 0, "", "push config");

        app.addCommand(serve);
        app.addCommand(remote);
        app.addCommand(secret);
        app.addCommand(topics);
        remote.addCommand(push);
        remote.addCommand(prune);
        topics.addCommand(basics);
    }

    // Runs `words` over fresh in-memory streams with the environment `env`
    // ("NAME=value" entries) and the hook registered.
    Outcome run(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
        Capture out, err;
        out.failWith = failOut;
        std::vector<const char*> entries;
        for (const std::string& e : env) entries.push_back(e.c_str());
        entries.push_back(nullptr);
        cli::Run r(app, {out, err}, os::Environment(entries.data()));
        r.onInitialize(hook);
        auto result = r.execute(words);
        return {out.text, err.text, result ? "" : result.error().message};
    }

    // An errno that every write to standard output fails with; 0: none.
    int failOut = 0;

    std::string config, port, zeta, pushConfig;
    bool verbose = false, toggle = false, color = false, remoteVerbose = false, force = false;

    cli::Command app{.use = "app", .shortDesc = "The app", .longDesc = "App does things.\n"};
    cli::Command serve{.use = "serve", .shortDesc = "Serve files", .run = report};
    cli::Command remote{.use = "remote", .shortDesc = "Manage remotes", .longDesc = "Remotes."};
    cli::Command push{.use = "push [remote]", .shortDesc = "Push changes", .longDesc = "Push changes to a remote.",
                      .run = report};
    cli::Command prune{.use = "prune", .shortDesc = "Prune", .run = report, .hidden = true};
    cli::Command secret{.use = "secret", .shortDesc = "Hidden", .run = report, .hidden = true};
    cli::Command topics{.use = "topics", .shortDesc = "More topics", .longDesc = "Topics."};
    cli::Command basics{.use = "basics", .shortDesc = "The basics", .longDesc = "Basics."};
};

// A run of the tree: its words and what it must give.
struct Case {
    std::vector<std::string> words;
    Outcome want;
};

inline void PrintTo(const Case& c, std::ostream* os) {
    *os << "app";
    for (const auto& w : c.words) *os << " '" << w << "'";
}

// A fresh tree for each case of a table.
class Cases : public Tree, public testing::WithParamInterface<Case> {
protected:
    void expectWanted() {
        const Outcome got = run(GetParam().words);
        EXPECT_EQ(got.out, GetParam().want.out);
        EXPECT_EQ(got.err, GetParam().want.err);
        EXPECT_EQ(got.error, GetParam().want.error);
    }
};

}  // namespace clitest
