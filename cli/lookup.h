#pragma once
// The command-word lookup: which command a command line names, the words
// left for it, the leftover-word rule and its suggestions.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/run.h"

namespace cli {

// A suggestion is a command whose name is within this edit distance of
// the mistyped word (both lower-cased), or begins with it.
inline constexpr std::size_t kSuggestionDistance = 2;

struct Found {
    Node* command;
    std::vector<std::string> rest;  // the words without the command words
};

// The command words among `words` by the flags that `cmd` sees: flags are
// passed over, and so is the next word after a flag that is not known to
// take no value; nothing after "--" is a command word.
std::vector<std::string> stripFlags(const std::vector<std::string>& words, const Node& cmd);

// The first subcommand of `cmd`, in list order, that `word` selects; null
// when none does.
Node* findSubcommand(const Node& cmd, std::string_view word);

// Follows the command words down from `from`, matching names and aliases
// exactly and recording the word that chose each command; each command word
// taken removes the first equal word. Then the leftover-word rule: a
// command without an argument validator that has subcommands and no parent
// (the root) fails on a command word left over, with "unknown command
// ..." and the suggestion block.
std::expected<Found, Error> find(Node& from, std::vector<std::string> words);

// Edit distance over bytes: single-byte insertions, deletions and
// substitutions, each costing 1.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace cli
