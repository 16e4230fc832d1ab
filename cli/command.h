#pragma once
// cli::Command: a command as the program declares it: its name text,
// descriptions, aliases, action, argument validator, flags, subcommands.
// A definition holds nothing of a run; the run (cli/run.h) builds its own
// view of every command (cli::Node) and hands that to actions, argument
// validators and completion functions. Definitions are complete before a
// run starts and do not change while it lasts.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/flags.h"

namespace cli {

class Node;

// Completion directives: bits that tell the shell how to treat the
// candidates of an answer.
inline constexpr unsigned kDirectiveDefault = 0;
inline constexpr unsigned kDirectiveNoFileComp = 4;

// An answer to a completion request: candidates ("word\tdescription"), in
// the order given, and the directive.
struct Completions {
    std::vector<std::string> candidates;
    unsigned directive = kDirectiveDefault;
};

// Runs the command with its positional words.
using Action = void (*)(Node& cmd, const std::vector<std::string>& args);
// Checks the positional words before the action runs; an error ends the run
// as a failure of the command.
using ArgsValidator = std::expected<void, Error> (*)(Node& cmd, const std::vector<std::string>& args);
// Proposes completions of `toComplete`, after the command's positional words.
using CompletionFunction = Completions (*)(Node& cmd, const std::vector<std::string>& args,
                                           std::string_view toComplete);

struct Command {
    // The name, optionally followed by a blank and an argument hint.
    std::string_view use{};
    std::string_view shortDesc{};
    std::string_view longDesc{};
    std::vector<std::string_view> aliases{};
    // Without an action a command only shows its help screen.
    Action run = nullptr;
    // Without a validator the leftover-word rule of the lookup applies
    // (cli/lookup.h).
    ArgsValidator args = nullptr;
    // Never listed, suggested or offered; still runnable.
    bool hidden = false;
    // The action receives every word as typed; no flag is parsed.
    bool disableFlagParsing = false;
    // The use line carries no " [flags]".
    bool disableFlagsInUseLine = false;
    CompletionFunction completion = nullptr;

    // Kept public for designated initialisers; use the functions below.
    FlagSet ownFlagSet{};
    FlagSet persistentFlagSet{};
    std::vector<Command*> subcommands{};

    // The name text up to its first blank.
    std::string_view name() const { return use.substr(0, use.find(' ')); }
    // Whether `word` selects the command: its name or an alias, exactly.
    bool isCalled(std::string_view word) const {
        if (name() == word) return true;
        for (std::string_view alias : aliases)
            if (alias == word) return true;
        return false;
    }

    // The command's own flags.
    FlagSet& flags() { return ownFlagSet; }
    const FlagSet& flags() const { return ownFlagSet; }
    // Flags the command defines and lends to every command below it.
    FlagSet& persistentFlags() { return persistentFlagSet; }
    const FlagSet& persistentFlags() const { return persistentFlagSet; }

    // Declares `child` as a subcommand, after those declared before it.
    void addCommand(Command& child) { subcommands.push_back(&child); }
};

}  // namespace cli
