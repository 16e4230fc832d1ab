#pragma once
// Textual path handling and the resolution of search directories.
#include <expected>
#include <string>
#include <string_view>

#include "os/environment.h"

namespace config::path {

// Purely textual: runs of "/" become one, "." elements go, ".." removes the
// element before it (and goes after a leading "/"), no trailing "/" but
// for the root. An empty path cleans to ".".
std::string clean(std::string_view p);

// dir, "/" and name, cleaned; an empty dir gives the name cleaned.
std::string join(std::string_view dir, std::string_view name);

// The text after the last "." of the path's last element; empty when that
// element has no "." or ends with one.
std::string_view fileExtension(std::string_view path);

// The working directory: PWD when it is absolute and names the same file
// as ".", else what the system reports. The error is the message to log.
std::expected<std::string, std::string> workingDirectory(const os::Environment& env);

// A search directory made absolute and cleaned, after expanding "$HOME" and
// one leading "$VAR". On failure two ERROR lines are logged and the result
// is empty.
std::string resolveSearchDir(std::string_view p, const os::Environment& env);

}  // namespace config::path
