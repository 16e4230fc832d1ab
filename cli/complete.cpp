#include "cli/complete.h"

#include <fcntl.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <vector>

#include "cli/lookup.h"
#include "os/output.h"
#include "text/number.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace cli {

namespace {

std::expected<void, Error> requireOneArg(Node&, const std::vector<std::string>& args) {
    if (!args.empty()) return {};
    return fail("requires at least 1 arg(s), only received 0");
}

// Whether a shell may complete to the subcommand `c`: the help command, or
// one that is not hidden and runnable or has such subcommands.
bool counts(Node& c) {
    if (c.isHelpCommand()) return true;
    if (c.hidden()) return false;
    if (c.runnable()) return true;
    for (Node* sub : c.commands())
        if (counts(*sub)) return true;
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

// The command that the command line before the word to complete names.
std::expected<Found, Error> findCommand(Node& root, const std::vector<std::string>& commandLine) {
    auto found = find(root, commandLine);
    if (!found) return fail("Unable to find a command for arguments: " + text::bracketList(commandLine));
    return found;
}

// The flag whose value is being completed, or null: named in the word to
// complete before an "=" (the word becomes what follows the "="), or by the
// last remaining word when that is a flag word of a flag that takes a
// value (the word is then taken off the remaining words).
std::expected<Flag*, Error> flagAwaitingValue(Node& cmd, std::vector<std::string>& args, std::string& toComplete) {
    if (cmd.definition().disableFlagParsing) return nullptr;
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
    if (flagName.empty()) return nullptr;
    const FlagSet& flags = cmd.flags();
    Flag* flag = flagName.size() == 1 ? flags.lookupShorthand(flagName[0]) : flags.lookup(flagName);
    if (!flag) return fail("Subcommand '" + std::string(cmd.name()) + "' does not support flag '" + flagName + "'");
    if (!fromPrevious) return flag;
    if (flag->hasNoValueDefault()) return nullptr;  // it took no value: the word is an ordinary one
    args.pop_back();
    return flag;
}

// Parses the remaining words as the command would; `args` becomes the
// positional words.
std::expected<void, Error> parseFlags(Node& cmd, std::vector<std::string>& args) {
    if (cmd.definition().disableFlagParsing) return {};
    auto parsed = cmd.flags().parse(args);
    if (!parsed)
        return fail("Error while parsing flags from args " + text::bracketList(args) + ": " + parsed.error().message);
    args = std::move(*parsed);
    return {};
}

// The flags not yet set whose "--name" or "-shorthand" begins with the
// word: inherited flags first, then local ones.
Completions flagNames(Node& cmd, std::string_view toComplete) {
    Completions result{{}, kDirectiveNoFileComp};
    const auto offer = [&](const std::vector<Flag*>& flags) {
        for (const Flag* f : flags) {
            if (f->changed()) continue;
            if (("--" + f->name()).starts_with(toComplete))
                result.candidates.push_back(candidate("--" + f->name(), f->usage()));
            if (f->shorthand() && (std::string("-") + f->shorthand()).starts_with(toComplete))
                result.candidates.push_back(candidate(std::string("-") + f->shorthand(), f->usage()));
        }
    };
    offer(cmd.inheritedFlags());
    offer(cmd.localFlags());
    return result;
}

// An ordinary word: the subcommands, unless a positional word or a local
// flag of the command's own is given, then what the command's own
// completion function adds (its directive wins).
Completions subcommandsAndOwn(Node& cmd, const std::vector<std::string>& args, std::string_view toComplete) {
    Completions result;
    bool localFlagSet = false;
    for (const Flag* f : cmd.localNonPersistentFlags()) localFlagSet |= f->changed();
    if (args.empty() && !localFlagSet) result = completeSubcommands(cmd, toComplete);
    if (const CompletionFunction own = cmd.definition().completion) {
        Completions more = own(cmd, args, toComplete);
        for (auto& c : more.candidates) result.candidates.push_back(std::move(c));
        result.directive = more.directive;
    }
    return result;
}

// The answer for the words of a command line, the last being the word to
// complete.
std::expected<Completions, Error> searchCandidates(Node& root, std::vector<std::string> words) {
    std::string toComplete = std::move(words.back());
    words.pop_back();
    auto found = findCommand(root, words);
    if (!found) return std::unexpected(std::move(found.error()));
    Node& cmd = *found->command;
    std::vector<std::string> args = std::move(found->rest);

    auto awaiting = flagAwaitingValue(cmd, args, toComplete);
    if (!awaiting) return std::unexpected(std::move(awaiting.error()));
    if (auto ok = parseFlags(cmd, args); !ok) return std::unexpected(std::move(ok.error()));
    // No flag offers values: the shell's own completion applies.
    if (*awaiting) return Completions{};
    if (toComplete.starts_with("-") && toComplete.find('=') == std::string::npos) return flagNames(cmd, toComplete);
    return subcommandsAndOwn(cmd, args, toComplete);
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

// On the run's error stream, and appended to BASH_COMP_DEBUG_FILE when the
// run's environment names one.
void writeErrorNote(Run& run, const std::string& message) {
    const std::string note = "[Debug] [Error] " + message + "\n";
    if (const auto path = run.environment().getNonEmpty("BASH_COMP_DEBUG_FILE")) {
        // Never wait for the file: a FIFO that nobody reads cannot be opened
        // (and one whose reader stalls takes no more than fits), so a
        // shell's tab never hangs on it.
        const int fd =
            ::open(std::string(*path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd >= 0) {
            os::writeAll(fd, note);
            ::close(fd);
        }
    }
    run.err().write(note);
}

void completeAction(Node& cmd, const std::vector<std::string>& args) {
    Run& run = cmd.run();
    Completions answer;
    if (auto search = searchCandidates(run.root(), args)) {
        answer = std::move(*search);
    } else {
        writeErrorNote(run, search.error().message);
    }
    const bool noDescriptions = cmd.calledAs() == kCompleteNoDescName;
    std::string out;
    for (const std::string& c : answer.candidates) {
        std::string_view line = c;
        if (noDescriptions) line = line.substr(0, line.find('\t'));
        line = line.substr(0, line.find('\n'));
        out += text::trimSpace(line);
        out += '\n';
    }
    out += ':';
    out += text::formatUint(answer.directive);
    out += '\n';
    run.out().write(out);
    run.err().write("Completion ended with directive: " + directiveNames(answer.directive) + "\n");
}

}  // namespace

Completions completeSubcommands(Node& cmd, std::string_view toComplete) {
    Completions result;
    for (Node* c : cmd.commands()) {
        if (!counts(*c)) continue;
        result.directive = kDirectiveNoFileComp;
        if (c->name().starts_with(toComplete))
            result.candidates.push_back(candidate(c->name(), c->definition().shortDesc));
    }
    return result;
}

Command makeCompletionCommand() {
    return Command{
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
}

}  // namespace cli
