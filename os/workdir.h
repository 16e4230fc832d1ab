#pragma once
// The working directory, as a path text.
#include <expected>
#include <string>

#include "os/environment.h"
#include "os/error.h"

namespace os {

// PWD when it is absolute and names the same file as ".", else what the
// system reports. Errors: "stat .: description" when "." cannot be
// examined, "getwd: description" when the system cannot report it.
std::expected<std::string, Error> workingDirectory(const Environment& env);

}  // namespace os
