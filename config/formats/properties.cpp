// Key=value properties: the line format of Java properties files, read as
// UTF-8, with ${name} references expanded when the file is read.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/formats/digits.h"
#include "config/formats/limits.h"
#include "config/formats/reader.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {

namespace {

// A chain of references may hold the property being expanded and at most
// 63 nested references.
constexpr std::size_t kMaxChain = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The UTF-16 unit of the four hexadecimal digits that `s` begins with.
std::optional<char32_t> hexUnit(std::string_view s) {
    if (s.size() < 4) return std::nullopt;
    const auto unit = parseDigits(s.substr(0, 4), 16);
    if (!unit) return std::nullopt;
    return static_cast<char32_t>(*unit);
}

// An item as messages show it: quoted, and cut to ten characters when it is
// longer than ten bytes.
std::string itemText(std::string_view s) {
    if (s.size() <= 10) return text::quote(s);
    std::size_t end = 0;
    for (int i = 0; i < 10 && end < s.size(); ++i) end += text::decodeRune(s.substr(end)).size;
    return text::quote(s.substr(0, end)) + "...";
}

struct Entries {
    std::vector<std::string> order;  // keys by first appearance
    std::unordered_map<std::string, std::string> values;  // last value, escapes resolved
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Reads the next key and value; false at the end of the content.
    std::expected<bool, ParseError> next(std::string& key, std::string& value) {
        if (!skipToKey()) return false;
        const std::size_t keyStart = pos_;
        key.clear();
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\\') {
                ++pos_;
                if (auto escaped = escape(key, keyStart); !escaped) return std::unexpected(std::move(escaped.error()));
                continue;
            }
            if (isBlank(c) || c == ':' || c == '=' || isLineEnd(c)) break;
            key += c;
            ++pos_;
        }
        while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
        if (pos_ < s_.size() && (s_[pos_] == ':' || s_[pos_] == '=')) ++pos_;
        while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;

        const std::size_t valueStart = pos_;
        value.clear();
        while (pos_ < s_.size() && !isLineEnd(s_[pos_])) {
            const char c = s_[pos_];
            if (c != '\\') {
                value += c;
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ < s_.size() && isLineEnd(s_[pos_])) {
                // A backslash before the line end joins the next line, minus
                // its leading blanks. Only the one CR or LF is joined over.
                ++pos_;
                while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
                continue;
            }
            if (auto escaped = escape(value, valueStart); !escaped)
                return std::unexpected(std::move(escaped.error()));
        }
        if (key.empty()) return fail(valueStart, itemText(value));
        // Every "." of a key opens a table.
        if (static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) > kMaxDepth)
            return fail(keyStart, "key nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    }

private:
    // Passes over blanks, line ends and comment lines; false at the end.
    bool skipToKey() {
        for (;;) {
            while (pos_ < s_.size() && (isBlank(s_[pos_]) || isLineEnd(s_[pos_]))) ++pos_;
            if (pos_ == s_.size()) return false;
            if (s_[pos_] != '#' && s_[pos_] != '!') return true;
            while (pos_ < s_.size() && !isLineEnd(s_[pos_])) ++pos_;
        }
    }

    // The escape after a backslash; `itemStart` places the message.
    std::expected<void, ParseError> escape(std::string& out, std::size_t itemStart) {
        if (pos_ == s_.size()) return fail(itemStart, "premature EOF");
        const char c = s_[pos_++];
        switch (c) {
            case 't': out += '\t'; return {};
            case 'n': out += '\n'; return {};
            case 'r': out += '\r'; return {};
            case 'f': out += '\f'; return {};
            case 'u': break;
            default: out += c; return {};
        }
        const std::optional<char32_t> unit = hexUnit(s_.substr(pos_));
        if (!unit) return fail(itemStart, "invalid unicode literal");
        pos_ += 4;
        char32_t rune = *unit;
        // The escapes are UTF-16 units: a character beyond U+FFFF is
        // written as a pair of surrogates, which make one character here.
        if (text::isHighSurrogate(rune) && s_.substr(pos_).starts_with("\\u")) {
            if (const auto low = hexUnit(s_.substr(pos_ + 2)); low && text::isLowSurrogate(*low)) {
                rune = text::combineSurrogates(rune, *low);
                pos_ += 6;
            }
        }
        text::appendUtf8(out, rune);  // a lone surrogate becomes U+FFFD
        return {};
    }

    std::unexpected<ParseError> fail(std::size_t at, std::string_view what) const {
        const auto line = 1 + std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        return reject("properties: Line " + std::to_string(line) + ": " + std::string(what));
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Replaces the references of the values. The result of each name is kept,
// so a name referred to many times is expanded once; the text it yields
// and the depth of its references do not depend on where it is referred
// to from, and a name that expanded once cannot close a circle later.
class Expander {
public:
    // References are expanded without a size limit of their own, so a few
    // short lines that each refer twice to the next would expand into more
    // text than memory holds; what they put in is counted against the budget.
    Expander(const Entries& entries, const os::Environment& env, std::size_t contentSize)
        : entries_(entries), env_(env), budget_(contentSize) {}

    // The expanded value of the property `key`.
    std::expected<const std::string*, ParseError> expandProperty(const std::string& key) {
        auto resolved = resolve(key);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        return &(*resolved)->text;
    }

private:
    struct Done {
        std::string text;
        std::size_t height;  // levels of nested references below the name
    };
    struct Link {
        std::size_t hash;
        std::string name;
        std::string_view raw;
    };

    std::string_view rawValue(const std::string& name) const {
        if (auto it = entries_.values.find(name); it != entries_.values.end()) return it->second;
        return env_.get(name).value_or(std::string_view{});
    }

    // The expansion of what `name` stands for, the chain so far not
    // holding it yet.
    std::expected<const Done*, ParseError> resolve(const std::string& name) {
        if (auto it = memo_.find(name); it != memo_.end()) {
            if (chain_.size() + 1 + it->second.height <= kMaxChain) return &it->second;
            return reject("expansion too deep");
        }
        const std::string_view raw = rawValue(name);
        chain_.push_back(Link{std::hash<std::string_view>{}(name), name, raw});
        if (chain_.size() > kMaxChain) return reject("expansion too deep");
        std::size_t height = 0;
        std::string text;
        if (auto expanded = expand(raw, text, height); !expanded) return std::unexpected(std::move(expanded.error()));
        chain_.pop_back();
        return &memo_.emplace(name, Done{std::move(text), height}).first->second;
    }

    // The search for "${" starts again at the beginning after each
    // replacement. What lies before the replacement holds no "${", so the
    // search only needs to go back one character: `out` is the text known
    // to hold none, and `rest` the text still to search, kept reversed so
    // that text can be put back at its front cheaply.
    std::expected<void, ParseError> expand(std::string_view raw, std::string& out, std::size_t& height) {
        std::string rest(raw.rbegin(), raw.rend());
        for (;;) {
            // Nothing up to the next "{" can start a reference.
            const std::size_t brace = rest.rfind('{');
            const std::size_t keep = brace == std::string::npos ? 0 : brace + 1;
            out.append(rest.rbegin(), rest.rend() - static_cast<std::ptrdiff_t>(keep));
            rest.resize(keep);
            if (rest.empty()) return {};
            rest.pop_back();
            if (out.empty() || out.back() != '$') {
                out += '{';
                continue;
            }
            const std::size_t close = rest.rfind('}');
            if (close == std::string::npos) return reject("malformed expression");
            std::string name(rest.rbegin(), rest.rend() - static_cast<std::ptrdiff_t>(close + 1));
            rest.resize(close);
            out.pop_back();
            if (inChain(name)) return circular();
            auto resolved = resolve(name);
            if (!resolved) return std::unexpected(std::move(resolved.error()));
            const Done* d = *resolved;
            height = std::max(height, d->height + 1);
            if (!budget_.charge(d->text.size())) return reject("expansion too large");
            // An expansion holds no "${" of its own; only a "$" left before
            // it can make one with its first character.
            if (!out.empty() && out.back() == '$' && d->text.starts_with('{')) {
                rest.append(d->text.rbegin(), d->text.rend());
            } else {
                out += d->text;
            }
        }
    }

    bool inChain(const std::string& name) const {
        const std::size_t h = std::hash<std::string_view>{}(name);
        return std::any_of(chain_.begin(), chain_.end(),
                           [&](const Link& l) { return l.hash == h && l.name == name; });
    }

    std::unexpected<ParseError> circular() const {
        std::string message = "circular reference in:\n";
        for (const Link& l : chain_) {
            message += l.name;
            message += '=';
            message += l.raw;
            message += '\n';
        }
        return reject(std::move(message));
    }

    const Entries& entries_;
    const os::Environment& env_;
    std::unordered_map<std::string, Done> memo_;
    std::vector<Link> chain_;
    CopyBudget budget_;
};

// The tables that keys with "." make. Keys arrive in order, and each may
// replace what an earlier one made: a text where a table was, or a new
// table where a text stood in the way. The levels are built as nodes looked
// up by name and become tables once all keys are in.
class Tree {
public:
    Tree() : nodes_(1) {}

    void store(std::string_view key, std::string value) {
        std::size_t node = 0;
        for (std::size_t dot; (dot = key.find('.')) != std::string_view::npos; key.remove_prefix(dot + 1)) {
            node = child(node, key.substr(0, dot));
            if (!nodes_[node].table) nodes_[node] = Node{};
        }
        Node& leaf = nodes_[child(node, text::toLower(key))];
        leaf = Node{};
        leaf.table = false;
        leaf.text = std::move(value);
    }

    // Without recursion: keys may nest deeper than the stack allows frames.
    Table take() {
        Table root;
        std::vector<std::pair<std::size_t, Table*>> pending{{0, &root}};
        while (!pending.empty()) {
            auto [node, table] = pending.back();
            pending.pop_back();
            std::vector<std::pair<std::string_view, std::size_t>> children(nodes_[node].children.begin(),
                                                                           nodes_[node].children.end());
            std::sort(children.begin(), children.end());
            // Room for all first: the pending pointers must not move.
            table->reserve(children.size());
            for (const auto& [name, c] : children) {
                Node& n = nodes_[c];
                if (n.table) {
                    pending.emplace_back(c, &table->append(std::string(name), Value(Table{})).as<Table>());
                } else {
                    table->append(std::string(name), Value(std::move(n.text)));
                }
            }
        }
        return root;
    }

private:
    struct Node {
        bool table = true;
        std::string text;
        std::unordered_map<std::string, std::size_t> children;
    };

    std::size_t child(std::size_t node, std::string_view name) {
        auto& children = nodes_[node].children;
        if (auto it = children.find(std::string(name)); it != children.end()) return it->second;
        children.emplace(name, nodes_.size());
        nodes_.emplace_back();
        return nodes_.size() - 1;
    }

    std::vector<Node> nodes_;  // the root first; replaced levels stay behind unused
};

}  // namespace

ReadResult readProperties(std::string_view content, const os::Environment& env) {
    const std::string repaired = text::repairUtf8(content);
    Entries entries;
    Lexer lexer(repaired);
    std::string key, value;
    for (;;) {
        auto read = lexer.next(key, value);
        if (!read) return std::unexpected(std::move(read.error()));
        if (!*read) break;
        auto [it, inserted] = entries.values.insert_or_assign(key, value);
        if (inserted) entries.order.push_back(key);
    }

    // Every value is expanded now, so one faulty reference rejects the file.
    Expander expander(entries, env, content.size());
    Tree tree;
    for (const std::string& k : entries.order) {
        auto expanded = expander.expandProperty(k);
        if (!expanded) return std::unexpected(std::move(expanded.error()));
        tree.store(k, **expanded);
    }
    return tree.take();
}

}  // namespace config::formats
