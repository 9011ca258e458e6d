// SIGTERM ends a program even when its event loop never gets to the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "common/TerminationWatch.h"
#include "platform/testing/WaitFor.h"

TEST(TerminationWatch, AStuckLoopStillEndsAfterTheGracePeriod) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int argc = 1;
        char name[] = "stuck";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        bool called = false;
        auto watch = oku::WatchTermination(
            &app, [&called] { called = true; }, 1);
        // Sent only once the watch is in place. A SIGTERM that came earlier would kill the child
        // by default, and the exit status checked below would not exist.
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        for (;;) ::pause();  // the event loop never runs
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child is ready. If the child dies first, the read returns 0 instead of
    // hanging, because the parent has closed its own writing end.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGTERM);
    int status = 0;
    const bool ended =
        oku::testing::waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000, 20);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "SIGTERM left the program running";
    ASSERT_TRUE(WIFEXITED(status));
    // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM.
    EXPECT_EQ(WEXITSTATUS(status), 143);
}
