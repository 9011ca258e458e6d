/*
 * Runs the recorder as a child process for tests and talks to it over its control port. Start puts
 * the child's standard output on a pipe and reads the printed lines until the listening line,
 * picking up the ports and modem device on the way. Command then sends text lines over one
 * loopback connection, and the log helpers are built on it. ReadLine serves both pipe and socket,
 * each with a buffer of its own. Stop ends the child and resets the state, and Start calls it
 * first, so an object can be started again.
 */
#include "tools/oku-recsim/testing/RecsimProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Paths.h"

extern char** environ;

namespace oku::recsim::testing {

namespace {

using Clock = std::chrono::steady_clock;

bool Has(const std::vector<std::string>& args, const char* option) {
    for (auto& a : args)
        if (a == option) return true;
    return false;
}

// Looks only at the very start of the line and sets `rest` only on a match: "listening on 7000"
// leaves "7000".
bool StartsWith(const std::string& s, const char* prefix, std::string& rest) {
    const std::string p(prefix);
    if (s.rfind(p, 0) != 0) return false;
    rest = s.substr(p.size());
    return true;
}

}  // namespace

RecsimProcess::~RecsimProcess() {
    Stop();
}

std::filesystem::path RecsimProcess::Program() {
    const char* build = std::getenv("OKU_BUILD_DIR");
    return (build ? std::filesystem::path(build) : oku::installDir().parent_path()) / "bin" / "oku-recsim";
}

// Returns one line without its newline and keeps what follows for the next call: "ok\nabc" gives
// "ok" and leaves "abc" in the buffer. False means the time ran out, the other end closed or
// reading failed; an unfinished line stays in the buffer.
bool RecsimProcess::ReadLine(int fd, std::string& buffer, std::string& line, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Looked at before the clock, so a line already buffered is returned even when no time is
        // left.
        const auto nl = buffer.find('\n');
        if (nl != std::string::npos) {
            line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline test above ends the
        // loop.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char b[4096];
        const ssize_t n = ::read(fd, b, sizeof b);
        if (n <= 0) return false;
        buffer.append(b, static_cast<size_t>(n));
    }
}

bool RecsimProcess::Start(std::vector<std::string> args, std::string* error, int ms) {
    Stop();
    // Port 0 lets the recorder pick free ports, so recorders running side by side do not collide.
    // The real numbers come from its printed lines.
    if (!Has(args, "--port")) args.insert(args.end(), {"--port", "0"});
    if (!Has(args, "--control")) args.insert(args.end(), {"--control", "0"});
    const std::string program = Program().string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must not change from here on. The list
    // is built before the fork so that the child allocates nothing, which matters when the test
    // has several threads.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the programs started. The child's copy on
    // descriptor 1 does not inherit the flag and stays open as its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The recorder goes with the test that started it, also when the test dies: a recorder left
        // behind would hold the test's output open and keep its runner waiting.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before the death signal was set up, that signal would never come; a
        // changed parent process ID shows this.
        if (::getppid() != parent || ::dup2(out[1], 1) < 0) ::_exit(127);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        if (error) *error = "cannot start " + program;
        return false;
    }
    m_Pid = pid;
    m_Out = out[0];
    m_Output.clear();
    m_OutBuffer.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::string line, rest;
    while (Clock::now() < deadline) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        // Also fails when the recorder exits during start-up: the parent has closed its own write
        // end, so the pipe reports end of file and the full wait is not needed.
        if (!ReadLine(m_Out, m_OutBuffer, line, left)) break;
        m_Output.push_back(line);
        if (StartsWith(line, "control on ", rest)) m_ControlPort = std::atoi(rest.c_str());
        if (StartsWith(line, "modem on ", rest)) m_ModemDevice = rest;
        // The recorder prints this line last, so the control port and modem device are already
        // known on return.
        if (StartsWith(line, "listening on ", rest)) {
            m_Port = std::atoi(rest.c_str());
            return true;
        }
    }
    if (error) {
        *error = "oku-recsim did not start listening; it printed:";
        for (auto& l : m_Output) *error += "\n  " + l;
    }
    Stop();
    return false;
}

// Returns the recorder's exit status, or -1 when none was running or it ended by a signal. A
// second call finds nothing to stop and returns -1.
int RecsimProcess::Stop() {
    {
        // Keeps the socket from being closed under a Command on another thread; Stop waits until
        // that command is finished.
        std::lock_guard<std::mutex> g(m_ControlLock);
        if (m_Control >= 0) ::close(m_Control);
        m_Control = -1;
        m_ControlBuffer.clear();
    }
    int result = -1;
    if (m_Pid > 0) {
        ::kill(m_Pid, SIGTERM);
        int status = 0;
        // A sanitized build takes its time to stop and report; then it is made to.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        pid_t done = 0;
        // waitpid gives 0 while the child still runs, so this looks every 10 ms until it ends or
        // the deadline passes.
        while ((done = ::waitpid(m_Pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // After the kill, the blocking wait collects the child so that no zombie stays behind; the
        // result remains -1.
        if (done == 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, &status, 0);
        } else if (done == m_Pid && WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        }
        m_Pid = -1;
    }
    if (m_Out >= 0) ::close(m_Out);
    m_Out = -1;
    m_Port = m_ControlPort = 0;
    m_ModemDevice.clear();
    return result;
}

// Sends one line and gathers the answer lines until "ok" or "error REASON", whose reason goes to
// `error`. The lock covers the whole exchange, so the answers to two threads never mix.
bool RecsimProcess::Command(const std::string& line, std::vector<std::string>* reply, std::string* error) {
    std::lock_guard<std::mutex> g(m_ControlLock);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Connects on first use and keeps the connection for later commands. A failed connect resets
    // the descriptor, so the next call tries again.
    if (m_Control < 0) {
        if (!m_ControlPort) return fail("no control port");
        m_Control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_ControlPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_Control < 0 || ::connect(m_Control, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (m_Control >= 0) ::close(m_Control);
            m_Control = -1;
            return fail("cannot reach the control port");
        }
    }
    const std::string out = line + "\n";
    // Without MSG_NOSIGNAL, sending to a recorder that has gone could end the test with SIGPIPE
    // instead of returning an error.
    if (::send(m_Control, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        return fail("control port closed");
    if (reply) reply->clear();
    std::string l;
    // The 15 seconds apply to each line, not to the whole answer.
    while (ReadLine(m_Control, m_ControlBuffer, l, 15000)) {
        if (l == "ok") return true;
        if (l.rfind("error ", 0) == 0) return fail(l.substr(6));
        if (reply) reply->push_back(l);
    }
    return fail("no answer from the control port");
}

// A failed command is not reported: the result is then empty or holds just the lines that arrived.
std::vector<std::string> RecsimProcess::Log() {
    std::vector<std::string> lines;
    Command("log", &lines);
    return lines;
}

std::vector<std::string> RecsimProcess::LogLines(const std::string& text) {
    std::vector<std::string> out;
    for (auto& l : Log())
        if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
}

// Looks at least once, even with `ms` 0, and fetches the log anew each time. A line logged before
// the call counts as well.
bool RecsimProcess::WaitForLog(const std::string& text, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    do {
        if (!LogLines(text).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
}

}  // namespace oku::recsim::testing
