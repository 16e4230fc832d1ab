/*
 * Defines flags, stores their values and parses command line words against a set of them. A Flag
 * writes straight into a variable, its default at definition and later values through assign. A
 * FlagSet owns the flags it defines and may also point to flags borrowed through add; lookups and
 * parsing treat both alike. parse hands each flag word to parseLong or parseShorthands, which move
 * the shared word index past what they consume, and returns the positional words. Bad definitions
 * abort the program, while bad input comes back as an Error.
 */
#include "cli/flags.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "os/output.h"
#include "text/quote.h"

namespace cli {

// Overwrites the variable with the default at once. var must not be null, which defineText checks
// beforehand.
Flag::Flag(std::string name, char shorthand, std::string usage, std::string* var, std::string_view value)
    : kind_(Kind::Text), name_(std::move(name)), shorthand_(shorthand), usage_(std::move(usage)), text_(var),
      boolean_(nullptr) {
    *text_ = value;
    // Read back after the assignment, since valueText looks at the variable.
    defaultText_ = valueText();
}

// Without a variable the flag points at its own member, so the object must stay at one address;
// adopt ensures that by holding it through a unique_ptr.
Flag::Flag(std::string name, char shorthand, std::string usage, bool* var, bool value)
    : kind_(Kind::Boolean), name_(std::move(name)), shorthand_(shorthand), usage_(std::move(usage)), text_(nullptr),
      boolean_(var ? var : &ownBoolean_) {
    *boolean_ = value;
    defaultText_ = valueText();
}

std::string Flag::valueText() const {
    if (kind_ == Kind::Boolean) return *boolean_ ? "true" : "false";
    return *text_;
}

std::string Flag::displayName() const {
    if (shorthand_) return std::string("-") + shorthand_ + ", --" + name_;
    return "--" + name_;
}

namespace {

// Accepts just these spellings: "yes" or "tRUE" give nullopt, which assign reports as an error
// rather than reading as false.
std::optional<bool> parseBoolWord(std::string_view v) {
    for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
        if (v == t) return true;
    for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
        if (v == f) return false;
    return std::nullopt;
}

// A definition that breaks the rules of flags.h: the program is wrong, not
// its user, so it stops here rather than run with a flag that cannot work.
[[noreturn]] void refuseDefinition(const std::string& what) {
    os::writeErr("cli: bad flag definition: " + what + "\n");
    std::abort();
}

}  // namespace

// A refused value leaves both the variable and the changed mark as they were. When a flag is given
// repeatedly, the last value stays.
std::expected<void, Error> Flag::assign(std::string_view value) {
    if (kind_ == Kind::Boolean) {
        const auto b = parseBoolWord(value);
        if (!b)
            return fail("invalid argument " + text::quote(value) + " for " + text::quote(displayName()) +
                        " flag: parseBool: parsing " + text::quote(value) + ": invalid syntax");
        *boolean_ = *b;
    } else {
        *text_ = value;
    }
    // Set even if the new value equals the default: it records that a value was given, not that it
    // differs.
    changed_ = true;
    return {};
}

// Runs before the flag is created, and its lookups include borrowed flags, so a new definition may
// not clash with those either.
void FlagSet::checkDefinition(const std::string& name, char shorthand) const {
    if (name.empty()) refuseDefinition("a flag without a long name");
    if (lookup(name)) refuseDefinition("--" + name + " defined twice in one set");
    if (shorthand == 0) return;
    // parseShorthands reads one byte at a time, so a multi-byte character could not be matched.
    // The cast matters where char is signed and such bytes are negative.
    if (static_cast<unsigned char>(shorthand) >= 0x80)
        refuseDefinition("--" + name + " has a shorthand that is not one ASCII character");
    if (const Flag* other = lookupShorthand(shorthand))
        refuseDefinition("--" + name + " takes the shorthand -" + shorthand + " of --" + other->name());
}

// owned_ keeps the flag alive and flags_ is the list that is searched. The vector may move its
// unique_ptrs as it grows, but not the flags, so pointers lent to other sets stay valid.
Flag& FlagSet::adopt(std::unique_ptr<Flag> flag) {
    owned_.push_back(std::move(flag));
    flags_.push_back(owned_.back().get());
    return *flags_.back();
}

Flag& FlagSet::defineText(std::string* var, std::string name, char shorthand, std::string_view value,
                          std::string usage) {
    // The checks use the name, so they must come before it is moved into the flag.
    checkDefinition(name, shorthand);
    if (!var) refuseDefinition("text flag --" + name + " without a variable");
    return adopt(std::unique_ptr<Flag>(new Flag(std::move(name), shorthand, std::move(usage), var, value)));
}

Flag& FlagSet::defineBool(bool* var, std::string name, char shorthand, bool value, std::string usage) {
    checkDefinition(name, shorthand);
    return adopt(std::unique_ptr<Flag>(new Flag(std::move(name), shorthand, std::move(usage), var, value)));
}

// Borrows the flag without owning it, so the set that defined it must live longer. Only long names
// are compared; if two flags share a shorthand, lookupShorthand finds the one added first.
void FlagSet::add(Flag* flag) {
    if (!lookup(flag->name())) flags_.push_back(flag);
}

Flag* FlagSet::lookup(std::string_view name) const {
    for (Flag* f : flags_)
        if (f->name() == name) return f;
    return nullptr;
}

Flag* FlagSet::lookupShorthand(char c) const {
    // Zero means "no shorthand" and would otherwise match the first flag that lacks one.
    if (c == 0) return nullptr;
    for (Flag* f : flags_)
        if (f->shorthand() == c) return f;
    return nullptr;
}

// Sorts a copy, because the order of flags_ decides which flag a shared shorthand finds.
std::vector<Flag*> FlagSet::sorted() const {
    std::vector<Flag*> out = flags_;
    std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    return out;
}

// Flags and positional words may be mixed. Values are assigned as they are read, so flags before a
// faulty word keep their new values when an error is returned.
std::expected<std::vector<std::string>, Error> FlagSet::parse(const std::vector<std::string>& words) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < words.size();) {
        const std::string& w = words[i];
        // The empty word and a lone "-" are positional.
        if (w.size() < 2 || w[0] != '-') {
            positional.push_back(w);
            ++i;
        } else if (w == "--") {
            // After "--" even words that begin with a dash are positional.
            positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        } else if (auto ok = w[1] == '-' ? parseLong(words, i) : parseShorthands(words, i); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    return positional;
}

// words[i] begins with "--"; i moves past the word and any value it took.
std::expected<void, Error> FlagSet::parseLong(const std::vector<std::string>& words, std::size_t& i) {
    const std::string& w = words[i++];
    const std::string_view rest = std::string_view(w).substr(2);
    // Refuses forms such as "---x" and "--=x".
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') return fail("bad flag syntax: " + w);
    // Splits at the first "=" only: "--set=a=b" gives the name "set" and the value "a=b". Without
    // an "=", substr takes the whole rest.
    const std::size_t eq = rest.find('=');
    const std::string_view name = rest.substr(0, eq);
    Flag* flag = lookup(name);
    if (!flag) {
        if (name == "help") return std::unexpected(Error::helpRequested());
        return fail("unknown flag: --" + std::string(name));
    }
    if (eq != std::string_view::npos) return flag->assign(rest.substr(eq + 1));
    // Must come before the next word is considered: a flag with a default for the missing value
    // leaves a following word positional and accepts another value only after "=".
    if (flag->hasNoValueDefault()) return flag->assign(flag->noValueDefault());
    // The next word is taken whatever it looks like, even if it begins with a dash.
    if (i < words.size()) return flag->assign(words[i++]);
    return fail("flag needs an argument: " + w);
}

// words[i] is "-" and at least one more byte: a cluster of shorthands.
std::expected<void, Error> FlagSet::parseShorthands(const std::vector<std::string>& words, std::size_t& i) {
    // k is the part of the cluster still to be read. If v needs no value and o does, "-vofile"
    // sets v, leaves "ofile", then gives "file" to o; "-vo file" takes the value from the next
    // word instead.
    std::string_view k = std::string_view(words[i++]).substr(1);
    while (!k.empty()) {
        const char c = k[0];
        Flag* flag = lookupShorthand(c);
        if (!flag) {
            if (c == 'h') return std::unexpected(Error::helpRequested());
            return fail("unknown shorthand flag: " + text::quoteByte(static_cast<unsigned char>(c)) + " in -" +
                        std::string(k));
        }
        std::string_view value;
        if (k.size() > 2 && k[1] == '=') {
            value = k.substr(2);
            k = {};
        } else if (flag->hasNoValueDefault()) {
            value = flag->noValueDefault();
            k.remove_prefix(1);
        } else if (k.size() > 1) {
            value = k.substr(1);
            k = {};
        } else if (i < words.size()) {
            value = words[i++];
            k = {};
        } else {
            return fail("flag needs an argument: " + text::quoteByte(static_cast<unsigned char>(c)) + " in -" +
                        std::string(k));
        }
        // Each flag is assigned before the next letter is read, so an error later in the cluster
        // does not undo it.
        if (auto ok = flag->assign(value); !ok) return ok;
    }
    return {};
}

std::expected<std::string, Error> FlagSet::getText(std::string_view name) const {
    const Flag* flag = lookup(name);
    if (!flag) return fail("flag accessed but not defined: " + std::string(name));
    // valueText would also turn a boolean into "true" or "false", so the type is checked first.
    if (flag->typeName() != "string")
        return fail("trying to get string value of flag of type " + std::string(flag->typeName()));
    return flag->valueText();
}

// An undefined flag or one of another type gives an error, not false, so callers must test the
// result before reading it, as executeCommand does for "help".
std::expected<bool, Error> FlagSet::getBool(std::string_view name) const {
    const Flag* flag = lookup(name);
    if (!flag) return fail("flag accessed but not defined: " + std::string(name));
    if (flag->typeName() != "bool")
        return fail("trying to get bool value of flag of type " + std::string(flag->typeName()));
    return flag->boolValue();
}

}  // namespace cli
