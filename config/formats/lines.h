#pragma once
// Lines of a file that ends its lines with line feeds: a carriage return
// before a line feed, or at the very end, belongs to the line end, so files
// written on Windows read the same.
#include <cstddef>
#include <optional>
#include <string_view>

namespace config::formats {

struct Line {
    std::string_view text;  // without its line end
    std::size_t length;     // bytes up to its line feed: its carriage return counts
};

class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // The next line, or nothing after the last one. A line feed at the very
    // end closes the last line and opens none.
    std::optional<Line> next() {
        if (pos_ >= text_.size()) return std::nullopt;
        const std::size_t lf = text_.find('\n', pos_);
        const std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
        Line line{text_.substr(pos_, end - pos_), end - pos_};
        pos_ = end + 1;
        if (line.text.ends_with('\r')) line.text.remove_suffix(1);
        return line;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace config::formats
