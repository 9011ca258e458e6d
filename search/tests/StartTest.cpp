#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/core/SearchLaunch.h"
#include "platform/Endpoint.h"
#include "platform/Process.h"
#include "platform/testing/Fifo.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"

namespace fs = std::filesystem;

namespace {
fs::path program() {
    return fs::path(std::getenv("OKU_BUILD_DIR")) / "bin" / "OkuSearch";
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

// A command's standard output and its wait status.
std::string outputOf(const std::string& command, int& status) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    status = ::pclose(f);
    return out;
}

std::string commandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(SearchStart, OneCopyRunsUntilToldToEnd) {
    oku::testing::TempRoot root;
    // Started as the client starts it for a recorder, the login on the pipe.
    Child first{oku::startProcess(program(),
                                  oku::BuildSearchArguments(4711, oku::kLaunchNetwork, 5000, "10.0.0.9"),
                                  oku::EncodeHandedLogin("admin", "PipePass1"))};
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(oku::testing::waitFor([] { return oku::Endpoint::find("OkuSearch").has_value(); }, 30000))
        << "the main window never opened";
    const auto window = oku::Endpoint::find("OkuSearch");
    EXPECT_EQ(commandLineOf(first.pid).find("PipePass1"), std::string::npos);

    Child second{oku::startProcess(program(), {})};
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(oku::waitProcess(second.pid, 30000), 0);
    EXPECT_TRUE(oku::processAlive(first.pid));
    EXPECT_EQ(oku::Endpoint::find("OkuSearch"), window);

    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(oku::waitProcess(first.pid, 30000), 0);
    EXPECT_FALSE(oku::Endpoint::find("OkuSearch").has_value());
}

// --help (or -h) prints the program's usage and ends at once: no window, no instance lock taken, no
// running copy raised.
TEST(SearchStart, HelpPrintsTheUsageAndStartsNothing) {
    oku::testing::TempRoot root;
    for (const char* name : {"OkuSearch", "OkuClient", "OkuBackup", "OkuViewer"}) {
        for (const char* option : {"--help", "-h"}) {
            const fs::path exe = program().parent_path() / name;
            int status = -1;
            const std::string out =
                outputOf("QT_QPA_PLATFORM=offscreen timeout 20 '" + exe.string() + "' " + option, status);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " " << option;
            EXPECT_EQ(out.rfind(std::string("Usage: ") + name, 0), 0u) << name << " " << option << ":\n"
                                                                       << out;
            EXPECT_FALSE(oku::Endpoint::find(name).has_value()) << name;
        }
    }
}

// A FIFO named SearchSet.cfg holds nothing up: the window opens and SIGTERM ends the program.
TEST(SearchStart, AFifoForTheSettingsFileNeitherHangsNorKeepsItRunning) {
    oku::testing::TempRoot root;
    const fs::path settings = root.path() / "SearchSet.cfg";
    ASSERT_TRUE(oku::testing::makeFifo(settings));
    Child search{oku::startProcess(program(), {})};
    ASSERT_GT(search.pid, 0);
    const bool opened =
        oku::testing::waitFor([] { return oku::Endpoint::find("OkuSearch").has_value(); }, 30000);
    ::kill(search.pid, SIGTERM);
    // A program stuck on the FIFO is let go so the test ends.
    int status = -1;
    const bool ended = oku::testing::returnsPromptly(
        settings, [&] { status = oku::waitProcess(search.pid, 60000); }, 20000);
    EXPECT_TRUE(opened) << "the main window never opened";
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, 0);
}
