#pragma once
// The current user's home directory, and running a helper command found
// through PATH with its standard output captured.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.h"

namespace config {

// HOME when non-empty; else the sixth field of `getent passwd <uid>`; else
// what `sh -c "cd && pwd"` prints. A non-empty answer is cached for the
// rest of the process. The error is the message to print.
std::expected<std::string, std::string> homeDirectory(const os::Environment& env);

struct CommandFailure {
    bool notFound = false;  // no candidate in PATH qualified
    std::string message;
};

// Where `name` would be run from: a name with a "/" as it is, else the
// first PATH entry (an empty entry is the working directory) holding a
// non-directory of that name with an execute bit. nullopt: not found.
std::optional<std::string> findExecutable(std::string_view name, const os::Environment& env);

// Finds `name` through PATH, runs it with standard input and standard
// error on /dev/null, and returns its standard output when it exits 0.
// The child inherits the process's own environment.
std::expected<std::string, CommandFailure> runCaptured(std::string_view name,
                                                       const std::vector<std::string>& args,
                                                       const os::Environment& env);

namespace detail {
// Forgets the cached home directory, so that tests can look it up afresh.
void resetHomeCache();
}  // namespace detail

}  // namespace config
