#pragma once
// Paths as text: cleaning and joining. Neither touches a file.
#include <string>
#include <string_view>

namespace os::path {

// Runs of "/" become one, "." elements go, ".." removes the element before
// it (and goes after a leading "/"), no trailing "/" but for the root. An
// empty path cleans to ".".
std::string clean(std::string_view p);

// dir, "/" and name, cleaned; an empty dir gives the name cleaned.
std::string join(std::string_view dir, std::string_view name);

}  // namespace os::path
