/*
 * Starts the built client as a separate process and judges it from outside: by its exit code, its
 * logged message boxes, its endpoint and the files under the machine root. Each test creates its
 * TempRoot first, then the BoxLog inside it, then the Child. Destruction runs the other way, so a
 * client still running is stopped before its log variable and root go. The environment has to be
 * set before startProcess, because a child gets it as it stands at its start.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Endpoint.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

namespace {
// OKU_BUILD_DIR must be set, since a path cannot be built from the null getenv returns otherwise.
fs::path program() {
    return fs::path(std::getenv("OKU_BUILD_DIR")) / "bin" / "OkuClient";
}

// A file that cannot be opened reads as an empty string, so a box that never appeared shows up as
// a plain mismatch.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A started program that is still there when a test ends is stopped.
struct Child {
    pid_t pid;
    ~Child() {
        if (oku::processAlive(pid)) {
            ::kill(pid, SIGKILL);
            oku::waitProcess(pid, 5000);
        }
    }
};

// Message boxes of the started programs go to a log instead of the screen.
struct BoxLog {
    fs::path path;
    explicit BoxLog(const fs::path& root) : path(root / "boxes.log") {
        ::setenv("OKU_MESSAGEBOX_LOG", path.c_str(), 1);
    }
    ~BoxLog() { ::unsetenv("OKU_MESSAGEBOX_LOG"); }
};
}  // namespace

TEST(ClientStart, ASecondCopySaysSoAndEnds) {
    oku::testing::TempRoot root;
    BoxLog boxes(root.path());
    oku::InstanceLock first;  // a running copy holds the name
    // The test process holds the lock itself, so no first client has to be started.
    ASSERT_TRUE(first.acquire("OkuClient"));
    Child child{oku::startProcess(program(), {})};
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(oku::waitProcess(child.pid, 30000), 0);
    // Comparing the whole log also proves that this was the only box.
    EXPECT_EQ(readAll(boxes.path), "OkuClient\tDVR Client program already runnging!!.\n");
    EXPECT_FALSE(oku::Endpoint::find("OkuClient").has_value());  // no window was made
}

TEST(ClientStart, ARootOthersCanWriteIsRefusedWithAMessage) {
    oku::testing::TempRoot base;
    BoxLog boxes(base.path());
    const fs::path root = base.path() / "shared";
    // The umask limits the mode create_directory gives, so chmod then sets 0777 outright.
    fs::create_directory(root);
    ::chmod(root.c_str(), 0777);
    ::setenv("OKU_ROOT", root.c_str(), 1);
    Child child{oku::startProcess(program(), {})};
    ::setenv("OKU_ROOT", base.path().c_str(), 1);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(oku::waitProcess(child.pid, 30000), 0);
    EXPECT_EQ(readAll(boxes.path),
              "OkuClient\tmachine root " + root.string() +
                  " can be written by other users (mode 0777); refusing to use it (chmod go-w it)\n");
    // The refusal has to come before the settings store is created.
    EXPECT_FALSE(fs::exists(root / "registry.db"));
}

TEST(ClientStart, RunsUntilToldToEndAndKeepsOthersOut) {
    oku::testing::TempRoot root;
    BoxLog boxes(root.path());
    Child running{oku::startProcess(program(), {})};
    const pid_t pid = running.pid;
    ASSERT_GT(pid, 0);
    // The endpoint is the sign that the window is up; it is polled every 50 ms for up to 30
    // seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!oku::Endpoint::find("OkuClient") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(oku::Endpoint::find("OkuClient").has_value()) << "the main window never opened";

    Child second{oku::startProcess(program(), {})};
    EXPECT_EQ(oku::waitProcess(second.pid, 30000), 0);
    EXPECT_NE(readAll(boxes.path).find("already runnging"), std::string::npos);

    ::kill(pid, SIGTERM);
    // SIGTERM has to lead to an orderly end: exit code 0 and the endpoint gone.
    EXPECT_EQ(oku::waitProcess(pid, 30000), 0);
    EXPECT_FALSE(oku::Endpoint::find("OkuClient").has_value());
    // The start wrote the settings the main window loads.
    EXPECT_TRUE(fs::exists(root.path() / "registry.db"));
    EXPECT_TRUE(fs::exists(root.path() / "MultiGroupList.lgr"));
}

// A damaged settings store is named once at start; the program still runs and leaves the file as it was.
TEST(ClientStart, ADamagedSettingsStoreIsToldOnceAndKeptAsItWas) {
    oku::testing::TempRoot root;
    BoxLog boxes(root.path());
    const fs::path db = root.path() / "registry.db";
    const std::string damage(4096, 'x');
    {
        // The unnamed stream closes at the end of this statement, so the bytes are written before
        // the client starts.
        std::ofstream(db, std::ios::binary) << damage;
        ::chmod(db.c_str(), 0600);
    }
    Child running{oku::startProcess(program(), {})};
    ASSERT_GT(running.pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!oku::Endpoint::find("OkuClient") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(oku::Endpoint::find("OkuClient").has_value()) << "the main window never opened";
    ::kill(running.pid, SIGTERM);
    // Waiting for the end first means the log and the store no longer change when they are read.
    EXPECT_EQ(oku::waitProcess(running.pid, 30000), 0);

    const std::string log = readAll(boxes.path);
    const std::string told = db.string() + " is damaged";
    ASSERT_NE(log.find(told), std::string::npos) << log;
    // The second search starts one character past the first hit, so npos means a single telling.
    EXPECT_EQ(log.find(told, log.find(told) + 1), std::string::npos) << "told more than once:\n" << log;
    EXPECT_NE(log.find("Settings will not be saved."), std::string::npos);
    EXPECT_EQ(readAll(db), damage);
}
