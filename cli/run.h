#pragma once
// The run of one command line: cli::Run, which owns everything that a run
// changes, and cli::Node, a command as the run sees it.
//
// A Run builds one Node for each declared command and links them (parent,
// subcommands, greatest lengths); it merges into each node's flag set the
// persistent flags of the command and of its ancestors, once, as it links
// the node. It owns the generated help command and, in a run that names
// it, the completion command, the start-up hooks, and the chosen-as words.
// It writes only to the streams that it is given and reads only the
// environment that it is given.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/flags.h"
#include "os/environment.h"
#include "os/output.h"

namespace cli {

class Run;

// Standard output and standard error of a run.
struct Streams {
    os::Writer& out;
    os::Writer& err;
};

// A start-up hook: runs before the chosen command's action.
using Hook = void (*)(Run& run);

// A command in one run: its definition, its place in the run's tree, its
// merged flags and the word that chose it.
class Node {
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const Command& definition() const { return def_; }
    Run& run() const { return run_; }
    std::string_view name() const { return def_.name(); }
    bool runnable() const { return def_.run != nullptr; }
    bool hidden() const { return def_.hidden; }

    // The names from the root down, joined by blanks: "kiv add".
    std::string commandPath() const;
    Node* parent() const { return parent_; }
    // Whether this is the run's generated help command.
    bool isHelpCommand() const;

    // The subcommands in list order, as the lookup matches them.
    const std::vector<Node*>& children() const { return children_; }
    // The subcommands sorted by name: the list is sorted in place on the
    // first call after an addition.
    const std::vector<Node*>& commands();
    // The greatest name length and command-path length among the
    // subcommands, hidden ones included.
    std::size_t maxNameLength() const { return maxNameLen_; }
    std::size_t maxPathLength() const { return maxPathLen_; }

    // Not hidden, not the generated help command, and runnable or with an
    // available subcommand: such a command is listed and suggested.
    bool isAvailable();
    bool hasAvailableSubcommands();

    // The word with which the lookup chose the command (an alias, or its
    // name); empty while nothing chose it.
    const std::string& calledAs() const { return calledAs_; }
    void setCalledAs(std::string word) { calledAs_ = std::move(word); }

    // What the command parses and the getters read: its own flags, its
    // persistent flags, its ancestors' persistent flags (nearest first), and
    // its help flag once added.
    FlagSet& flags() { return flags_; }
    const FlagSet& flags() const { return flags_; }
    // Its own and persistent flags (and help flag) whose names no
    // ancestor's persistent flag uses; sorted by name.
    std::vector<Flag*> localFlags() const;
    // The local flags other than those it defines as persistent.
    std::vector<Flag*> localNonPersistentFlags() const;
    // Its ancestors' persistent flags whose names are not local, the
    // nearest ancestor's first where names repeat; sorted by name.
    std::vector<Flag*> inheritedFlags() const;
    // Defines -h/--help in the node's flag set ("help for NAME"), unless it
    // has a flag named "help" already.
    void addHelpFlag();

private:
    friend class Run;
    Node(Run& run, const Command& def) : run_(run), def_(def) {}

    void addChild(Node& child);
    void removeChild(Node& child);
    // The persistent flags of the ancestors, nearest first, each
    // ancestor's in name order, a name already gathered skipped.
    std::vector<Flag*> ancestorPersistentFlags() const;
    void mergePersistentFlags();

    Run& run_;
    const Command& def_;
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
    bool childrenSorted_ = false;
    std::size_t maxNameLen_ = 0;
    std::size_t maxPathLen_ = 0;
    std::string calledAs_;
    FlagSet flags_;
};

class Run {
public:
    // Builds the run's tree over `root` and its declared subcommands. The
    // definitions, the streams and the environment's entries must outlive
    // the run.
    Run(const Command& root, Streams streams, os::Environment env);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Hooks run in order of registration, after the chosen command's flags
    // are parsed and before its words are validated; not on a help request.
    void onInitialize(Hook hook) { hooks_.push_back(hook); }

    // Runs the command line `words` (the process's arguments after the
    // program's name); call it once. In order: adds the help command under
    // a root with subcommands, and the completion command when the first
    // command word names it; looks the command up; gives it its help flag
    // and parses its words (unless its flag parsing is off); a set help
    // flag or a missing action shows its help screen instead of running
    // it; else runs the hooks, the argument validator and the action. A
    // failure comes back after it has been reported on the error stream:
    // "Error: " and the message, then the usage hint for a failed lookup or
    // the command's usage text and an empty line for any other failure.
    std::expected<void, Error> execute(const std::vector<std::string>& words);

    Node& root() { return *root_; }
    os::Writer& out() { return streams_.out; }
    os::Writer& err() { return streams_.err; }
    const os::Environment& environment() const { return env_; }
    // Null until execute made it, and in a run whose root has no subcommands.
    const Node* helpCommand() const { return help_; }

private:
    // A node for `def` under `parent` (null: the root), its flags merged,
    // with nodes for its declared subcommands.
    Node& makeNode(const Command& def, Node* parent);
    void placeCompletionCommand(const std::vector<std::string>& words);
    std::expected<void, Error> executeCommand(Node& cmd, const std::vector<std::string>& words);

    Streams streams_;
    os::Environment env_;
    std::vector<Hook> hooks_;
    std::string helpLongDesc_;
    Command helpDef_;
    std::optional<Command> completeDef_;
    std::vector<std::unique_ptr<Node>> nodes_;
    Node* root_ = nullptr;
    Node* help_ = nullptr;
};

}  // namespace cli
