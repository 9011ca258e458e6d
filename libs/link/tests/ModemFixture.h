// A program's modem class as tests see it, and a fixture with a scripted modem on a pseudo-terminal
// configured as the machine's modem.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libs/link/ModemRequestQueue.h"
#include "libs/link/Tapi.h"
#include "libs/link/testing/FakeModem.h"
#include "platform/ThreadSafety.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"

namespace modemtest {

using oku::link::testing::FakeModem;

// Short times, so that time-outs and guards take milliseconds.
oku::link::ModemSettings FastSettings();
FakeModem::Script FastScript();
using oku::testing::waitFor;

// Records every event and message; hooks run after the base handlers.
class TestTapi : public CTapi {
public:
    explicit TestTapi(const oku::link::ModemSettings& s = FastSettings()) : CTapi(this, s) {}
    ~TestTapi() override { Shutdown(); }

    unsigned long RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) override;
    void OnCallStateAmtapi(const char* state) override;
    void OnConnectedAmtapi() override;
    void OnDisconnectedAmtapi() override;
    void OnIncomingCallAmtapi(long rings) override;
    void OnDelayedErrorAmtapi(long code, const char* text) override;
    void OnIdleAmtapi() override;

    // "state:<text>", "connected", "disconnected", "ring:<n>", "error:<code>", "idle", in order.
    std::vector<std::string> Events();
    int Count(const std::string& event);
    bool WaitCount(const std::string& event, int count = 1, int ms = 15000);
    std::vector<std::vector<uint8_t>> Received();
    std::vector<unsigned char> Tags();

    // Set before the call starts.
    std::function<void()> beforeConnected;  // ahead of the base handler
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<unsigned long(TestTapi&, const std::vector<uint8_t>&)> onReceive;

private:
    void Note(std::string event);
    oku::Mutex m_Mutex;
    std::vector<std::string> m_Events OKU_GUARDED_BY(m_Mutex);
    std::vector<std::vector<uint8_t>> m_Received OKU_GUARDED_BY(m_Mutex);
    std::vector<unsigned char> m_Tags OKU_GUARDED_BY(m_Mutex);
};

// Rings until the line has taken `calls` calls in all.
bool RingUntilAnswered(FakeModem& modem, TestTapi& tapi, int calls = 1);

// Threads and open descriptors of this process.
struct ProcessCounts {
    int threads = 0;
    int descriptors = 0;
    static ProcessCounts Now();
    bool operator==(const ProcessCounts&) const = default;
};

class ModemTest : public ::testing::Test {
protected:
    // FastSettings with the fake modem's control lines.
    oku::link::ModemSettings Settings();
    // The modem's control lines wired as `lines`, with `script` otherwise.
    void Wire(FakeModem::Lines lines, FakeModem::Script script = FastScript());
    void SetUp() override;
    void TearDown() override { modem.Stop(); }
    // Stores the device and set-up string as the machine's modem.
    void Configure(const std::string& device, const std::string& setup = "ATE0V1");
    // What the recorder does with each message that reaches the modem; `reply` payloads go back.
    void SetRecorder(std::function<void(FakeModem&, const std::vector<uint8_t>&)> recorder);
    // Dials and waits for the connection.
    void Connect(TestTapi& tapi, const char* number = "5551234", unsigned char tag = 3);

    oku::testing::TempRoot root;
    FakeModem modem{FastScript()};

private:
    oku::Mutex m_RecorderLock;
    std::function<void(FakeModem&, const std::vector<uint8_t>&)> m_Recorder OKU_GUARDED_BY(m_RecorderLock);
};

}  // namespace modemtest
