#pragma once
// A position in a file's text that knows its line and column, for readers
// whose messages say where a problem is. Lines count line feeds; columns
// count characters (UTF-8 sequences), both from 1.
#include <cstddef>
#include <string_view>

#include "text/unicode.h"

namespace config::formats {

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return offset_ >= text_.size(); }
    // The byte `ahead` bytes on, or NUL past the end.
    char peek(std::size_t ahead = 0) const {
        return offset_ + ahead < text_.size() ? text_[offset_ + ahead] : '\0';
    }
    Position position() const { return position_; }
    std::size_t offset() const { return offset_; }
    std::string_view text() const { return text_; }
    std::string_view slice(std::size_t from, std::size_t to) const { return text_.substr(from, to - from); }

    // The character at the cursor, which must not be at the end.
    text::Decoded rune() const { return text::decodeRune(text_.substr(offset_)); }

    // Moves on by `bytes` (at most to the end), counting lines and columns.
    void advance(std::size_t bytes = 1) {
        for (const std::size_t end = offset_ + bytes; offset_ < end && offset_ < text_.size(); ++offset_) {
            const auto b = static_cast<unsigned char>(text_[offset_]);
            if (b == '\n') {
                ++position_.line;
                position_.column = 1;
            } else if ((b & 0xC0) != 0x80) {
                ++position_.column;
            }
        }
    }
    void advanceTo(std::size_t offset) { advance(offset - offset_); }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    Position position_;
};

// The position of the byte at `offset` (at most the text's size), for a
// reader that keeps only offsets and counts lines and columns when a
// message needs them.
inline Position positionAt(std::string_view text, std::size_t offset) {
    Cursor c(text);
    c.advanceTo(offset);
    return c.position();
}

}  // namespace config::formats
