#pragma once
// Commands: the record, the tree, the command-word lookup and the run of
// one command line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"

namespace cli {

struct Command;

using Action = void (*)(Command& cmd, const std::vector<std::string>& args);
using ArgsValidator = std::optional<Error> (*)(Command& cmd, const std::vector<std::string>& args);

inline constexpr unsigned kDirectiveNoFileComp = 4;

struct Completions {
    std::vector<std::string> candidates;  // "word\tdescription"
    unsigned directive = 0;
};
using CompletionFunction = Completions (*)(Command& cmd, const std::vector<std::string>& args,
                                           std::string_view toComplete);

struct Command {
    // Static properties, as the program writes them.
    std::string_view use;  // the name, optionally a blank and an argument hint
    std::string_view shortDesc;
    std::string_view longDesc;
    std::vector<std::string_view> aliases{};
    Action run = nullptr;
    ArgsValidator args = nullptr;
    bool hidden = false;
    bool disableFlagParsing = false;
    bool disableFlagsInUseLine = false;
    CompletionFunction completion = nullptr;

    // State the framework keeps during a run.
    Command* parent = nullptr;
    std::vector<Command*> children{};
    bool childrenSorted = false;
    std::size_t maxNameLen = 0;
    std::size_t maxPathLen = 0;
    Command* helpCommand = nullptr;
    std::string calledAs{};
    int suggestionsMinimumDistance = 0;
    FlagSet ownFlags{};
    FlagSet persistentFlagSet{};

    std::string_view name() const;
    std::string commandPath() const;
    std::string useLine();
    Command& root();

    // The subcommands, sorted by name first when an addition left them unsorted.
    const std::vector<Command*>& commands();
    void addCommand(Command& child);
    void removeCommand(Command& child);

    bool runnable() const { return run != nullptr; }
    bool hasAvailableSubCommands();
    // Listed and suggested: not hidden, not the generated help command, and
    // runnable or with available subcommands of its own.
    bool isAvailableCommand();

    // The flags the command parses: its own, its persistent ones and its
    // ancestors' persistent ones (merged in on each call).
    FlagSet& flags();
    FlagSet& persistentFlags() { return persistentFlagSet; }
    void mergePersistentFlags();
    std::vector<Flag*> localFlags();
    std::vector<Flag*> localNonPersistentFlags();
    std::vector<Flag*> inheritedFlags();
    void initDefaultHelpFlag();

    std::string usageString();
    // Writes the help screen to standard output.
    void help();
};

// Start-up hooks run before every action.
void onInitialize(void (*hook)());

struct FindResult {
    Command* command;
    std::vector<std::string> rest;
    std::optional<Error> error;
};

// Finds the command that the words name, from `from`, passing over flags
// and their values; applies the leftover-word rule.
FindResult find(Command& from, std::vector<std::string> words);

// The command words among `words`, by the flags `cmd` sees.
std::vector<std::string> stripFlags(const std::vector<std::string>& words, Command& cmd);

// Edit distance over bytes.
std::size_t editDistance(std::string_view a, std::string_view b);

// Runs the root on the process's words; reports failures on standard
// error and returns them.
std::optional<Error> execute(Command& root, const std::vector<std::string>& words);

// The generated help command and its action (help.cpp).
Command& makeHelpCommand(Command& root);

// The completion command: placed under the root when the words name it.
void placeCompletionCommand(Command& root, const std::vector<std::string>& words);

// The subcommands of `cmd` a shell may complete to, with the directive that
// offering them sets (none offerable: 0).
Completions completeSubcommands(Command& cmd, std::string_view toComplete);

}  // namespace cli
