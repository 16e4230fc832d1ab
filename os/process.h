#pragma once
// Running programs: finding one through PATH, a pipe, what a child's
// descriptors become as it starts, starting it, waiting for it and judging
// how it ended; and the whole of it in one call that captures the child's
// standard output.
#include <spawn.h>
#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.h"
#include "os/error.h"
#include "os/file.h"

namespace os {

// Where `name` would run from. A name holding "/" is taken as it is; any
// other is looked for in the PATH entries in turn (split at ":", an empty
// entry standing for the working directory; PATH unset or empty has none),
// as the entry and the name joined and cleaned. The first candidate that,
// symbolic links followed, is no directory and has an execute bit is the
// answer. Error, the only one:
// `exec: "NAME": executable file not found in $PATH`.
std::expected<std::string, Error> findExecutable(std::string_view name, const Environment& env);

// Both ends of a pipe, closed on exec.
struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Error: "pipe: description".
std::expected<Pipe, Error> makePipe();

// What a child's descriptors and directory become as it starts, in the
// order in which they were added.
class ChildSetup {
public:
    // Error: "posix_spawn_file_actions_init: description".
    static std::expected<ChildSetup, Error> create();

    // Descriptor `fd` opened on `path` with `flags` (and `mode` when the
    // file is created).
    std::expected<void, Error> open(int fd, const std::string& path, int flags, mode_t mode = 0);
    // Descriptor `to` made a copy of `from`.
    std::expected<void, Error> copy(int from, int to);
    // The child starts in `dir`.
    std::expected<void, Error> changeDirectory(const std::string& dir);

    const posix_spawn_file_actions_t* actions() const { return actions_.get(); }

private:
    // Destroys only actions that were initialised: a failed init leaves
    // nothing to destroy.
    struct Destroy {
        void operator()(posix_spawn_file_actions_t* actions) const;
    };
    explicit ChildSetup(std::unique_ptr<posix_spawn_file_actions_t, Destroy> actions)
        : actions_(std::move(actions)) {}

    std::unique_ptr<posix_spawn_file_actions_t, Destroy> actions_;
};

// Starts `program` with `argv` (argument zero first) and the entries of
// `env`, its descriptors and directory as `setup` says; descriptors closed
// on exec stay behind. Error: "fork/exec PROGRAM: description".
std::expected<pid_t, Error> spawn(const std::string& program, const std::vector<std::string>& argv,
                                  const Environment& env, const ChildSetup& setup);

// How a child ended, as waiting for it tells.
class ExitStatus {
public:
    explicit ExitStatus(int raw) : raw_(raw) {}

    bool exited() const;
    int exitCode() const;  // when it exited
    bool signalled() const;
    int signalNumber() const;  // when it was ended by a signal
    bool coreDumped() const;

private:
    int raw_;
};

// Waits until the child ends, again when a signal interrupts the wait.
// Error: "wait: description".
std::expected<ExitStatus, Error> waitFor(pid_t pid);

// Success when the child exited with status 0. Otherwise the failure that
// its end stands for: "exit status N", or "signal: DESCRIPTION", with
// " (core dumped)" when it dumped core.
std::expected<void, Error> judge(const ExitStatus& status);

// Runs `program` (as findExecutable gives it) with `argv`, standard input
// and standard error on the null device and the process's own environment,
// and returns its whole standard output once it exits with status 0.
// Errors: a start failure ("fork/exec PROGRAM: description", also when the
// connections cannot be set up), those of makePipe, readToEnd, waitFor
// and judge; judge's comes before a failed read.
std::expected<std::string, Error> runCaptured(const std::string& program, const std::vector<std::string>& argv);

}  // namespace os
