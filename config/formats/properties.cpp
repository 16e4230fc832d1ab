// Key=value properties: the line format of Java properties files, read as
// UTF-8, with ${name} references expanded when the file is read.
//
// The reading keeps one small record per key line, whose text stays in the
// content: a key is found again where it starts when its value is needed.
// The records are ordered by the keys' paths, which decides which keys
// later ones leave standing and gives every table its entries in the order
// it keeps; then the records go and the table is built, each table once,
// with room for exactly its entries.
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

bool holdsReference(std::string_view value) { return value.find("${") != std::string_view::npos; }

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
    std::size_t start;       // where the key starts in the text
};

class Lexer {
public:
    // Text that escapes change is kept in `store`.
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
        if (key.size() > kMaxDepth && static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) > kMaxDepth)
            return fail(keyStart, "key nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return Property{key, value, keyStart};
    }

    // The property whose key starts at `start`, which next() read before.
    Property at(std::size_t start) {
        pos_ = start;
        return **next();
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
    std::size_t at = key.size();  // where the last part starts
    bool ascii = true, upper = false;
    for (; at > 0 && key[at - 1] != '.'; --at) {
        const char c = key[at - 1];
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (ascii && !upper) return std::nullopt;
    const std::string_view leaf = key.substr(at);
    std::string path(key);
    if (ascii) {
        for (std::size_t i = at; i < path.size(); ++i)
            if (path[i] >= 'A' && path[i] <= 'Z') path[i] = static_cast<char>(path[i] - 'A' + 'a');
        return path;
    }
    const std::string lowered = text::toLower(leaf);
    if (lowered == leaf) return std::nullopt;
    path.replace(at, leaf.size(), lowered);
    return path;
}

// The index of the first byte at which `a` and `b` differ, or the length of
// the shorter; a word at a time, as paths share long beginnings.
std::size_t commonLength(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (std::uint64_t x, y; i + sizeof x <= n; i += sizeof x) {
            std::memcpy(&x, a.data() + i, sizeof x);
            std::memcpy(&y, b.data() + i, sizeof y);
            if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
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

// The file's key lines, one record each, in file order, and their order by
// path (a file the store reads has far fewer than 2^32 lines). A key counts
// from its first line.
class Keys {
public:
    enum Flag : std::uint8_t {
        kRefers = 1,   // the value holds "${"
        kLowered = 2,  // the path is not the key as written
        kMerged = 4,   // an earlier line has the same key: this record is left out
    };
    struct Key {
        std::string_view path;
        std::size_t start;    // of the key in the text; after merging, of its last line
        std::uint32_t first;  // the number of its line among the key lines
        std::uint8_t flags = 0;
    };

    void reserve(std::size_t n) { keys_.reserve(n); }

    void add(const Property& p, TextStore& store) {
        Key k{p.key, p.start, static_cast<std::uint32_t>(keys_.size())};
        if (auto path = loweredPath(p.key)) {
            k.path = store.keep(*path);
            k.flags |= kLowered;
            written_.emplace_back(k.first, p.key);
        }
        if (holdsReference(p.value)) k.flags |= kRefers;
        keys_.push_back(k);
    }

    // The records in file order.
    const std::vector<Key>& all() const { return keys_; }

    std::string_view written(const Key& k) const {
        if (!(k.flags & kLowered)) return k.path;
        return std::lower_bound(written_.begin(), written_.end(), k.first,
                                [](const auto& w, std::uint32_t first) { return w.first < first; })
            ->second;
    }

    // Orders the records by path, then by key as written, then by line.
    void sortByPath();

    // In one walk in path order: leaves one record per key, its first, which
    // takes over the start of the last one; calls kept(key) for each key
    // that no later key displaces, in path order.
    //
    // A key displaces an earlier one when either path begins the other: it
    // replaces the text, puts its own text where the earlier key's table
    // was, or makes a table where its text was. In path order, the keys
    // whose paths begin a key's path come before it and those that its path
    // begins right after it; a key is done once the walk leaves the keys
    // below it, which for the kept keys, which never begin one another, is
    // in path order.
    template <typename Kept>
    void settle(Kept kept) {
        struct Open {
            Key* key;
            std::uint32_t latestAbove;  // latest first line, plus one, of the keys above; 0: none
            std::uint32_t latestBelow;  // the same of the keys below
        };
        std::vector<Open> open;
        const auto close = [&] {
            const Open o = open.back();
            open.pop_back();
            const std::uint32_t self = o.key->first + 1;
            if (self > o.latestAbove && self > o.latestBelow) kept(*o.key);
            if (!open.empty()) open.back().latestBelow = std::max({open.back().latestBelow, self, o.latestBelow});
        };
        for (const std::uint32_t i : byPath_) {
            Key& k = keys_[i];
            if (!open.empty()) {
                Key& top = *open.back().key;
                if (top.path.size() == k.path.size() && written(top) == written(k)) {
                    k.flags |= kMerged;
                    top.start = k.start;
                    top.flags = static_cast<std::uint8_t>((top.flags & ~kRefers) | (k.flags & kRefers));
                    continue;
                }
            }
            while (!open.empty() && !beginsPath(open.back().key->path, k.path)) close();
            const std::uint32_t above =
                open.empty() ? 0 : std::max(open.back().latestAbove, open.back().key->first + 1);
            open.push_back({&k, above, 0});
        }
        while (!open.empty()) close();
    }

    // The record of the key written `name`, or null.
    const Key* find(std::string_view name) const {
        const std::optional<std::string> lowered = loweredPath(name);
        const std::string_view path = lowered ? std::string_view(*lowered) : name;
        const auto it = std::lower_bound(byPath_.begin(), byPath_.end(), path, [&](std::uint32_t i, std::string_view p) {
            if (const int c = comparePaths(keys_[i].path, p); c != 0) return c < 0;
            return written(keys_[i]) < name;
        });
        return it != byPath_.end() && written(keys_[*it]) == name ? &keys_[*it] : nullptr;
    }

private:
    bool less(const Key& a, const Key& b) const {
        if (const int c = comparePaths(a.path, b.path); c != 0) return c < 0;
        if (const int c = written(a).compare(written(b)); c != 0) return c < 0;
        return a.first < b.first;
    }

    std::vector<Key> keys_;                                            // in file order
    std::vector<std::uint32_t> byPath_;                                // the records in path order
    std::vector<std::pair<std::uint32_t, std::string_view>> written_;  // by line: keys whose path is lowered
};

// Sorts part by part. A file gives the keys of one table together, mostly,
// so at each level the records come in runs that share their next part:
// sorting the runs and keeping each run in file order costs far less than
// comparing every key with every other, and is exact, since file order is
// the last criterion.
void Keys::sortByPath() {
    std::vector<std::uint32_t>& order = byPath_;
    order.resize(keys_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto lessThan = [this](std::uint32_t a, std::uint32_t b) { return less(keys_[a], keys_[b]); };

    // Records order[begin, end) share the parts of their paths before
    // byte `at`; a path no longer than that has no next part.
    struct Span {
        std::size_t begin, end, at;
    };
    // The next part of a run's paths. Its first 16 bytes, as two numbers,
    // order most runs without a look at the text, which is spread over
    // the whole content.
    struct Run {
        std::uint64_t high, low;
        std::uint32_t size;  // of the part; kNoPart when the run's paths end before it
        std::uint32_t begin, count;
        bool opensGroup;  // once sorted: its part differs from the run's before
    };
    constexpr std::uint32_t kNoPart = UINT32_MAX;
    constexpr std::size_t kFew = 32;  // spans this short are sorted whole
    const auto part = [this](std::uint32_t i, std::size_t at) -> std::optional<std::string_view> {
        const std::string_view path = keys_[i].path;
        if (path.size() < at) return std::nullopt;
        return path.substr(at, path.find('.', at) - at);
    };
    // Whether the path of record i has the part `p` (or, like it, none).
    const auto hasPart = [this](std::uint32_t i, std::size_t at, const std::optional<std::string_view>& p) {
        const std::string_view path = keys_[i].path;
        if (path.size() < at || !p) return path.size() < at && !p;
        const std::size_t end = at + p->size();
        return path.size() >= end && (path.size() == end || path[end] == '.') &&
               path.compare(at, p->size(), *p) == 0;
    };
    const auto bigEndian = [](const char* bytes) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return std::endian::native == std::endian::little ? std::byteswap(word) : word;
    };
    const auto makeRun = [&](const std::optional<std::string_view>& p, std::size_t begin, std::size_t count) {
        char head[16] = {};
        if (p) std::memcpy(head, p->data(), std::min(p->size(), sizeof head));
        return Run{bigEndian(head), bigEndian(head + 8), p ? static_cast<std::uint32_t>(p->size()) : kNoPart,
                   static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(count), false};
    };
    // Zero bytes pad a short part's head, so equal heads leave the order to
    // the sizes unless both parts go on.
    const auto comparePart = [&](const Run& a, const Run& b, std::size_t at) {
        if (a.size == kNoPart || b.size == kNoPart) return (b.size == kNoPart) - (a.size == kNoPart);
        if (a.high != b.high) return a.high < b.high ? -1 : 1;
        if (a.low != b.low) return a.low < b.low ? -1 : 1;
        if (a.size <= 16 || b.size <= 16) return (a.size > b.size) - (a.size < b.size);
        const auto tail = [&](const Run& r) { return keys_[order[r.begin]].path.substr(at + 16, r.size - 16); };
        return tail(a).compare(tail(b));
    };

    std::vector<Span> spans{{0, order.size(), 0}};
    // Room for the most there can be, so that each array is one block,
    // which goes back whole when it is freed.
    std::vector<Run> runs;
    runs.reserve(order.size());
    std::vector<std::uint32_t> moved;
    moved.reserve(order.size());
    while (!spans.empty()) {
        Span s = spans.back();
        spans.pop_back();
        for (;;) {
            if (s.end - s.begin <= kFew) {
                std::sort(order.begin() + s.begin, order.begin() + s.end, lessThan);
                break;
            }
            runs.clear();
            for (std::size_t i = s.begin; i < s.end;) {
                const auto p = part(order[i], s.at);
                std::size_t j = i + 1;
                while (j < s.end && hasPart(order[j], s.at, p)) ++j;
                runs.push_back(makeRun(p, i, j - i));
                i = j;
            }
            if (runs.size() == 1) {
                if (runs[0].size == kNoPart) {  // one path throughout
                    std::sort(order.begin() + s.begin, order.begin() + s.end, lessThan);
                    break;
                }
                s.at += runs[0].size + 1;
                continue;
            }
            // Runs with the same part keep their order in the file.
            std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
                const int c = comparePart(a, b, s.at);
                return c != 0 ? c < 0 : a.begin < b.begin;
            });
            for (std::size_t r = 0; r < runs.size(); ++r)
                runs[r].opensGroup = r == 0 || comparePart(runs[r - 1], runs[r], s.at) != 0;
            moved.clear();
            for (const Run& r : runs)
                moved.insert(moved.end(), order.begin() + r.begin, order.begin() + r.begin + r.count);
            std::copy(moved.begin(), moved.end(), order.begin() + s.begin);
            // Runs with the same part make one span for the next level.
            std::size_t from = s.begin;
            for (std::size_t r = 0; r < runs.size();) {
                const Run& head = runs[r];
                std::size_t to = from + runs[r++].count;
                while (r < runs.size() && !runs[r].opensGroup) to += runs[r++].count;
                if (head.size == kNoPart || to - from <= kFew) {
                    std::sort(order.begin() + from, order.begin() + to, lessThan);
                } else {
                    spans.push_back({from, to, s.at + head.size + 1});
                }
                from = to;
            }
            break;
        }
    }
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
    Expander(const Keys& keys, Lexer& lexer, const os::Environment& env, std::size_t contentSize)
        : keys_(keys), lexer_(lexer), env_(env), budget_(contentSize) {}

    // Expands the value of `key`, and keeps the result.
    std::expected<void, ParseError> expandKey(const Keys::Key& key) {
        auto resolved = resolve(std::string(keys_.written(key)));
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        return {};
    }

    // The expansions of the keys, by where their last line starts.
    std::unordered_map<std::size_t, std::string> takeKeys() && {
        std::unordered_map<std::size_t, std::string> out;
        for (auto& [key, done] : byKey_) out.emplace(key->start, std::move(done.text));
        return out;
    }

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

    std::string_view valueOf(const Keys::Key* key) {
        auto [it, added] = values_.try_emplace(key);
        if (added) it->second = lexer_.at(key->start).value;
        return it->second;
    }

    // The expansion of what `name` stands for, the chain so far not
    // holding it yet.
    std::expected<Expansion, ParseError> resolve(const std::string& name) {
        const Keys::Key* key = keys_.find(name);
        // Without a reference the text is its own expansion; it nests no
        // deeper than the name itself.
        if (key ? !(key->flags & Keys::kRefers) : !holdsReference(env_.get(name).value_or(""))) {
            if (chain_.size() + 1 > kMaxChain) return reject("expansion too deep");
            return Expansion{key ? valueOf(key) : env_.get(name).value_or(std::string_view{}), 0};
        }
        Done* done = nullptr;
        if (key) {
            if (auto it = byKey_.find(key); it != byKey_.end()) done = &it->second;
        } else if (auto it = byName_.find(name); it != byName_.end()) {
            done = &it->second;
        }
        if (done) {
            if (chain_.size() + 1 + done->height <= kMaxChain) return Expansion{done->text, done->height};
            return reject("expansion too deep");
        }
        const std::string_view raw = key ? valueOf(key) : *env_.get(name);
        chain_.push_back(Link{std::hash<std::string_view>{}(name), name, raw});
        if (chain_.size() > kMaxChain) return reject("expansion too deep");
        std::size_t height = 0;
        std::string text;
        if (auto expanded = expand(raw, text, height); !expanded) return std::unexpected(std::move(expanded.error()));
        chain_.pop_back();
        Done& kept = key ? byKey_.emplace(key, Done{std::move(text), height}).first->second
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

    const Keys& keys_;
    Lexer& lexer_;
    const os::Environment& env_;
    CopyBudget budget_;
    std::unordered_map<const Keys::Key*, std::string_view> values_;  // the keys' values, found again
    std::unordered_map<const Keys::Key*, Done> byKey_;               // expansions of the file's keys
    std::unordered_map<std::string, Done> byName_;                // expansions of environment variables
    std::vector<Link> chain_;
};

// Walks the paths of the kept keys in path order and tells, for each, the
// parts that add an entry to a table: visit(depth, part, last), `depth`
// tables above it, `last` for the key's own part and not for one that opens
// a table. Kept paths never begin one another, so each table's parts come
// together and each once.
class PathWalk {
public:
    template <typename Visit>
    void add(std::string_view path, Visit visit) {
        const std::size_t same = commonLength(before_, path);
        while (!dots_.empty() && dots_.back() >= same) dots_.pop_back();
        std::size_t start = dots_.empty() ? 0 : dots_.back() + 1;
        for (std::size_t dot; (dot = path.find('.', start)) != std::string_view::npos; start = dot + 1) {
            visit(dots_.size(), path.substr(start, dot - start), false);
            dots_.push_back(dot);
        }
        visit(dots_.size(), path.substr(start), true);
        before_.assign(path);
    }

private:
    std::string before_;
    std::vector<std::size_t> dots_;  // in the path before, where the open tables' parts end
};

}  // namespace

ReadResult readProperties(std::string_view content, const os::Environment& env) {
    std::string repaired;
    if (!text::isValidUtf8(content)) repaired = text::repairUtf8(content);
    const std::string_view text = repaired.empty() ? content : repaired;

    // Where the kept keys' last lines start, in path order, and how many
    // entries each table gets, the tables numbered in the order they are
    // made; what expanding the values gave.
    std::vector<std::size_t> lines;
    std::vector<std::uint32_t> sizes{0};
    std::unordered_map<std::size_t, std::string> expanded;
    {
        TextStore store;
        Lexer lexer(text, store);
        Keys keys;
        // The large arrays get room for all they may hold at once: each is
        // one block, which goes back whole when it is freed, and is taken
        // before any other is freed.
        keys.reserve(lexer.countLeft());
        for (;;) {
            auto next = lexer.next();
            if (!next) return std::unexpected(std::move(next.error()));
            if (!*next) break;
            keys.add(**next, store);
        }
        lines.reserve(keys.all().size());
        keys.sortByPath();
        PathWalk walk;
        std::vector<std::uint32_t> open;  // the tables the walk is in
        keys.settle([&](const Keys::Key& k) {
            lines.push_back(k.start);
            walk.add(k.path, [&](std::size_t depth, std::string_view, bool last) {
                open.resize(depth);
                ++sizes[depth == 0 ? 0 : open[depth - 1]];
                if (!last) {
                    open.push_back(static_cast<std::uint32_t>(sizes.size()));
                    sizes.push_back(0);
                }
            });
        });

        // Every value is expanded now, in the order in which keys count, so
        // one faulty reference rejects the file, the same one whatever else
        // the file holds.
        Expander expander(keys, lexer, env, content.size());
        for (const Keys::Key& k : keys.all()) {
            if ((k.flags & (Keys::kRefers | Keys::kMerged)) != Keys::kRefers) continue;
            if (auto done = expander.expandKey(k); !done) return std::unexpected(std::move(done.error()));
        }
        expanded = std::move(expander).takeKeys();
    }

    TextStore store;
    Lexer lexer(text, store);
    Table root;
    root.reserve(sizes[0]);
    std::vector<Table*> tables{&root};
    std::size_t made = 1;
    PathWalk walk;
    for (const std::size_t line : lines) {
        const Property p = lexer.at(line);
        const std::optional<std::string> lowered = loweredPath(p.key);
        const std::string_view path = lowered ? std::string_view(*lowered) : p.key;
        walk.add(path, [&](std::size_t depth, std::string_view part, bool last) {
            tables.resize(depth + 1);
            Table& into = *tables[depth];
            if (!last) {
                Table& table = into.append(std::string(part), Value(Table{})).as<Table>();
                table.reserve(sizes[made++]);
                tables.push_back(&table);
            } else if (holdsReference(p.value)) {
                into.append(std::string(part), Value(std::move(expanded.at(line))));
            } else {
                into.append(std::string(part), Value(p.value));
            }
        });
    }
    return root;
}

}  // namespace config::formats
