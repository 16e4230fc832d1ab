#pragma once
// Runs the built kiv binary with a chosen argument list, environment and
// working directory, and collects both streams and the exit status.
#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

struct Result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

struct Options {
    std::vector<std::string> env{};  // the complete environment
    std::string cwd{};               // empty: the test's own
    bool mergeStreams = false;     // both streams into `out`, as on one terminal
    std::string stdoutPath{};        // when set, standard output goes to this file
    std::size_t addressSpace = 0;    // when set, the run's memory is limited to this many bytes
};

Result run(const std::vector<std::string>& args, const Options& options);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file (creating parent directories); returns its path.
    std::string write(const std::string& name, const std::string& content, unsigned mode = 0644) const;
    std::string mkdir(const std::string& name) const;
    std::string symlink(const std::string& target, const std::string& name) const;
    // An executable shell script with the given body.
    std::string script(const std::string& name, const std::string& body) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

}  // namespace e2e
