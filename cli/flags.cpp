#include "cli/flags.h"

#include <algorithm>

#include "text/quote.h"
#include "text/unicode.h"

namespace cli {

Error Error::helpRequested() { return {Kind::HelpRequested, "flag parser: help requested"}; }

Flag::Flag(Kind kind, std::string name, char shorthand, std::string usage, std::string* text, bool* boolean)
    : kind_(kind), name_(std::move(name)), shorthand_(shorthand), usage_(std::move(usage)), text_(text),
      boolean_(boolean) {
    if (kind_ == Kind::Boolean && !boolean_) boolean_ = &ownBoolean_;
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

std::optional<bool> parseBoolWord(std::string_view v) {
    for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
        if (v == t) return true;
    for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
        if (v == f) return false;
    return std::nullopt;
}

}  // namespace

std::optional<Error> Flag::assign(std::string_view value) {
    if (kind_ == Kind::Boolean) {
        const auto b = parseBoolWord(value);
        if (!b)
            return Error::failure("invalid argument " + text::quote(value) + " for " + text::quote(displayName()) +
                                  " flag: parseBool: parsing " + text::quote(value) + ": invalid syntax");
        *boolean_ = *b;
    } else {
        *text_ = value;
    }
    changed_ = true;
    return std::nullopt;
}

Flag& FlagSet::defineText(std::string* var, std::string name, char shorthand, std::string_view value,
                          std::string usage) {
    *var = value;
    owned_.push_back(std::make_unique<Flag>(Flag::Kind::Text, std::move(name), shorthand, std::move(usage), var, nullptr));
    add(owned_.back().get());
    return *owned_.back();
}

Flag& FlagSet::defineBool(bool* var, std::string name, char shorthand, bool value, std::string usage) {
    if (var) *var = value;
    owned_.push_back(
        std::make_unique<Flag>(Flag::Kind::Boolean, std::move(name), shorthand, std::move(usage), nullptr, var));
    add(owned_.back().get());
    return *owned_.back();
}

void FlagSet::add(Flag* flag) {
    if (!lookup(flag->name())) flags_.push_back(flag);
}

Flag* FlagSet::lookup(std::string_view name) const {
    for (Flag* f : flags_)
        if (f->name() == name) return f;
    return nullptr;
}

Flag* FlagSet::lookupShorthand(char c) const {
    if (c == 0) return nullptr;
    for (Flag* f : flags_)
        if (f->shorthand() == c) return f;
    return nullptr;
}

std::vector<Flag*> FlagSet::sorted() const {
    std::vector<Flag*> out = flags_;
    std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    return out;
}

std::expected<std::vector<std::string>, Error> FlagSet::parse(const std::vector<std::string>& words) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < words.size();) {
        const std::string& w = words[i];
        if (w.size() < 2 || w[0] != '-') {
            positional.push_back(w);
            ++i;
        } else if (w == "--") {
            positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        } else if (auto err = w[1] == '-' ? parseLong(words, i) : parseShorthands(words, i)) {
            return std::unexpected(std::move(*err));
        }
    }
    return positional;
}

// words[i] begins with "--"; i moves past the word and any value it took.
std::optional<Error> FlagSet::parseLong(const std::vector<std::string>& words, std::size_t& i) {
    const std::string& w = words[i++];
    const std::string_view rest = std::string_view(w).substr(2);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') return Error::failure("bad flag syntax: " + w);
    const std::size_t eq = rest.find('=');
    const std::string_view name = rest.substr(0, eq);
    Flag* flag = lookup(name);
    if (!flag) {
        if (name == "help") return Error::helpRequested();
        return Error::failure("unknown flag: --" + std::string(name));
    }
    if (eq != std::string_view::npos) return flag->assign(rest.substr(eq + 1));
    if (flag->hasNoValueDefault()) return flag->assign(flag->noValueDefault());
    if (i < words.size()) return flag->assign(words[i++]);
    return Error::failure("flag needs an argument: " + w);
}

// words[i] is "-" and at least one more byte: a cluster of shorthands.
std::optional<Error> FlagSet::parseShorthands(const std::vector<std::string>& words, std::size_t& i) {
    std::string_view k = std::string_view(words[i++]).substr(1);
    while (!k.empty()) {
        const char c = k[0];
        Flag* flag = lookupShorthand(c);
        if (!flag) {
            if (c == 'h') return Error::helpRequested();
            return Error::failure("unknown shorthand flag: " + text::quoteByte(static_cast<unsigned char>(c)) +
                                  " in -" + std::string(k));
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
            return Error::failure("flag needs an argument: " + text::quoteByte(static_cast<unsigned char>(c)) +
                                  " in -" + std::string(k));
        }
        if (auto err = flag->assign(value)) return err;
    }
    return std::nullopt;
}

std::expected<std::string, Error> FlagSet::getText(std::string_view name) const {
    const Flag* flag = lookup(name);
    if (!flag) return std::unexpected(Error::failure("flag accessed but not defined: " + std::string(name)));
    if (flag->typeName() != "string")
        return std::unexpected(Error::failure("trying to get string value of flag of type " +
                                              std::string(flag->typeName())));
    return flag->valueText();
}

std::expected<bool, Error> FlagSet::getBool(std::string_view name) const {
    const Flag* flag = lookup(name);
    if (!flag) return std::unexpected(Error::failure("flag accessed but not defined: " + std::string(name)));
    if (flag->typeName() != "bool")
        return std::unexpected(Error::failure("trying to get bool value of flag of type " +
                                              std::string(flag->typeName())));
    return flag->boolValue();
}

std::string flagUsages(const std::vector<Flag*>& flags) {
    std::vector<std::pair<std::string, const Flag*>> lines;
    std::size_t width = 0;
    for (const Flag* f : flags) {
        if (f->hidden()) continue;
        std::string prefix = f->shorthand() ? std::string("  -") + f->shorthand() + ", --" + f->name()
                                            : "      --" + f->name();
        if (f->kind() != Flag::Kind::Boolean) prefix += " " + std::string(f->typeName());
        width = std::max(width, prefix.size());
        lines.emplace_back(std::move(prefix), f);
    }
    const std::string indent(width + 3, ' ');
    std::string out;
    for (auto& [prefix, f] : lines) {
        out += prefix;
        out.append(width + 3 - prefix.size(), ' ');
        for (char c : f->usage()) {
            out += c;
            if (c == '\n') out += indent;
        }
        const std::string& def = f->defaultText();
        if (f->kind() == Flag::Kind::Boolean ? def != "false" : !def.empty())
            out += " (default " + (f->kind() == Flag::Kind::Text ? text::quote(def) : def) + ")";
        out += '\n';
    }
    return std::string(text::trimRightSpace(out));
}

}  // namespace cli
