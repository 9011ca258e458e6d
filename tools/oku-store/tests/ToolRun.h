// Runs the oku-store program of the build for a test, with its output in files of the test's root.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/testing/TempRoot.h"

extern char** environ;

namespace oku::storetool::testing {

struct ToolResult {
    int status = -1;  // exit status, -1 when it did not exit
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline ToolResult RunTool(const oku::testing::TempRoot& root, std::vector<std::string> args) {
    namespace fs = std::filesystem;
    // The tool lies in the build's bin folder, beside the tests' own folder.
    const char* build = std::getenv("OKU_BUILD_DIR");
    const fs::path exe = (build ? fs::path(build) : oku::installDir().parent_path()) / "bin" / "oku-store";
    args.insert(args.begin(), exe.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = root.path() / "tool.out", err = root.path() / "tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ToolResult r;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

}  // namespace oku::storetool::testing
