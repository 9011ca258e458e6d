/*
 * Tests Endpoint between real processes: a forked child opens a title, and the parent finds it,
 * sends and posts to it, and watches the title vanish when the child closes it or is killed. A
 * pipe orders the two sides, since the parent may look for the title only after the child has
 * opened it. Both use the root made before the fork.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Endpoint.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

using oku::Endpoint;

TEST(Endpoint, OneProgramFindsAnotherByTitleAndExchangesMessages) {
    oku::testing::TempRoot root;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit: returning would run the rest of the tests and TempRoot's
    // destructor, which deletes the folder the parent still uses.
    if (pid == 0) {
        std::atomic<bool> quit{false};
        std::atomic<int64_t> lastPosted{0};
        Endpoint peer;
        bool ok = peer.open("OkuSearch", [&](const oku::WindowMessage& m) -> int64_t {
            if (m.msg == WM_USER + 1) quit = true;
            if (m.msg == WM_USER + 2) lastPosted = m.wParam;
            if (m.msg == WM_USER + 3) return lastPosted.load();
            return m.wParam + m.lParam + m.from;
        });
        char c = ok ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        peer.close();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');

    auto id = Endpoint::find("OkuSearch");
    ASSERT_TRUE(id);
    EXPECT_GT(*id, 0u);
    EXPECT_LE(*id, 0x7FFFFFFFu);
    EXPECT_FALSE(Endpoint::find("OkuBackup"));

    // No special case in the child's handler, so it answers wParam + lParam + from: 40 + 2 + 5 =
    // 47.
    EXPECT_EQ(Endpoint::send(*id, WM_USER + 1110, 40, 2, 1000, 5), 47);
    EXPECT_TRUE(Endpoint::postTo("OkuSearch", WM_USER + 2, 1234, 0));
    std::optional<int64_t> seen;
    // A post brings no answer, so the stored value is asked for repeatedly, up to 200 times, until
    // it reads 1234.
    for (int i = 0; i < 200 && seen != 1234; ++i) {
        seen = Endpoint::sendTo("OkuSearch", WM_USER + 3, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(seen, 1234);

    EXPECT_TRUE(Endpoint::post(*id, WM_USER + 1, 0, 0));
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(Endpoint::find("OkuSearch"));
    EXPECT_FALSE(Endpoint::post(*id, WM_USER, 0, 0));
    EXPECT_FALSE(Endpoint::send(*id, WM_USER, 0, 0, 200));
}

TEST(Endpoint, ATitleLeftByAKilledProgramIsNotFoundAndCanBeRetaken) {
    oku::testing::TempRoot root;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        Endpoint peer;
        bool ok = peer.open("OkuClient", [](const oku::WindowMessage&) -> int64_t { return 0; });
        char c = ok ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_TRUE(Endpoint::find("OkuClient"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // SIGKILL gave the child no chance to close its endpoint, so find has to notice that the owner
    // is dead.
    EXPECT_FALSE(Endpoint::find("OkuClient"));

    Endpoint mine;
    ASSERT_TRUE(mine.open("OkuClient", [](const oku::WindowMessage& m) -> int64_t { return m.msg; }));
    EXPECT_EQ(Endpoint::find("OkuClient"), mine.id());
    // Sender and owner are the same thread here, and it runs no loop, so the handler must be
    // called on another thread.
    EXPECT_EQ(Endpoint::sendTo("OkuClient", WM_USER + 5, 0, 0), WM_USER + 5);
    mine.close();
    EXPECT_FALSE(Endpoint::find("OkuClient"));
}
