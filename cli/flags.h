#pragma once
// Flags: records, flag sets and the parser of a command's words.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A failure of the framework. A help request travels the same road as an
// error and is told apart by its kind, never by its text.
struct Error {
    enum class Kind { Failure, HelpRequested };
    Kind kind = Kind::Failure;
    std::string message;

    static Error failure(std::string message) { return {Kind::Failure, std::move(message)}; }
    static Error helpRequested();
    bool isHelpRequest() const { return kind == Kind::HelpRequested; }
};

class Flag {
public:
    enum class Kind { Text, Boolean };

    Flag(Kind kind, std::string name, char shorthand, std::string usage, std::string* text, bool* boolean);

    const std::string& name() const { return name_; }
    char shorthand() const { return shorthand_; }  // 0: none
    const std::string& usage() const { return usage_; }
    const std::string& defaultText() const { return defaultText_; }
    bool changed() const { return changed_; }
    bool hidden() const { return false; }
    Kind kind() const { return kind_; }

    // The text a flag takes when written without a value: booleans only.
    bool hasNoValueDefault() const { return kind_ == Kind::Boolean; }
    std::string_view noValueDefault() const { return "true"; }

    std::string_view typeName() const { return kind_ == Kind::Boolean ? "bool" : "string"; }
    std::string valueText() const;
    bool boolValue() const { return kind_ == Kind::Boolean && *boolean_; }

    // "-t, --toggle" or "--config".
    std::string displayName() const;

    // Converts and stores a value from the command line; marks the flag set.
    std::optional<Error> assign(std::string_view value);

private:
    Kind kind_;
    std::string name_;
    char shorthand_;
    std::string usage_;
    std::string* text_;
    bool* boolean_;
    bool ownBoolean_ = false;  // storage when the definer supplies none
    std::string defaultText_;
    bool changed_ = false;
};

// Flags by long name and by shorthand. Records are shared: a set may hold
// flags that another set owns, so a value parsed anywhere lands in the
// definer's variable.
class FlagSet {
public:
    Flag& defineText(std::string* var, std::string name, char shorthand, std::string_view value,
                     std::string usage);
    Flag& defineBool(bool* var, std::string name, char shorthand, bool value, std::string usage);

    void add(Flag* flag);
    Flag* lookup(std::string_view name) const;
    Flag* lookupShorthand(char c) const;
    bool empty() const { return flags_.empty(); }

    // In byte order of the long names.
    std::vector<Flag*> sorted() const;

    // Parses words: flags are assigned, positional words come back.
    std::expected<std::vector<std::string>, Error> parse(const std::vector<std::string>& words);

    // Getters: the current value, or an error for an unknown name or a
    // flag of another kind.
    std::expected<std::string, Error> getText(std::string_view name) const;
    std::expected<bool, Error> getBool(std::string_view name) const;

private:
    std::optional<Error> parseLong(const std::vector<std::string>& words, std::size_t& i);
    std::optional<Error> parseShorthands(const std::vector<std::string>& words, std::size_t& i);

    std::vector<Flag*> flags_;
    std::vector<std::unique_ptr<Flag>> owned_;
};

// The flag lines of a help section, aligned; no trailing newline.
std::string flagUsages(const std::vector<Flag*>& flags);

}  // namespace cli
