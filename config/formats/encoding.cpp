/*
 * Recognises byte-order marks and converts UTF-16 to UTF-8. decodeUtf16 takes one character at a
 * time and gives its size, which utf16ToUtf8 uses to step on; malformed input becomes replacement
 * characters and the reported problem is dropped there.
 */
#include "config/formats/encoding.h"

#include "text/unicode.h"

namespace config::formats {

ByteOrderMark byteOrderMark(std::string_view s, bool withUtf32) {
    using M = ByteOrderMark;
    if (s.starts_with("\xEF\xBB\xBF")) return M::Utf8;
    // Tested before UTF-16, because FF FE 00 00 also starts with the UTF-16 mark FF FE. The
    // explicit length keeps the NUL bytes in the view.
    if (withUtf32 && s.starts_with(std::string_view("\x00\x00\xFE\xFF", 4))) return M::Utf32BigEndian;
    if (withUtf32 && s.starts_with(std::string_view("\xFF\xFE\x00\x00", 4))) return M::Utf32LittleEndian;
    if (s.starts_with("\xFE\xFF")) return M::Utf16BigEndian;
    if (s.starts_with("\xFF\xFE")) return M::Utf16LittleEndian;
    return M::None;
}

std::size_t markSize(ByteOrderMark mark) {
    switch (mark) {
        case ByteOrderMark::None: return 0;
        case ByteOrderMark::Utf8: return 3;
        case ByteOrderMark::Utf16BigEndian:
        case ByteOrderMark::Utf16LittleEndian: return 2;
        case ByteOrderMark::Utf32BigEndian:
        case ByteOrderMark::Utf32LittleEndian: return 4;
    }
    return 0;
}

namespace {

char32_t unitAt(std::string_view bytes, std::size_t at, bool bigEndian) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    // Bytes 20 AC give 0x20AC in big-endian order and 0xAC20 in little-endian order.
    return bigEndian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
}

}  // namespace

Utf16Char decodeUtf16(std::string_view bytes, std::size_t at, bool bigEndian) {
    using P = Utf16Char::Problem;
    if (at + 2 > bytes.size()) return {text::kReplacement, 1, P::OddByte};
    const char32_t unit = unitAt(bytes, at, bigEndian);
    if (text::isLowSurrogate(unit)) return {text::kReplacement, 2, P::LoneLowSurrogate};
    if (!text::isHighSurrogate(unit)) return {unit, 2, P::None};
    if (at + 4 > bytes.size()) return {text::kReplacement, 2, P::HighSurrogateAtEnd};
    const char32_t low = unitAt(bytes, at + 2, bigEndian);
    // Only the high surrogate is consumed, so the unit after it is decoded on its own next time.
    if (!text::isLowSurrogate(low)) return {text::kReplacement, 2, P::HighWithoutLow};
    // For example, D83D followed by DE00 gives U+1F600 from four bytes.
    return {text::combineSurrogates(unit, low), 4, P::None};
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // Each decoded size is at least 1, even for an odd last byte, so the loop ends.
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf16Char c = decodeUtf16(bytes, i, bigEndian);
        text::appendUtf8(out, c.rune);
        i += c.size;
    }
    return out;
}

}  // namespace config::formats
