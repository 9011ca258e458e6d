#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace {
std::string runAndCapture(const std::vector<std::string>& args, const std::optional<std::string>& secret,
                          int* exitCode) {
    auto helper = oku::installDir() / "oku_secret_echo";
    // Capture the child's output through a file on its stdout.
    char tmpl[] = "/tmp/oku-out.XXXXXX";
    int fd = ::mkstemp(tmpl);
    int saved = ::dup(1);
    ::dup2(fd, 1);
    pid_t pid = oku::startProcess(helper, args, secret);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fd);
    *exitCode = pid > 0 ? oku::waitProcess(pid, 10000) : -2;
    std::ifstream in(tmpl);
    std::stringstream ss;
    ss << in.rdbuf();
    ::unlink(tmpl);
    return ss.str();
}
}  // namespace

TEST(Process, ArgumentsPassAsGivenAndTheSecretOnlyThroughThePipe) {
    int code = 0;
    std::string out = runAndCapture({"1234", "1", "a b;$(rm -rf x)", ""}, std::string("pa ss\nword"), &code);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(out, "arg:1234\narg:1\narg:a b;$(rm -rf x)\narg:\nsecret:pa ss\nword\nagain:no\n");

    out = runAndCapture({}, std::nullopt, &code);
    EXPECT_EQ(out, "secret:<none>\nagain:no\n");
}

TEST(Process, MissingProgramFailsAndWaitTimesOut) {
    EXPECT_EQ(oku::startProcess("/nonexistent/OkuSearch", {}), -1);
    pid_t pid = oku::startProcess("/bin/sleep", {"5"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(oku::processAlive(pid));
    EXPECT_EQ(oku::waitProcess(pid, 50), -1);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(oku::waitProcess(pid), 128 + SIGTERM);
}
