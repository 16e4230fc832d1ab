/*
 * Runs the os functions against the real system: files, pipes, wait statuses and child processes.
 * The Files fixture gives a test its own directory, which write fills and TearDown removes.
 * FilledPipe offers the same content under a path that names a pipe, so that one table can check
 * readFile on both kinds of input. The tests outside the fixture need no files of their own; they
 * judge raw wait statuses, wait for a process that is no child, or start a program and look at its
 * output or its error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "os/file.h"
#include "os/process.h"

namespace {

namespace fs = std::filesystem;

class Files : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so it needs a writable string,
        // and dir_ may be set only after the call.
        std::string tmpl = (fs::temp_directory_path() / "kiv-os-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& content) const {
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // file before the path is returned. An earlier file of that name is replaced, which lets a
        // loop use one name again and again.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
        return dir_ + "/" + name;
    }
    std::string dir_;
};

// A pipe holding `content`, its write end closed, named by a path.
struct FilledPipe {
    // Nothing reads while the constructor writes, so the content has to fit the pipe's buffer;
    // with more, the write would block for ever.
    explicit FilledPipe(const std::string& content) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read = os::FileDescriptor(fds[0]);
        // Local to the constructor, because a reader gets end of file after the content only once
        // no write end is open.
        const os::FileDescriptor write(fds[1]);
        if (::write(write.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            throw std::runtime_error("write");
    }
    // The path means this process's own descriptor, so it works only while the object lives and
    // only in this process.
    std::string path() const { return "/proc/self/fd/" + std::to_string(read.get()); }
    os::FileDescriptor read;
};

TEST_F(Files, ReadFileTakesUpToTheLimitAndNoMore) {
    const struct {
        const char* what;
        // The limit itself is allowed: 8 bytes with a limit of 8 are read whole, while 9 bytes
        // give EFBIG and no shortened content. The same holds at 0, where an empty file passes and
        // a single byte fails.
        std::size_t size, limit;
        bool ok;
    } cases[] = {
        {"at the limit", 8, 8, true},       {"one past it", 9, 8, false}, {"below it", 3, 8, true},
        {"empty, no room", 0, 0, true},     {"one byte, no room", 1, 0, false},
        {"more than one chunk", 70000, 70000, true}, {"past one chunk", 70001, 70000, false},
    };
    for (const auto& c : cases) {
        const std::string content(c.size, 'k');
        const std::string file = write("f", content);
        // A pipe of more than its buffer cannot be filled ahead of the read.
        const bool fitsPipe = c.size <= 4096;
        for (bool pipe : {false, true}) {
            if (pipe && !fitsPipe) continue;
            SCOPED_TRACE(std::string(c.what) + (pipe ? ", pipe" : ", regular file"));
            // Made in the regular file round too, where it stays empty and its path is not used.
            const FilledPipe filled(pipe ? content : "");
            const std::string path = pipe ? filled.path() : file;
            auto got = os::readFile(path, c.limit);
            if (c.ok) {
                ASSERT_TRUE(got.has_value()) << got.error().message;
                EXPECT_EQ(*got, content);
            } else {
                ASSERT_FALSE(got.has_value());
                EXPECT_EQ(got.error().code, EFBIG);
                EXPECT_EQ(got.error().message, "read " + path + ": file too large");
            }
        }
    }
}

TEST_F(Files, ReadFileStopsAnEndlessDeviceAtTheLimit) {
    // The device never ends and its reported size is 0, so the limit has to be applied to the
    // bytes that really arrive.
    auto got = os::readFile("/dev/zero", 200000);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "read /dev/zero: file too large");
}

TEST_F(Files, ReadFileFailuresNameTheOperationAndPath) {
    const std::string missing = dir_ + "/missing";
    auto got = os::readFile(missing, 100);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "open " + missing + ": no such file or directory");
    // A directory can be opened for reading and fails only at the read, so the message names
    // another operation than for the missing file.
    got = os::readFile(dir_, 100);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "read " + dir_ + ": is a directory");
}

// Cut at its NUL, each path would name a file that is there.
TEST_F(Files, APathHoldingANulNamesNoFile) {
    const std::string file = write("f", "content");
    // The NUL is added as a string of length one, since inside a plain literal it would end the
    // text.
    const std::string withNul = file + std::string(1, '\0') + "junk";
    // Shows that the file is there, so the failures below can only come from the NUL and what
    // follows it.
    ASSERT_TRUE(os::status(file).has_value());

    auto st = os::status(withNul);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().code, EINVAL);
    EXPECT_FALSE(os::probe(withNul).has_value());
    ASSERT_TRUE(os::probe(file).has_value());
    auto read = os::readFile(withNul, 100);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, EINVAL);

    auto setup = os::ChildSetup::create();
    ASSERT_TRUE(setup.has_value());
    // The setup calls report the bad path themselves, before a child is started.
    EXPECT_EQ(setup->open(0, withNul, O_RDONLY).error().code, EINVAL);
    EXPECT_EQ(setup->changeDirectory(dir_ + std::string(1, '\0')).error().code, EINVAL);
    const std::string program = std::string("/bin/true") + '\0' + "junk";
    auto child = os::spawn(program, {"true"}, os::Environment::process(), *setup);
    ASSERT_FALSE(child.has_value());
    // Both sides are std::string, so the comparison covers the NUL and the text after it: the
    // message names the program in full.
    EXPECT_EQ(child.error().message, "fork/exec " + program + ": invalid argument");

    // write leaves the file without execute permission, and the search has to succeed for the
    // plain name before its failure for the longer one means something.
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
    const std::string path = "PATH=" + dir_;
    // Ends in a null pointer as environ does, and points into path, which has to outlive it.
    const char* entries[] = {path.c_str(), nullptr};
    EXPECT_TRUE(os::findExecutable("f", os::Environment(entries)).has_value());
    EXPECT_FALSE(os::findExecutable(std::string("f") + '\0' + "junk", os::Environment(entries)).has_value());
}

TEST(ExitStatus, JudgedByHowTheChildEnded) {
    const struct {
        // The status as wait delivers it. The exit code sits in the second byte, so code 2 is
        // 0x0200, and a signal's number sits in the low bits, so a bare SIGKILL is a valid status.
        // WCOREFLAG adds the mark for a core dump.
        int raw;
        const char* failure;  // null: success
    } cases[] = {
        {W_EXITCODE(0, 0), nullptr},
        {W_EXITCODE(2, 0), "exit status 2"},
        {W_EXITCODE(255, 0), "exit status 255"},
        {SIGKILL, "signal: killed"},
        {SIGTERM, "signal: terminated"},
        {SIGABRT | WCOREFLAG, "signal: aborted (core dumped)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto judged = os::judge(os::ExitStatus(c.raw));
        if (!c.failure) {
            EXPECT_TRUE(judged.has_value()) << judged.error().message;
        } else {
            ASSERT_FALSE(judged.has_value());
            EXPECT_EQ(judged.error().message, c.failure);
        }
    }
}

TEST(ExitStatus, WaitingForNoChildIsAnError) {
    // Our parent is not our child.
    auto ended = os::waitFor(::getppid());
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().code, ECHILD);
    EXPECT_EQ(ended.error().message, "wait: no child processes");
}

TEST(RunCaptured, TheChildGetsTheProcessEnvironmentAsItIsNow) {
    // Enough variables that the block moves on the way.
    for (int i = 0; i < 200; ++i) ::setenv(("KIV_FILLER_" + std::to_string(i)).c_str(), "x", 1);
    ::setenv("KIV_SEEN", "now", 1);
    // The variable is expanded by the child's shell. A block address remembered from before the
    // setenv calls could miss KIV_SEEN or point to freed memory.
    auto out = os::runCaptured("/bin/sh", {"sh", "-c", "printf %s \"$KIV_SEEN\""});
    for (int i = 0; i < 200; ++i) ::unsetenv(("KIV_FILLER_" + std::to_string(i)).c_str());
    ::unsetenv("KIV_SEEN");
    // Checked only after the variables are unset, as a failed assertion leaves the test at once.
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, "now");
}

TEST(RunCaptured, AStartFailureNamesTheProgram) {
    // The failure comes back as the error of the start itself, not as the exit status of a child
    // that ran.
    auto out = os::runCaptured("/nonexistent/tool", {"tool"});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "fork/exec /nonexistent/tool: no such file or directory");
}

}  // namespace
