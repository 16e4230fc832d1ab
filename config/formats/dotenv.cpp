// dotenv: NAME=value lines, with an optional "export", quotes and "$"
// references to earlier lines and to the environment.
//
// A value is copied once, into its entry, unless quotes, escapes,
// references or a split change it; the entries are kept as they come and
// made the table.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/formats/encoding.h"
#include "config/formats/limits.h"
#include "config/formats/lines.h"
#include "config/formats/reader.h"

namespace config::formats {

namespace {

// A line of this many bytes or more ends the reading; the lines before it
// stand.
constexpr std::size_t kMaxLine = 65536;

// A value that holds "=" and a line break is split into lines, which are
// read in turn and may split again; a value that refers to itself through
// such a split would never end.
constexpr int kMaxSplitDepth = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool isNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool isQuote(char c) { return c == '\'' || c == '"'; }

std::size_t skipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

std::string_view trimBlanks(std::string_view s) {
    const std::size_t start = skipBlanks(s, 0);
    std::size_t end = s.size();
    while (end > start && isBlank(s[end - 1])) --end;
    return s.substr(start, end - start);
}

std::size_t keyEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && isKeyChar(s[i])) ++i;
    return i;
}

struct Assignment {
    std::string_view key;
    std::string_view value;  // as written, quotes included
};

// Only blanks and, optionally, a comment from `i` on.
bool onlyComment(std::string_view s, std::size_t i) {
    i = skipBlanks(s, i);
    return i == s.size() || s[i] == '#';
}

// The key, separator and value from `i` on.
std::optional<Assignment> parseFrom(std::string_view line, std::size_t i) {
    const std::size_t end = keyEnd(line, i);
    if (end == i) return std::nullopt;
    Assignment a{line.substr(i, end - i), {}};
    std::size_t v;
    if (const std::size_t eq = skipBlanks(line, end); eq < line.size() && line[eq] == '=') {
        v = skipBlanks(line, eq + 1);
    } else if (end + 1 < line.size() && line[end] == ':' && isBlank(line[end + 1])) {
        v = end + 2;  // further blanks belong to the value
    } else {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(v);
    if (!rest.empty() && isQuote(rest[0])) {
        // Up to the last closing quote after which only a comment follows.
        for (std::size_t q = rest.size() - 1; q >= 1; --q) {
            if (rest[q] == rest[0] && onlyComment(rest, q + 1)) {
                a.value = rest.substr(0, q + 1);
                return a;
            }
        }
    }
    // Unquoted, or a quote that does not close: up to the first "#".
    a.value = rest.substr(0, rest.find('#'));
    return a;
}

std::optional<Assignment> parseAssignment(std::string_view line) {
    const std::size_t i = skipBlanks(line, 0);
    constexpr std::string_view kExport = "export";
    if (line.substr(i, kExport.size()) == kExport && i + kExport.size() < line.size() &&
        isBlank(line[i + kExport.size()]))
        if (auto a = parseFrom(line, skipBlanks(line, i + kExport.size()))) return a;
    return parseFrom(line, i);  // "export" may be a key itself
}

// "export" and a name alone: its name, else empty.
std::string_view exportedName(std::string_view trimmed) {
    constexpr std::string_view kExport = "export";
    if (trimmed.substr(0, kExport.size()) != kExport || trimmed.size() == kExport.size() ||
        !isBlank(trimmed[kExport.size()]))
        return {};
    const std::size_t start = skipBlanks(trimmed, kExport.size());
    if (keyEnd(trimmed, start) != trimmed.size()) return {};
    return trimmed.substr(start);
}

// An upper bound of the entries that the lines of `content` give before
// any splits: the lines that are not blank and hold no comment.
std::size_t countAssignments(std::string_view content) {
    std::size_t count = 0;
    Lines lines(content);
    while (const std::optional<Line> line = lines.next()) {
        const std::size_t i = skipBlanks(line->text, 0);
        if (i < line->text.size() && line->text[i] != '#') ++count;
    }
    return count;
}

// The entries in the order of their lines; of a key given again the latest
// counts, as in the table they become. Keys are looked up only for
// references and "export" lines, so the index of them is made at the first
// look and kept from then on.
class Entries {
public:
    void reserve(std::size_t n) { entries_.reserve(n); }

    void set(std::string_view key, std::string value) {
        if (indexed_) {
            const auto [it, added] = latest_.try_emplace(std::string(key), entries_.size());
            if (!added) {
                entries_[it->second].second = Value(std::move(value));
                return;
            }
        }
        entries_.emplace_back(std::string(key), Value(std::move(value)));
    }

    // The latest value under `key`, or null.
    const std::string* find(std::string_view key) {
        if (!indexed_) {
            for (std::size_t i = 0; i < entries_.size(); ++i) latest_.insert_or_assign(entries_[i].first, i);
            indexed_ = true;
        }
        const auto it = latest_.find(key);
        return it == latest_.end() ? nullptr : &entries_[it->second].second.as<std::string>();
    }

    Table take() && { return Table(std::move(entries_)); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::vector<Table::value_type> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> latest_;  // key: its latest entry
    bool indexed_ = false;
};

class LineReader {
public:
    // References are replaced without a limit of their own: each line may
    // refer many times to a long value of the line before, and values that
    // split into lines (below) may split into ever more. Both count against
    // the file's budget of copied text: a reference the text it puts in, a
    // piece split off its length and its line break.
    LineReader(const os::Environment& env, std::size_t contentSize) : env_(env), budget_(contentSize) {}

    void reserve(std::size_t entries) { values_.reserve(entries); }

    std::expected<void, ParseError> line(std::string_view line) { return read(line, 0); }

    Table take() && { return std::move(values_).take(); }

private:
    // One line of the file (depth 0) or one piece of a split value, for
    // which anything but an assignment is passed over.
    std::expected<void, ParseError> read(std::string_view line, int depth) {
        const std::optional<Assignment> a = parseAssignment(line);
        if (!a) {
            const std::string_view trimmed = trimBlanks(line);
            if (depth > 0 || trimmed.empty() || trimmed[0] == '#') return {};
            const std::string_view name = exportedName(trimmed);
            if (!name.empty() && !values_.find(name))
                return reject("line `" + std::string(trimmed) + "` has an unset variable");
            return reject("line `" + std::string(line) + "` doesn't match format");
        }

        // The value as a view while it stays as written, in `changed` once
        // an escape or a reference changes it.
        std::string_view value = a->value;
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        const char first = value.empty() ? '\0' : value.front();
        if (value.size() >= 2 && isQuote(value.front()) && isQuote(value.back()))
            value = value.substr(1, value.size() - 2);
        std::string changed;
        if (first == '"' && value.find('\\') != std::string_view::npos) value = changed = unescape(value);
        if (first != '\'' && value.find('$') != std::string_view::npos) {
            auto expanded = expand(value, line);
            if (!expanded) return std::unexpected(std::move(expanded.error()));
            value = changed = std::move(*expanded);
        }

        // A value that holds "=" and a line break was several lines.
        if (value.find('=') != std::string_view::npos) {
            char brk = '\n';
            if (value.find('\n') == std::string_view::npos) brk = '\r';
            if (std::size_t cut = value.find(brk); cut != std::string_view::npos) {
                if (depth + 1 > kMaxSplitDepth)
                    return reject("line `" + std::string(line) + "` splits into lines too deeply");
                // The pieces are read before the value is cut, from text
                // that outlives them.
                const std::string whole(value);
                value = std::string_view(whole).substr(0, cut);
                while (cut != std::string::npos) {
                    const std::size_t next = whole.find(brk, cut + 1);
                    const std::string_view piece =
                        std::string_view(whole).substr(cut + 1, next == std::string::npos ? std::string::npos
                                                                                          : next - cut - 1);
                    if (!budget_.charge(piece.size() + 1)) return tooMuchText(line);
                    if (auto done = read(piece, depth + 1); !done) return done;
                    cut = next;
                }
                values_.set(a->key, std::string(value));
                return {};
            }
        }
        values_.set(a->key, changed.data() == value.data() ? std::move(changed) : std::string(value));
        return {};
    }

    static std::unexpected<ParseError> tooMuchText(std::string_view line) {
        return reject("line `" + std::string(line) + "` expands to too much text");
    }

    // Double quotes: \n and \r, then a backslash before anything but "$"
    // is dropped.
    static std::string unescape(std::string_view s) {
        std::string breaks;
        breaks.reserve(s.size());
        for (std::size_t i = 0;;) {
            const std::size_t b = s.find('\\', i);
            breaks.append(s.substr(i, b - i));
            if (b == std::string_view::npos) break;
            if (b + 1 < s.size() && (s[b + 1] == 'n' || s[b + 1] == 'r')) {
                breaks += s[b + 1] == 'n' ? '\n' : '\r';
                i = b + 2;
            } else {
                breaks += '\\';
                i = b + 1;
            }
        }
        std::string out;
        out.reserve(breaks.size());
        for (std::size_t i = 0;;) {
            const std::size_t b = breaks.find('\\', i);
            out.append(std::string_view(breaks).substr(i, b - i));
            if (b == std::string::npos) break;
            if (b + 1 < breaks.size() && breaks[b + 1] != '$') {
                out += breaks[b + 1];
                i = b + 2;
            } else {
                out += '\\';
                i = b + 1;
            }
        }
        return out;
    }

    // $NAME and ${NAME}: an earlier line's value, else the environment's.
    // "\$" is a plain "$". Fails when the file's budget of copied text runs
    // out, naming the line.
    std::expected<std::string, ParseError> expand(std::string_view s, std::string_view line) {
        std::size_t i = s.find('$');
        std::string out(s.substr(0, i));
        while (i != std::string_view::npos) {
            // i is at a "$" and what comes before it is in `out`.
            std::size_t next = i + 1;
            if (i > 0 && s[i - 1] == '\\') {
                out.back() = '$';
            } else if (const std::optional<Reference> r = reference(s, i + 1)) {
                const std::string_view put = lookup(r->name);
                if (!budget_.charge(put.size())) return tooMuchText(line);
                out += put;
                next = r->end;
            } else {
                out += '$';
            }
            i = s.find('$', next);
            out.append(s.substr(next, i - next));
        }
        return out;
    }

    struct Reference {
        std::string_view name;
        std::size_t end;  // where the reference ends
    };

    // The reference "NAME" or "{NAME}" at `at`, if there is one.
    static std::optional<Reference> reference(std::string_view s, std::size_t at) {
        const bool braced = at < s.size() && s[at] == '{';
        const std::size_t start = braced ? at + 1 : at;
        std::size_t end = start;
        while (end < s.size() && isNameChar(s[end])) ++end;
        if (end == start || (braced && (end == s.size() || s[end] != '}'))) return std::nullopt;
        return Reference{s.substr(start, end - start), braced ? end + 1 : end};
    }

    std::string_view lookup(std::string_view name) {
        if (const std::string* v = values_.find(name)) return *v;
        return env_.get(name).value_or(std::string_view{});
    }

    Entries values_;  // earlier lines' values, for references
    const os::Environment& env_;
    CopyBudget budget_;
};

}  // namespace

ReadResult readDotenv(std::string_view content, const os::Environment& env) {
    LineReader reader(env, content.size());
    reader.reserve(countAssignments(content));
    // A UTF-8 byte-order mark is taken off the first line once its length
    // has been measured.
    std::size_t mark = byteOrderMark(content) == ByteOrderMark::Utf8 ? markSize(ByteOrderMark::Utf8) : 0;
    Lines lines(content);
    while (const std::optional<Line> next = lines.next()) {
        // Reading stops at an overlong line; what was read so far stands.
        if (next->length >= kMaxLine) break;
        const std::string_view line = next->text.substr(std::exchange(mark, 0));
        if (auto done = reader.line(line); !done) return std::unexpected(std::move(done.error()));
    }
    return std::move(reader).take();
}

}  // namespace config::formats
