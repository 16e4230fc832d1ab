#pragma once
// The configuration store's path functions: a file's extension, and making
// a search directory absolute.
#include <expected>
#include <string>
#include <string_view>

#include "os/environment.h"
#include "os/error.h"

namespace config::path {

// The text after the last "." of the path's last element; empty when that
// element has no "." or ends with one.
std::string_view fileExtension(std::string_view path);

// A search directory made absolute and cleaned, after expanding "$HOME" and
// one leading "$VAR". A relative directory is joined to the working
// directory; the error is the working directory's.
std::expected<std::string, os::Error> resolveSearchDir(std::string_view p, const os::Environment& env);

}  // namespace config::path
