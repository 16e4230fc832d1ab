// INI: section headers and key lines, flattened to "section.key" texts.
//
// The entries are made in one pass, as the lines come, each with the
// "section.key" text that it keeps in the table; a value is copied once,
// unless it spans lines. Only when a value holds "%(" are the sections and
// their keys indexed, for the lookups that interpolation makes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/formats/encoding.h"
#include "config/formats/key_index.h"
#include "config/formats/limits.h"
#include "config/formats/lines.h"
#include "config/formats/reader.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {

namespace {

constexpr std::string_view kDefaultSection = "DEFAULT";

// Replacements made in one value at most, so references that lead round in
// a circle end.
constexpr int kMaxReplacements = 99;

// The content as UTF-8, without its byte-order mark. In UTF-16 a unit that
// pairs with nothing, or an odd last byte, becomes U+FFFD.
std::string_view decode(std::string_view content, std::string& storage) {
    const ByteOrderMark mark = byteOrderMark(content);
    const std::string_view text = content.substr(markSize(mark));
    if (!isUtf16(mark)) return text;
    storage = utf16ToUtf8(text, mark == ByteOrderMark::Utf16BigEndian);
    return storage;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty()) {
        const text::Decoded d = text::decodeRune(s);
        if (!d.valid || !text::isSpace(d.rune)) break;
        s.remove_prefix(d.size);
    }
    return s;
}

std::string_view quoteAt(std::string_view s) {
    if (s.starts_with("\"\"\"")) return "\"\"\"";
    if (s.starts_with('"')) return "\"";
    if (s.starts_with('`')) return "`";
    return {};
}

// A plain value: the inline comment cut, the blanks around it and a
// surrounding pair of quotes removed. When the closing quote is followed
// only by blanks and a comment, what the quotes enclose is the value, so a
// quoted "#" or ";" stays in it.
std::string_view cleanValue(std::string_view s) {
    s = text::trimSpace(s);
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'')) {
        for (std::size_t i = s.find(s[0], 1); i != std::string_view::npos; i = s.find(s[0], i + 1)) {
            const std::string_view after = trimLeft(s.substr(i + 1));
            if (after.empty() || after[0] == '#' || after[0] == ';') return s.substr(1, i - 1);
        }
    }
    if (const std::size_t comment = s.find_first_of("#;"); comment != std::string_view::npos)
        s = text::trimRightSpace(s.substr(0, comment));
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
    return s;
}

std::unexpected<ParseError> rejectLine(std::string_view what, std::string_view line) {
    std::string message(what);
    message += line;
    return reject(std::move(message));
}

// Reads the value that starts at `v` (after the delimiter, blanks removed),
// taking further lines where it continues. The value is a view of the line
// or, when it spans lines, of `joined`.
std::expected<std::string_view, ParseError> readValue(std::string_view v, Lines& lines, std::string& joined) {
    if (const std::string_view quote = quoteAt(v); quote == "\"\"\"" || quote == "`") {
        const std::string_view body = v.substr(quote.size());
        std::size_t close = body.find(quote);
        if (close != std::string_view::npos) return body.substr(0, close);
        joined.assign(body);
        while (close == std::string_view::npos) {
            const std::optional<Line> line = lines.next();
            if (!line) return reject("missing closing key quote from " + text::quote(v) + " to " + text::quote(quote));
            close = line->text.find(quote);
            joined += '\n';
            joined += line->text.substr(0, close);
        }
        return joined;
    }
    // A backslash that ends the line continues the value on the next one.
    if (!v.ends_with('\\')) return cleanValue(v);
    joined.assign(v);
    while (joined.ends_with('\\')) {
        joined.pop_back();
        const std::optional<Line> line = lines.next();
        if (!line) break;
        joined += trimLeft(line->text);
    }
    return cleanValue(joined);
}

struct KeyLine {
    std::string_view name;
    std::string_view value;  // as read, before interpolation
};

// A key line: the key, its delimiter and the value.
std::expected<KeyLine, ParseError> readKeyLine(std::string_view line, Lines& lines, std::string& joined) {
    std::string_view name, rest;
    if (const std::string_view quote = quoteAt(line); !quote.empty()) {
        const std::size_t close = line.find(quote, quote.size());
        if (close == std::string_view::npos) return rejectLine("missing closing key quote: ", line);
        name = line.substr(quote.size(), close - quote.size());
        rest = line.substr(close + quote.size());
        const std::size_t delim = rest.find_first_of("=:");
        if (delim == std::string_view::npos) return rejectLine("key-value delimiter not found: ", line);
        rest.remove_prefix(delim + 1);
    } else {
        const std::size_t delim = line.find_first_of("=:");
        if (delim == std::string_view::npos) return rejectLine("key-value delimiter not found: ", line);
        name = text::trimSpace(line.substr(0, delim));
        rest = line.substr(delim + 1);
    }
    if (name.empty()) return reject("error creating new key: empty key name");
    auto value = readValue(trimLeft(rest), lines, joined);
    if (!value) return std::unexpected(std::move(value.error()));
    return KeyLine{name, *value};
}

// The key lines and headers of `text`, as the first character after ASCII
// blanks tells. `keys` is an upper bound; `headers` misses a header that
// follows other blanks, for which room is then made as it comes.
struct LineCounts {
    std::size_t keys = 0;
    std::size_t headers = 0;
};

LineCounts countLines(std::string_view text) {
    LineCounts counts;
    Lines lines(text);
    while (const std::optional<Line> line = lines.next()) {
        const std::string_view s = line->text;
        std::size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\v' || s[i] == '\f' || s[i] == '\r')) ++i;
        if (i == s.size() || s[i] == '#' || s[i] == ';') continue;
        ++(s[i] == '[' ? counts.headers : counts.keys);
    }
    return counts;
}

// The section names split at each ".", as a tree: walking a name down it
// meets every section named by a prefix of it in one pass, however many
// points the name holds.
class NameTree {
public:
    NameTree() : nodes_(1) {}

    void add(std::string_view name, std::size_t section) { nodes_[walk(name, nullptr)].section = section; }

    // The sections named by `name` up to one of its points, nearest first.
    std::vector<std::size_t> prefixesOf(std::string_view name) {
        std::vector<std::size_t> found;
        walk(name, &found);
        return {found.rbegin(), found.rend()};
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Node {
        std::map<std::string_view, std::size_t, std::less<>> children;
        std::size_t section = kNone;
    };

    std::size_t walk(std::string_view name, std::vector<std::size_t>* prefixes) {
        std::size_t node = 0;
        for (;;) {
            const std::size_t dot = name.find('.');
            const std::string_view part = name.substr(0, dot);
            auto [it, added] = nodes_[node].children.try_emplace(part, nodes_.size());
            if (added) nodes_.emplace_back();
            node = it->second;
            if (dot == std::string_view::npos) return node;
            if (prefixes && nodes_[node].section != kNone) prefixes->push_back(nodes_[node].section);
            name.remove_prefix(dot + 1);
        }
    }

    std::vector<Node> nodes_;
};

struct Section {
    std::string_view name;
    bool hasKeys = false;
};

// The file as entries in the order of their lines, each with the number of
// its section; sections numbered in the order of their first header,
// DEFAULT first.
class Document {
public:
    // Room is made for the lines counted, so the entries are never moved
    // and the sections seldom.
    explicit Document(LineCounts counts) {
        entries_.reserve(counts.keys);
        sectionOf_.reserve(counts.keys);
        sections_.reserve(counts.headers + 1);
        index_.reserve(counts.headers + 1);
        sectionNamed(kDefaultSection);
    }

    std::uint32_t sectionNamed(std::string_view name) {
        const auto nameOf = [this](std::size_t n) { return sections_[n].name; };
        if (const std::optional<std::size_t> found = index_.find(name, nameOf))
            return static_cast<std::uint32_t>(*found);
        const std::size_t n = sections_.size();
        sections_.push_back(Section{name});
        index_.add(n, nameOf, true);
        return static_cast<std::uint32_t>(n);
    }

    void add(std::uint32_t section, const KeyLine& key) {
        Section& s = sections_[section];
        s.hasKeys = true;
        std::string flat;
        flat.reserve(s.name.size() + 1 + key.name.size());
        flat += s.name;
        flat += '.';
        flat += key.name;
        entries_.emplace_back(std::move(flat), Value(key.value));
        inOrder_ = inOrder_ && (sectionOf_.empty() || sectionOf_.back() <= section);
        sectionOf_.push_back(section);
        interpolates_ = interpolates_ || key.value.find("%(") != std::string_view::npos;
    }

    const std::vector<Section>& sections() const { return sections_; }
    std::vector<Table::value_type>& entries() { return entries_; }
    std::uint32_t sectionOf(std::size_t entry) const { return sectionOf_[entry]; }
    bool interpolates() const { return interpolates_; }

    // Puts the entries in the order of their sections, each section's in
    // the order of their lines: where two flat keys meet (a key "b.c" in
    // [a] and a key "c" in [a.b]) the entry of the later section counts,
    // and within a section the later line.
    void orderBySection() {
        if (inOrder_) return;
        std::vector<std::size_t> order(entries_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return sectionOf_[a] < sectionOf_[b]; });
        std::vector<Table::value_type> entries;
        entries.reserve(entries_.size());
        std::vector<std::uint32_t> sectionOf;
        sectionOf.reserve(entries_.size());
        for (const std::size_t i : order) {
            entries.push_back(std::move(entries_[i]));
            sectionOf.push_back(sectionOf_[i]);
        }
        entries_ = std::move(entries);
        sectionOf_ = std::move(sectionOf);
        inOrder_ = true;
    }

    Table take() && { return Table(std::move(entries_)); }

private:
    std::vector<Section> sections_;
    KeyIndex index_;  // sections by name
    std::vector<Table::value_type> entries_;
    std::vector<std::uint32_t> sectionOf_;  // of each entry
    bool inOrder_ = true;                   // the entries' sections never go back
    bool interpolates_ = false;             // a value holds "%("
};

std::expected<void, ParseError> parse(std::string_view text, Document& doc) {
    Lines lines(text);
    std::uint32_t current = 0;  // DEFAULT until the first header
    std::string joined;         // a value that spans lines
    while (const std::optional<Line> raw = lines.next()) {
        const std::string_view line = trimLeft(raw->text);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.rfind(']');
            if (close == std::string_view::npos) return rejectLine("unclosed section: ", line);
            const std::string_view name = line.substr(1, close - 1);
            if (name.empty()) return reject("empty section name");
            current = doc.sectionNamed(name);
            continue;
        }
        auto key = readKeyLine(line, lines, joined);
        if (!key) return std::unexpected(std::move(key.error()));
        doc.add(current, *key);
    }
    return {};
}

// Replaces "%(name)s" in the values. The text that a replacement puts in is
// searched for references in turn, before the rest of the value, and every
// reference is looked up from the key's own section. The count of
// replacements bounds one value, not a file in which many keys each repeat
// a large one, so what they put in also counts against the file's budget.
class Interpolation {
public:
    Interpolation(Document& doc, std::size_t contentSize) : doc_(doc), budget_(contentSize) {
        // Each section's keys by name, each with the entry of its last line.
        auto& entries = doc.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::uint32_t s = doc.sectionOf(i);
            const std::string_view key = std::string_view(entries[i].first).substr(doc.sections()[s].name.size() + 1);
            auto [it, added] = latest_.try_emplace({s, key}, i);
            if (added) {
                firsts_.push_back(i);
            } else {
                it->second = i;
            }
        }
    }

    // Interpolates every key's value, once, sections in order and each
    // section's keys in the order they first appear; the lookups see the
    // values as read, so the results are put in at the end.
    std::expected<void, ParseError> run() {
        auto& entries = doc_.entries();
        std::vector<std::pair<std::size_t, std::string>> results;
        for (const std::size_t first : firsts_) {
            const std::uint32_t s = doc_.sectionOf(first);
            section_ = s;
            key_ = std::string_view(entries[first].first).substr(doc_.sections()[s].name.size() + 1);
            const std::size_t last = latest_.at({s, key_});
            const std::string& value = entries[last].second.as<std::string>();
            if (value.find("%(") == std::string::npos) continue;
            replacements_ = 0;
            std::string out;
            if (auto done = expandText(value, out); !done) return done;
            results.emplace_back(last, std::move(out));
        }
        for (auto& [entry, text] : results) entries[entry].second = Value(std::move(text));
        return {};
    }

private:
    struct SectionKey {
        std::uint32_t section;
        std::string_view key;
        bool operator==(const SectionKey&) const = default;
    };
    struct Hash {
        std::size_t operator()(const SectionKey& k) const {
            return std::hash<std::string_view>{}(k.key) * 31 + k.section;
        }
    };

    const std::string* find(std::uint32_t section, std::string_view key) const {
        const auto it = latest_.find({section, key});
        return it == latest_.end() ? nullptr : &doc_.entries()[it->second].second.as<std::string>();
    }

    // The sections that a section's lookups go on to: those named by its
    // name up to each ".", nearest first, that have keys, then DEFAULT.
    const std::vector<std::size_t>& outer(std::uint32_t section) {
        if (section == 0) return none_;
        if (!tree_) {
            tree_.emplace();
            for (std::size_t i = 0; i < doc_.sections().size(); ++i) tree_->add(doc_.sections()[i].name, i);
        }
        auto [it, added] = outer_.try_emplace(section);
        if (added) {
            for (std::size_t s : tree_->prefixesOf(doc_.sections()[section].name))
                if (doc_.sections()[s].hasKeys) it->second.push_back(s);
            // DEFAULT comes last; [DEFAULT.x] has met it as a prefix already.
            if (it->second.empty() || it->second.back() != 0) it->second.push_back(0);
        }
        return it->second;
    }

    const std::string* lookUp(std::string_view name) {
        if (name != key_)
            if (const std::string* v = find(section_, name)) return v;
        for (std::size_t s : outer(section_))
            if (const std::string* v = find(static_cast<std::uint32_t>(s), name)) return v;
        return nullptr;
    }

    // Recursion is at most kMaxReplacements deep: each level is one
    // replacement.
    std::expected<void, ParseError> expandText(std::string_view text, std::string& out) {
        std::size_t pos = 0;
        while (replacements_ < kMaxReplacements) {
            const std::size_t open = text.find("%(", pos);
            if (open == std::string_view::npos) break;
            const std::size_t close = text.find(')', open + 2);
            if (close == std::string_view::npos) break;
            const std::size_t end = close + 2;
            // No "%(" before `close` can make a reference with another
            // ")", so the search goes on after it.
            if (close == open + 2 || end > text.size() || text[close + 1] != 's') {
                out.append(text.substr(pos, close + 1 - pos));
                pos = close + 1;
                continue;
            }
            const std::string* value = lookUp(text.substr(open + 2, close - open - 2));
            if (!value) {  // an unknown name stays as written
                out.append(text.substr(pos, end - pos));
                pos = end;
                continue;
            }
            if (!budget_.charge(value->size())) return exhausted();
            ++replacements_;
            out.append(text.substr(pos, open - pos));
            pos = end;
            if (auto done = expandText(*value, out); !done) return done;
        }
        out.append(text.substr(pos));
        return {};
    }

    std::unexpected<ParseError> exhausted() const {
        std::string flat(doc_.sections()[section_].name);
        flat += '.';
        flat += key_;
        return reject("too much text put in by interpolation in key: " + flat);
    }

    Document& doc_;
    CopyBudget budget_;
    std::unordered_map<SectionKey, std::size_t, Hash> latest_;  // a section's key: the entry of its last line
    std::vector<std::size_t> firsts_;                           // the entry of each key's first line
    std::optional<NameTree> tree_;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> outer_;
    const std::vector<std::size_t> none_;
    std::uint32_t section_ = 0;
    std::string_view key_;
    int replacements_ = 0;
};

}  // namespace

ReadResult readIni(std::string_view content, const os::Environment&) {
    std::string storage;
    const std::string_view text = decode(content, storage);
    Document doc(countLines(text));
    if (auto done = parse(text, doc); !done) return std::unexpected(std::move(done.error()));
    doc.orderBySection();
    if (doc.interpolates()) {
        Interpolation interpolation(doc, content.size());
        if (auto done = interpolation.run(); !done) return std::unexpected(std::move(done.error()));
    }
    return std::move(doc).take();
}

}  // namespace config::formats
