#pragma once
// The current user's home directory, and running a helper command found
// through PATH with its standard output captured.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/environment.h"

namespace config {

// HOME when non-empty; else the sixth field of `getent passwd <uid>`; else
// what `sh -c "cd && pwd"` prints. A non-empty answer is cached for the
// rest of the process. The error is the message to print.
std::expected<std::string, std::string> homeDirectory(const Environment& env);

struct CommandFailure {
    bool notFound = false;  // no candidate in PATH qualified
    std::string message;
};

// Finds `name` through PATH, runs it with standard input and standard
// error on /dev/null, and returns its standard output when it exits 0.
std::expected<std::string, CommandFailure> runCaptured(std::string_view name,
                                                       const std::vector<std::string>& args,
                                                       const Environment& env);

}  // namespace config
