// INI: section headers and key lines, flattened to "section.key" texts.
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/formats/encoding.h"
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

struct Key {
    std::string_view name;
    std::string value;  // as read, before interpolation
};

struct Section {
    std::string_view name;
    std::vector<Key> keys;  // in the order of first appearance
    std::map<std::string_view, std::size_t, std::less<>> byName;
    // Sections that interpolation looks in after this one: those named by
    // this name up to each ".", nearest first, then DEFAULT.
    std::vector<std::size_t> outer;

    void set(std::string_view key, std::string value) {
        auto [it, added] = byName.try_emplace(key, keys.size());
        if (added)
            keys.push_back({key, std::move(value)});
        else
            keys[it->second].value = std::move(value);
    }

    const std::string* find(std::string_view key) const {
        auto it = byName.find(key);
        return it == byName.end() ? nullptr : &keys[it->second].value;
    }
};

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

class Document {
public:
    Document() { sectionNamed(kDefaultSection); }

    std::size_t sectionNamed(std::string_view name) {
        auto [it, added] = index_.try_emplace(name, sections_.size());
        if (added) sections_.push_back(Section{name, {}, {}, {}});
        return it->second;
    }

    Section& operator[](std::size_t i) { return sections_[i]; }
    std::vector<Section>& sections() { return sections_; }

    void linkOuterSections() {
        NameTree tree;
        for (std::size_t i = 0; i < sections_.size(); ++i) tree.add(sections_[i].name, i);
        for (std::size_t i = 1; i < sections_.size(); ++i) {
            std::vector<std::size_t>& outer = sections_[i].outer;
            for (std::size_t s : tree.prefixesOf(sections_[i].name))
                if (!sections_[s].keys.empty()) outer.push_back(s);
            // DEFAULT comes last; [DEFAULT.x] has met it as a prefix already.
            if (outer.empty() || outer.back() != 0) outer.push_back(0);
        }
    }

private:
    std::vector<Section> sections_;  // DEFAULT first, then in order of first header
    std::map<std::string_view, std::size_t, std::less<>> index_;
};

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
std::string cleanValue(std::string_view s) {
    s = text::trimSpace(s);
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'')) {
        for (std::size_t i = s.find(s[0], 1); i != std::string_view::npos; i = s.find(s[0], i + 1)) {
            const std::string_view after = trimLeft(s.substr(i + 1));
            if (after.empty() || after[0] == '#' || after[0] == ';') return std::string(s.substr(1, i - 1));
        }
    }
    if (const std::size_t comment = s.find_first_of("#;"); comment != std::string_view::npos)
        s = text::trimRightSpace(s.substr(0, comment));
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
    return std::string(s);
}

std::unexpected<ParseError> rejectLine(std::string_view what, std::string_view line) {
    std::string message(what);
    message += line;
    return reject(std::move(message));
}

// Reads the value that starts at `v` (after the delimiter, blanks removed),
// taking further lines where it continues.
std::expected<void, ParseError> readValue(std::string_view v, Lines& lines, std::string& value) {
    if (const std::string_view quote = quoteAt(v); quote == "\"\"\"" || quote == "`") {
        std::string_view body = v.substr(quote.size());
        std::size_t close = body.find(quote);
        value.assign(body.substr(0, close));
        while (close == std::string_view::npos) {
            const std::optional<Line> line = lines.next();
            if (!line) return reject("missing closing key quote from " + text::quote(v) + " to " + text::quote(quote));
            close = line->text.find(quote);
            value += '\n';
            value += line->text.substr(0, close);
        }
        return {};
    }
    std::string joined(v);
    // A backslash that ends the line continues the value on the next one.
    while (joined.ends_with('\\')) {
        joined.pop_back();
        const std::optional<Line> line = lines.next();
        if (!line) break;
        joined += trimLeft(line->text);
    }
    value = cleanValue(joined);
    return {};
}

// A key line: the key, its delimiter and the value.
std::expected<void, ParseError> readKeyLine(std::string_view line, Lines& lines, Section& section) {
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
    std::string value;
    if (auto done = readValue(trimLeft(rest), lines, value); !done) return done;
    section.set(name, std::move(value));
    return {};
}

std::expected<void, ParseError> parse(std::string_view content, Document& doc) {
    Lines lines(content);
    std::size_t current = 0;  // DEFAULT until the first header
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
        if (auto done = readKeyLine(line, lines, doc[current]); !done) return done;
    }
    return {};
}

// Replaces "%(name)s" in one key's value. The text that a replacement puts
// in is searched for references in turn, before the rest of the value, and
// every reference is looked up from the key's own section. The count of
// replacements bounds one value, not a file in which many keys each repeat
// a large one, so what they put in also counts against the file's budget.
class Interpolation {
public:
    Interpolation(Document& doc, std::size_t contentSize) : doc_(doc), budget_(contentSize) {}

    // Fails when the file's budget of interpolated text runs out.
    std::expected<void, ParseError> expand(const Section& section, const Key& key, std::string& out) {
        section_ = &section;
        key_ = key.name;
        replacements_ = 0;
        return expandText(key.value, out);
    }

private:
    const std::string* lookUp(std::string_view name) const {
        if (name != key_)
            if (const std::string* v = section_->find(name)) return v;
        for (std::size_t s : section_->outer)
            if (const std::string* v = doc_[s].find(name)) return v;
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
        std::string flat(section_->name);
        flat += '.';
        flat += key_;
        return reject("too much text put in by interpolation in key: " + flat);
    }

    Document& doc_;
    CopyBudget budget_;
    const Section* section_ = nullptr;
    std::string_view key_;
    int replacements_ = 0;
};

}  // namespace

ReadResult readIni(std::string_view content, const os::Environment&) {
    std::string storage;
    Document doc;
    if (auto done = parse(decode(content, storage), doc); !done) return std::unexpected(std::move(done.error()));
    doc.linkOuterSections();

    Interpolation interpolation(doc, content.size());
    Table out;
    // Sections and keys in file order, so where two flat keys meet (a key
    // "b.c" in [a] and a key "c" in [a.b]) the later one is kept.
    for (const Section& section : doc.sections()) {
        for (const Key& key : section.keys) {
            std::string flat(section.name);
            flat += '.';
            flat += key.name;
            std::string value;
            if (auto done = interpolation.expand(section, key, value); !done) return std::unexpected(std::move(done.error()));
            out.append(std::move(flat), Value(std::move(value)));
        }
    }
    return out;
}

}  // namespace config::formats
