// Key=value properties: the line format of Java properties files, read as
// UTF-8, with ${name} references expanded when the file is read.
//
// Keys and values are views into the content wherever escapes leave them as
// written; the table is built once, from the keys that later ones leave
// standing, in the order the tables keep.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
constexpr bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Bytes that end the plain run of a key, and of a value.
constexpr std::array<bool, 256> byteSet(bool key) {
    std::array<bool, 256> set{};
    for (const char c : {'\\', '\n', '\r'}) set[static_cast<unsigned char>(c)] = true;
    if (key)
        for (const char c : {' ', '\t', '\f', ':', '='}) set[static_cast<unsigned char>(c)] = true;
    return set;
}
constexpr std::array<bool, 256> kEndsKeyRun = byteSet(true);
constexpr std::array<bool, 256> kEndsValueRun = byteSet(false);

std::size_t runEnd(std::string_view s, std::size_t i, const std::array<bool, 256>& ends) {
    while (i < s.size() && !ends[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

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

// Text that escapes or lower-casing made, in blocks that never move, so that
// views of it hold while more is added.
class TextStore {
public:
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        if (s.size() > free_) {
            const std::size_t size = std::max(kBlockSize, s.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            next_ = blocks_.back().get();
            free_ = size;
        }
        char* const at = next_;
        std::memcpy(at, s.data(), s.size());
        next_ += s.size();
        free_ -= s.size();
        return {at, s.size()};
    }

private:
    static constexpr std::size_t kBlockSize = std::size_t{64} << 10;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t free_ = 0;
};

struct Property {
    std::string_view key;
    std::string_view value;  // escapes resolved, references not yet
};

class Lexer {
public:
    Lexer(std::string_view s, TextStore& store) : s_(s), store_(store) {}

    // The next key and value, or nothing at the end of the content.
    std::expected<std::optional<Property>, ParseError> next() {
        if (!skipToKey()) return std::nullopt;
        const std::size_t keyStart = pos_;
        pos_ = runEnd(s_, pos_, kEndsKeyRun);
        std::string_view key = s_.substr(keyStart, pos_ - keyStart);
        if (pos_ < s_.size() && s_[pos_] == '\\') {
            scratch_.assign(key);
            if (auto done = escapedKey(keyStart); !done) return std::unexpected(std::move(done.error()));
            key = store_.keep(scratch_);
        }
        while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
        if (pos_ < s_.size() && (s_[pos_] == ':' || s_[pos_] == '=')) ++pos_;
        while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;

        const std::size_t valueStart = pos_;
        pos_ = runEnd(s_, pos_, kEndsValueRun);
        std::string_view value = s_.substr(valueStart, pos_ - valueStart);
        if (pos_ < s_.size() && s_[pos_] == '\\') {
            scratch_.assign(value);
            if (auto done = escapedValue(valueStart); !done) return std::unexpected(std::move(done.error()));
            value = store_.keep(scratch_);
        }
        if (key.empty()) return fail(valueStart, itemText(value));
        // Every "." of a key opens a table.
        if (static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) > kMaxDepth)
            return fail(keyStart, "key nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return Property{key, value};
    }

    // An upper bound of the properties left: the lines that neither are
    // blank nor hold a comment.
    std::size_t countLeft() const {
        std::size_t count = 0;
        for (std::size_t i = pos_; i < s_.size(); ++i) {
            while (i < s_.size() && isBlank(s_[i])) ++i;
            if (i < s_.size() && !isLineEnd(s_[i]) && s_[i] != '#' && s_[i] != '!') ++count;
            while (i < s_.size() && !isLineEnd(s_[i])) ++i;
        }
        return count;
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

    // The rest of a key from the first backslash on, into scratch_.
    std::expected<void, ParseError> escapedKey(std::size_t keyStart) {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\\') {
                ++pos_;
                if (auto done = escape(scratch_, keyStart); !done) return done;
                continue;
            }
            if (isBlank(c) || c == ':' || c == '=' || isLineEnd(c)) break;
            scratch_ += c;
            ++pos_;
        }
        return {};
    }

    // The rest of a value from the first backslash on, into scratch_.
    std::expected<void, ParseError> escapedValue(std::size_t valueStart) {
        while (pos_ < s_.size() && !isLineEnd(s_[pos_])) {
            const char c = s_[pos_];
            if (c != '\\') {
                scratch_ += c;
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
            if (auto done = escape(scratch_, valueStart); !done) return done;
        }
        return {};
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
    TextStore& store_;
    std::string scratch_;
};

// A key's place in the tree is its parts split at ".", the last one in
// lower case: it decides where the key lands and which keys it displaces.
// This is that path when it is not the key as written.
std::optional<std::string> loweredPath(std::string_view key) {
    const std::size_t dot = key.rfind('.');
    const std::string_view leaf = key.substr(dot == std::string_view::npos ? 0 : dot + 1);
    if (std::none_of(leaf.begin(), leaf.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c & 0x80); }))
        return std::nullopt;
    std::string lowered = text::toLower(leaf);
    if (lowered == leaf) return std::nullopt;
    lowered.insert(0, key.substr(0, key.size() - leaf.size()));
    return lowered;
}

std::string_view pathOf(std::string_view key, TextStore& store) {
    if (const auto path = loweredPath(key)) return store.keep(*path);
    return key;
}

// The index of the first byte at which `a` and `b` differ, or the length of
// the shorter; a word at a time, as paths share long beginnings.
std::size_t commonLength(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (std::uint64_t x, y; i + sizeof x <= n; i += sizeof x) {
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            break;
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Paths in the order of their parts: part by part in byte order, a path
// before the longer ones it begins. That is byte order with "." below every
// other byte, and it puts each table's keys in the order the table keeps.
int comparePaths(std::string_view a, std::string_view b) {
    const std::size_t i = commonLength(a, b);
    if (i == a.size() || i == b.size()) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    const auto rank = [](char c) { return c == '.' ? -1 : static_cast<int>(static_cast<unsigned char>(c)); };
    return rank(a[i]) < rank(b[i]) ? -1 : 1;
}

// Whether the parts of `a` begin those of `b` (or are all of them).
bool beginsPath(std::string_view a, std::string_view b) {
    return b.starts_with(a) && (b.size() == a.size() || b[a.size()] == '.');
}

// One key of the file: first one entry per line, then, once sorted and
// merged, one per distinct key.
struct Key {
    std::string_view path;
    std::string_view key;
    std::string_view value;  // the last one given
    std::uint32_t first;     // where the key first appears: the order in which keys count
    bool kept = false;       // no later key displaces it
};

bool holdsReference(std::string_view value) { return value.find("${") != std::string_view::npos; }

// The keys sorted by path, each distinct key once, with its last value.
void sortAndMerge(std::vector<Key>& keys) {
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (const int c = comparePaths(a.path, b.path); c != 0) return c < 0;
        if (a.key != b.key) return a.key < b.key;
        return a.first < b.first;
    });
    auto merged = keys.begin();
    for (auto it = keys.begin(); it != keys.end(); ++merged) {
        auto last = it;
        while (std::next(last) != keys.end() && std::next(last)->key == it->key) ++last;
        *merged = *it;
        merged->value = last->value;
        it = std::next(last);
    }
    keys.erase(merged, keys.end());
}

// Marks the keys that no later key displaces. A key displaces an earlier
// one when either path begins the other: it replaces the text, puts its own
// text where the earlier key's table was, or makes a table where its text
// was. In path order, the keys whose paths begin a key's path come before it
// and those that its path begins right after it.
void markKept(std::vector<Key>& keys) {
    struct Open {
        Key* key;
        std::uint32_t latestAbove;  // latest first appearance, plus one, of the keys above; 0: none
        std::uint32_t latestBelow;  // the same of the keys below
    };
    std::vector<Open> open;
    const auto close = [&open] {
        const Open o = open.back();
        open.pop_back();
        const std::uint32_t self = o.key->first + 1;
        o.key->kept = self > o.latestAbove && self > o.latestBelow;
        if (!open.empty()) open.back().latestBelow = std::max({open.back().latestBelow, self, o.latestBelow});
    };
    for (Key& k : keys) {
        while (!open.empty() && !beginsPath(open.back().key->path, k.path)) close();
        const std::uint32_t above = open.empty() ? 0 : std::max(open.back().latestAbove, open.back().key->first + 1);
        open.push_back({&k, above, 0});
    }
    while (!open.empty()) close();
}

// Replaces the references of the values. The result of each name is kept,
// so a name referred to many times is expanded once; the text it yields
// and the depth of its references do not depend on where it is referred
// to from, and a name that expanded once cannot close a circle later.
class Expander {
public:
    // References are expanded without a size limit of their own, so a few
    // short lines that each refer twice to the next would expand into more
    // text than memory holds; what they put in is counted against the budget.
    Expander(const std::vector<Key>& keys, const os::Environment& env, std::size_t contentSize)
        : keys_(keys), env_(env), budget_(contentSize) {}

    // Expands the value of `key`, one of the keys, and keeps the result.
    std::expected<void, ParseError> expandKey(const Key& key) {
        auto resolved = resolve(std::string(key.key));
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        return {};
    }

    // The expanded value of `key` (expanded before), for the table.
    std::string take(const Key& key) { return std::move(byKey_.at(&key - keys_.data()).text); }

private:
    struct Done {
        std::string text;
        std::size_t height;  // levels of nested references below the name
    };
    struct Expansion {
        std::string_view text;
        std::size_t height;
    };
    struct Link {
        std::size_t hash;
        std::string name;
        std::string_view raw;
    };

    // The key of that name, or null.
    const Key* find(std::string_view name) const {
        const std::optional<std::string> lowered = loweredPath(name);
        const std::string_view path = lowered ? std::string_view(*lowered) : name;
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), path, [name](const Key& k, std::string_view p) {
            if (const int c = comparePaths(k.path, p); c != 0) return c < 0;
            return k.key < name;
        });
        return it != keys_.end() && it->key == name ? &*it : nullptr;
    }

    // The expansion of what `name` stands for, the chain so far not
    // holding it yet.
    std::expected<Expansion, ParseError> resolve(const std::string& name) {
        const Key* key = find(name);
        const std::string_view raw = key ? key->value : env_.get(name).value_or(std::string_view{});
        // Without a reference the text is its own expansion; it nests no
        // deeper than the name itself.
        if (!holdsReference(raw)) {
            if (chain_.size() + 1 > kMaxChain) return reject("expansion too deep");
            return Expansion{raw, 0};
        }
        Done* done = nullptr;
        if (key) {
            if (auto it = byKey_.find(key - keys_.data()); it != byKey_.end()) done = &it->second;
        } else if (auto it = byName_.find(name); it != byName_.end()) {
            done = &it->second;
        }
        if (done) {
            if (chain_.size() + 1 + done->height <= kMaxChain) return Expansion{done->text, done->height};
            return reject("expansion too deep");
        }
        chain_.push_back(Link{std::hash<std::string_view>{}(name), name, raw});
        if (chain_.size() > kMaxChain) return reject("expansion too deep");
        std::size_t height = 0;
        std::string text;
        if (auto expanded = expand(raw, text, height); !expanded) return std::unexpected(std::move(expanded.error()));
        chain_.pop_back();
        Done& kept = key ? byKey_.emplace(key - keys_.data(), Done{std::move(text), height}).first->second
                         : byName_.emplace(name, Done{std::move(text), height}).first->second;
        return Expansion{kept.text, kept.height};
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
            const Expansion d = *resolved;
            height = std::max(height, d.height + 1);
            if (!budget_.charge(d.text.size())) return reject("expansion too large");
            // An expansion holds no "${" of its own; only a "$" left before
            // it can make one with its first character.
            if (!out.empty() && out.back() == '$' && d.text.starts_with('{')) {
                rest.append(d.text.rbegin(), d.text.rend());
            } else {
                out += d.text;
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

    const std::vector<Key>& keys_;
    const os::Environment& env_;
    CopyBudget budget_;
    std::unordered_map<std::ptrdiff_t, Done> byKey_;   // expansions of the file's keys, by place
    std::unordered_map<std::string, Done> byName_;     // expansions of environment variables
    std::vector<Link> chain_;
};

// Calls visit(depth, part, key) for every part of the kept keys' paths that
// adds an entry to a table, in order: `depth` tables above it, `key` null for
// a part that opens a table and the key itself for its last part. Kept paths
// never begin one another, so each table's parts come together and once.
template <typename Visit>
void forEachPart(const std::vector<Key>& keys, Visit visit) {
    std::vector<std::size_t> dots;  // of the path before, where the open tables' parts end
    std::string_view before;
    for (const Key& k : keys) {
        if (!k.kept) continue;
        const std::string_view path = k.path;
        const std::size_t same = commonLength(before, path);
        while (!dots.empty() && dots.back() >= same) dots.pop_back();
        std::size_t start = dots.empty() ? 0 : dots.back() + 1;
        for (std::size_t dot; (dot = path.find('.', start)) != std::string_view::npos; start = dot + 1) {
            visit(dots.size(), path.substr(start, dot - start), nullptr);
            dots.push_back(dot);
        }
        visit(dots.size(), path.substr(start), &k);
        before = path;
    }
}

}  // namespace

ReadResult readProperties(std::string_view content, const os::Environment& env) {
    std::string repaired;
    if (!text::isValidUtf8(content)) repaired = text::repairUtf8(content);
    const std::string_view text = repaired.empty() ? content : repaired;

    TextStore store;
    Lexer lexer(text, store);
    std::vector<Key> keys;
    keys.reserve(lexer.countLeft());
    for (;;) {
        auto next = lexer.next();
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) break;
        const auto& [key, value] = **next;
        keys.push_back(Key{pathOf(key, store), key, value, static_cast<std::uint32_t>(keys.size())});
    }
    sortAndMerge(keys);

    // Every value is expanded now, in the order in which keys count, so one
    // faulty reference rejects the file, the same one whatever else the
    // file holds.
    Expander expander(keys, env, content.size());
    std::vector<const Key*> referring;
    for (const Key& k : keys)
        if (holdsReference(k.value)) referring.push_back(&k);
    std::sort(referring.begin(), referring.end(), [](const Key* a, const Key* b) { return a->first < b->first; });
    for (const Key* k : referring)
        if (auto done = expander.expandKey(*k); !done) return std::unexpected(std::move(done.error()));

    markKept(keys);
    // Each table is made once, with room for its entries: counted first, as
    // the tables to come are numbered in the order they are made.
    std::vector<std::uint32_t> sizes{0};
    std::vector<std::uint32_t> open;
    forEachPart(keys, [&](std::size_t depth, std::string_view, const Key* key) {
        open.resize(depth);
        ++sizes[depth == 0 ? 0 : open[depth - 1]];
        if (!key) {
            open.push_back(static_cast<std::uint32_t>(sizes.size()));
            sizes.push_back(0);
        }
    });
    Table root;
    root.reserve(sizes[0]);
    std::vector<Table*> tables{&root};
    std::size_t made = 1;
    forEachPart(keys, [&](std::size_t depth, std::string_view part, const Key* key) {
        tables.resize(depth + 1);
        Table& into = *tables[depth];
        if (!key) {
            Table& table = into.append(std::string(part), Value(Table{})).as<Table>();
            table.reserve(sizes[made++]);
            tables.push_back(&table);
        } else if (holdsReference(key->value)) {
            into.append(std::string(part), Value(expander.take(*key)));
        } else {
            into.append(std::string(part), Value(key->value));
        }
    });
    return root;
}

}  // namespace config::formats
