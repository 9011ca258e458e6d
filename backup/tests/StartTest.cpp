// The built program: one copy runs until it is told to end, and the window a command line names
// controls it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "backup/core/BackupMessages.h"
#include "platform/Endpoint.h"
#include "platform/Process.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"

namespace fs = std::filesystem;
using namespace oku::backup;

namespace {
// OKU_BUILD_DIR must be set in the environment, as the path is built on it: /b gives
// /b/bin/OkuBackup.
fs::path program() {
    return fs::path(std::getenv("OKU_BUILD_DIR")) / "bin" / "OkuBackup";
}

// A started program that is still there when a test ends is stopped.
struct Child {
    pid_t pid;
    // Runs also when a failed ASSERT_ leaves the test early, so no copy stays behind to hold the
    // window title the next test looks for. A program that has already ended is skipped.
    ~Child() {
        if (oku::processAlive(pid)) {
            ::kill(pid, SIGKILL);
            oku::waitProcess(pid, 5000);
        }
    }
};
}  // namespace

TEST(BackupStart, OneCopyRunsUntilToldToEnd) {
    oku::testing::TempRoot root;
    // Declared after root, so the program is stopped before the temporary root goes.
    Child first{oku::startProcess(program(), {})};
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(
        oku::testing::waitFor([] { return oku::Endpoint::find(kBackupWindowTitle).has_value(); }, 30000))
        << "the main window never opened";
    const auto window = oku::Endpoint::find(kBackupWindowTitle);

    // Started only once the first copy's window is found; it must end by itself with code 0 and
    // leave that window as it was.
    Child second{oku::startProcess(program(), {})};
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(oku::waitProcess(second.pid, 30000), 0);
    EXPECT_TRUE(oku::processAlive(first.pid));
    EXPECT_EQ(oku::Endpoint::find(kBackupWindowTitle), window);

    ::kill(first.pid, SIGTERM);
    // Code 0 means SIGTERM led to an orderly exit.
    EXPECT_EQ(oku::waitProcess(first.pid, 30000), 0);
    EXPECT_FALSE(oku::Endpoint::find(kBackupWindowTitle).has_value());
}

TEST(BackupStart, TheWindowOnTheCommandLineHearsTheState) {
    oku::testing::TempRoot root;
    std::mutex m;
    std::vector<std::pair<int64_t, int64_t>> heard;
    // Declared after m and heard, which its handler uses by reference, so it is destroyed before
    // them.
    oku::Endpoint controller;
    ASSERT_TRUE(controller.open("", [&](const oku::WindowMessage& msg) -> int64_t {
        std::lock_guard<std::mutex> l(m);
        if (msg.msg == WM_BACKUP_STATUS) heard.emplace_back(msg.wParam, msg.lParam);
        return 0;
    }));
    Child backup{oku::startProcess(program(), {std::to_string(controller.id())})};
    ASSERT_GT(backup.pid, 0);
    ASSERT_TRUE(
        oku::testing::waitFor([] { return oku::Endpoint::find(kBackupWindowTitle).has_value(); }, 30000));
    // The window may not have read its messages yet: ask until it answers.
    ASSERT_TRUE(oku::testing::waitFor(
        [&] {
            // Posted before the lock is taken, as the handler needs the same mutex to record the
            // answer. Each further try posts again, so heard may hold several answers.
            oku::Endpoint::postTo(kBackupWindowTitle, WM_BACKUP_STATUS, 0, 0);
            std::lock_guard<std::mutex> l(m);
            return !heard.empty();
        },
        30000, 200));
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(heard[0], (std::pair<int64_t, int64_t>{kStatusReportCode, -1}));
    }
    ::kill(backup.pid, SIGTERM);
    EXPECT_EQ(oku::waitProcess(backup.pid, 30000), 0);
}
