#pragma once
// Looking at text eight bytes at a time, for the readers' scans of runs of
// plain bytes: a word of text holds its first byte lowest, and a mark is
// the high bit of a byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace config::formats::words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;

// The eight bytes of `text` from `at` (which has eight bytes after it).
inline std::uint64_t load(std::string_view text, std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + at, 8);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    return w;
}

// Marks on the bytes of `w` that equal `c`. A byte after a marked one may be
// marked too, so only the first mark is sure.
constexpr std::uint64_t equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
}

// Marks on the bytes of `w` below `c` (at most 0x80), with the same caveat.
constexpr std::uint64_t below(std::uint64_t w, unsigned char c) { return (w - kOnes * c) & ~w & kHighs; }

// Marks on the bytes of `w` above 0x7f: exact.
constexpr std::uint64_t beyondAscii(std::uint64_t w) { return w & kHighs; }

// The place in `w` of its first byte other than `c`, or 8 when there is none.
constexpr std::size_t firstOther(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (kOnes * c);
    return x == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(x) / 8);
}

// The end of the run of bytes `c` that starts at `at`, such as the blanks
// of an indentation.
inline std::size_t endOfRun(std::string_view text, std::size_t at, unsigned char c) {
    for (; at + 8 <= text.size(); at += 8)
        if (const std::size_t n = firstOther(load(text, at), c); n < 8) return at + n;
    while (at < text.size() && static_cast<unsigned char>(text[at]) == c) ++at;
    return at;
}

// The place in its word of the first marked byte (`marks` is not 0).
constexpr std::size_t first(std::uint64_t marks) { return static_cast<std::size_t>(std::countr_zero(marks) / 8); }

}  // namespace config::formats::words
