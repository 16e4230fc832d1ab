// YAML: libyaml turns the bytes into events; we build a flat node tree of the
// first document from them and decode it with YAML 1.1 typing of plain
// scalars, the merge key, and limits on nesting, on aliasing, and on what
// deep flow nesting costs libyaml.
//
// Nothing here recurses per level of the input except the decoder, whose
// frames are small and whose depth is capped; every value is decoded in
// place inside the output table, so a failure leaves no deep temporaries to
// destroy on the way out.
#include <yaml.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/formats/limits.h"
#include "config/formats/reader.h"
#include "config/formats/yaml_flow_cost.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {

namespace {

// A rejection's message, or none.
using Problem = std::optional<std::string>;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::string_view kExcessiveAliasing = "yaml: document contains excessive aliasing";
constexpr std::string_view kBadMerge = "yaml: map merge requires map or sequence of maps as the value";
constexpr std::string_view kBadBase64 = "yaml: !!binary value contains invalid base64 data";
constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

std::string exceededDepth() { return "exceeded max depth of " + std::to_string(kMaxDepth); }

// ---------------------------------------------------------------------------
// Characters

bool isYamlPrintable(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
           (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The whole file is checked up front: libyaml checks characters only as far
// as it has buffered, so a bad character in a later document would reject
// the file or not depending on how far it lies from the first.
std::optional<std::string> checkCharacters(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const bool le = s.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    const bool be = s.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    if (le || be) {
        if (s.size() % 2) return "yaml: incomplete UTF-16 character";
        const auto unit = [&](std::size_t i) -> char32_t {
            return le ? byte(i) | (byte(i + 1) << 8) : (byte(i) << 8) | byte(i + 1);
        };
        for (std::size_t i = 2; i < s.size(); i += 2) {
            char32_t c = unit(i);
            if (c >= 0xDC00 && c <= 0xDFFF) return "yaml: unexpected low surrogate area";
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 2 >= s.size()) return "yaml: incomplete UTF-16 surrogate pair";
                const char32_t low = unit(i + 2);
                if (low < 0xDC00 || low > 0xDFFF) return "yaml: expected low surrogate area";
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            if (!isYamlPrintable(c)) return "yaml: control characters are not allowed";
        }
        return std::nullopt;
    }
    std::size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (!isYamlPrintable(b)) return "yaml: control characters are not allowed";
            ++i;
            continue;
        }
        const text::Decoded d = text::decodeRune(s.substr(i));
        if (!d.valid) return "yaml: invalid UTF-8";
        if (!isYamlPrintable(d.rune)) return "yaml: control characters are not allowed";
        i += d.size;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The node tree of one document

enum class Kind : std::uint8_t { Scalar, Sequence, Mapping, Alias };
enum class Tag : std::uint8_t { None, Str, Int, Float, Bool, Null, Timestamp, Binary, Merge, Other };

struct Node {
    Kind kind = Kind::Scalar;
    bool plain = false;  // a plain scalar, typed by its text
    bool open = false;   // a collection whose end has not been seen yet
    bool flow = false;   // a collection in flow style ([...] or {...})
    Tag tag = Tag::None;
    std::size_t line = 0;
    // Collections: children in order, linked through `next`; a mapping's
    // children alternate key, value.
    std::size_t first = kNone, last = kNone, next = kNone;
    std::size_t textBegin = 0, textSize = 0;  // scalars, in Document::text
    std::size_t target = kNone;               // aliases
};

struct Document {
    std::vector<Node> nodes;
    std::string text;
    std::size_t root = kNone;

    std::string_view textOf(const Node& n) const { return std::string_view(text).substr(n.textBegin, n.textSize); }
};

Tag tagOf(const yaml_char_t* raw) {
    if (!raw) return Tag::None;
    const std::string_view t(reinterpret_cast<const char*>(raw));
    if (!t.starts_with(kTagPrefix)) return Tag::Other;
    const std::string_view name = t.substr(kTagPrefix.size());
    if (name == "str") return Tag::Str;
    if (name == "int") return Tag::Int;
    if (name == "float") return Tag::Float;
    if (name == "bool") return Tag::Bool;
    if (name == "null") return Tag::Null;
    if (name == "timestamp") return Tag::Timestamp;
    if (name == "binary") return Tag::Binary;
    if (name == "merge") return Tag::Merge;
    return Tag::Other;
}

std::string_view tagName(Tag t) {
    switch (t) {
        case Tag::Str: return "!!str";
        case Tag::Int: return "!!int";
        case Tag::Float: return "!!float";
        case Tag::Bool: return "!!bool";
        case Tag::Null: return "!!null";
        case Tag::Timestamp: return "!!timestamp";
        case Tag::Binary: return "!!binary";
        case Tag::Merge: return "!!merge";
        case Tag::None:
        case Tag::Other: break;
    }
    return "!";
}

std::string libyamlError(const yaml_parser_t& p) {
    std::string msg = "yaml: ";
    if (p.error == YAML_MEMORY_ERROR) return msg + "out of memory";
    if (p.error != YAML_READER_ERROR) msg += "line " + std::to_string(p.problem_mark.line + 1) + ": ";
    msg += p.problem ? p.problem : "unknown error";
    return msg;
}

class Builder {
public:
    explicit Builder(std::string_view content) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(content.data()),
                                     content.size());
    }
    ~Builder() { yaml_parser_delete(&parser_); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Pulls events up to the end of the first document and no further:
    // libyaml reports a later document's grammar errors only when asked for
    // its events.
    std::optional<std::string> build(Document& doc) {
        for (;;) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser_, &event)) return libyamlError(parser_);
            const bool done = event.type == YAML_DOCUMENT_END_EVENT || event.type == YAML_STREAM_END_EVENT;
            auto problem = take(event, doc);
            yaml_event_delete(&event);
            if (problem) return problem;
            if (done) return std::nullopt;
        }
    }

private:
    std::optional<std::string> take(const yaml_event_t& e, Document& doc) {
        const std::size_t line = e.start_mark.line + 1;
        if (!flowCost_.add(flowDepth_))
            return "yaml: line " + std::to_string(line) + ": document is too deeply nested for its size";
        switch (e.type) {
            case YAML_SCALAR_EVENT: {
                Node n;
                n.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                n.tag = tagOf(e.data.scalar.tag);
                n.line = line;
                n.textBegin = doc.text.size();
                n.textSize = e.data.scalar.length;
                doc.text.append(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
                add(doc, n, e.data.scalar.anchor);
                return std::nullopt;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                if (open_.size() >= kMaxDepth) return "yaml: line " + std::to_string(line) + ": " + exceededDepth();
                const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
                Node n;
                n.kind = seq ? Kind::Sequence : Kind::Mapping;
                n.tag = tagOf(seq ? e.data.sequence_start.tag : e.data.mapping_start.tag);
                n.line = line;
                n.open = true;
                n.flow = seq ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                             : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
                flowDepth_ += n.flow;
                open_.push_back(add(doc, n, seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor));
                return std::nullopt;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                doc.nodes[open_.back()].open = false;
                flowDepth_ -= doc.nodes[open_.back()].flow;
                open_.pop_back();
                return std::nullopt;
            case YAML_ALIAS_EVENT: {
                const std::string name(reinterpret_cast<const char*>(e.data.alias.anchor));
                const auto it = anchors_.find(name);
                if (it == anchors_.end()) return "yaml: unknown anchor '" + name + "' referenced";
                if (doc.nodes[it->second].open) return "yaml: anchor '" + name + "' value contains itself";
                Node n;
                n.kind = Kind::Alias;
                n.line = line;
                n.target = it->second;
                add(doc, n, nullptr);
                return std::nullopt;
            }
            default:
                return std::nullopt;
        }
    }

    std::size_t add(Document& doc, const Node& n, const yaml_char_t* anchor) {
        const std::size_t index = doc.nodes.size();
        doc.nodes.push_back(n);
        if (open_.empty()) {
            doc.root = index;
        } else {
            Node& parent = doc.nodes[open_.back()];
            if (parent.last == kNone)
                parent.first = index;
            else
                doc.nodes[parent.last].next = index;
            parent.last = index;
        }
        // A later anchor of the same name takes over from here on.
        if (anchor) anchors_[reinterpret_cast<const char*>(anchor)] = index;
        return index;
    }

    yaml_parser_t parser_;
    std::vector<std::size_t> open_;
    std::uint64_t flowDepth_ = 0;  // the flow collections among open_
    FlowNestingCost flowCost_;
    std::unordered_map<std::string, std::size_t> anchors_;
};

// ---------------------------------------------------------------------------
// Plain scalars

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// A whole number with an optional sign and base prefix ("_" already removed).
std::optional<Value> parseInteger(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    const bool sign = !s.empty() && (s[0] == '-' || s[0] == '+');
    if (sign) s.remove_prefix(1);
    int base = 10;
    if (s.size() > 1 && s[0] == '0') {
        const char p = s[1];
        if (p == 'x' || p == 'X') {
            base = 16, s.remove_prefix(2);
        } else if (p == 'o' || p == 'O') {
            base = 8, s.remove_prefix(2);
        } else if (p == 'b' || p == 'B') {
            base = 2, s.remove_prefix(2);
        } else {
            base = 8, s.remove_prefix(1);
        }
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (const char c : s) {
        const int d = digitValue(c);
        if (d >= base) return std::nullopt;
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base)
            overflow = true;
        else
            magnitude = magnitude * base + d;
    }
    if (overflow) return std::nullopt;
    constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        if (magnitude > kMaxSigned + 1) return std::nullopt;
        return Value(static_cast<std::int64_t>(0 - magnitude));
    }
    if (magnitude <= kMaxSigned) return Value(static_cast<std::int64_t>(magnitude));
    if (sign) return std::nullopt;
    return Value(magnitude);
}

// [sign] ("." digits | digits ["." [digits]]) [(e|E) [sign] digits]
bool isDecimalFloat(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    } else {
        if (!digits()) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            digits();
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

// A decimal float that fits a double; a text too large for one is no number.
std::optional<Value> parseFloat(std::string_view s) {
    if (!isDecimalFloat(s)) return std::nullopt;
    const std::string z(s);
    const double d = std::strtod(z.c_str(), nullptr);
    if (std::isinf(d)) return std::nullopt;
    return Value(d);
}

bool isNullWord(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

template <std::size_t N>
bool oneOf(std::string_view s, const std::string_view (&words)[N]) {
    for (const auto w : words)
        if (s == w) return true;
    return false;
}

Value resolvePlain(std::string_view s) {
    static constexpr std::string_view kTrue[] = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
    static constexpr std::string_view kFalse[] = {"n",     "N",     "no",  "No",  "NO", "false",
                                                  "False", "FALSE", "off", "Off", "OFF"};
    static constexpr std::string_view kNan[] = {".nan", ".NaN", ".NAN"};
    static constexpr std::string_view kInf[] = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"};
    static constexpr std::string_view kNegInf[] = {"-.inf", "-.Inf", "-.INF"};
    if (isNullWord(s)) return {};
    if (oneOf(s, kTrue)) return Value(true);
    if (oneOf(s, kFalse)) return Value(false);
    if (oneOf(s, kNan)) return Value(std::numeric_limits<double>::quiet_NaN());
    if (oneOf(s, kInf)) return Value(std::numeric_limits<double>::infinity());
    if (oneOf(s, kNegInf)) return Value(-std::numeric_limits<double>::infinity());
    if (s[0] == '.') {
        if (auto f = parseFloat(s)) return std::move(*f);
        return Value(s);
    }
    if (isDigit(s[0]) || s[0] == '+' || s[0] == '-') {
        std::string bare;
        bare.reserve(s.size());
        for (const char c : s)
            if (c != '_') bare += c;
        if (auto i = parseInteger(bare)) return std::move(*i);
        if (auto f = parseFloat(bare)) return std::move(*f);
    }
    return Value(s);
}

// The YAML 1.1 timestamp forms: a date (yyyy-mm-dd), or a date with 1- or
// 2-digit month and day, "T", "t" or blanks, a time with an optional
// fraction, and an optional zone (Z or an offset, blanks allowed before it).
bool isTimestamp(std::string_view s) {
    std::size_t i = 0;
    const auto number = [&](std::size_t least, std::size_t most, int& out) {
        std::size_t n = 0;
        out = 0;
        while (i < s.size() && n < most && isDigit(s[i])) out = out * 10 + (s[i++] - '0'), ++n;
        return n >= least;
    };
    const auto skip = [&](char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    };
    const auto blanks = [&] {
        const std::size_t from = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        return i > from;
    };
    int year, month, day;
    if (!number(4, 4, year) || !skip('-') || !number(1, 2, month) || !skip('-') || !number(1, 2, day)) return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    if (i == s.size()) return s.size() == 10;  // a bare date has two-digit month and day
    if (!skip('T') && !skip('t') && !blanks()) return false;
    int hour, minute, second;
    if (!number(1, 2, hour) || !skip(':') || !number(2, 2, minute) || !skip(':') || !number(2, 2, second))
        return false;
    if (hour > 23 || minute > 59 || second > 60) return false;
    if (skip('.'))
        while (i < s.size() && isDigit(s[i])) ++i;
    blanks();
    if (i == s.size()) return true;
    if (skip('Z')) return i == s.size();
    if (!skip('+') && !skip('-')) return false;
    int zoneHour, zoneMinute;
    if (!number(1, 2, zoneHour)) return false;
    if (skip(':') && !number(2, 2, zoneMinute)) return false;
    return i == s.size();
}

// Standard base 64 with padding; blanks and line breaks are ignored.
std::optional<std::string> decodeBase64(std::string_view s) {
    std::string bits;
    for (const char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') bits += c;
    if (bits.size() % 4) return std::nullopt;
    const auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(bits.size() / 4 * 3);
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        const bool last = i + 4 == bits.size();
        int pad = 0;
        if (last && bits[i + 3] == '=') pad = bits[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int v = j >= 4 - static_cast<std::size_t>(pad) ? 0 : sextet(bits[i + j]);
            if (v < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>(group >> 16);
        if (pad < 2) out += static_cast<char>(group >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

std::string_view resolvedTagName(const Value& v) {
    if (v.isNull()) return "!!null";
    if (v.is<bool>()) return "!!bool";
    if (v.is<std::int64_t>() || v.is<std::uint64_t>()) return "!!int";
    if (v.is<double>()) return "!!float";
    return "!!str";
}

// ---------------------------------------------------------------------------
// Decoding

class Decoder {
public:
    Decoder(const Document& doc, std::size_t contentSize) : doc_(doc), copies_(contentSize) {}

    Problem decodeDocument(Table& out) {
        if (doc_.root == kNone) return std::nullopt;
        if (!count()) return error_;
        const Node& root = doc_.nodes[doc_.root];
        if (root.kind == Kind::Mapping) {
            if (!decodeMappingInto(root, out, true, 1)) return error_;
        } else if (root.kind == Kind::Sequence) {
            unmarshalError(root, "!!seq", "a mapping");
        } else {
            Value v;
            if (!decodeScalar(root, v)) return error_;
            // A null document is a file without keys.
            if (!v.isNull())
                unmarshalError(root, std::string(resolvedTagName(v)) + " `" + std::string(doc_.textOf(root)) + "`",
                               "a mapping");
        }
        if (unmarshal_.empty()) return std::nullopt;
        std::string msg = "yaml: unmarshal errors:";
        for (const auto& line : unmarshal_) msg += "\n  " + line;
        return msg;
    }

private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Every decoding of a node counts, and a node reached through an alias
    // counts anew each time. Checked as we go, so heavy aliasing is
    // rejected before it is expanded.
    [[gnu::noinline]] bool count() {
        ++decodings_;
        if (aliasDepth_ > 0) ++aliased_;
        if (decodings_ <= 1000 || aliased_ <= 100) return true;
        bool excessive;
        if (decodings_ <= 400000) {
            excessive = aliased_ * 100 > decodings_ * 99;
        } else {
            const double d = static_cast<double>(decodings_);
            const double allowed = d >= 4000000 ? 0.10 : 0.99 - 0.89 * (d - 400000) / 3600000;
            excessive = static_cast<double>(aliased_) / d > allowed;
        }
        return excessive ? fail(std::string(kExcessiveAliasing)) : true;
    }

    // Scalar text decoded inside an alias is a copy of text the file holds
    // once; the decoding count above counts nodes, not bytes.
    bool copyText(std::size_t size) {
        if (aliasDepth_ == 0 || copies_.charge(size)) return true;
        return fail(std::string(kExcessiveAliasing));
    }

    bool checkDepth(std::size_t depth) { return depth > kMaxDepth ? tooDeep() : true; }
    [[gnu::noinline]] bool tooDeep() { return fail("yaml: " + exceededDepth()); }

    void unmarshalError(const Node& n, const std::string& what, std::string_view into) {
        unmarshal_.push_back("line " + std::to_string(n.line) + ": cannot unmarshal " + what + " into " +
                             std::string(into));
    }

    struct AliasScope {
        explicit AliasScope(std::size_t& depth) : depth_(depth) { ++depth_; }
        ~AliasScope() { --depth_; }
        std::size_t& depth_;
    };

    // Decodes node `index` into `out`, which is empty; `depth` is the level
    // a collection there would have.
    //
    // decode(), decodeSequence() and decodeMappingInto() are the frames that
    // repeat per level of nesting, so everything else is kept out of them.
    bool decode(std::size_t index, Value& out, std::size_t depth) {
        if (!count()) return false;
        const Node& n = doc_.nodes[index];
        switch (n.kind) {
            case Kind::Alias: {
                ++aliasDepth_;
                const bool ok = decode(n.target, out, depth);
                --aliasDepth_;
                return ok;
            }
            case Kind::Scalar:
                return decodeScalar(n, out);
            case Kind::Sequence:
                return checkDepth(depth) && decodeSequence(n, newList(out), depth);
            case Kind::Mapping:
                return checkDepth(depth) && decodeMappingInto(n, newTable(out), false, depth);
        }
        return true;
    }

    bool decodeSequence(const Node& seq, List& list, std::size_t depth) {
        for (std::size_t c = seq.first; c != kNone; c = doc_.nodes[c].next)
            if (!decode(c, newElement(list), depth + 1)) return false;
        return true;
    }

    [[gnu::noinline]] static List& newList(Value& v) { return v.data.emplace<List>(); }
    [[gnu::noinline]] static Table& newTable(Value& v) { return v.data.emplace<Table>(); }
    [[gnu::noinline]] static Value& newElement(List& list) { return list.emplace_back(); }

    [[gnu::noinline]] bool decodeScalar(const Node& n, Value& out) {
        const std::string_view s = doc_.textOf(n);
        if (!copyText(s.size())) return false;
        if (n.tag == Tag::None) {
            out = n.plain ? resolvePlain(s) : Value(s);
            return true;
        }
        if (n.tag == Tag::Str || n.tag == Tag::Other || n.tag == Tag::Merge) {
            out = Value(s);
            return true;
        }
        if (n.tag == Tag::Binary) {
            auto bytes = decodeBase64(s);
            if (!bytes) return fail(std::string(kBadBase64));
            out = Value(std::move(*bytes));
            return true;
        }
        // The tag demands a type: the text must resolve to it.
        Value v = resolvePlain(s);
        bool ok = false;
        switch (n.tag) {
            case Tag::Int: ok = v.is<std::int64_t>() || v.is<std::uint64_t>(); break;
            case Tag::Float:
                if (v.is<std::int64_t>()) v = Value(static_cast<double>(v.as<std::int64_t>()));
                if (v.is<std::uint64_t>()) v = Value(static_cast<double>(v.as<std::uint64_t>()));
                ok = v.is<double>();
                break;
            case Tag::Bool: ok = v.is<bool>(); break;
            case Tag::Null: ok = v.isNull(); break;
            case Tag::Timestamp:
                // Dates stay the text as written.
                ok = isTimestamp(s);
                if (ok) v = Value(s);
                break;
            default: break;
        }
        if (!ok)
            return fail("yaml: cannot decode " + std::string(resolvedTagName(v)) + " `" + std::string(s) + "` as a " +
                        std::string(tagName(n.tag)));
        out = std::move(v);
        return true;
    }

    // The entries of mapping `map` written into `out` in order, later ones
    // replacing earlier ones. At the top level keys are their text as
    // written; further down they are resolved like values.
    bool decodeMappingInto(const Node& map, Table& out, bool top, std::size_t depth) {
        for (std::size_t k = map.first; k != kNone; k = doc_.nodes[doc_.nodes[k].next].next) {
            const std::size_t v = doc_.nodes[k].next;
            if (isMergeKey(k)) {
                if (!count() || !merge(v, out, top, depth + 1)) return false;
                continue;
            }
            Value* slot = entry(k, out, top, depth + 1);
            if (!slot) {
                if (!error_.empty()) return false;
                continue;  // a key noted as an unmarshal error
            }
            // The value is decoded in place: decoding it never touches `out`.
            if (!decode(v, *slot, depth + 1)) return false;
        }
        return true;
    }

    [[gnu::noinline]] bool isMergeKey(std::size_t index) const {
        const Node& n = doc_.nodes[index];
        return n.kind == Kind::Scalar && n.plain && (n.tag == Tag::None || n.tag == Tag::Merge) &&
               doc_.textOf(n) == "<<";
    }

    // The empty slot in `out` for the key at `index`; null on failure, or
    // when the key was noted as an unmarshal error and its entry is skipped.
    [[gnu::noinline]] Value* entry(std::size_t index, Table& out, bool top, std::size_t depth) {
        std::string key;
        bool skip = false;
        if (!(top ? topKey(index, key, skip) : nestedKey(index, key, depth)) || skip) return nullptr;
        // A later entry of the same key replaces this one.
        return &out.append(std::move(key));
    }

    // A top-level key: its text as written, a null key the empty text.
    bool topKey(std::size_t index, std::string& key, bool& skip) {
        if (!count()) return false;
        const Node* n = &doc_.nodes[index];
        std::optional<AliasScope> scope;
        if (n->kind == Kind::Alias) {
            scope.emplace(aliasDepth_);
            if (!count()) return false;
            n = &doc_.nodes[n->target];
        }
        if (n->kind != Kind::Scalar) {
            unmarshalError(doc_.nodes[index], n->kind == Kind::Sequence ? "!!seq" : "!!map", "a text key");
            skip = true;
            return true;
        }
        const std::string_view s = doc_.textOf(*n);
        if (!copyText(s.size())) return false;
        const bool null = (n->tag == Tag::None && n->plain && isNullWord(s)) || (n->tag == Tag::Null && isNullWord(s));
        key = null ? std::string() : std::string(s);
        return true;
    }

    // A nested key: resolved like a value, then its text.
    bool nestedKey(std::size_t index, std::string& key, std::size_t depth) {
        const Node* n = &doc_.nodes[index];
        if (n->kind == Kind::Alias) n = &doc_.nodes[n->target];
        if (n->kind != Kind::Scalar) return fail("yaml: invalid map key: " + literal(*n, 2));
        Value v;
        if (!decode(index, v, depth)) return false;
        key = toText(v);
        return true;
    }

    // The value of a merge key: a mapping, an alias of one, or a sequence of
    // these, whose first element wins.
    bool merge(std::size_t index, Table& out, bool top, std::size_t depth) {
        if (!checkDepth(depth) || !count()) return false;
        const Node& n = doc_.nodes[index];
        if (n.kind == Kind::Alias) {
            AliasScope scope(aliasDepth_);
            if (!count()) return false;
            const Node& target = doc_.nodes[n.target];
            // Only a sequence written in place may list mappings to merge.
            if (target.kind != Kind::Mapping) return badMerge();
            return decodeMappingInto(target, out, top, depth);
        }
        if (n.kind == Kind::Mapping) return decodeMappingInto(n, out, top, depth);
        if (n.kind != Kind::Sequence) return badMerge();
        return mergeSequence(n, out, top, depth);
    }

    [[gnu::noinline]] bool badMerge() { return fail(std::string(kBadMerge)); }

    // Merged from the last element to the first. The elements wait on a
    // stack shared by all levels, so the frame stays small.
    [[gnu::noinline]] bool mergeSequence(const Node& seq, Table& out, bool top, std::size_t depth) {
        const std::size_t base = pendingMerges_.size();
        for (std::size_t c = seq.first; c != kNone; c = doc_.nodes[c].next) {
            const Node& item = doc_.nodes[c];
            const Node& target = item.kind == Kind::Alias ? doc_.nodes[item.target] : item;
            if (target.kind != Kind::Mapping) return badMerge();
            pendingMerges_.push_back(c);
        }
        for (std::size_t i = pendingMerges_.size(); i-- > base;)
            if (!merge(pendingMerges_[i], out, top, depth)) return false;
        pendingMerges_.resize(base);
        return true;
    }

    // A short literal of a node for messages: [a, b] or {a: b}, elided
    // below `levels` and after a few items.
    std::string literal(const Node& n, int levels) const {
        if (n.kind == Kind::Alias) return literal(doc_.nodes[n.target], levels);
        if (n.kind == Kind::Scalar) return text::quote(doc_.textOf(n));
        const bool seq = n.kind == Kind::Sequence;
        std::string out = seq ? "[" : "{";
        if (levels == 0) return out + (seq ? "...]" : "...}");
        int shown = 0;
        for (std::size_t c = n.first; c != kNone; c = doc_.nodes[c].next, ++shown) {
            if (shown == 8) {
                out += ", ...";
                break;
            }
            if (shown) out += ", ";
            out += literal(doc_.nodes[c], levels - 1);
            if (!seq) {
                c = doc_.nodes[c].next;
                out += ": " + literal(doc_.nodes[c], levels - 1);
            }
        }
        return out + (seq ? "]" : "}");
    }

    const Document& doc_;
    CopyBudget copies_;
    std::size_t decodings_ = 0, aliased_ = 0, aliasDepth_ = 0;
    std::string error_;
    std::vector<std::string> unmarshal_;
    std::vector<std::size_t> pendingMerges_;
};

}  // namespace

ReadResult readYaml(std::string_view content, const os::Environment&) {
    if (auto bad = checkCharacters(content)) return reject(std::move(*bad));
    Document doc;
    {
        Builder builder(content);
        if (auto bad = builder.build(doc)) return reject(std::move(*bad));
    }
    Table out;
    if (auto bad = Decoder(doc, content.size()).decodeDocument(out)) return reject(std::move(*bad));
    return out;
}

}  // namespace config::formats
