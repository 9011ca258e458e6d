#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/File.h"
#include "platform/Paths.h"

extern char** environ;

namespace oku {
namespace {
constexpr int kSecretFd = 3;
constexpr const char* kSecretEnv = "OKU_SECRET_FD";
constexpr size_t kSecretMax = 4096;
}  // namespace

pid_t startProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& secret) {
    std::filesystem::path exe = program.is_absolute() ? program : installDir() / program;
    if (secret && secret->size() > kSecretMax) return -1;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kSecretEnv, std::strlen(kSecretEnv)) != 0) env.emplace_back(*e);

    // The secret goes into the pipe before the child exists: it fits in the pipe's buffer, and the
    // parent's own read end stays open while it writes, so a child that never reads (or ends at once)
    // can cause neither a blocked write nor SIGPIPE.
    File reader;
    if (secret) {
        int pipeFds[2] = {-1, -1};
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        File writer(pipeFds[1]);
        // Above the child's fixed descriptors, so the dup2 below always makes a fresh, inheritable copy.
        reader.reset(::fcntl(pipeFds[0], F_DUPFD_CLOEXEC, kSecretFd + 1));
        ::close(pipeFds[0]);
        if (!reader || !writer.writeAll(secret->data(), secret->size())) return -1;
        env.push_back(std::string(kSecretEnv) + "=" + std::to_string(kSecretFd));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (secret) posix_spawn_file_actions_adddup2(&fa, reader.fd(), kSecretFd);
    // The child keeps standard input, output and error and the secret, and nothing else.
    posix_spawn_file_actions_addclosefrom_np(&fa, secret ? kSecretFd + 1 : kSecretFd);

    std::vector<char*> argv;
    std::string exeStr = exe.string();
    argv.push_back(exeStr.data());
    std::vector<std::string> argsCopy = args;
    for (auto& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exeStr.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

std::optional<std::string> takeHandedSecret() {
    const char* v = std::getenv(kSecretEnv);
    if (!v) return std::nullopt;
    int fd = std::atoi(v);
    ::unsetenv(kSecretEnv);
    if (fd < 3) return std::nullopt;
    std::string out;
    char buf[512];
    while (out.size() <= kSecretMax) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (out.size() > kSecretMax) return std::nullopt;
    return out;
}

int waitProcess(pid_t pid, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return -1;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= end) return -1;
        if (timeoutMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool processAlive(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

}  // namespace oku
