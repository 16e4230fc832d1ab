/*
 * Implements the command tree and the path from typed words to an action. execute walks down from
 * the root with find, then executeCommand adds the help flag, parses the remaining words and calls
 * the hooks, the validator and the action in that order. Flags cross levels as shared pointers:
 * flags() pulls the command's persistent flags and those of its ancestors into its own set before
 * handing it out, so parent links must be in place before lookup or parsing. The child list is
 * sorted on demand, and addCommand clears the mark that says it is in order.
 */
#include "cli/command.h"

#include <algorithm>

#include "os/output.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace cli {

std::string_view Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::commandPath() const {
    if (!parent) return std::string(name());
    return parent->commandPath() + " " + std::string(name());
}

// The flags are merged first, so a visible flag inherited from an ancestor is enough to earn the "
// [flags]" suffix. A use text that already holds "[flags]" does not get it twice.
std::string Command::useLine() {
    std::string line = parent ? parent->commandPath() + " " + std::string(use) : std::string(use);
    const auto& all = flags().sorted();
    const bool anyVisible = std::any_of(all.begin(), all.end(), [](const Flag* f) { return !f->hidden(); });
    if (anyVisible && line.find("[flags]") == std::string::npos && !disableFlagsInUseLine) line += " [flags]";
    return line;
}

Command& Command::root() {
    Command* c = this;
    while (c->parent) c = c->parent;
    return *c;
}

// Sorts the children in place on first use after an addition; the stable sort keeps children of
// equal name in the order they were added.
const std::vector<Command*>& Command::commands() {
    if (!childrenSorted) {
        std::stable_sort(children.begin(), children.end(),
                         [](const Command* a, const Command* b) { return a->name() < b->name(); });
        childrenSorted = true;
    }
    return children;
}

void Command::addCommand(Command& child) {
    // The parent link comes first because commandPath, measured below, climbs through it.
    child.parent = this;
    children.push_back(&child);
    childrenSorted = false;
    maxNameLen = std::max(maxNameLen, child.name().size());
    maxPathLen = std::max(maxPathLen, child.commandPath().size());
}

void Command::removeCommand(Command& child) {
    children.erase(std::remove(children.begin(), children.end(), &child), children.end());
    child.parent = nullptr;
    // A maximum cannot be lowered by subtraction, so both widths are measured again over the
    // children that remain. Erasing keeps the order of the others, so childrenSorted stays valid.
    maxNameLen = maxPathLen = 0;
    for (Command* c : children) {
        maxNameLen = std::max(maxNameLen, c->name().size());
        maxPathLen = std::max(maxPathLen, c->commandPath().size());
    }
}

bool Command::hasAvailableSubCommands() {
    for (Command* c : commands())
        if (c->isAvailableCommand()) return true;
    return false;
}

// Recurses with hasAvailableSubCommands: a command without an action counts if something below it
// does, at whatever depth. The parent's help command is left out even though it can be run.
bool Command::isAvailableCommand() {
    if (hidden) return false;
    if (parent && parent->helpCommand == this) return false;
    return runnable() || hasAvailableSubCommands();
}

namespace {

// The ancestors' persistent flags, nearest ancestor first, each in name order.
std::vector<Flag*> ancestorPersistentFlags(const Command& cmd) {
    std::vector<Flag*> out;
    for (const Command* a = cmd.parent; a; a = a->parent) {
        for (Flag* f : a->persistentFlagSet.sorted()) {
            // The walk goes upwards, so a name already collected belongs to a nearer ancestor and
            // hides this one.
            const bool seen = std::any_of(out.begin(), out.end(), [&](const Flag* g) { return g->name() == f->name(); });
            if (!seen) out.push_back(f);
        }
    }
    return out;
}

bool contains(const std::vector<Flag*>& flags, const std::string& name) {
    return std::any_of(flags.begin(), flags.end(), [&](const Flag* f) { return f->name() == name; });
}

void sortByName(std::vector<Flag*>& flags) {
    std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
}

}  // namespace

// FlagSet::add skips names already present, which gives the precedence: the command's own flags,
// its persistent flags, then the nearest ancestor's. It also makes repeated calls harmless. The
// pointers are shared, so parsing here sets the ancestor's flag itself.
void Command::mergePersistentFlags() {
    for (Flag* f : persistentFlagSet.sorted()) ownFlags.add(f);
    for (Flag* f : ancestorPersistentFlags(*this)) ownFlags.add(f);
}

FlagSet& Command::flags() {
    mergePersistentFlags();
    return ownFlags;
}

// Compares by name, not by pointer: a flag is left out as soon as some ancestor has a persistent
// flag of that name.
std::vector<Flag*> Command::localFlags() {
    mergePersistentFlags();
    const std::vector<Flag*> ancestors = ancestorPersistentFlags(*this);
    std::vector<Flag*> out;
    for (Flag* f : ownFlags.sorted())
        if (!contains(ancestors, f->name())) out.push_back(f);
    return out;
}

std::vector<Flag*> Command::localNonPersistentFlags() {
    std::vector<Flag*> out;
    for (Flag* f : localFlags())
        if (!persistentFlagSet.lookup(f->name())) out.push_back(f);
    return out;
}

std::vector<Flag*> Command::inheritedFlags() {
    const std::vector<Flag*> local = localFlags();
    std::vector<Flag*> out;
    for (Flag* f : ancestorPersistentFlags(*this))
        if (!contains(local, f->name())) out.push_back(f);
    // The ancestors' flags arrive grouped by level, so they need one sort across all levels.
    sortByName(out);
    return out;
}

// Looks in the merged set, so a "help" flag inherited from an ancestor also prevents the
// definition. Without a variable the flag stores its own boolean. If another flag in the set
// already holds the shorthand -h, defineBool aborts the program.
void Command::initDefaultHelpFlag() {
    FlagSet& set = flags();
    if (set.lookup("help")) return;
    const std::string_view n = name();
    set.defineBool(nullptr, "help", 'h', false, n.empty() ? "help for this command" : "help for " + std::string(n));
}

namespace {

// A static inside the function is built on first call, so hooks can be registered from static
// initialisers in other source files.
std::vector<void (*)()>& hooks() {
    static std::vector<void (*)()> list;
    return list;
}

// A null flag gives false, so stripFlags treats an unknown flag as one that takes a value.
bool hasNoValueDefault(Flag* f) { return f && f->hasNoValueDefault(); }

// The first subcommand whose name or alias is the word, exactly.
Command* findNext(Command& cmd, std::string_view word) {
    for (Command* c : cmd.children) {
        if (c->name() == word) return c;
        for (std::string_view alias : c->aliases)
            if (alias == word) return c;
    }
    return nullptr;
}

// Ignores case and accepts either a small edit distance or a prefix. With the limit of 2, "srv"
// suggests "serve" (two insertions); "comp" suggests "completion" only through the prefix rule. A
// limit of zero or less is replaced in the root itself.
std::string suggestions(Command& root, std::string_view word) {
    if (root.suggestionsMinimumDistance <= 0) root.suggestionsMinimumDistance = 2;
    const std::string lowerWord = text::toLower(word);
    std::string block;
    for (Command* c : root.commands()) {
        if (!c->isAvailableCommand()) continue;
        const std::string lowerName = text::toLower(c->name());
        const bool close = editDistance(lowerWord, lowerName) <= static_cast<std::size_t>(root.suggestionsMinimumDistance);
        if (close || lowerName.starts_with(lowerWord)) {
            block += '\t';
            block += c->name();
            block += '\n';
        }
    }
    return block.empty() ? block : "\n\nDid you mean this?\n" + block;
}

std::optional<Error> leftoverWords(Command& found, const std::vector<std::string>& rest) {
    // Only a root with subcommands and no validator rejects leftover words; elsewhere they pass on
    // as arguments.
    if (found.args || found.children.empty() || found.parent) return std::nullopt;
    const std::vector<std::string> words = stripFlags(rest, found);
    if (words.empty()) return std::nullopt;
    return Error::failure("unknown command " + text::quote(words[0]) + " for " + text::quote(found.commandPath()) +
                          suggestions(found, words[0]));
}

}  // namespace

void onInitialize(void (*hook)()) { hooks().push_back(hook); }

// Picks out the words that could name a subcommand, using the flags of cmd to tell values from
// words. If --out takes a value, "--out x serve" gives just "serve", while "--out=x serve" skips
// nothing extra. A cluster such as "-abc" is dropped without taking the next word, and "--" ends
// the scan.
std::vector<std::string> stripFlags(const std::vector<std::string>& words, Command& cmd) {
    FlagSet& flags = cmd.flags();
    std::vector<std::string> commandWords;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") break;
        const bool noEq = w.find('=') == std::string::npos;
        if (w.starts_with("--") && noEq && !hasNoValueDefault(flags.lookup(std::string_view(w).substr(2)))) {
            ++i;  // the next word is the flag's value
        } else if (w.size() == 2 && w[0] == '-' && noEq && !hasNoValueDefault(flags.lookupShorthand(w[1]))) {
            ++i;
        } else if (!w.empty() && w[0] != '-') {
            commandWords.push_back(w);
        }
    }
    return commandWords;
}

// Descends one level per round, stripping again each time because the deeper command may know more
// flags. Only the command word is removed: with a valueless -v, "-v serve 80" ends at serve with
// "-v 80" left for its parser.
FindResult find(Command& from, std::vector<std::string> words) {
    Command* cmd = &from;
    for (;;) {
        const std::vector<std::string> commandWords = stripFlags(words, *cmd);
        if (commandWords.empty()) break;
        Command* next = findNext(*cmd, commandWords[0]);
        if (!next) break;
        next->calledAs = commandWords[0];
        words.erase(std::find(words.begin(), words.end(), commandWords[0]));
        cmd = next;
    }
    // Must run before the words are moved into the result.
    auto error = leftoverWords(*cmd, words);
    return {cmd, std::move(words), std::move(error)};
}

// Levenshtein distance over bytes, keeping one row of the table. Before the inner loop overwrites
// row[j], it holds the value from the row above, and diagonal holds that row's value at j - 1. For
// "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the answer is 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

namespace {

std::optional<Error> executeCommand(Command& cmd, const std::vector<std::string>& words) {
    // Needed before parsing, so that --help and -h are known flags of the set.
    cmd.initDefaultHelpFlag();
    std::vector<std::string> args = words;
    if (!cmd.disableFlagParsing) {
        auto parsed = cmd.flags().parse(words);
        if (!parsed) return parsed.error();
        args = std::move(*parsed);
    }
    // Help is decided before hooks and validation, so "--help" works even with arguments the
    // validator would refuse. With flag parsing disabled, the words do not set the flag.
    if (auto help = cmd.flags().getBool("help"); help && *help) return Error::helpRequested();
    if (!cmd.runnable()) return Error::helpRequested();
    for (auto hook : hooks()) hook();
    if (cmd.args) {
        if (auto err = cmd.args(cmd, args)) return err;
    }
    cmd.run(cmd, args);
    return std::nullopt;
}

}  // namespace

// Runs one command line and reports failures itself: a returned error has already been written to
// standard error. A help request prints the help screen and counts as success.
std::optional<Error> execute(Command& root, const std::vector<std::string>& words) {
    if (!root.children.empty()) {
        Command& help = makeHelpCommand(root);
        // Removing before adding keeps the command from being listed twice if it is already a
        // child.
        root.removeCommand(help);
        root.addCommand(help);
    }
    placeCompletionCommand(root, words);

    FindResult found = find(root, words);
    Command& cmd = *found.command;
    if (found.error) {
        os::writeErr("Error: " + found.error->message + "\nRun '" + cmd.commandPath() + " --help' for usage.\n");
        return found.error;
    }
    // find records the typed name or alias for each subcommand it enters, so this covers the root,
    // which no word selected.
    if (cmd.calledAs.empty()) cmd.calledAs = cmd.name();
    auto err = executeCommand(cmd, found.rest);
    if (!err) return std::nullopt;
    if (err->isHelpRequest()) {
        cmd.help();
        return std::nullopt;
    }
    os::writeErr("Error: " + err->message + "\n" + cmd.usageString() + "\n");
    return err;
}

}  // namespace cli
