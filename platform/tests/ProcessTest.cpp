/*
 * Runs real child processes to check how a child is started, given arguments and a secret, and
 * waited for. The helper that echoes what it received is run through runAndCapture, which lends
 * this process's own stdout to the child and returns the text written there; the other tests use
 * sleep, true and a path that does not exist.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace {
// An exit code of -2 means the helper never started, which keeps it apart from the -1 that
// waitProcess gives on a timeout.
std::string runAndCapture(const std::vector<std::string>& args, const std::optional<std::string>& secret,
                          int* exitCode) {
    auto helper = oku::installDir() / "oku_secret_echo";
    // Capture the child's output through a file on its stdout.
    char tmpl[] = "/tmp/oku-out.XXXXXX";
    int fd = ::mkstemp(tmpl);
    int saved = ::dup(1);
    ::dup2(fd, 1);
    // The child takes descriptor 1 as it stands at this call, so the parent can restore its own
    // stdout straight afterwards.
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
    // The wait that timed out left the child unreaped, so it can be waited for again; death by
    // signal reads as 128 + 15 = 143.
    EXPECT_EQ(oku::waitProcess(pid), 128 + SIGTERM);
}

TEST(Process, AChildThatEndsAtOnceLeavesItsParentAlive) {
    // A write to a pipe nobody reads any more would raise SIGPIPE, whose default ends this process.
    struct sigaction dfl {
    }, old{};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, &old);
    const std::string secret(4096, 's');  // the largest secret handed over
    // Whether the child exits before or after the parent writes is a race, so many rounds are run.
    for (int i = 0; i < 200; ++i) {
        pid_t pid = oku::startProcess("/bin/true", {}, secret);
        ASSERT_GT(pid, 0) << i;
        ASSERT_EQ(oku::waitProcess(pid, 10000), 0) << i;
    }
    ::sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(oku::startProcess("/bin/true", {}, std::string(4097, 's')), -1);  // too large to hand over
}

TEST(Process, AChildInheritsOnlyTheDescriptorsItIsGiven) {
    int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    ASSERT_GT(leaked, 2);
    int code = 0;
    EXPECT_EQ(runAndCapture({"fds"}, std::nullopt, &code), "fds:\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(runAndCapture({"fds"}, std::string("pw"), &code), "fds: 3\n");  // the secret's pipe
    ::close(leaked);
}
