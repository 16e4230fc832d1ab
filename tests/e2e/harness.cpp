/*
 * Starts kiv as a child process and gathers what it prints, and keeps the scratch directories that
 * the tests run it in. run() first describes the child's descriptors, then spawns it, drains both
 * pipes until they end, and only then waits for the exit status; that order keeps a child with
 * much output from blocking. Failures of the harness itself are thrown as exceptions, while a
 * failing kiv is reported through Result. TempDir owns one directory, and its methods turn names
 * into paths below it.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "os/process.h"

namespace e2e {

namespace {

// Reads errno, so it has to follow the failed call directly.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The value, or the system layer's failure thrown as the test's error.
template <typename T>
T need(std::expected<T, os::Error> result) {
    if (!result) throw std::runtime_error(result.error().message);
    // A void result has no value to return; others are moved out, which also suits types that
    // cannot be copied.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace

Result run(const std::vector<std::string>& args, const Options& options) {
    os::Pipe outPipe = need(os::makePipe());
    os::Pipe errPipe = need(os::makePipe());

    os::ChildSetup setup = need(os::ChildSetup::create());
    // With /dev/null as input, a read in the child meets end of file instead of waiting on a
    // terminal.
    need(setup.open(0, "/dev/null", O_RDONLY));
    if (!options.stdoutPath.empty()) {
        need(setup.open(1, options.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    } else {
        need(setup.copy(outPipe.write.get(), 1));
    }
    // Merged streams share one pipe, so their writes stay in the order they were made.
    need(setup.copy(options.mergeStreams ? outPipe.write.get() : errPipe.write.get(), 2));
    if (!options.cwd.empty()) need(setup.changeDirectory(options.cwd));

    // A memory limit is set by running kiv under prlimit(1).
    std::vector<std::string> argv;
    std::string program = KIV_BINARY;
    if (options.addressSpace) {
        program = "/usr/bin/prlimit";
        // "--" ends prlimit's own options, so kiv's flags in args are not taken for them.
        argv = {program, "--as=" + std::to_string(options.addressSpace), "--", KIV_BINARY};
    } else {
        argv = {program};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<const char*> envp;
    for (const std::string& e : options.env) envp.push_back(e.c_str());
    // The pointers borrow the strings of options.env; the null ends the list.
    envp.push_back(nullptr);

    const pid_t pid = need(os::spawn(program, argv, os::Environment(envp.data()), setup));
    // A pipe reports end of file only when no writer is left, so without these resets the loop
    // below would never finish.
    outPipe.write.reset();
    errPipe.write.reset();

    Result result;
    pollfd fds[2] = {{outPipe.read.get(), POLLIN, 0}, {errPipe.read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            check(false, "poll");
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe that ends without data may report POLLHUP alone. Retired entries have fd -1,
            // which poll skips.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const auto n = os::readSome(fds[i].fd, buf, sizeof buf);
            if (n && *n > 0) {
                sinks[i]->append(buf, *n);
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    const os::ExitStatus status = need(os::waitFor(pid));
    // A child killed by SIGKILL, signal 9, gives 137.
    result.status = status.exited() ? status.exitCode() : 128 + status.signalNumber();
    return result;
}

// mkdtemp fills in the X characters in place, hence the mutable string.
TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kiv-test-XXXXXX").string();
    check(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable first: tests take permissions away.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so links are left out to spare files outside the directory. A
        // directory is opened up before the iterator steps into it.
        if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
}

// The name must be relative, because joining an absolute path would replace the directory. A chmod
// after closing gives the exact mode, whatever the umask.
std::string TempDir::write(const std::string& name, const std::string& content, unsigned mode) const {
    const std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << content;
        check(f.good(), "write");
    }
    ::chmod(p.c_str(), mode);
    return p.string();
}

std::string TempDir::mkdir(const std::string& name) const {
    const std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p);
    return p.string();
}

// The target is stored as given and need not exist.
std::string TempDir::symlink(const std::string& target, const std::string& name) const {
    const std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p.string();
}

std::string TempDir::script(const std::string& name, const std::string& body) const {
    return write(name, "#!/bin/sh\n" + body + "\n", 0755);
}

// A file that cannot be opened reads as empty text.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace e2e
