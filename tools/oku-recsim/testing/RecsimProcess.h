// Runs the built oku-recsim for a test: starts it with a free port and a control port, waits until it
// listens, sends control commands and reads its message log, and stops it with SIGTERM.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace oku::recsim::testing {

class RecsimProcess {
public:
    RecsimProcess() = default;
    ~RecsimProcess();
    RecsimProcess(const RecsimProcess&) = delete;
    RecsimProcess& operator=(const RecsimProcess&) = delete;

    // The program in the build's bin folder ($OKU_BUILD_DIR/bin, else beside the test's folder).
    static std::filesystem::path Program();

    // Starts the program with `args` and "--port 0 --control 0" unless they are given, and waits up to
    // `ms` for "listening on PORT". False with the program's output so far in `error`. The program is
    // ended when the thread that started it ends (the test's own thread, as a rule).
    bool Start(std::vector<std::string> args, std::string* error = nullptr, int ms = 20000);
    // SIGTERM, then waits for the end: the exit status, -1 when it had to be killed.
    int Stop();
    bool Running() const { return m_Pid > 0; }
    pid_t Pid() const { return m_Pid; }

    int Port() const { return m_Port; }
    int ControlPort() const { return m_ControlPort; }
    const std::string& ModemDevice() const { return m_ModemDevice; }
    // Every line the program printed before it listened.
    const std::vector<std::string>& Output() const { return m_Output; }

    // One control command: true on "ok" with the reply lines before it, false on "error ..." (the text
    // in `error`) or when the control port does not answer.
    bool Command(const std::string& line, std::vector<std::string>* reply = nullptr,
                 std::string* error = nullptr);
    std::vector<std::string> Log();
    // Polls the log until a line contains `text` (generous by default: loaded sanitized runs).
    bool WaitForLog(const std::string& text, int ms = 15000);
    // Lines of the log that contain `text`.
    std::vector<std::string> LogLines(const std::string& text);

private:
    bool ReadLine(int fd, std::string& buffer, std::string& line, int ms);

    pid_t m_Pid = -1;
    int m_Out = -1;
    std::string m_OutBuffer;
    std::vector<std::string> m_Output;
    int m_Port = 0;
    int m_ControlPort = 0;
    std::string m_ModemDevice;
    std::mutex m_ControlLock;
    int m_Control = -1;
    std::string m_ControlBuffer;
};

}  // namespace oku::recsim::testing
