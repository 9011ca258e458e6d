// Pushed alarms: the recorder side's queue and sender, the client's listener.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "LinkFixture.h"

using namespace linktest;
using Clock = std::chrono::steady_clock;

TEST(Alarm, PushedAlarmReachesReceiveAlarmWithTheSendersAddress) {
    TestClient client;
    ASSERT_EQ(client.AlarmStart(0), 1);
    // Starting on port 0 lets the system choose, so the real port has to be read back before the
    // recorder can be given it.
    int port = client.AlarmPort();
    ASSERT_NE(port, 0);

    TestServer recorder(1);
    auto notice = oku::link::AlarmNoticeMessage({3, 5823, 1, 2});
    ASSERT_EQ(recorder.SetAlarm("127.0.0.1", port, notice.data(), notice.size()), 1);
    ASSERT_TRUE(waitFor([&] { return client.Alarms().size() == 1; }));
    auto [payload, peer] = client.Alarms()[0];
    EXPECT_EQ(peer, kLoopback);
    oku::link::AlarmNotice n;
    ASSERT_TRUE(oku::link::ParseAlarmNotice(payload.data(), payload.size(), &n));
    EXPECT_EQ(n.camera, 3);
    EXPECT_EQ(n.port, 5823);

    // An empty alarm is delivered as such; several from one queue come one after another.
    auto empty = oku::link::MakeLinkMessage({});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(recorder.SetAlarm("localhost", port, empty.data(), empty.size()), 1);
    // One notice and three empty alarms make four, so index 3 below is the last empty one.
    ASSERT_TRUE(waitFor([&] { return client.Alarms().size() == 4; }));
    EXPECT_TRUE(client.Alarms()[3].first.empty());
}

TEST(Alarm, MalformedAlarmsAreDropped) {
    auto settings = FastSettings();
    settings.answerTimeoutMs = 300;
    TestClient client(settings);
    client.AlarmStart(0);
    int port = client.AlarmPort();
    ASSERT_NE(port, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"above the alarm limit", oku::link::MakeLinkMessage(std::vector<uint8_t>(1001))},
        {"shorter than its length", {8, 0, 0, 0, 1, 250, 0}},
        {"nothing at all", {}},
    };
    for (auto& c : cases) {
        int fd = RawConnect(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(RawSend(fd, c.bytes));
        // The two short cases end their sending side, so the listener meets an end of stream. The
        // oversized one stays open, so its close cannot come from that.
        if (c.bytes.size() < 100) ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(RawSeesClose(fd)) << c.what;
        ::close(fd);
    }
    // The listener still works after them.
    int fd = RawConnect(port);
    ASSERT_TRUE(RawSend(fd, oku::link::MakeLinkMessage(std::vector<uint8_t>(1000, 9))));
    // A count of one also shows that none of the three malformed cases was delivered.
    ASSERT_TRUE(waitFor([&] { return client.Alarms().size() == 1; }));
    ::close(fd);
    EXPECT_EQ(client.Alarms()[0].first.size(), 1000u);
}

TEST(Alarm, QueueHoldsSevenAndRefusesWhatDoesNotFit) {
    TestServer recorder(0);  // no sender: alarms stay queued
    auto m = oku::link::KeepAliveRequest();
    // Nothing is sent to port 9 here, because without a sender the seven alarms just fill the
    // queue and the eighth gets 0.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(recorder.SetAlarm("127.0.0.1", 9, m.data(), m.size()), 1) << i;
    EXPECT_EQ(recorder.SetAlarm("127.0.0.1", 9, m.data(), m.size()), 0);
    ASSERT_EQ(recorder._AlarmThreadRUN(), 1);  // starting the sender discards the queue
    std::vector<uint8_t> big(1001);
    // The queue is empty again, so this 0 is owed to the 1001 bytes and the next one to the
    // unresolvable name, not to a lack of room.
    EXPECT_EQ(recorder.SetAlarm("127.0.0.1", 9, big.data(), big.size()), 0);
    EXPECT_EQ(recorder.SetAlarm("no-such-host.invalid", 9, m.data(), m.size()), 0);

    // With the sender running, each tried alarm frees its place.
    TestClient client;
    client.AlarmStart(0);
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(recorder.SetAlarm("127.0.0.1", client.AlarmPort(), m.data(), m.size()), 1);
    ASSERT_TRUE(waitFor([&] { return client.Alarms().size() == 7; }));
    // Tried repeatedly, because the client may count an alarm before the sender has freed its
    // place.
    ASSERT_TRUE(
        waitFor([&] { return recorder.SetAlarm("127.0.0.1", client.AlarmPort(), m.data(), m.size()) == 1; }));
    recorder._AlarmThreadSTP();
}

TEST(Alarm, ListenerOnABusyPortIsAbsentAndStopWakesABlockedRead) {
    Socket other;
    ASSERT_TRUE(other.Create() && other.Bind(0, 0) && other.Listen());
    auto settings = FastSettings();
    // Far longer than the 1500 ms allowed below, so a read that merely timed out could not pass
    // for one that was woken.
    settings.answerTimeoutMs = 20000;
    TestClient busy(settings);
    // AlarmStart returns 1 even though the port is taken; only an AlarmPort of 0 tells that there
    // is no listener.
    EXPECT_EQ(busy.AlarmStart(other.LocalPort()), 1);
    EXPECT_EQ(busy.AlarmPort(), 0);
    busy.AlarmStop();

    TestClient client(settings);
    client.AlarmStart(0);
    int fd = RawConnect(client.AlarmPort());  // connects and says nothing
    ASSERT_GE(fd, 0);
    // Gives the listener time to accept the connection and block in its read before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = Clock::now();
    client.AlarmStop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1500);
    EXPECT_EQ(client.AlarmPort(), 0);
    ::close(fd);
    client.AlarmStop();  // harmless twice
}
