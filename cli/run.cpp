/*
 * Turns the declared commands into a tree of nodes and carries one command line through it. The
 * constructor builds the nodes and merges their flags; execute() then adds the generated commands,
 * looks the command up and hands it to executeCommand, which parses, runs the hooks, validates and
 * acts. Help requests travel back as errors and are turned into a help screen and a success at the
 * end. Nodes live on the heap, owned by the run, so the plain pointers between them stay valid as
 * more are added.
 */
#include "cli/run.h"

#include <algorithm>

#include "cli/complete.h"
#include "cli/help.h"
#include "cli/lookup.h"

namespace cli {

std::string Node::commandPath() const {
    if (!parent_) return std::string(name());
    return parent_->commandPath() + " " + std::string(name());
}

// Until execute() has made the help command the run's pointer is null, so this is false for every
// node.
bool Node::isHelpCommand() const { return run_.helpCommand() == this; }

const std::vector<Node*>& Node::commands() {
    if (!childrenSorted_) {
        // Stable, so subcommands with equal names keep their order. The sort changes children_
        // itself, which the lookup also walks.
        std::stable_sort(children_.begin(), children_.end(),
                         [](const Node* a, const Node* b) { return a->name() < b->name(); });
        childrenSorted_ = true;
    }
    return children_;
}

void Node::addChild(Node& child) {
    // The parent link comes first because commandPath() below climbs through it. This node must
    // itself be linked already, or the recorded path length would be too short.
    child.parent_ = this;
    children_.push_back(&child);
    childrenSorted_ = false;
    maxNameLen_ = std::max(maxNameLen_, child.name().size());
    maxPathLen_ = std::max(maxPathLen_, child.commandPath().size());
}

void Node::removeChild(Node& child) {
    children_.erase(std::remove(children_.begin(), children_.end(), &child), children_.end());
    child.parent_ = nullptr;
    maxNameLen_ = maxPathLen_ = 0;
    for (const Node* c : children_) {
        maxNameLen_ = std::max(maxNameLen_, c->name().size());
        maxPathLen_ = std::max(maxPathLen_, c->commandPath().size());
    }
}

bool Node::hasAvailableSubcommands() {
    for (Node* c : commands())
        if (c->isAvailable()) return true;
    return false;
}

bool Node::isAvailable() {
    if (hidden() || isHelpCommand()) return false;
    // This and hasAvailableSubcommands() call each other down the tree, so a command without an
    // action is available when something below it is.
    return runnable() || hasAvailableSubcommands();
}

namespace {

bool hasName(const std::vector<Flag*>& flags, const std::string& name) {
    return std::any_of(flags.begin(), flags.end(), [&](const Flag* f) { return f->name() == name; });
}

std::size_t countCommands(const Command& def) {
    // Counts the command itself and then its whole subtree, matching the one node that makeNode
    // creates per visit.
    std::size_t n = 1;
    for (const Command* sub : def.subcommands) n += countCommands(*sub);
    return n;
}

void sortByName(std::vector<Flag*>& flags) {
    std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
}

}  // namespace

std::vector<Flag*> Node::ancestorPersistentFlags() const {
    std::vector<Flag*> out;
    for (const Node* a = parent_; a; a = a->parent_)
        for (Flag* f : a->def_.persistentFlags().sorted())
            if (!hasName(out, f->name())) out.push_back(f);
    return out;
}

// A set's shorthands are unique, so the order within one set decides no
// lookup: each set is taken as it stands, nearest first.
void Node::mergePersistentFlags() {
    // FlagSet::add ignores a name already present, so the order sets precedence: a command's own
    // flag hides an ancestor's persistent flag of the same name.
    for (Flag* f : def_.flags().all()) flags_.add(f);
    for (Flag* f : def_.persistentFlags().all()) flags_.add(f);
    for (const Node* a = parent_; a; a = a->parent_)
        for (Flag* f : a->def_.persistentFlags().all()) flags_.add(f);
}

std::vector<Flag*> Node::localFlags() const {
    const std::vector<Flag*> ancestors = ancestorPersistentFlags();
    std::vector<Flag*> out;
    // Compares names, not records: an own flag named like an ancestor's persistent one is left out
    // here, and inheritedFlags() lists the ancestor's record instead.
    for (Flag* f : flags_.sorted())
        if (!hasName(ancestors, f->name())) out.push_back(f);
    return out;
}

std::vector<Flag*> Node::localNonPersistentFlags() const {
    std::vector<Flag*> out;
    // The generated help flag stays in, since it is defined in the node's set and not among the
    // definition's persistent flags.
    for (Flag* f : localFlags())
        if (!def_.persistentFlags().lookup(f->name())) out.push_back(f);
    return out;
}

std::vector<Flag*> Node::inheritedFlags() const {
    const std::vector<Flag*> local = localFlags();
    std::vector<Flag*> out;
    for (Flag* f : ancestorPersistentFlags())
        if (!hasName(local, f->name())) out.push_back(f);
    // The gathered flags are grouped by ancestor, so they need one sort across all groups.
    sortByName(out);
    return out;
}

void Node::addHelpFlag() {
    // Makes repeated calls harmless: "help help" adds the flag to the same node twice. Defining a
    // name again would break the set's rules and abort.
    if (flags_.lookup("help")) return;
    const std::string_view n = name();
    // With no variable bound, the record keeps the value. The set's rules also demand that no
    // other merged flag uses the shorthand h.
    flags_.defineBool(nullptr, "help", 'h', false, n.empty() ? "help for this command" : "help for " + std::string(n));
}

// helpLongDesc_ must be declared before helpDef_ in the class, because members are initialized in
// that order and the definition depends on the text outliving it.
Run::Run(const Command& root, Streams streams, os::Environment env)
    : streams_(streams),
      env_(env),
      helpLongDesc_(helpLongDescription(root.name())),
      helpDef_(makeHelpCommand(helpLongDesc_)) {
    // The declared tree, the help command and perhaps the completion command.
    nodes_.reserve(countCommands(root) + 2);
    root_ = &makeNode(root, nullptr);
}

Node& Run::makeNode(const Command& def, Node* parent) {
    nodes_.push_back(std::unique_ptr<Node>(new Node(*this, def)));
    Node& node = *nodes_.back();
    // Linking precedes both the merge, which climbs the parent links, and the recursion, whose
    // children record path lengths through this node.
    if (parent) parent->addChild(node);
    node.mergePersistentFlags();
    for (const Command* sub : def.subcommands) makeNode(*sub, &node);
    return node;
}

// Present exactly when the lookup would choose it, that is when the first
// command word (by the root's flags) selects it and no subcommand of the
// root before it; made only then.
void Run::placeCompletionCommand(const std::vector<std::string>& words) {
    const std::vector<std::string> commandWords = stripFlags(words, *root_);
    if (commandWords.empty() || findSubcommand(*root_, commandWords[0])) return;
    // Kept in the run because the node holds only a reference to its definition. If the word does
    // not select it, no node is made and the tree stays as it was.
    completeDef_.emplace(makeCompletionCommand());
    if (completeDef_->isCalled(commandWords[0])) makeNode(*completeDef_, root_);
}

std::expected<void, Error> Run::executeCommand(Node& cmd, const std::vector<std::string>& words) {
    const Command& def = cmd.definition();
    // Must precede parsing, so that --help is a known flag and appears in any usage text printed
    // after a failure.
    cmd.addHelpFlag();
    std::vector<std::string> args;
    if (def.disableFlagParsing) {
        // Every word goes to the action untouched, "--help" included, so parsing cannot set the
        // help flag here.
        args = words;
    } else {
        auto parsed = cmd.flags().parse(words);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        args = std::move(*parsed);
    }
    // A flag named "help" of another kind makes getBool fail; that error is ignored and the
    // command goes on.
    if (auto help = cmd.flags().getBool("help"); help && *help) return std::unexpected(Error::helpRequested());
    if (!cmd.runnable()) return std::unexpected(Error::helpRequested());
    // Hooks come after parsing, so they can read the flag values. A validator failure below
    // therefore happens when they have already run.
    for (Hook hook : hooks_) hook(*this);
    if (def.args)
        if (auto ok = def.args(cmd, args); !ok) return ok;
    def.run(cmd, args);
    return {};
}

std::expected<void, Error> Run::execute(const std::vector<std::string>& words) {
    // Last in the list; every listing sorts it into place.
    if (!root_->children().empty()) help_ = &makeNode(helpDef_, root_);
    // Runs after the help command is placed, so a word that selects help is already taken, and
    // before the lookup, which must see the new node.
    placeCompletionCommand(words);

    auto found = find(*root_, words);
    if (!found) {
        // The leftover-word rule fails only at the root.
        err().write("Error: " + found.error().message + "\nRun '" + root_->commandPath() + " --help' for usage.\n");
        return std::unexpected(std::move(found.error()));
    }
    Node& cmd = *found->command;
    // find() records a word for each command it descends to, so only the root can still be without
    // one here.
    if (cmd.calledAs().empty()) cmd.setCalledAs(std::string(cmd.name()));
    auto result = executeCommand(cmd, found->rest);
    if (result) return {};
    if (result.error().isHelpRequest()) {
        showHelp(cmd);
        return {};
    }
    // The usage text ends with its own newline, so the extra one leaves an empty line.
    err().write("Error: " + result.error().message + "\n" + usageString(cmd) + "\n");
    return result;
}

}  // namespace cli
