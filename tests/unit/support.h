#pragma once
// Helpers shared by the unit tests: readable gtest output for configuration
// values, and small builders of inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "config/formats/reader.h"
#include "config/value.h"

namespace config {
inline void PrintTo(const Value& v, std::ostream* os) { *os << describe(v); }
inline void PrintTo(const Table& t, std::ostream* os) { *os << describe(Value(t)); }
}  // namespace config

namespace support {

// An environment block that owns its "NAME=value" entries.
class Env {
public:
    explicit Env(std::vector<std::string> entries) : entries_(std::move(entries)) {
        for (const std::string& e : entries_) ptrs_.push_back(e.c_str());
        ptrs_.push_back(nullptr);
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    os::Environment view() const { return os::Environment(ptrs_.data()); }

private:
    std::vector<std::string> entries_;
    std::vector<const char*> ptrs_;
};

// Points descriptor 1 at a fresh file while it lives, and gives back what
// was written there.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        char tmpl[] = "/tmp/kiv-out-XXXXXX";
        fd_ = ::mkstemp(tmpl);
        ::unlink(tmpl);
        saved_ = ::dup(1);
        ::dup2(fd_, 1);
    }
    ~StdoutCapture() {
        restore();
        ::close(fd_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string finish() {
        restore();
        std::string out;
        char buf[512];
        ::lseek(fd_, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
};

// An environment without variables.
inline const os::Environment& noEnv() {
    static const char* const entries[] = {nullptr};
    static const os::Environment env(entries);
    return env;
}

inline std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The nesting depth of lists and tables, measured without recursion: the
// values of depth tests are too deep for a recursive walk.
inline std::size_t nestingDepth(const config::Value& root) {
    std::vector<std::pair<const config::Value*, std::size_t>> pending{{&root, 0}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        auto [v, depth] = pending.back();
        pending.pop_back();
        if (const auto* l = std::get_if<config::List>(&v->data)) {
            deepest = std::max(deepest, depth + 1);
            for (const config::Value& c : *l) pending.emplace_back(&c, depth + 1);
        } else if (const auto* t = std::get_if<config::Table>(&v->data)) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& entry : *t) pending.emplace_back(&entry.second, depth + 1);
        }
    }
    return deepest;
}

// Reads `content` into `out`: nothing when the reader accepts it, else its
// message, so that a test can compare either.
inline std::optional<std::string> readInto(config::formats::Reader read, std::string_view content, config::Table& out,
                                           const os::Environment& env) {
    auto got = read(content, env);
    if (!got) return std::move(got.error().message);
    out = std::move(*got);
    return std::nullopt;
}

// Calls `check(before, after)` for a text placed at every position of every
// plain run of up to `longest` bytes, so that scans that take several bytes
// at a time meet it wherever it may fall.
template <typename Check>
void atEveryPlace(std::string_view what, std::size_t longest, Check check) {
    for (std::size_t length = 0; length <= longest; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            SCOPED_TRACE(std::string(what) + " after " + std::to_string(at) + " of " + std::to_string(length));
            check(std::string(at, 'a'), std::string(length - at, 'b'));
        }
    }
}

// A table of documents a reader accepts, with the tables they give.
struct Accepted {
    const char* what;
    std::string in;
    config::Table want;
};

inline void expectAccepted(config::formats::Reader read, const os::Environment& env,
                           std::span<const Accepted> cases) {
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = read(c.in, env);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, c.want);
    }
}

// A table of documents a reader rejects, with its messages.
struct Rejected {
    const char* what;
    std::string in;
    std::string message;
};

inline void expectRejected(config::formats::Reader read, const os::Environment& env,
                           std::span<const Rejected> cases) {
    for (const Rejected& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = read(c.in, env);
        ASSERT_FALSE(got) << describe(config::Value(*got));
        EXPECT_EQ(got.error().message, c.message);
    }
}

// The text with every run of decimal digits replaced by one "#", to compare
// texts that hold times or positions.
inline std::string maskDigits(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            out += c;
        } else if (out.empty() || out.back() != '#') {
            out += '#';
        }
    }
    return out;
}

}  // namespace support
