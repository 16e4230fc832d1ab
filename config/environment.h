#pragma once
// Read-only view of an environment block ("NAME=value" entries).
#include <optional>
#include <string_view>

namespace config {

class Environment {
public:
    // entries: a null-terminated array, such as the process's environ.
    explicit Environment(const char* const* entries) : entries_(entries) {}

    // The process's own environment.
    static const Environment& process();

    // The value of the first entry named `name`; unset gives nullopt.
    std::optional<std::string_view> get(std::string_view name) const;

    // Like get, but an empty value counts as unset.
    std::optional<std::string_view> getNonEmpty(std::string_view name) const {
        auto v = get(name);
        if (v && v->empty()) return std::nullopt;
        return v;
    }

private:
    const char* const* entries_;
};

}  // namespace config
