// Key=value properties: the line format of Java properties files, read as
// UTF-8, with ${name} references expanded when the file is read.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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

    // Reads the next key and value; false at the end of the content or on
    // an error (then error() holds the message).
    bool next(std::string& key, std::string& value) {
        if (!skipToKey()) return false;
        const std::size_t keyStart = pos_;
        key.clear();
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\\') {
                ++pos_;
                if (!escape(key, keyStart)) return false;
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
            if (!escape(value, valueStart)) return false;
        }
        if (key.empty()) return fail(valueStart, itemText(value));
        // Every "." of a key opens a table.
        if (static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) > kMaxDepth)
            return fail(keyStart, "key nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    }

    const std::string& error() const { return error_; }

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
    bool escape(std::string& out, std::size_t itemStart) {
        if (pos_ == s_.size()) return fail(itemStart, "premature EOF");
        const char c = s_[pos_++];
        switch (c) {
            case 't': out += '\t'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 'f': out += '\f'; return true;
            case 'u': break;
            default: out += c; return true;
        }
        const int unit = hexUnit(pos_);
        if (unit < 0) return fail(itemStart, "invalid unicode literal");
        pos_ += 4;
        char32_t rune = static_cast<char32_t>(unit);
        // The escapes are UTF-16 units: a character beyond U+FFFF is
        // written as a pair of surrogates, which make one character here.
        if (rune >= 0xD800 && rune <= 0xDBFF && pos_ + 1 < s_.size() && s_[pos_] == '\\' &&
            s_[pos_ + 1] == 'u') {
            const int low = hexUnit(pos_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                rune = 0x10000 + ((rune - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
                pos_ += 6;
            }
        }
        text::appendUtf8(out, rune);  // a lone surrogate becomes U+FFFD
        return true;
    }

    // The value of four hexadecimal digits at `at`, or -1.
    int hexUnit(std::size_t at) const {
        if (s_.size() - std::min(at, s_.size()) < 4) return -1;
        int unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const int d = hexDigit(s_[i]);
            if (d < 0) return -1;
            unit = unit * 16 + d;
        }
        return unit;
    }

    bool fail(std::size_t at, std::string_view what) {
        const auto line = 1 + std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        error_ = "properties: Line " + std::to_string(line) + ": " + std::string(what);
        return false;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;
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

    // The expanded value of the property `key`, or null (see error()).
    const std::string* expandProperty(const std::string& key) {
        const Done* d = resolve(key);
        return d ? &d->text : nullptr;
    }

    const std::string& error() const { return error_; }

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
    const Done* resolve(const std::string& name) {
        if (auto it = memo_.find(name); it != memo_.end()) {
            if (chain_.size() + 1 + it->second.height <= kMaxChain) return &it->second;
            fail("expansion too deep");
            return nullptr;
        }
        const std::string_view raw = rawValue(name);
        chain_.push_back(Link{std::hash<std::string_view>{}(name), name, raw});
        if (chain_.size() > kMaxChain) {
            fail("expansion too deep");
            return nullptr;
        }
        std::size_t height = 0;
        std::string text;
        if (!expand(raw, text, height)) return nullptr;
        chain_.pop_back();
        return &memo_.emplace(name, Done{std::move(text), height}).first->second;
    }

    // The search for "${" starts again at the beginning after each
    // replacement. What lies before the replacement holds no "${", so the
    // search only needs to go back one character: `out` is the text known
    // to hold none, and `rest` the text still to search, kept reversed so
    // that text can be put back at its front cheaply.
    bool expand(std::string_view raw, std::string& out, std::size_t& height) {
        std::string rest(raw.rbegin(), raw.rend());
        for (;;) {
            // Nothing up to the next "{" can start a reference.
            const std::size_t brace = rest.rfind('{');
            const std::size_t keep = brace == std::string::npos ? 0 : brace + 1;
            out.append(rest.rbegin(), rest.rend() - static_cast<std::ptrdiff_t>(keep));
            rest.resize(keep);
            if (rest.empty()) return true;
            rest.pop_back();
            if (out.empty() || out.back() != '$') {
                out += '{';
                continue;
            }
            const std::size_t close = rest.rfind('}');
            if (close == std::string::npos) return fail("malformed expression");
            std::string name(rest.rbegin(), rest.rend() - static_cast<std::ptrdiff_t>(close + 1));
            rest.resize(close);
            out.pop_back();
            if (inChain(name)) return circular();
            const Done* d = resolve(name);
            if (!d) return false;
            height = std::max(height, d->height + 1);
            if (!budget_.charge(d->text.size())) return fail("expansion too large");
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

    bool circular() {
        error_ = "circular reference in:\n";
        for (const Link& l : chain_) {
            error_ += l.name;
            error_ += '=';
            error_ += l.raw;
            error_ += '\n';
        }
        return false;
    }

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    const Entries& entries_;
    const os::Environment& env_;
    std::unordered_map<std::string, Done> memo_;
    std::vector<Link> chain_;
    CopyBudget budget_;
    std::string error_;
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
    while (lexer.next(key, value)) {
        auto [it, inserted] = entries.values.insert_or_assign(key, value);
        if (inserted) entries.order.push_back(key);
    }
    if (!lexer.error().empty()) return reject(lexer.error());

    // Every value is expanded now, so one faulty reference rejects the file.
    Expander expander(entries, env, content.size());
    Tree tree;
    for (const std::string& k : entries.order) {
        const std::string* expanded = expander.expandProperty(k);
        if (!expanded) return reject(expander.error());
        tree.store(k, *expanded);
    }
    return tree.take();
}

}  // namespace config::formats
