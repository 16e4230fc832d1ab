#pragma once
// The current user's home directory.
#include <expected>
#include <string>

#include "os/environment.h"

namespace config {

// Why the home directory could not be found: the message to print.
struct HomeError {
    std::string message;
};

// HOME when non-empty; else the sixth field of `getent passwd <uid>`; else
// what `sh -c "cd && pwd"` prints. The commands are found through PATH in
// `env`. A non-empty answer is cached for the rest of the process.
std::expected<std::string, HomeError> homeDirectory(const os::Environment& env);

namespace detail {
// Forgets the cached home directory, so that tests can look it up afresh.
void resetHomeCache();
}  // namespace detail

}  // namespace config
