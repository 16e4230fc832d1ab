#pragma once
// Bounds that every reader applies against hostile files. Each is set far
// above what a real configuration needs, so no ordinary file meets one.
#include <cstddef>

namespace config::formats {

// How deep lists and tables may nest. Whoever copies, compares or frees a
// value may do so level by level, and a frame per level at this depth still
// fits the stack, sanitizer builds included.
inline constexpr std::size_t kMaxDepth = 10000;

// Text that one file copies into its values beyond what it holds itself:
// through YAML aliases, properties and dotenv references, dotenv values that
// split into lines, and INI interpolation. A file may copy a fixed allowance
// plus a multiple of its own size. The allowance is what makes a small file
// that repeats one long value thousands of times ordinary; the multiple lets
// large files repeat their text as freely. A file whose copies double from
// line to line reaches the bound after a few dozen lines, in a fraction of a
// second and at most a few hundred MiB.
class CopyBudget {
public:
    static constexpr std::size_t kAllowance = std::size_t{64} << 20;
    static constexpr std::size_t kPerContentByte = 16;

    explicit CopyBudget(std::size_t contentSize) : left_(kAllowance + kPerContentByte * contentSize) {}

    // Counts `bytes` more of copied text; false once the file has copied
    // more than it may (and from then on).
    bool charge(std::size_t bytes) {
        if (bytes > left_) {
            left_ = 0;
            exhausted_ = true;
            return false;
        }
        left_ -= bytes;
        return !exhausted_;
    }

private:
    std::size_t left_;
    bool exhausted_ = false;
};

}  // namespace config::formats
