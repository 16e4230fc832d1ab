// dotenv: NAME=value lines, with an optional "export", quotes and "$"
// references to earlier lines and to the environment.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/formats/encoding.h"
#include "config/formats/entries.h"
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
bool parseFrom(std::string_view line, std::size_t i, Assignment& a) {
    const std::size_t end = keyEnd(line, i);
    if (end == i) return false;
    a.key = line.substr(i, end - i);
    std::size_t v;
    if (const std::size_t eq = skipBlanks(line, end); eq < line.size() && line[eq] == '=') {
        v = skipBlanks(line, eq + 1);
    } else if (end + 1 < line.size() && line[end] == ':' && isBlank(line[end + 1])) {
        v = end + 2;  // further blanks belong to the value
    } else {
        return false;
    }
    const std::string_view rest = line.substr(v);
    if (!rest.empty() && isQuote(rest[0])) {
        // Up to the last closing quote after which only a comment follows.
        for (std::size_t q = rest.size() - 1; q >= 1; --q) {
            if (rest[q] == rest[0] && onlyComment(rest, q + 1)) {
                a.value = rest.substr(0, q + 1);
                return true;
            }
        }
    }
    // Unquoted, or a quote that does not close: up to the first "#".
    a.value = rest.substr(0, rest.find('#'));
    return true;
}

bool parseAssignment(std::string_view line, Assignment& a) {
    const std::size_t i = skipBlanks(line, 0);
    constexpr std::string_view kExport = "export";
    if (line.substr(i, kExport.size()) == kExport && i + kExport.size() < line.size() &&
        isBlank(line[i + kExport.size()]) && parseFrom(line, skipBlanks(line, i + kExport.size()), a))
        return true;
    return parseFrom(line, i, a);  // "export" may be a key itself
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

class LineReader {
public:
    // References are replaced without a limit of their own: each line may
    // refer many times to a long value of the line before, and values that
    // split into lines (below) may split into ever more. Both count against
    // the file's budget of copied text: a reference the text it puts in, a
    // piece split off its length and its line break.
    LineReader(const os::Environment& env, std::size_t contentSize) : env_(env), budget_(contentSize) {}

    std::expected<void, ParseError> line(std::string_view line) { return read(line, 0); }

    Table take() { return values_.take(); }

private:
    // One line of the file (depth 0) or one piece of a split value, for
    // which anything but an assignment is passed over.
    std::expected<void, ParseError> read(std::string_view line, int depth) {
        Assignment a;
        if (!parseAssignment(line, a)) {
            const std::string_view trimmed = trimBlanks(line);
            if (depth > 0 || trimmed.empty() || trimmed[0] == '#') return {};
            const std::string_view name = exportedName(trimmed);
            if (!name.empty() && !values_.find(name))
                return reject("line `" + std::string(trimmed) + "` has an unset variable");
            return reject("line `" + std::string(line) + "` doesn't match format");
        }

        std::string_view v = a.value;
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        const char first = v.empty() ? '\0' : v.front();
        if (v.size() >= 2 && isQuote(v.front()) && isQuote(v.back())) v = v.substr(1, v.size() - 2);

        std::string value(v);
        if (first == '"') value = unescape(value);
        if (first != '\'') {
            if (auto done = expand(value, line); !done) return done;
        }

        // A value that holds "=" and a line break was several lines.
        if (value.find('=') != std::string::npos) {
            char brk = '\n';
            if (value.find('\n') == std::string::npos) brk = '\r';
            if (std::size_t cut = value.find(brk); cut != std::string::npos) {
                if (depth + 1 > kMaxSplitDepth)
                    return reject("line `" + std::string(line) + "` splits into lines too deeply");
                const std::string whole = std::move(value);
                value = whole.substr(0, cut);
                while (cut != std::string::npos) {
                    const std::size_t next = whole.find(brk, cut + 1);
                    const std::string_view piece =
                        std::string_view(whole).substr(cut + 1, next == std::string::npos ? std::string::npos
                                                                                          : next - cut - 1);
                    if (!budget_.charge(piece.size() + 1)) return tooMuchText(line);
                    if (auto done = read(piece, depth + 1); !done) return done;
                    cut = next;
                }
            }
        }
        values_.set(std::string(a.key), Value(std::move(value)));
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
    std::expected<void, ParseError> expand(std::string& value, std::string_view line) {
        const std::string_view s = value;
        std::size_t i = s.find('$');
        if (i == std::string_view::npos) return {};
        std::string out(s.substr(0, i));
        while (i != std::string_view::npos) {
            // i is at a "$" and what comes before it is in `out`.
            std::size_t next = i + 1;
            std::string_view name;
            if (i > 0 && s[i - 1] == '\\') {
                out.back() = '$';
            } else if (reference(s, i + 1, name, next)) {
                const std::string_view put = lookup(name);
                if (!budget_.charge(put.size())) return tooMuchText(line);
                out += put;
            } else {
                out += '$';
            }
            i = s.find('$', next);
            out.append(s.substr(next, i - next));
        }
        value = std::move(out);
        return {};
    }

    // The name of a reference "NAME" or "{NAME}" at `at`, and in `next`
    // where it ends; false when there is none.
    static bool reference(std::string_view s, std::size_t at, std::string_view& name, std::size_t& next) {
        const bool braced = at < s.size() && s[at] == '{';
        const std::size_t start = braced ? at + 1 : at;
        std::size_t end = start;
        while (end < s.size() && isNameChar(s[end])) ++end;
        if (end == start || (braced && (end == s.size() || s[end] != '}'))) return false;
        name = s.substr(start, end - start);
        next = braced ? end + 1 : end;
        return true;
    }

    std::string_view lookup(std::string_view name) const {
        if (const Value* v = values_.find(name)) return v->as<std::string>();
        return env_.get(name).value_or(std::string_view{});
    }

    IndexedEntries values_;  // earlier lines' values, for references
    const os::Environment& env_;
    CopyBudget budget_;
};

}  // namespace

ReadResult readDotenv(std::string_view content, const os::Environment& env) {
    LineReader reader(env, content.size());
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
    return reader.take();
}

}  // namespace config::formats
