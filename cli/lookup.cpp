/*
 * Decides which command a line names, before its flags are really parsed. find() walks down the
 * tree: at each node stripFlags guesses the command words from the flags known there, and
 * findSubcommand matches the first of them. When no word matches, checkLeftoverWords decides
 * whether the rest is acceptable or an unknown command with suggestions. Run uses the same two
 * helpers to decide whether to add the completion command, so a change to them affects both
 * decisions.
 */
#include "cli/lookup.h"

#include <algorithm>

#include "text/quote.h"
#include "text/unicode.h"

namespace cli {

namespace {

// An unknown flag (null) counts as one that needs a value, so the word after it is skipped.
bool hasNoValueDefault(const Flag* f) { return f && f->hasNoValueDefault(); }

// "\n\nDid you mean this?\n" and a tab-indented line per suggested
// subcommand, or nothing.
std::string suggestions(Node& cmd, std::string_view word) {
    const std::string lowerWord = text::toLower(word);
    std::string block;
    for (Node* c : cmd.commands()) {
        if (!c->isAvailable()) continue;
        const std::string lowerName = text::toLower(c->name());
        // Swapped letters cost two edits, so "lsit" still suggests "list". The prefix test catches
        // short beginnings that are many edits away, such as "comp" for "completion".
        if (editDistance(lowerWord, lowerName) <= kSuggestionDistance || lowerName.starts_with(lowerWord)) {
            block += '\t';
            block += c->name();
            block += '\n';
        }
    }
    return block.empty() ? block : "\n\nDid you mean this?\n" + block;
}

std::expected<void, Error> checkLeftoverWords(Node& found, const std::vector<std::string>& rest) {
    if (found.definition().args || found.children().empty() || found.parent()) return {};
    // The remaining words still contain flags and their values, which must not be reported as
    // commands.
    const std::vector<std::string> words = stripFlags(rest, found);
    if (words.empty()) return {};
    return fail("unknown command " + text::quote(words[0]) + " for " + text::quote(found.commandPath()) +
                suggestions(found, words[0]));
}

}  // namespace

Node* findSubcommand(const Node& cmd, std::string_view word) {
    // Where two subcommands answer to one word, position decides. commands() sorts this same list,
    // so an earlier listing can change which comes first.
    for (Node* c : cmd.children())
        if (c->definition().isCalled(word)) return c;
    return nullptr;
}

std::vector<std::string> stripFlags(const std::vector<std::string>& words, const Node& cmd) {
    const FlagSet& flags = cmd.flags();
    std::vector<std::string> commandWords;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") break;
        const bool noEq = w.find('=') == std::string::npos;
        // With a text flag "config" and a boolean "toggle", the words --config x add --toggle y
        // give "add" and "y". "--config=x" carries its own value, so nothing after it is skipped.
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

std::expected<Found, Error> find(Node& from, std::vector<std::string> words) {
    Node* cmd = &from;
    for (;;) {
        // Computed afresh at each level, because the child's merged set may know flags that its
        // parent's does not.
        const std::vector<std::string> commandWords = stripFlags(words, *cmd);
        if (commandWords.empty()) break;
        Node* next = findSubcommand(*cmd, commandWords[0]);
        if (!next) break;
        next->setCalledAs(commandWords[0]);
        // commandWords holds copies taken from `words`, so the search always finds an element to
        // erase.
        words.erase(std::find(words.begin(), words.end(), commandWords[0]));
        cmd = next;
    }
    if (auto ok = checkLeftoverWords(*cmd, words); !ok) return std::unexpected(std::move(ok.error()));
    return Found{cmd, std::move(words)};
}

// Keeps one row of the distance table and overwrites it for each byte of `a`. For "ad" against
// "add" the row goes 0 1 2 3, then 1 0 1 2, then 2 1 0 1, and the last cell gives 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old cell is the next column's diagonal, so it must be saved before being
            // overwritten.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace cli
