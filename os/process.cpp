/*
 * Finds programs, starts them through posix_spawn and turns the way they end into a result or an
 * error. A ChildSetup only records actions; they take effect in the child once spawn hands them
 * over, and the parent's own descriptors stay as they are. runCaptured ties the parts together: it
 * makes a pipe, sets up the child's descriptors, starts the child, drops its own write end, reads
 * to the end, waits and then judges. That order matters, since the read ends only when no write
 * end is left open.
 */
#include "os/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/path.h"
#include "text/quote.h"

namespace os {

namespace {

bool runnable(const std::string& candidate) {
    auto st = probe(candidate);
    // The test of st comes first, as probe gives nullopt for a candidate that is missing or cannot
    // be queried.
    return st && !st->isDirectory() && st->anyExecuteBit();
}

std::unexpected<Error> notFound(std::string_view name) {
    return std::unexpected(Error{0, "exec: " + text::quote(name) + ": executable file not found in $PATH"});
}

std::unexpected<Error> startFailure(const std::string& program, int errnum) {
    return std::unexpected(pathError("fork/exec", program, errnum));
}

// Standard input and error on the null device, standard output onto
// `out`. The copy comes first, so that the opens cannot take its place
// whichever low numbers the pipe happened to get.
std::expected<ChildSetup, Error> nullDevicesAndOutputTo(int out) {
    auto setup = ChildSetup::create();
    if (!setup) return setup;
    // The copy does not carry the close-on-exec flag that makePipe puts on both ends, so
    // descriptor 1 stays open in the program while the pipe's own numbers close.
    if (auto r = setup->copy(out, 1); !r) return std::unexpected(std::move(r.error()));
    if (auto r = setup->open(0, "/dev/null", O_RDONLY); !r) return std::unexpected(std::move(r.error()));
    if (auto r = setup->open(2, "/dev/null", O_WRONLY); !r) return std::unexpected(std::move(r.error()));
    return setup;
}

}  // namespace

std::expected<std::string, Error> findExecutable(std::string_view name, const Environment& env) {
    if (name.find('/') != std::string_view::npos) {
        std::string candidate(name);
        if (runnable(candidate)) return candidate;
        return notFound(name);
    }
    const std::string_view list = env.get("PATH").value_or("");
    if (list.empty()) return notFound(name);
    std::size_t start = 0;
    // PATH "/bin::/opt" gives the directories "/bin", "." and "/opt" in turn.
    for (;;) {
        const std::size_t colon = list.find(':', start);
        std::string_view dir = list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (dir.empty()) dir = ".";
        // For "." the joined path cleans to the bare name, which spawn still takes relative to the
        // working directory, as posix_spawn does no PATH search.
        std::string candidate = path::join(dir, name);
        if (runnable(candidate)) return candidate;
        if (colon == std::string_view::npos) return notFound(name);
        // After a trailing colon, start equals the list's length; substr accepts that and gives an
        // empty entry, so one more round tries ".".
        start = colon + 1;
    }
}

std::expected<Pipe, Error> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(callError("pipe", errno));
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

void ChildSetup::Destroy::operator()(posix_spawn_file_actions_t* actions) const {
    ::posix_spawn_file_actions_destroy(actions);
    delete actions;
}

std::expected<ChildSetup, Error> ChildSetup::create() {
    auto actions = std::make_unique<posix_spawn_file_actions_t>();
    // The posix_spawn family returns its error number instead of setting errno, so rc is what goes
    // into the message. On failure the plain unique_ptr just frees the memory.
    if (const int rc = ::posix_spawn_file_actions_init(actions.get()); rc != 0)
        return std::unexpected(callError("posix_spawn_file_actions_init", rc));
    // From here on the actions need destroying as well as freeing, so ownership moves to a pointer
    // with the Destroy deleter.
    return ChildSetup(std::unique_ptr<posix_spawn_file_actions_t, Destroy>(actions.release()));
}

std::expected<void, Error> ChildSetup::open(int fd, const std::string& path, int flags, mode_t mode) {
    // c_str would be read only up to the NUL, so such a path is refused before it can name another
    // file.
    if (path.find('\0') != std::string::npos) return std::unexpected(pathError("open", path, EINVAL));
    if (const int rc = ::posix_spawn_file_actions_addopen(actions_.get(), fd, path.c_str(), flags, mode); rc != 0)
        return std::unexpected(callError("posix_spawn_file_actions_addopen", rc));
    return {};
}

std::expected<void, Error> ChildSetup::copy(int from, int to) {
    if (const int rc = ::posix_spawn_file_actions_adddup2(actions_.get(), from, to); rc != 0)
        return std::unexpected(callError("posix_spawn_file_actions_adddup2", rc));
    return {};
}

std::expected<void, Error> ChildSetup::changeDirectory(const std::string& dir) {
    if (dir.find('\0') != std::string::npos) return std::unexpected(pathError("chdir", dir, EINVAL));
    if (const int rc = ::posix_spawn_file_actions_addchdir_np(actions_.get(), dir.c_str()); rc != 0)
        return std::unexpected(callError("posix_spawn_file_actions_addchdir_np", rc));
    return {};
}

std::expected<pid_t, Error> spawn(const std::string& program, const std::vector<std::string>& argv,
                                  const Environment& env, const ChildSetup& setup) {
    if (program.find('\0') != std::string::npos) return startFailure(program, EINVAL);
    // posix_spawn takes non-const pointers but writes through none of them.
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which stay unchanged until posix_spawn returns; the
    // extra place is for the null that ends the array.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char* const* entries = const_cast<char* const*>(env.entries());
    pid_t pid = -1;
    if (const int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), nullptr, args.data(), entries); rc != 0)
        return startFailure(program, rc);
    return pid;
}

bool ExitStatus::exited() const { return WIFEXITED(raw_); }
// Only the low eight bits of the child's exit value arrive here, so a child calling exit(256)
// counts as a success in judge.
int ExitStatus::exitCode() const { return WEXITSTATUS(raw_); }
bool ExitStatus::signalled() const { return WIFSIGNALED(raw_); }
int ExitStatus::signalNumber() const { return WTERMSIG(raw_); }
bool ExitStatus::coreDumped() const { return WCOREDUMP(raw_); }

std::expected<ExitStatus, Error> waitFor(pid_t pid) {
    int raw = 0;
    // With no options given, waitpid reports only children that have ended, not stopped ones, so
    // judge meets either an exit or a signal.
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return std::unexpected(callError("wait", errno));
    }
    return ExitStatus(raw);
}

std::expected<void, Error> judge(const ExitStatus& status) {
    if (status.signalled()) {
        std::string message = "signal: " + signalDescription(status.signalNumber());
        if (status.coreDumped()) message += " (core dumped)";
        return std::unexpected(Error{0, std::move(message)});
    }
    if (status.exited() && status.exitCode() != 0)
        return std::unexpected(Error{0, "exit status " + std::to_string(status.exitCode())});
    return {};
}

std::expected<std::string, Error> runCaptured(const std::string& program, const std::vector<std::string>& argv) {
    auto output = makePipe();
    if (!output) return std::unexpected(std::move(output.error()));
    auto setup = nullDevicesAndOutputTo(output->write.get());
    // A child that cannot be given its connections cannot be started.
    if (!setup) return startFailure(program, setup.error().code);

    auto child = spawn(program, argv, Environment::process(), *setup);
    // Only the child may hold the write end now, so that its end is the
    // end of the pipe.
    output->write.reset();
    if (!child) return std::unexpected(std::move(child.error()));

    // Reading has to come before waiting: a child that fills the pipe blocks until it is read, and
    // would never end.
    auto captured = readToEnd(output->read.get());
    // After a failed read the child may still be writing; with the read end closed its writes fail
    // instead of blocking, so the wait below is not held up by a full pipe.
    output->read.reset();

    // A failed read does not return early, since the child must still be waited for or it would
    // stay behind as a zombie.
    auto ended = waitFor(*child);
    if (!ended) return std::unexpected(std::move(ended.error()));
    if (auto result = judge(*ended); !result) return std::unexpected(std::move(result.error()));
    return captured;
}

}  // namespace os
