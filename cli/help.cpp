/*
 * Builds usage and help texts as plain strings from a run's nodes, and writes them to the run's
 * streams. helpScreen puts the description before usageString, which takes its flag sections from
 * flagUsages, and showHelp prints the result. The generated help command ties this to the lookup:
 * its action finds the node that the words name, gives it a help flag and shows its screen. The
 * listings go through Node::commands(), which sorts the subcommands in place, so these functions
 * need a mutable node.
 */
#include "cli/help.h"

#include <algorithm>

#include "cli/complete.h"
#include "cli/lookup.h"
#include "os/error.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace cli {

namespace {

// Width is counted in bytes. A string already that long comes back whole, never cut, so its row is
// merely wider. "add" padded to 11 gets 8 blanks.
std::string padRight(std::string_view s, std::size_t width) {
    std::string out(s);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// No action, not hidden, and only help topics below.
bool isAdditionalHelpTopic(Node& c) {
    // A node without subcommands passes once this line lets it through. One hidden or runnable
    // command anywhere below disqualifies the whole branch.
    if (c.runnable() || c.hidden()) return false;
    for (Node* sub : c.commands())
        if (!isAdditionalHelpTopic(*sub)) return false;
    return true;
}

// The parent's path and the whole name text; " [flags]" when the command
// has flags, unless the text already says so or the command leaves it out.
std::string useLine(const Node& cmd) {
    const Command& def = cmd.definition();
    std::string line = cmd.parent() ? cmd.parent()->commandPath() + " " + std::string(def.use) : std::string(def.use);
    // The merged flag set is tested here, so an inherited persistent flag is enough. With parent
    // path "kiv" and use text "add NAME", the line becomes "kiv add NAME [flags]".
    if (!cmd.flags().empty() && line.find("[flags]") == std::string::npos && !def.disableFlagsInUseLine)
        line += " [flags]";
    return line;
}

// A screen that cannot be written: its error, as one line on the run's
// error stream.
void reportWriteError(Run& run, int err, const char* stream) {
    // Zero means the write succeeded. The result of this second write is dropped, so a broken
    // error stream ends the matter here.
    if (err) run.err().write(std::string("write ") + stream + ": " + os::errorDescription(err) + "\n");
}

}  // namespace

std::string usageString(Node& cmd) {
    const Command& def = cmd.definition();
    const bool available = cmd.hasAvailableSubcommands();
    // No newline yet: every later piece brings its own leading line breaks, so a section that is
    // left out leaves no gap.
    std::string out = "Usage:";
    if (cmd.runnable()) out += "\n  " + useLine(cmd);
    if (available) out += "\n  " + cmd.commandPath() + " [command]";
    if (!def.aliases.empty()) {
        out += "\n\nAliases:\n  ";
        out += cmd.name();
        for (std::string_view a : def.aliases) {
            out += ", ";
            out += a;
        }
    }
    if (available) {
        out += "\n\nAvailable Commands:";
        // The name column is at least 11 bytes wide. The maximum counts hidden subcommands too, so
        // a long hidden name widens the visible list.
        const std::size_t width = std::max<std::size_t>(11, cmd.maxNameLength());
        for (Node* c : cmd.commands()) {
            // isAvailable() is false for the help command, so it is let in by name here. It does
            // not count towards `available`, so help alone does not open this section.
            if (!c->isAvailable() && !c->isHelpCommand()) continue;
            out += "\n  " + padRight(c->name(), width) + " ";
            out += c->definition().shortDesc;
        }
    }
    // The command's own -h/--help line appears only if addHelpFlag() ran on this node earlier, as
    // executeCommand and helpAction both see to.
    const std::vector<Flag*> local = cmd.localFlags();
    if (!local.empty()) out += "\n\nFlags:\n" + flagUsages(local);
    const std::vector<Flag*> inherited = cmd.inheritedFlags();
    if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + flagUsages(inherited);
    // Topics are gathered first so that the heading is written only when at least one exists.
    std::string topics;
    const std::size_t pathWidth = std::max<std::size_t>(11, cmd.maxPathLength());
    for (Node* c : cmd.commands()) {
        if (!isAdditionalHelpTopic(*c)) continue;
        topics += "\n  " + padRight(c->commandPath(), pathWidth) + " ";
        topics += c->definition().shortDesc;
    }
    if (!topics.empty()) out += "\n\nAdditional help topics:" + topics;
    if (available)
        out += "\n\nUse \"" + cmd.commandPath() + " [command] --help\" for more information about a command.";
    out += '\n';
    return out;
}

std::string helpScreen(Node& cmd) {
    const Command& def = cmd.definition();
    std::string screen;
    const std::string_view description = def.longDesc.empty() ? def.shortDesc : def.longDesc;
    if (!description.empty()) {
        screen += text::trimRightSpace(description);
        screen += "\n\n";
    }
    // Any child counts here, hidden or not. A command with neither action nor children shows its
    // description alone.
    if (cmd.runnable() || !cmd.children().empty()) screen += usageString(cmd);
    return screen;
}

// A failed write is reported but not returned, so callers carry on as after a success.
void showHelp(Node& cmd) { reportWriteError(cmd.run(), cmd.run().out().write(helpScreen(cmd)), "/dev/stdout"); }

// Works in two passes, because the usage column depends on the longest prefix of all. With "  -t,
// --toggle" (14 bytes) and "      --config string" (21), usage starts after 24 bytes, so the first
// line gets 10 blanks and the second 3. An empty list gives an empty string.
std::string flagUsages(const std::vector<Flag*>& flags) {
    std::vector<std::pair<std::string, const Flag*>> lines;
    std::size_t width = 0;
    for (const Flag* f : flags) {
        // Both forms put the long name after six bytes, so names line up with or without a
        // shorthand.
        std::string prefix = f->shorthand() ? std::string("  -") + f->shorthand() + ", --" + f->name()
                                            : "      --" + f->name();
        if (f->kind() != Flag::Kind::Boolean) prefix += " " + std::string(f->typeName());
        width = std::max(width, prefix.size());
        lines.emplace_back(std::move(prefix), f);
    }
    const std::string indent(width + 3, ' ');
    std::string out;
    for (auto& [prefix, f] : lines) {
        out += prefix;
        out.append(width + 3 - prefix.size(), ' ');
        for (char c : f->usage()) {
            out += c;
            // Continuation lines of a multi-line usage text start under its first line.
            if (c == '\n') out += indent;
        }
        const std::string& def = f->defaultText();
        // The empty value of each kind, "false" or no text, is not worth showing. Text defaults
        // are quoted and boolean ones stand bare, as in "(default true)".
        if (f->kind() == Flag::Kind::Boolean ? def != "false" : !def.empty())
            out += " (default " + (f->kind() == Flag::Kind::Text ? text::quote(def) : def) + ")";
        out += '\n';
    }
    return std::string(text::trimRightSpace(out));
}

namespace {

// Shows the help screen of the command that the words name; an unknown
// topic is reported with the root's usage text, and is no failure.
void helpAction(Node& cmd, const std::vector<std::string>& args) {
    Run& run = cmd.run();
    // The search starts at the root, so the words are a path from there. No words at all yield the
    // root itself. Words left over below the root are ignored, since found->rest is not read.
    auto found = find(run.root(), args);
    if (!found) {
        std::string topics = "[";
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) topics += ' ';
            topics += text::backquoteOrQuote(args[i]);
        }
        run.err().write("Unknown help topic " + topics + "]\n");
        reportWriteError(run, run.err().write(usageString(run.root())), "/dev/stderr");
        return;
    }
    // The target is only looked up, not executed, so it may lack its help flag, and the screen
    // would then omit it. Repeating the call does no harm.
    found->command->addHelpFlag();
    showHelp(*found->command);
}

// Offers the subcommands of the command that the words so far name.
Completions completeHelpTopics(Node& cmd, const std::vector<std::string>& args, std::string_view toComplete) {
    auto found = find(cmd.run().root(), args);
    if (!found) return {{}, kDirectiveNoFileComp};
    Completions result = completeSubcommands(*found->command, toComplete);
    // Replaces whatever directive the subcommand completion chose: file names are no help topics.
    result.directive = kDirectiveNoFileComp;
    return result;
}

}  // namespace

std::string helpLongDescription(std::string_view rootName) {
    return "Help provides help for any command in the application.\nSimply type " + std::string(rootName) +
           " help [path to command] for full details.";
}

Command makeHelpCommand(std::string_view longDesc) {
    return Command{
        .use = "help [command]",
        .shortDesc = "Help about any command",
        .longDesc = longDesc,
        .run = helpAction,
        .completion = completeHelpTopics,
    };
}

}  // namespace cli
