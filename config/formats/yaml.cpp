// YAML: libyaml turns the bytes into events, and the values of the first
// document are decoded from them as they come, with YAML 1.1 typing of plain
// scalars, the merge key, and limits on nesting, on aliasing, and on what
// deep flow nesting costs libyaml.
//
// Only what must be seen again is kept as nodes: the subtree of an anchored
// node, which each alias of it decodes anew, and the two values that cannot
// be decoded before they are seen whole (the sequence of a merge key, merged
// from its end; a collection written as a nested key, which is quoted in
// the rejection).
//
// Nothing here recurses per level of the input: the decoder keeps its own
// stacks, so 10,000 levels cost no more stack than one.
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/formats/encoding.h"
#include "config/formats/limits.h"
#include "config/formats/reader.h"
#include "config/formats/yaml_flow_cost.h"
#include "config/formats/yaml_scalar.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {

namespace {

using yaml::Tag;

// Success, or the rejection of the file.
using Status = std::expected<void, ParseError>;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::string_view kExcessiveAliasing = "yaml: document contains excessive aliasing";
constexpr std::string_view kBadMerge = "yaml: map merge requires map or sequence of maps as the value";
constexpr std::string_view kBadBase64 = "yaml: !!binary value contains invalid base64 data";

std::string exceededDepth() { return "exceeded max depth of " + std::to_string(kMaxDepth); }

// ---------------------------------------------------------------------------
// Characters

bool isYamlPrintable(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
           (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

Status checkUtf16(std::string_view s, ByteOrderMark mark) {
    if (s.size() % 2) return reject("yaml: incomplete UTF-16 character");
    using P = Utf16Char::Problem;
    for (std::size_t i = markSize(mark); i < s.size();) {
        const Utf16Char c = decodeUtf16(s, i, mark == ByteOrderMark::Utf16BigEndian);
        switch (c.problem) {
            case P::None: break;
            case P::LoneLowSurrogate: return reject("yaml: unexpected low surrogate area");
            case P::HighSurrogateAtEnd: return reject("yaml: incomplete UTF-16 surrogate pair");
            case P::HighWithoutLow: return reject("yaml: expected low surrogate area");
            case P::OddByte: return reject("yaml: incomplete UTF-16 character");
        }
        if (!isYamlPrintable(c.rune)) return reject("yaml: control characters are not allowed");
        i += c.size;
    }
    return {};
}

// Whether the eight bytes at `p` are all printable ASCII (space to "~") or
// line feeds: most of a file is, so it is checked a word at a time.
bool allPlainAscii(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kLow = 0x7F7F7F7F7F7F7F7F, kHigh = ~kLow;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // Per byte, in its high bit: below 0x20; a line feed; above 0x7E. None
    // of the sums carries into the next byte.
    const std::uint64_t control = ~(((w & kLow) + 0x60 * kOnes) | w) & kHigh;
    const std::uint64_t linefeed = ~((((w ^ 0x0A * kOnes) & kLow) + kLow) | (w ^ 0x0A * kOnes)) & kHigh;
    const std::uint64_t above = (((w & kLow) + kOnes) | w) & kHigh;
    return ((control & ~linefeed) | above) == 0;
}

// The whole file is checked up front: libyaml checks characters only as far
// as it has buffered, so a bad character in a later document would reject
// the file or not depending on how far it lies from the first.
Status checkCharacters(std::string_view s) {
    const ByteOrderMark mark = byteOrderMark(s);
    if (isUtf16(mark)) return checkUtf16(s, mark);
    std::size_t i = markSize(mark);
    while (i < s.size()) {
        if (s.size() - i >= 8 && allPlainAscii(s.data() + i)) {
            i += 8;
            continue;
        }
        for (const std::size_t word = std::min(i + 8, s.size()); i < word;) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b < 0x80) {
                if (b < 0x20 ? b != '\n' && b != '\t' && b != '\r' : b == 0x7F)
                    return reject("yaml: control characters are not allowed");
                ++i;
                continue;
            }
            const text::Decoded d = text::decodeRune(s.substr(i));
            if (!d.valid) return reject("yaml: invalid UTF-8");
            if (!isYamlPrintable(d.rune)) return reject("yaml: control characters are not allowed");
            i += d.size;
        }
    }
    return {};
}

// How many entries the document's own mapping may have, to reserve room
// for them: as many as there are lines that begin with something else than
// a blank, a comment, a sequence entry or a line break, as the keys of a
// mapping written in block style at the top do. At most one per 16 bytes,
// so that a file of short lines of another kind reserves little.
std::size_t topLevelLines(std::string_view s) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < s.size();) {
        const char c = s[at];
        lines += c != ' ' && c != '\t' && c != '#' && c != '-' && c != '\n' && c != '\r';
        const void* lf = std::memchr(s.data() + at, '\n', s.size() - at);
        if (!lf) break;
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - s.data()) + 1;
    }
    return std::min(lines, s.size() / 16);
}

// ---------------------------------------------------------------------------
// Kept nodes

enum class Kind : std::uint8_t { Scalar, Sequence, Mapping, Alias };

bool isCollection(Kind k) { return k == Kind::Sequence || k == Kind::Mapping; }

// A scalar as the decoder sees it.
struct Scalar {
    std::string_view text;
    Tag tag = Tag::None;
    bool plain = false;  // typed by its text
};

// Kept nodes lie in document order, each collection followed by the nodes
// inside it.
struct Node {
    Kind kind = Kind::Scalar;
    bool plain = false;  // a plain scalar
    bool open = false;   // a collection whose end has not come yet
    Tag tag = Tag::None;
    std::size_t line = 0;
    struct Text {
        std::size_t begin, size;  // in Nodes::text_
    };
    union {
        std::size_t end = 0;  // collections: the index after the last node inside
        Text text;            // scalars
        std::size_t target;   // aliases: the node referred to
    };
};

// The kept nodes of one document, with their texts. A node added while a
// kept collection is open is inside it.
class Nodes {
public:
    const Node& operator[](std::size_t i) const { return nodes_[i]; }
    std::string_view textOf(const Node& n) const { return std::string_view(text_).substr(n.text.begin, n.text.size); }
    Scalar scalarOf(const Node& n) const { return {textOf(n), n.tag, n.plain}; }
    // The index of the node after node `i` and the nodes inside it.
    std::size_t after(std::size_t i) const { return isCollection(nodes_[i].kind) ? nodes_[i].end : i + 1; }

    // Inside a kept collection: every node is kept until it ends.
    bool keeping() const { return !open_.empty(); }

    std::size_t addScalar(const Scalar& s, std::size_t line) {
        Node n;
        n.plain = s.plain;
        n.tag = s.tag;
        n.line = line;
        n.text = {text_.size(), s.text.size()};
        text_.append(s.text);
        return add(n);
    }

    std::size_t addAlias(std::size_t target, std::size_t line) {
        Node n;
        n.kind = Kind::Alias;
        n.line = line;
        n.target = target;
        return add(n);
    }

    // A collection, which holds the nodes added until close().
    std::size_t open(Kind kind, std::size_t line) {
        Node n;
        n.kind = kind;
        n.line = line;
        n.open = true;
        open_.push_back(add(n));
        return open_.back();
    }

    void close() {
        Node& n = nodes_[open_.back()];
        n.open = false;
        n.end = nodes_.size();
        open_.pop_back();
    }

private:
    std::size_t add(const Node& n) {
        nodes_.push_back(n);
        return nodes_.size() - 1;
    }

    std::vector<Node> nodes_;
    std::string text_;
    std::vector<std::size_t> open_;  // kept collections not ended yet
};

// A node as it arrives: from the event stream, or replayed from the kept
// nodes, where a collection arrives whole.
struct Arrival {
    Kind kind;
    std::size_t line;
    Scalar scalar;               // scalars
    std::size_t target = kNone;  // aliases: the node referred to
    std::size_t node = kNone;    // the node it is kept as, if it is
    bool whole = false;          // replayed: what it holds is kept and follows only if asked for
};

// ---------------------------------------------------------------------------
// Decoding

// Decodes the nodes of the document as they arrive, without recursion: the
// collections being decoded are frames on a stack, and the children of the
// open lists and tables wait on two stacks shared by all levels until they
// are moved into a list or table of their exact size.
//
// Aliases and merges replay kept nodes through the same frames, from a
// stack of cursors, so a node reached through an alias is decoded, and
// counted, anew each time, exactly as if it were written there.
class Decoder {
public:
    // `topEntries`: the room to reserve for the entries of the document's
    // own mapping.
    Decoder(const Nodes& nodes, std::size_t contentSize, std::size_t topEntries)
        : nodes_(nodes), copies_(contentSize), topEntries_(topEntries) {}

    // Whether a collection of `kind` that starts now in the stream must be
    // kept for the decoding: a merge key's sequence and a nested key are
    // decoded once they are there whole.
    bool keeps(Kind kind) const {
        if (frames_.empty()) return false;
        const Frame& f = frames_.back();
        if (f.role != Role::Mapping && f.role != Role::Merged) return false;
        return (f.next == Next::Key && !f.top) || (f.next == Next::MergeValue && kind == Kind::Sequence);
    }

    // A scalar, an alias, or the start of a collection, from the stream.
    Status arrive(const Arrival& a) {
        if (auto ok = node(a); !ok || cursors_.empty()) return ok;
        return replay();
    }

    // The end of a collection, from the stream.
    Status end() {
        if (auto ok = close(); !ok || cursors_.empty()) return ok;
        return replay();
    }

    // The table of the document, once its events are all decoded.
    ReadResult finish() {
        if (unmarshal_.empty()) return std::move(table_);
        std::string msg = "yaml: unmarshal errors:";
        for (const auto& line : unmarshal_) msg += "\n  " + line;
        return reject(std::move(msg));
    }

private:
    enum class Role : std::uint8_t {
        Sequence,  // a list, from elements_
        Mapping,   // a table, from entries_ (the document's own, from top_)
        Merged,    // a mapping merged into the one below, whose entries it adds to
        Skipped,   // not decoded: a top-level sequence, a top-level key that is a collection, its value
        Kept,      // decoded when it ends: a merge key's sequence, a nested key
    };
    enum class Next : std::uint8_t { Key, Value, MergeValue, SkippedValue };

    struct Frame {
        Role role;
        bool top = false;          // keys are their text as written, entries go to top_
        Next next = Next::Key;     // what the next node of a mapping is
        std::size_t depth = 0;     // the level of the collection, as aliases and merges count it
        std::size_t base = 0;      // where its children begin in elements_ or entries_
        std::size_t open = 1;      // skipped, kept: the collections open inside, itself included
        std::size_t node = kNone;  // kept: its node
    };

    // Kept nodes to replay: the nodes from `at` to `to`, then the end of the
    // collection they are in if `closes`; or one element of a merge key's
    // sequence to merge.
    struct Cursor {
        std::size_t at, to;
        bool closes = false;
        bool leavesAlias = false;  // reached through an alias, whose scope ends with it
        bool mergeItem = false;
    };

    static Frame leftOut() { return Frame{.role = Role::Skipped}; }

    // --- What is counted

    // Every decoding of a node counts, and a node reached through an alias
    // counts anew each time. Checked as we go, so heavy aliasing is
    // rejected before it is expanded.
    Status count() {
        ++decodings_;
        if (aliasDepth_ > 0) ++aliased_;
        if (decodings_ <= 1000 || aliased_ <= 100) return {};
        return checkAliasing();
    }

    [[gnu::noinline]] Status checkAliasing() const {
        bool excessive;
        if (decodings_ <= 400000) {
            excessive = aliased_ * 100 > decodings_ * 99;
        } else {
            const double d = static_cast<double>(decodings_);
            const double allowed = d >= 4000000 ? 0.10 : 0.99 - 0.89 * (d - 400000) / 3600000;
            excessive = static_cast<double>(aliased_) / d > allowed;
        }
        if (excessive) return reject(std::string(kExcessiveAliasing));
        return {};
    }

    // Scalar text decoded inside an alias is a copy of text the file holds
    // once; the decoding count above counts nodes, not bytes.
    Status copyText(std::size_t size) {
        if (aliasDepth_ == 0) return {};
        return chargeCopy(size);
    }
    [[gnu::noinline]] Status chargeCopy(std::size_t size) {
        if (copies_.charge(size)) return {};
        return reject(std::string(kExcessiveAliasing));
    }

    Status checkDepth(std::size_t depth) {
        if (depth > kMaxDepth) return tooDeep();
        return {};
    }
    [[gnu::noinline]] static Status tooDeep() { return reject("yaml: " + exceededDepth()); }

    [[gnu::noinline]] static Status badMerge() { return reject(std::string(kBadMerge)); }

    [[gnu::noinline]] void unmarshalError(std::size_t line, const std::string& what, std::string_view into) {
        unmarshal_.push_back("line " + std::to_string(line) + ": cannot unmarshal " + what + " into " +
                             std::string(into));
    }

    [[gnu::noinline]] void collectionKey(std::size_t line, Kind kind) {
        unmarshalError(line, kind == Kind::Sequence ? "!!seq" : "!!map", "a text key");
    }

    [[gnu::noinline]] Status invalidKey(std::size_t node) const {
        return reject("yaml: invalid map key: " + literal(node, 2));
    }

    struct AliasScope {
        explicit AliasScope(std::size_t& depth) : depth_(depth) { ++depth_; }
        ~AliasScope() { --depth_; }
        AliasScope(const AliasScope&) = delete;
        AliasScope& operator=(const AliasScope&) = delete;
        std::size_t& depth_;
    };

    // --- Scalars and keys

    // Whether a scalar decodes to its text as written.
    static bool isText(const Scalar& s) {
        switch (s.tag) {
            case Tag::None: return !s.plain || yaml::isSurelyText(s.text);
            case Tag::Str:
            case Tag::Other:
            case Tag::Merge: return true;
            default: return false;
        }
    }

    // Decodes a scalar into `out`, which holds no value.
    Status decodeScalar(const Scalar& s, Value& out) {
        if (auto ok = copyText(s.text.size()); !ok) return ok;
        if (isText(s)) {
            out.data.emplace<std::string>(s.text);
            return {};
        }
        return decodeTyped(s, out);
    }

    [[gnu::noinline]] Status decodeTyped(const Scalar& s, Value& out) {
        if (s.tag == Tag::None) {
            yaml::resolvePlain(s.text, out);
            return {};
        }
        if (s.tag == Tag::Binary) {
            auto bytes = yaml::decodeBase64(s.text);
            if (!bytes) return reject(std::string(kBadBase64));
            out.data.emplace<std::string>(std::move(*bytes));
            return {};
        }
        // The tag demands a type: the text must resolve to it.
        Value v;
        yaml::resolvePlain(s.text, v);
        bool ok = false;
        switch (s.tag) {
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
                ok = yaml::isTimestamp(s.text);
                if (ok) v = Value(s.text);
                break;
            default: break;
        }
        if (!ok)
            return reject("yaml: cannot decode " + std::string(yaml::resolvedTagName(v)) + " `" + std::string(s.text) +
                          "` as a " + std::string(yaml::tagName(s.tag)));
        out = std::move(v);
        return {};
    }

    static bool isMergeKey(const Arrival& a) {
        const Scalar& s = a.scalar;
        return a.kind == Kind::Scalar && s.plain && (s.tag == Tag::None || s.tag == Tag::Merge) && s.text == "<<";
    }

    // A nested key is resolved like a value, then turned into text.
    static std::string keyText(Value&& v) {
        if (auto* s = std::get_if<std::string>(&v.data)) return std::move(*s);
        return toText(v);
    }

    // The entry of the mapping on top whose value comes next.
    template <typename Key>
    void newEntry(Key&& key) {
        entriesOf(frames_.back())
            .emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(key)), std::tuple<>());
        frames_.back().next = Next::Value;
    }

    std::vector<Table::value_type>& entriesOf(const Frame& f) { return f.top ? top_ : entries_; }

    // --- Nodes as they arrive

    Arrival whole(std::size_t index) const {
        const Node& n = nodes_[index];
        Arrival a{n.kind, n.line, {}, kNone, index, true};
        if (n.kind == Kind::Scalar) a.scalar = nodes_.scalarOf(n);
        if (n.kind == Kind::Alias) a.target = n.target;
        return a;
    }

    // The nodes inside collection `index`, then its end.
    void replayInside(std::size_t index, bool leavesAlias) {
        cursors_.push_back(Cursor{index + 1, nodes_[index].end, true, leavesAlias});
    }

    [[gnu::noinline]] Status replay() {
        while (!cursors_.empty()) {
            Cursor& c = cursors_.back();
            if (c.mergeItem) {
                const std::size_t item = c.at;
                cursors_.pop_back();
                if (auto ok = mergeValue(whole(item)); !ok) return ok;
                continue;
            }
            if (c.at == c.to) {
                const bool closes = c.closes;
                aliasDepth_ -= c.leavesAlias;
                cursors_.pop_back();
                if (closes)
                    if (auto ok = close(); !ok) return ok;
                continue;
            }
            const std::size_t index = c.at;
            c.at = nodes_.after(index);
            if (auto ok = node(whole(index)); !ok) return ok;
        }
        return {};
    }

    Status node(const Arrival& a) {
        if (frames_.empty()) return root(a);
        Frame& f = frames_.back();
        switch (f.role) {
            case Role::Skipped:
            case Role::Kept:
                f.open += isCollection(a.kind);
                return {};
            case Role::Sequence:
                return value(a, f.depth + 1);
            case Role::Mapping:
            case Role::Merged:
                switch (f.next) {
                    case Next::Key: return key(a);
                    case Next::Value: return value(a, f.depth + 1);
                    case Next::MergeValue: return mergeValue(a);
                    case Next::SkippedValue:
                        f.next = Next::Key;
                        if (isCollection(a.kind) && !a.whole) frames_.push_back(leftOut());
                        return {};
                }
        }
        return {};
    }

    Status root(const Arrival& a) {
        if (auto ok = count(); !ok) return ok;
        switch (a.kind) {
            case Kind::Mapping:
                top_.reserve(topEntries_);
                frames_.push_back(Frame{.role = Role::Mapping, .top = true, .depth = 1});
                return {};
            case Kind::Sequence:
                unmarshalError(a.line, "!!seq", "a mapping");
                frames_.push_back(leftOut());
                return {};
            case Kind::Scalar:
            case Kind::Alias:  // no anchor comes before the document's first node
                break;
        }
        Value v;
        if (auto ok = decodeScalar(a.scalar, v); !ok) return ok;
        // A null document is a file without keys.
        if (!v.isNull())
            unmarshalError(a.line,
                           std::string(yaml::resolvedTagName(v)) + " `" + std::string(a.scalar.text) + "`",
                           "a mapping");
        return {};
    }

    // An element of a list or the value of an entry, at level `depth`.
    Status value(const Arrival& a, std::size_t depth) {
        if (auto ok = count(); !ok) return ok;
        switch (a.kind) {
            case Kind::Scalar:
                return decodeScalar(a.scalar, slot());
            case Kind::Alias:
                // Its node arrives next, in its place.
                ++aliasDepth_;
                cursors_.push_back(Cursor{a.target, nodes_.after(a.target), false, true});
                return {};
            case Kind::Sequence:
            case Kind::Mapping:
                if (auto ok = checkDepth(depth); !ok) return ok;
                if (a.kind == Kind::Sequence)
                    frames_.push_back(Frame{.role = Role::Sequence, .depth = depth, .base = elements_.size()});
                else
                    frames_.push_back(Frame{.role = Role::Mapping, .depth = depth, .base = entries_.size()});
                if (a.whole) replayInside(a.node, false);
                return {};
        }
        return {};
    }

    // The place of the next element, or of the value of the entry on top.
    Value& slot() {
        Frame& f = frames_.back();
        if (f.role == Role::Sequence) return elements_.emplace_back();
        f.next = Next::Key;
        return entriesOf(f).back().second;
    }

    Status key(const Arrival& a) {
        Frame& f = frames_.back();
        if (isMergeKey(a)) {
            f.next = Next::MergeValue;
            return count();
        }
        if (f.top) return topKey(a);
        if (isCollection(a.kind)) {
            if (a.whole) return invalidKey(a.node);
            // Kept, and quoted in the rejection at its end.
            frames_.push_back(Frame{.role = Role::Kept, .node = a.node});
            return {};
        }
        if (a.kind == Kind::Alias && nodes_[a.target].kind != Kind::Scalar) return invalidKey(a.target);
        if (auto ok = count(); !ok) return ok;
        if (a.kind == Kind::Scalar && isText(a.scalar)) {
            if (auto ok = copyText(a.scalar.text.size()); !ok) return ok;
            newEntry(a.scalar.text);
            return {};
        }
        return resolvedKey(a);
    }

    // A nested key that is no text as written, or an alias of a scalar.
    [[gnu::noinline]] Status resolvedKey(const Arrival& a) {
        Value v;
        if (a.kind == Kind::Alias) {
            AliasScope scope(aliasDepth_);
            if (auto ok = count(); !ok) return ok;
            if (auto ok = decodeScalar(nodes_.scalarOf(nodes_[a.target]), v); !ok) return ok;
        } else if (auto ok = decodeScalar(a.scalar, v); !ok) {
            return ok;
        }
        newEntry(keyText(std::move(v)));
        return {};
    }

    // A top-level key: its text as written, a null key the empty text; a
    // collection is noted as an unmarshal error, and its entry left out.
    Status topKey(const Arrival& a) {
        Frame& f = frames_.back();
        if (auto ok = count(); !ok) return ok;
        if (isCollection(a.kind)) {
            collectionKey(a.line, a.kind);
            f.next = Next::SkippedValue;
            if (!a.whole) frames_.push_back(leftOut());
            return {};
        }
        std::optional<AliasScope> scope;
        Scalar s = a.scalar;
        if (a.kind == Kind::Alias) {
            scope.emplace(aliasDepth_);
            if (auto ok = count(); !ok) return ok;
            const Node& target = nodes_[a.target];
            if (target.kind != Kind::Scalar) {
                collectionKey(a.line, target.kind);
                f.next = Next::SkippedValue;
                return {};
            }
            s = nodes_.scalarOf(target);
        }
        if (auto ok = copyText(s.text.size()); !ok) return ok;
        const bool null = (s.tag == Tag::None && s.plain && yaml::isNullWord(s.text)) ||
                          (s.tag == Tag::Null && yaml::isNullWord(s.text));
        newEntry(null ? std::string_view() : s.text);
        return {};
    }

    // The value of a merge key in the mapping on top: a mapping, an alias
    // of one, or a sequence of these, whose first element wins. The merged
    // entries are written where the merge key stands.
    Status mergeValue(const Arrival& a) {
        Frame& f = frames_.back();
        const Frame merged{.role = Role::Merged, .top = f.top, .depth = f.depth + 1};
        if (auto ok = checkDepth(merged.depth); !ok) return ok;
        if (auto ok = count(); !ok) return ok;
        switch (a.kind) {
            case Kind::Alias:
                ++aliasDepth_;
                if (auto ok = count(); !ok) return ok;
                // Only a sequence written in place may list mappings to merge.
                if (nodes_[a.target].kind != Kind::Mapping) return badMerge();
                frames_.push_back(merged);
                replayInside(a.target, true);
                return {};
            case Kind::Mapping:
                frames_.push_back(merged);
                if (a.whole) replayInside(a.node, false);
                return {};
            case Kind::Sequence:
                if (a.whole) return mergeSequence(a.node);
                // Merged from its end, once it is all there.
                frames_.push_back(Frame{.role = Role::Kept, .node = a.node});
                return {};
            case Kind::Scalar:
                break;
        }
        return badMerge();
    }

    // Merged from the last element to the first, each as a merge key's
    // value of its own.
    [[gnu::noinline]] Status mergeSequence(std::size_t seq) {
        for (std::size_t c = seq + 1; c != nodes_[seq].end; c = nodes_.after(c)) {
            const Node& item = nodes_[c];
            const Node& target = item.kind == Kind::Alias ? nodes_[item.target] : item;
            if (target.kind != Kind::Mapping) return badMerge();
        }
        // The first element pushed is the last one reached.
        for (std::size_t c = seq + 1; c != nodes_[seq].end; c = nodes_.after(c))
            cursors_.push_back(Cursor{.at = c, .to = c, .mergeItem = true});
        frames_.back().next = Next::Key;
        return {};
    }

    Status close() {
        Frame& f = frames_.back();
        switch (f.role) {
            case Role::Skipped:
                if (--f.open == 0) frames_.pop_back();
                return {};
            case Role::Kept:
                if (--f.open == 0) return closeKept();
                return {};
            case Role::Sequence: {
                const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(f.base);
                List list(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
                elements_.erase(first, elements_.end());
                frames_.pop_back();
                slot().data.emplace<List>(std::move(list));
                return {};
            }
            case Role::Mapping: {
                if (frames_.size() == 1) {
                    // The document's own mapping: its entries are all there are.
                    table_ = Table(std::exchange(top_, {}));
                    frames_.pop_back();
                    return {};
                }
                const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(f.base);
                std::vector<Table::value_type> table(std::make_move_iterator(first),
                                                     std::make_move_iterator(entries_.end()));
                entries_.erase(first, entries_.end());
                frames_.pop_back();
                slot().data.emplace<Table>(std::move(table));
                return {};
            }
            case Role::Merged:
                frames_.pop_back();
                frames_.back().next = Next::Key;
                return {};
        }
        return {};
    }

    // A kept collection of the stream has ended: a merge key's sequence, or
    // a nested key.
    Status closeKept() {
        const std::size_t node = frames_.back().node;
        frames_.pop_back();
        if (frames_.back().next != Next::MergeValue) return invalidKey(node);
        return mergeSequence(node);
    }

    // A short literal of a node for messages: [a, b] or {a: b}, elided
    // below `levels` and after a few items.
    std::string literal(std::size_t index, int levels) const {
        const Node& n = nodes_[index];
        if (n.kind == Kind::Alias) return literal(n.target, levels);
        if (n.kind == Kind::Scalar) return text::quote(nodes_.textOf(n));
        const bool seq = n.kind == Kind::Sequence;
        std::string out = seq ? "[" : "{";
        if (levels == 0) return out + (seq ? "...]" : "...}");
        int shown = 0;
        for (std::size_t c = index + 1; c != n.end; c = nodes_.after(c), ++shown) {
            if (shown == 8) {
                out += ", ...";
                break;
            }
            if (shown) out += ", ";
            out += literal(c, levels - 1);
            if (!seq) {
                c = nodes_.after(c);
                out += ": " + literal(c, levels - 1);
            }
        }
        return out + (seq ? "]" : "}");
    }

    const Nodes& nodes_;
    CopyBudget copies_;
    std::size_t decodings_ = 0, aliased_ = 0, aliasDepth_ = 0;
    std::size_t topEntries_;
    std::vector<std::string> unmarshal_;

    std::vector<Frame> frames_;
    std::vector<Cursor> cursors_;
    std::vector<Value> elements_;
    std::vector<Table::value_type> entries_;
    std::vector<Table::value_type> top_;  // the document's own mapping, which is never moved
    Table table_;
};

// ---------------------------------------------------------------------------
// Events

std::string libyamlError(const yaml_parser_t& p) {
    std::string msg = "yaml: ";
    if (p.error == YAML_MEMORY_ERROR) return msg + "out of memory";
    if (p.error != YAML_READER_ERROR) msg += "line " + std::to_string(p.problem_mark.line + 1) + ": ";
    msg += p.problem ? p.problem : "unknown error";
    return msg;
}

std::string_view textOf(const yaml_char_t* s) { return reinterpret_cast<const char*>(s); }

// Pulls the events of the first document from libyaml, checks what holds
// for the document as a whole (its grammar, its nesting, its anchors), keeps
// the nodes that must be kept, and hands the events to the decoder.
//
// The checks come first: a document that fails one is rejected for it,
// whatever the decoder found before, so once the decoder has failed, the
// events are only checked.
class DocumentReader {
public:
    explicit DocumentReader(std::string_view content)
        : decoder_(nodes_, content.size(), topLevelLines(content)) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(content.data()),
                                     content.size());
    }
    ~DocumentReader() { yaml_parser_delete(&parser_); }
    DocumentReader(const DocumentReader&) = delete;
    DocumentReader& operator=(const DocumentReader&) = delete;

    // Pulls events up to the end of the first document and no further:
    // libyaml reports a later document's grammar errors only when asked for
    // its events.
    ReadResult read() {
        for (;;) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser_, &event)) return reject(libyamlError(parser_));
            const bool done = event.type == YAML_DOCUMENT_END_EVENT || event.type == YAML_STREAM_END_EVENT;
            auto taken = take(event);
            yaml_event_delete(&event);
            if (!taken) return std::unexpected(std::move(taken.error()));
            if (done) break;
        }
        if (failure_) return std::unexpected(std::move(*failure_));
        return decoder_.finish();
    }

private:
    Status take(const yaml_event_t& e) {
        const std::size_t line = e.start_mark.line + 1;
        if (!flowCost_.add(flowDepth_))
            return reject("yaml: line " + std::to_string(line) + ": document is too deeply nested for its size");
        switch (e.type) {
            case YAML_SCALAR_EVENT: {
                const auto& s = e.data.scalar;
                const Scalar scalar{{reinterpret_cast<const char*>(s.value), s.length},
                                    s.tag ? yaml::tagOf(reinterpret_cast<const char*>(s.tag)) : Tag::None,
                                    s.style == YAML_PLAIN_SCALAR_STYLE};
                std::size_t node = kNone;
                if (s.anchor || nodes_.keeping()) node = nodes_.addScalar(scalar, line);
                if (s.anchor) anchor(s.anchor, node);
                decode(Arrival{Kind::Scalar, line, scalar, kNone, node});
                return {};
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                if (openFlow_.size() >= kMaxDepth)
                    return reject("yaml: line " + std::to_string(line) + ": " + exceededDepth());
                const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
                const Kind kind = seq ? Kind::Sequence : Kind::Mapping;
                const bool flow = seq ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                                      : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
                const yaml_char_t* name = seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
                openFlow_.push_back(flow);
                flowDepth_ += flow;
                std::size_t node = kNone;
                if (name || nodes_.keeping() || (!failure_ && decoder_.keeps(kind))) node = nodes_.open(kind, line);
                if (name) anchor(name, node);
                decode(Arrival{kind, line, {}, kNone, node});
                return {};
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                flowDepth_ -= openFlow_.back();
                openFlow_.pop_back();
                // Every collection opened inside a kept one is kept.
                if (nodes_.keeping()) nodes_.close();
                if (!failure_) note(decoder_.end());
                return {};
            case YAML_ALIAS_EVENT: {
                const std::string_view name = textOf(e.data.alias.anchor);
                const auto it = anchors_.find(std::string(name));
                if (it == anchors_.end()) return reject("yaml: unknown anchor '" + std::string(name) + "' referenced");
                if (nodes_[it->second].open)
                    return reject("yaml: anchor '" + std::string(name) + "' value contains itself");
                if (nodes_.keeping()) nodes_.addAlias(it->second, line);
                decode(Arrival{Kind::Alias, line, {}, it->second, kNone});
                return {};
            }
            default:
                return {};
        }
    }

    // A later anchor of the same name takes over from here on.
    void anchor(const yaml_char_t* name, std::size_t node) { anchors_[std::string(textOf(name))] = node; }

    void decode(const Arrival& a) {
        if (!failure_) note(decoder_.arrive(a));
    }

    void note(Status decoded) {
        if (!decoded) failure_ = std::move(decoded.error());
    }

    yaml_parser_t parser_;
    std::vector<bool> openFlow_;   // per open collection: whether it is in flow style
    std::uint64_t flowDepth_ = 0;  // the flow collections among them
    FlowNestingCost flowCost_;
    std::unordered_map<std::string, std::size_t> anchors_;
    Nodes nodes_;
    Decoder decoder_;
    std::optional<ParseError> failure_;  // the decoder's, which the checks may still overrule
};

}  // namespace

ReadResult readYaml(std::string_view content, const os::Environment&) {
    if (auto ok = checkCharacters(content); !ok) return std::unexpected(std::move(ok.error()));
    return DocumentReader(content).read();
}

}  // namespace config::formats
