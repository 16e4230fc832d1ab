// Help screens, usage texts and the generated help command.
#include <algorithm>

#include "cli/command.h"
#include "os/output.h"
#include "text/quote.h"
#include "os/error.h"
#include "text/unicode.h"

namespace cli {

namespace {

std::string padRight(std::string_view s, std::size_t width) {
    std::string out(s);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

bool isAdditionalHelpTopic(Command& c) {
    if (c.runnable() || c.hidden) return false;
    for (Command* sub : c.commands())
        if (!isAdditionalHelpTopic(*sub)) return false;
    return true;
}

// A screen that cannot be written: its error, as one line on standard error.
void reportWriteError(int err, const char* stream) {
    if (err) os::writeErr(std::string("write ") + stream + ": " + os::errorDescription(err) + "\n");
}

}  // namespace

std::string Command::usageString() {
    mergePersistentFlags();
    const bool available = hasAvailableSubCommands();
    std::string out = "Usage:";
    if (runnable()) out += "\n  " + useLine();
    if (available) out += "\n  " + commandPath() + " [command]";
    if (!aliases.empty()) {
        out += "\n\nAliases:\n  ";
        out += name();
        for (std::string_view a : aliases) {
            out += ", ";
            out += a;
        }
    }
    if (available) {
        out += "\n\nAvailable Commands:";
        const std::size_t width = std::max<std::size_t>(11, maxNameLen);
        for (Command* c : commands()) {
            if (!c->isAvailableCommand() && c->name() != "help") continue;
            out += "\n  " + padRight(c->name(), width) + " ";
            out += c->shortDesc;
        }
    }
    const std::vector<Flag*> local = localFlags();
    if (!local.empty()) out += "\n\nFlags:\n" + flagUsages(local);
    const std::vector<Flag*> inherited = inheritedFlags();
    if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + flagUsages(inherited);
    std::string topics;
    const std::size_t pathWidth = std::max<std::size_t>(11, maxPathLen);
    for (Command* c : commands()) {
        if (!isAdditionalHelpTopic(*c)) continue;
        topics += "\n  " + padRight(c->commandPath(), pathWidth) + " ";
        topics += c->shortDesc;
    }
    if (!topics.empty()) out += "\n\nAdditional help topics:" + topics;
    if (available)
        out += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
    out += '\n';
    return out;
}

void Command::help() {
    mergePersistentFlags();
    std::string screen;
    const std::string_view description = longDesc.empty() ? shortDesc : longDesc;
    if (!description.empty()) {
        screen += text::trimRightSpace(description);
        screen += "\n\n";
    }
    if (runnable() || !children.empty()) screen += usageString();
    reportWriteError(os::writeOut(screen), "/dev/stdout");
}

namespace {

void helpAction(Command& cmd, const std::vector<std::string>& args) {
    Command& root = cmd.root();
    FindResult found = find(root, args);
    if (found.error) {
        std::string topics = "[";
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) topics += ' ';
            topics += text::backquoteOrQuote(args[i]);
        }
        os::writeErr("Unknown help topic " + topics + "]\n");
        reportWriteError(os::writeErr(root.usageString()), "/dev/stderr");
        return;
    }
    found.command->initDefaultHelpFlag();
    found.command->help();
}

Completions completeHelpTopics(Command& cmd, const std::vector<std::string>& args, std::string_view toComplete);

}  // namespace

Command& makeHelpCommand(Command& root) {
    if (root.helpCommand) return *root.helpCommand;
    static std::string longDesc;
    longDesc = "Help provides help for any command in the application.\nSimply type " + std::string(root.name()) +
               " help [path to command] for full details.";
    static Command help{
        .use = "help [command]",
        .shortDesc = "Help about any command",
        .longDesc = longDesc,
        .run = helpAction,
        .completion = completeHelpTopics,
    };
    root.helpCommand = &help;
    return help;
}

namespace {

// Offers the subcommands of the command that the words so far name.
Completions completeHelpTopics(Command& cmd, const std::vector<std::string>& args, std::string_view toComplete) {
    FindResult found = find(cmd.root(), args);
    if (found.error) return {{}, kDirectiveNoFileComp};
    Completions result = completeSubcommands(*found.command, toComplete);
    result.directive = kDirectiveNoFileComp;
    return result;
}

}  // namespace

}  // namespace cli
