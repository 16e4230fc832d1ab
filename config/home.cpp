#include "config/home.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "config/path.h"
#include "text/quote.h"
#include "os/error.h"
#include "text/unicode.h"

namespace config {

namespace {

std::unexpected<CommandFailure> failure(std::string message) {
    return std::unexpected(CommandFailure{false, std::move(message)});
}

bool qualifies(const std::string& candidate) {
    struct stat st;
    return ::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The cache and its lock live in functions, so that nothing is built
// before the first lookup.
std::shared_mutex& cacheLock() {
    static std::shared_mutex lock;
    return lock;
}

std::string& cachedHome() {
    static std::string home;
    return home;
}

// The sixth ":"-separated field, when the text has at least six.
std::optional<std::string_view> sixthField(std::string_view line) {
    std::size_t start = 0;
    for (int colons = 0; colons < 5; ++colons) {
        const std::size_t c = line.find(':', start);
        if (c == std::string_view::npos) return std::nullopt;
        start = c + 1;
    }
    const std::size_t end = line.find(':', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::expected<std::string, std::string> lookUpHome(const os::Environment& env) {
    if (auto home = env.getNonEmpty("HOME")) return std::string(*home);

    auto entry = runCaptured("getent", {"passwd", std::to_string(::getuid())}, env);
    if (entry) {
        const std::string_view line = text::trimSpace(*entry);
        if (!line.empty()) {
            if (auto field = sixthField(line)) return std::string(*field);
        }
    } else if (!entry.error().notFound) {
        return std::unexpected(std::move(entry.error().message));
    }

    auto shell = runCaptured("sh", {"-c", "cd && pwd"}, env);
    if (!shell) return std::unexpected(std::move(shell.error().message));
    const std::string_view dir = text::trimSpace(*shell);
    if (dir.empty()) return std::unexpected(std::string("blank output when reading home directory"));
    return std::string(dir);
}

}  // namespace

std::expected<std::string, std::string> homeDirectory(const os::Environment& env) {
    {
        std::shared_lock lock(cacheLock());
        if (!cachedHome().empty()) return cachedHome();
    }
    std::unique_lock lock(cacheLock());
    auto home = lookUpHome(env);
    if (home && !home->empty()) cachedHome() = *home;
    return home;
}

std::optional<std::string> findExecutable(std::string_view name, const os::Environment& env) {
    if (name.find('/') != std::string_view::npos) {
        std::string candidate(name);
        if (qualifies(candidate)) return candidate;
        return std::nullopt;
    }
    const std::string_view list = env.get("PATH").value_or("");
    if (list.empty()) return std::nullopt;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = list.find(':', start);
        std::string_view dir = list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (dir.empty()) dir = ".";
        std::string candidate = path::join(dir, name);
        if (qualifies(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        start = colon + 1;
    }
}

std::expected<std::string, CommandFailure> runCaptured(std::string_view name,
                                                       const std::vector<std::string>& args,
                                                       const os::Environment& env) {
    const std::optional<std::string> program = findExecutable(name, env);
    if (!program) {
        return std::unexpected(
            CommandFailure{true, "exec: " + text::quote(name) + ": executable file not found in $PATH"});
    }

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return failure("pipe: " + os::errorDescription(errno));

    // The write end goes onto 1 first, so that the opens below cannot
    // replace it whichever low numbers the pipe happened to get.
    posix_spawn_file_actions_t actions;
    int rc = ::posix_spawn_file_actions_init(&actions);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> argStore;
    argStore.reserve(args.size() + 1);
    argStore.emplace_back(name);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argStore.size() + 1);
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (rc == 0) rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return failure("fork/exec " + *program + ": " + os::errorDescription(rc));
    }

    std::string captured;
    int readError = 0;
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0) {
            captured.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            readError = errno;
            break;
        }
    }
    ::close(out[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return failure("wait: " + os::errorDescription(errno));
    }
    if (WIFSIGNALED(status)) {
        std::string message = "signal: " + os::signalDescription(WTERMSIG(status));
        if (WCOREDUMP(status)) message += " (core dumped)";
        return failure(std::move(message));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return failure("exit status " + std::to_string(WEXITSTATUS(status)));
    if (readError != 0) return failure("read: " + os::errorDescription(readError));
    return captured;
}

namespace detail {
void resetHomeCache() {
    std::unique_lock lock(cacheLock());
    cachedHome().clear();
}
}  // namespace detail

}  // namespace config
