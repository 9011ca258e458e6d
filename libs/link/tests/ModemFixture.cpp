/*
 * Gives modem tests a scripted modem to call and a program-side class that logs what happens to
 * it. SetUp starts the fake modem and stores its device as the configured one; Connect then dials
 * and returns once both ends are in the data phase. Callbacks append to logs under a mutex, and
 * tests poll copies of those logs through waitFor. Hooks and the recorder run with these locks
 * released, so they may call back into the same objects.
 */
#include "ModemFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "libs/link/ModemConfig.h"

namespace modemtest {

oku::link::ModemSettings FastSettings() {
    oku::link::ModemSettings s;
    // Time-outs that a working exchange never meets, even loaded; the tests of time-outs set their own.
    s.commandTimeoutMs = 5000;
    s.dialTimeoutMs = 10000;
    s.answerTimeoutMs = 10000;
    s.ringGapMs = 10000;
    s.guardMs = 40;  // the fake modem's own guard
    s.guardMarginMs = 200;
    s.setupRetryMs = 100;
    s.setupRetryMaxMs = 400;
    s.dtrDropMs = 10;
    s.carrierPollMs = 20;
    s.line.sendWaitMs = 2000;
    return s;
}

FakeModem::Script FastScript() {
    FakeModem::Script s;
    // Equals guardMs in FastSettings; change the two together.
    s.guardMs = 40;
    return s;
}

oku::link::ModemSettings ModemTest::Settings() {
    auto s = FastSettings();
    s.controlLines = modem.Signals();
    return s;
}

void ModemTest::Wire(FakeModem::Lines lines, FakeModem::Script script) {
    // Replaces whatever lines `script` already carried.
    script.lines = lines;
    modem.SetScript(script);
}

bool RingUntilAnswered(FakeModem& modem, TestTapi& tapi, int calls) {
    auto connected = [&] { return tapi.Count("connected") >= calls; };
    // The rings the line reported so far; `last` the number of the last one.
    auto reported = [&](int& last) {
        // Counts rings over all calls so far, while `last` comes from the newest event's text:
        // "ring:2" is read from offset 5 and gives 2. With no ring logged `last` stays as the
        // caller set it.
        int n = 0;
        for (const auto& e : tapi.Events())
            if (e.rfind("ring:", 0) == 0) {
                ++n;
                last = std::atoi(e.c_str() + 5);
            }
        return n;
    };
    for (int ring = 0; ring < 150; ++ring) {
        if (connected()) return true;
        int last = 0;
        const int before = reported(last);
        modem.Ring();
        // A ring the line was not ready for is simply missed, as on a real line: nothing shows within
        // 100 ms and the next one counts. A reported ring is followed by the next at once, but for the
        // second, which the program answers.
        if (waitFor([&] { return connected() || reported(last) > before; }, 100) && last >= 2)
            waitFor(connected, 2000);
    }
    return connected();
}

ProcessCounts ProcessCounts::Now() {
    ProcessCounts c;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)e;
        ++c.threads;
    }
    // The descriptor that this listing itself opens is counted too, but equally in each snapshot,
    // so comparing two snapshots still works.
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++c.descriptors;
    }
    return c;
}

void TestTapi::Note(std::string event) {
    oku::MutexLock g(m_Mutex);
    m_Events.push_back(std::move(event));
}

unsigned long TestTapi::RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) {
    std::vector<uint8_t> payload(data, data + length);
    {
        // One lock covers both pushes, so the same index in Received() and Tags() means the same
        // message.
        oku::MutexLock g(m_Mutex);
        m_Received.push_back(payload);
        m_Tags.push_back(tag);
    }
    // Without a hook each message is accepted with 1.
    return onReceive ? onReceive(*this, payload) : 1;
}

void TestTapi::OnCallStateAmtapi(const char* state) {
    Note(std::string("state:") + state);
    CTapi::OnCallStateAmtapi(state);
}

void TestTapi::OnConnectedAmtapi() {
    // "connected" is logged after the base handler but before onConnected, so a test waiting on
    // the count may wake while that hook is still running.
    if (beforeConnected) beforeConnected();
    CTapi::OnConnectedAmtapi();
    Note("connected");
    if (onConnected) onConnected();
}

void TestTapi::OnDisconnectedAmtapi() {
    CTapi::OnDisconnectedAmtapi();
    Note("disconnected");
    if (onDisconnected) onDisconnected();
}

void TestTapi::OnIncomingCallAmtapi(long rings) {
    Note("ring:" + std::to_string(rings));
    CTapi::OnIncomingCallAmtapi(rings);
}

// Logs the code alone and, unlike the call handlers above, does not pass the event to the base
// class.
void TestTapi::OnDelayedErrorAmtapi(long code, const char*) {
    Note("error:" + std::to_string(code));
}

void TestTapi::OnIdleAmtapi() {
    Note("idle");
}

std::vector<std::string> TestTapi::Events() {
    oku::MutexLock g(m_Mutex);
    return m_Events;
}

// Matches the whole text: "state:DISCONNECTED" does not count "state:DISCONNECTED NO CARRIER".
int TestTapi::Count(const std::string& event) {
    oku::MutexLock g(m_Mutex);
    int n = 0;
    for (auto& e : m_Events)
        if (e == event) ++n;
    return n;
}

bool TestTapi::WaitCount(const std::string& event, int count, int ms) {
    // Counts from the object's creation, so an event already logged satisfies the wait at once.
    return waitFor([&] { return Count(event) >= count; }, ms);
}

std::vector<std::vector<uint8_t>> TestTapi::Received() {
    oku::MutexLock g(m_Mutex);
    return m_Received;
}

std::vector<unsigned char> TestTapi::Tags() {
    oku::MutexLock g(m_Mutex);
    return m_Tags;
}

void ModemTest::SetUp() {
    ASSERT_TRUE(modem.Start([this](FakeModem& m, const std::vector<uint8_t>& payload) {
        std::function<void(FakeModem&, const std::vector<uint8_t>&)> r;
        {
            oku::MutexLock g(m_RecorderLock);
            // Copied so that the recorder runs unlocked and can itself call SetRecorder.
            r = m_Recorder;
        }
        if (r) r(m, payload);
    }));
    Configure(modem.Device());
}

void ModemTest::Configure(const std::string& device, const std::string& setup) {
    ASSERT_TRUE(oku::link::SaveModemConfig({device, setup}));
}

void ModemTest::SetRecorder(std::function<void(FakeModem&, const std::vector<uint8_t>&)> recorder) {
    oku::MutexLock g(m_RecorderLock);
    m_Recorder = std::move(recorder);
}

void ModemTest::Connect(TestTapi& tapi, const char* number, unsigned char tag) {
    // Taken before dialling so that a second call on the same object waits for its own event: with
    // 1 logged it waits for 2.
    const int before = tapi.Count("connected");
    // A failed assertion here leaves only this function; the calling test carries on.
    ASSERT_EQ(tapi.Dial(number, tag), 1);
    ASSERT_TRUE(tapi.WaitCount("connected", before + 1)) << ::testing::PrintToString(tapi.Events());
    ASSERT_TRUE(waitFor([&] { return modem.DataMode(); }));
}

}  // namespace modemtest
