/*
 * Prefers the path in PWD, which may run through symbolic links, to getcwd's, provided it names
 * the same directory as ".".
 */
#include "os/workdir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/file.h"

namespace os {

std::expected<std::string, Error> workingDirectory(const Environment& env) {
    auto dot = status(".");
    if (!dot) return std::unexpected(std::move(dot.error()));
    if (auto pwd = env.get("PWD"); pwd && !pwd->empty() && pwd->front() == '/') {
        std::string text(*pwd);
        if (auto named = probe(text); named && named->sameFile(*dot)) return text;
    }
    // Given a null buffer, the C library allocates one that fits, to be freed here.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return std::unexpected(callError("getwd", errno));
    std::string result(cwd);
    std::free(cwd);
    return result;
}

}  // namespace os
