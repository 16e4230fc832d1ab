// The hidden command through which a shell asks for completions.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/command.h"
#include "os/output.h"
#include "text/number.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace cli {

namespace {

constexpr std::string_view kCompleteName = "__complete";
constexpr std::string_view kCompleteNoDescName = "__completeNoDesc";

std::optional<Error> requireOneArg(Command&, const std::vector<std::string>& args) {
    if (!args.empty()) return std::nullopt;
    return Error::failure("requires at least 1 arg(s), only received 0");
}

bool counts(Command& parent, Command& c) {
    if (&c == parent.helpCommand) return true;
    if (c.hidden) return false;
    if (c.runnable()) return true;
    for (Command* sub : c.commands())
        if (counts(c, *sub)) return true;
    return false;
}

std::string candidate(std::string_view word, std::string_view description) {
    std::string out(word);
    out += '\t';
    out += description;
    return out;
}

// A flag word: "--" and at least one more character, or "-" and a
// character other than "-"; never one holding "=".
bool isFlagWord(std::string_view w) {
    if (w.find('=') != std::string_view::npos) return false;
    return (w.starts_with("--") && w.size() >= 3) || (w.size() >= 2 && w[0] == '-' && w[1] != '-');
}

std::string_view trimLeadingDashes(std::string_view s) {
    while (!s.empty() && s[0] == '-') s.remove_prefix(1);
    return s;
}

struct Search {
    std::vector<std::string> candidates;
    unsigned directive = 0;
    std::optional<std::string> error;
};

Search searchCandidates(Command& root, std::vector<std::string> words) {
    std::string toComplete = std::move(words.back());
    words.pop_back();
    FindResult found = find(root, words);
    if (found.error) return {{}, 0, "Unable to find a command for arguments: " + text::bracketList(words)};
    Command& cmd = *found.command;
    std::vector<std::string> args = std::move(found.rest);

    // A flag whose value is being completed.
    Flag* awaiting = nullptr;
    if (!cmd.disableFlagParsing) {
        std::string flagName;
        bool fromPrevious = false;
        if (toComplete.starts_with("-")) {
            if (const std::size_t eq = toComplete.find('='); eq != std::string::npos) {
                flagName = trimLeadingDashes(std::string_view(toComplete).substr(0, eq));
                toComplete.erase(0, eq + 1);
            }
        } else if (!args.empty() && isFlagWord(args.back())) {
            flagName = trimLeadingDashes(args.back());
            fromPrevious = true;
        }
        if (!flagName.empty()) {
            FlagSet& flags = cmd.flags();
            awaiting = flagName.size() == 1 ? flags.lookupShorthand(flagName[0]) : flags.lookup(flagName);
            if (!awaiting)
                return {{}, 0, "Subcommand '" + std::string(cmd.name()) + "' does not support flag '" + flagName + "'"};
            if (fromPrevious) {
                if (awaiting->hasNoValueDefault()) {
                    awaiting = nullptr;
                } else {
                    args.pop_back();
                }
            }
        }
    }

    if (!cmd.disableFlagParsing) {
        auto parsed = cmd.flags().parse(args);
        if (!parsed)
            return {{}, 0, "Error while parsing flags from args " + text::bracketList(args) + ": " + parsed.error().message};
        args = std::move(*parsed);
    }

    Search result;
    if (!awaiting && toComplete.starts_with("-") && toComplete.find('=') == std::string::npos) {
        const auto offer = [&](const std::vector<Flag*>& flags) {
            for (const Flag* f : flags) {
                if (f->changed() || f->hidden()) continue;
                if (("--" + f->name()).starts_with(toComplete)) result.candidates.push_back(candidate("--" + f->name(), f->usage()));
                if (f->shorthand() && (std::string("-") + f->shorthand()).starts_with(toComplete))
                    result.candidates.push_back(candidate(std::string("-") + f->shorthand(), f->usage()));
            }
        };
        offer(cmd.inheritedFlags());
        offer(cmd.localFlags());
        result.directive = kDirectiveNoFileComp;
        return result;
    }
    if (awaiting) return result;  // no flag offers values: the shell's own completion applies

    bool localFlagSet = false;
    for (const Flag* f : cmd.localNonPersistentFlags()) localFlagSet |= f->changed();
    if (args.empty() && !localFlagSet) {
        Completions subs = completeSubcommands(cmd, toComplete);
        result.candidates = std::move(subs.candidates);
        result.directive = subs.directive;
    }
    if (cmd.completion) {
        Completions more = cmd.completion(cmd, args, toComplete);
        for (auto& c : more.candidates) result.candidates.push_back(std::move(c));
        result.directive = more.directive;
    }
    return result;
}

std::string directiveNames(unsigned directive) {
    static constexpr std::string_view names[] = {
        "ShellCompDirectiveError", "ShellCompDirectiveNoSpace", "ShellCompDirectiveNoFileComp",
        "ShellCompDirectiveFilterFileExt", "ShellCompDirectiveFilterDirs"};
    std::string out;
    for (unsigned bit = 0; bit < 5; ++bit) {
        if (!(directive & (1u << bit))) continue;
        if (!out.empty()) out += ", ";
        out += names[bit];
    }
    return out.empty() ? "ShellCompDirectiveDefault" : out;
}

void writeErrorNote(const std::string& message) {
    const std::string note = "[Debug] [Error] " + message + "\n";
    if (const char* path = std::getenv("BASH_COMP_DEBUG_FILE"); path && *path) {
        // Never wait for the file: a FIFO that nobody reads cannot be opened
        // (and one whose reader stalls takes no more than fits), so a
        // shell's tab never hangs on it.
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd >= 0) {
            os::writeAll(fd, note);
            ::close(fd);
        }
    }
    os::writeErr(note);
}

void completeAction(Command& cmd, const std::vector<std::string>& args) {
    Search search = searchCandidates(cmd.root(), args);
    if (search.error) {
        writeErrorNote(*search.error);
        search.candidates.clear();
        search.directive = 0;
    }
    const bool noDescriptions = cmd.calledAs == kCompleteNoDescName;
    std::string out;
    for (const std::string& c : search.candidates) {
        std::string_view line = c;
        if (noDescriptions) line = line.substr(0, line.find('\t'));
        line = line.substr(0, line.find('\n'));
        out += text::trimSpace(line);
        out += '\n';
    }
    const unsigned directive = search.directive >= 32 ? 0 : search.directive;
    out += ':';
    out += text::formatUint(directive);
    out += '\n';
    os::writeOut(out);
    os::writeErr("Completion ended with directive: " + directiveNames(directive) + "\n");
}

}  // namespace

Completions completeSubcommands(Command& cmd, std::string_view toComplete) {
    Completions result;
    for (Command* c : cmd.commands()) {
        if (!counts(cmd, *c)) continue;
        result.directive = kDirectiveNoFileComp;
        if (c->name().starts_with(toComplete)) result.candidates.push_back(candidate(c->name(), c->shortDesc));
    }
    return result;
}

void placeCompletionCommand(Command& root, const std::vector<std::string>& words) {
    static Command complete{
        .use = "__complete [command-line]",
        .shortDesc = "Request shell completion choices for the specified command-line",
        .longDesc = "__complete is a special command that is used by the shell completion logic\n"
                    "to request completion choices for the specified command-line.",
        .aliases = {kCompleteNoDescName},
        .run = completeAction,
        .args = requireOneArg,
        .hidden = true,
        .disableFlagParsing = true,
        .disableFlagsInUseLine = true,
    };
    root.addCommand(complete);
    FindResult found = find(root, words);
    if (found.error || found.command->name() != kCompleteName) root.removeCommand(complete);
}

}  // namespace cli
