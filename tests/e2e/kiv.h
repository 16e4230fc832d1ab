#pragma once
// Shorthands for end-to-end tests: kiv in an empty home with a minimal PATH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

struct Expected {
    std::string out;
    std::string err;
    int status = 0;
};

// The environment of a run: HOME, a PATH with the system's tools, and more.
inline std::vector<std::string> baseEnv(const std::string& home, std::vector<std::string> extra = {}) {
    std::vector<std::string> env{"HOME=" + home, "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline void expectRun(const Result& got, const Expected& want) {
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.status, want.status);
}

// The failure report of a command that ran: on standard error the message
// and the command's usage text, on standard output the bare message.
inline Expected failure(const std::string& message, const std::string& usage) {
    return {message + "\n", "Error: " + message + "\n" + usage + "\n", 1};
}

// `kiv add --config FILE` on a file of this name and content: the notice
// when the file is read, then the greeting line.
inline void expectGreetingFrom(const std::string& fileName, const std::string& content, bool read,
                               const std::string& line, const std::vector<std::string>& env = {}) {
    TempDir home;
    const std::string path = home.write(fileName, content);
    const std::string notice = read ? "Using config file: " + path + "\n" : "";
    expectRun(run({"add", "--config", path}, {.env = baseEnv(home.path(), env)}), {notice + line + "\n", "", 0});
}

}  // namespace e2e
