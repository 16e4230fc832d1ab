#pragma once
// Read-only view of an environment block ("NAME=value" entries): the
// process's own, or one that a caller made (tests, a child's environment).
#include <optional>
#include <string_view>

namespace os {

class Environment {
public:
    // entries: a null-terminated array that outlives the view.
    explicit Environment(const char* const* entries) : entries_(entries), process_(false) {}

    // The process's own environment, as it stands at each lookup.
    static Environment process() { return Environment(); }

    // The value of the first entry named `name`; unset gives nullopt.
    std::optional<std::string_view> get(std::string_view name) const;

    // Like get, but an empty value counts as unset.
    std::optional<std::string_view> getNonEmpty(std::string_view name) const {
        auto v = get(name);
        if (v && v->empty()) return std::nullopt;
        return v;
    }

    // The entries themselves, for handing to a child process.
    const char* const* entries() const;

private:
    Environment() : entries_(nullptr), process_(true) {}

    const char* const* entries_;
    // The process's block moves when a variable is set, so it is looked up
    // anew each time rather than kept.
    bool process_;
};

}  // namespace os
