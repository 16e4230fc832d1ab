#pragma once
// Flags: cli::Flag, one named option and the variable it is bound to, and
// cli::FlagSet, flags by long name and by shorthand, with the parser of a
// command's words and the getters through which a program reads values.
//
// A definition (defineText, defineBool) must follow these rules:
//   - the long name is not empty, and no other flag of the set has it;
//   - the shorthand is 0 (none) or one ASCII character that no other flag
//     of the set has;
//   - a text flag is bound to a variable; a boolean flag may go without
//     one (the record then keeps its value).
// Breaking one is a programming error that no user can reach: the set
// writes a one-line message to standard error and aborts at once.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"

namespace cli {

// One flag. Its value lives in the variable it is bound to; records are
// shared between flag sets, never copied, so a value parsed anywhere lands
// in the definer's variable and the set-on-the-command-line mark is one.
// Value and mark belong to the definition, not to a run: a second run over
// the same definitions starts from what the first one left.
class Flag {
public:
    enum class Kind { Text, Boolean };

    const std::string& name() const { return name_; }
    char shorthand() const { return shorthand_; }  // 0: none
    const std::string& usage() const { return usage_; }
    // The value's text at definition: help screens show it when it is not
    // the empty value of the kind.
    const std::string& defaultText() const { return defaultText_; }
    // Whether a parse assigned the flag a value.
    bool changed() const { return changed_; }
    Kind kind() const { return kind_; }

    // The text a flag takes when written without a value: booleans only.
    bool hasNoValueDefault() const { return kind_ == Kind::Boolean; }
    std::string_view noValueDefault() const { return "true"; }

    std::string_view typeName() const { return kind_ == Kind::Boolean ? "bool" : "string"; }
    std::string valueText() const;
    bool boolValue() const { return kind_ == Kind::Boolean && *boolean_; }

    // "-t, --toggle" or "--config".
    std::string displayName() const;

    // Converts and stores a value from the command line, and marks the
    // flag set. A boolean takes only the words 1 t T TRUE true True and
    // 0 f F FALSE false False; any other text fails with the message of an
    // invalid argument and changes nothing.
    std::expected<void, Error> assign(std::string_view value);

private:
    friend class FlagSet;
    // Made by FlagSet's definitions, which check the rules above; each
    // stores the default in the flag's storage.
    Flag(std::string name, char shorthand, std::string usage, std::string* var, std::string_view value);
    Flag(std::string name, char shorthand, std::string usage, bool* var, bool value);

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

// Flags by long name and by shorthand, in order of addition. A set owns
// the flags defined in it and shares those added to it.
class FlagSet {
public:
    // Defines a text flag bound to *var, stores `value` in it and returns
    // the record (rules above).
    Flag& defineText(std::string* var, std::string name, char shorthand, std::string_view value,
                     std::string usage);
    // Defines a boolean flag bound to *var, or to the record's own storage
    // when var is null; stores `value` there and returns the record.
    Flag& defineBool(bool* var, std::string name, char shorthand, bool value, std::string usage);

    // Shares a flag that another set owns, unless a flag of that long name
    // is in the set already (then nothing changes).
    void add(Flag* flag);

    // By long name, exactly; null when absent.
    Flag* lookup(std::string_view name) const;
    // By shorthand; null for 0 or when absent.
    Flag* lookupShorthand(char c) const;
    bool empty() const { return flags_.empty(); }
    // In order of addition.
    const std::vector<Flag*>& all() const { return flags_; }

    // In byte order of the long names.
    std::vector<Flag*> sorted() const;

    // Parses a command's words: assigns the flags that they give and
    // returns the positional words in order, or the first error (which may
    // be the help request, for "--help" or "-h" when the set lacks them).
    // Flags assigned before the failing word keep their values.
    std::expected<std::vector<std::string>, Error> parse(const std::vector<std::string>& words);

    // The current value of a flag; an error for a name that the set lacks or
    // a flag of another kind. They change nothing and write nothing.
    std::expected<std::string, Error> getText(std::string_view name) const;
    std::expected<bool, Error> getBool(std::string_view name) const;

private:
    void checkDefinition(const std::string& name, char shorthand) const;
    Flag& adopt(std::unique_ptr<Flag> flag);
    std::expected<void, Error> parseLong(const std::vector<std::string>& words, std::size_t& i);
    std::expected<void, Error> parseShorthands(const std::vector<std::string>& words, std::size_t& i);

    std::vector<Flag*> flags_;
    std::vector<std::unique_ptr<Flag>> owned_;
};

}  // namespace cli
