// A scripted Hayes modem on the master side of a pseudo-terminal pair, for tests and the test
// recorder: it answers set-up commands, dials and answers with the scripted results, rings on demand,
// and in data mode reassembles the link messages that arrive (the recorder's side of the line) until
// the escape sequence or a dropped carrier takes it back to command mode. A pseudo-terminal has no
// control lines: DTR is not seen, so hanging up reaches it as the escape sequence and ATH0.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/link/LinkReassembler.h"
#include "libs/link/testing/PtyPair.h"

namespace oku::link::testing {

class FakeModem {
public:
    struct Script {
        std::string setupReply = "OK";           // to any AT command but D, A and H; "" answers nothing
        std::string dialReply = "CONNECT 9600";  // to ATD after dialDelayMs; "" never answers
        int dialDelayMs = 5;
        std::string answerReply = "CONNECT 9600";  // to ATA
        int guardMs = 20;                          // silence around "+++" that makes it an escape
    };
    // Called on the modem's thread for each link message that arrives in data mode.
    using OnMessage = std::function<void(FakeModem& modem, const std::vector<uint8_t>& payload)>;

    FakeModem();
    explicit FakeModem(const Script& script);
    ~FakeModem();
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    bool Start(OnMessage onMessage = {});
    void Stop();
    // The device path the code under test opens.
    const std::string& Device() const { return m_Pty.SlavePath(); }
    void SetScript(const Script& script);

    void Ring();  // nothing while a call is up
    // Bytes onto the line as they are, in pieces of `piece` bytes (0: at once) with a pause between.
    bool Send(const void* data, size_t size, size_t piece = 0, int pauseMs = 0);
    bool SendMessage(const std::vector<uint8_t>& payload);
    // The carrier goes: "NO CARRIER", back to command mode.
    void DropCarrier();
    // The device goes away (the master side is closed).
    void Unplug();

    // What arrived: command lines (and "+++" for an escape), and the messages of data mode.
    std::vector<std::string> Commands();
    std::vector<std::vector<uint8_t>> Messages();
    // Command lines starting with `prefix`.
    int Count(const std::string& prefix);
    bool DataMode();
    // Polls `done` until it holds or `ms` pass.

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    void OnBytes(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* out);
    void OnCommand(const std::string& line);
    void Reply(const std::string& text);
    void EnterData();
    void FeedData(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* out);
    bool WriteAll(const void* data, size_t size);

    PtyPair m_Pty;
    OnMessage m_OnMessage;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Unplug{false};
    std::mutex m_WriteLock;

    std::mutex m_Lock;  // guards everything below
    Script m_Script;
    std::vector<std::string> m_Commands;
    std::vector<std::vector<uint8_t>> m_Messages;
    bool m_Data = false;
    std::string m_Line;
    bool m_Dialing = false;
    Clock::time_point m_DialAt;
    LinkReassembler m_Reader{16u << 20};
    int m_Plus = 0;  // '+' held back as a possible escape
    Clock::time_point m_LastData;
};

}  // namespace oku::link::testing
