// The backup program's modem link against a scripted modem: the log-in on a dialled call, one answer
// to every recorder message (the oldest queued request, else the idle message), and the remote session
// over a call, refused log-in included.
#include <gtest/gtest.h>

#include <mutex>

#include "backup/core/CBackupModem.h"
#include "backup/core/RemoteBackupSession.h"
#include "libs/link/ModemConfig.h"
#include "libs/link/testing/FakeModem.h"
#include "platform/Bytes.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"

using namespace oku::backup;
using oku::link::testing::FakeModem;
using oku::testing::waitFor;

namespace {

// The link reads its control lines from the fake's Signals(), so each test builds its settings
// from its own modem.
oku::link::ModemSettings FastModem(const FakeModem& modem) {
    oku::link::ModemSettings s = oku::link::testing::QuickModemSettings();
    s.controlLines = modem.Signals();
    return s;
}

// Owner of a bare link that records what it is told. The tests wait for its counters to change
// while the link is running, so both sides take the lock; the caller's verdict decides whether a
// message gets an answer.
class Host : public RemoteBackupHost {
public:
    int OnResponse(const uint8_t* p, size_t n) override {
        std::lock_guard<std::mutex> g(lock);
        responses.emplace_back(p, p + n);
        // Read while the lock is still held: once a test sees the new entry in responses, the
        // verdict for that message has already been taken.
        return verdict;
    }
    void DropLinkUi() override {
        std::lock_guard<std::mutex> g(lock);
        ++drops;
    }
    std::mutex lock;
    std::vector<std::vector<uint8_t>> responses;
    int verdict = 1;
    int drops = 0;
};

// Takes a payload without its length: byte 0 is the kind, bytes 1 and 2 the code, low byte first.
// Anything shorter, such as the one-byte idle message, gives 0.
uint16_t CodeOf(const std::vector<uint8_t>& payload) {
    return payload.size() >= 3 ? oku::bytes::loadLe16(payload.data() + 1) : 0;
}

// Drops the 4-byte length in front of a built message, because SendMessage is given the payload
// alone. The message must have at least those 4 bytes.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& message) {
    return {message.begin() + 4, message.end()};
}

// The temporary root is declared before the modem, so it is built first and outlives it.
class RemoteModemTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeModem::Script s;
        s.lines = FakeModem::Lines::Full;
        modem.SetScript(s);
        ASSERT_TRUE(modem.Start());
        // No test names a device when it dials; the saved configuration is what points at the
        // fake.
        ASSERT_TRUE(oku::link::SaveModemConfig({modem.Device(), "ATE0V1"}));
    }
    // The count runs from the start of the fake and includes log-ins. It is met by n or more
    // messages, so a test that must rule out an extra one compares the exact size afterwards.
    bool WaitMessages(size_t n) {
        return waitFor([&] { return modem.Messages().size() >= n; });
    }

    oku::testing::TempRoot root;
    FakeModem modem;
};

}  // namespace

TEST_F(RemoteModemTest, EveryRecorderMessageGetsOneAnswerOldestRequestFirst) {
    Host host;
    CBackupModem link(&host, FastModem(modem));
    link.SetAccount("admin", "pw", kSessionRemoteControl);
    ASSERT_EQ(link.Dial("5551234", 0), 1);
    ASSERT_TRUE(WaitMessages(1));
    const auto login = modem.Messages()[0];
    // Kind 1, code 2, a word 2, ID 16, password 16 and session kind 1 make 38 bytes, so the
    // session kind is at index 37.
    ASSERT_EQ(login.size(), 38u);
    EXPECT_EQ(CodeOf(login), kRemoteLogin);
    EXPECT_EQ(oku::bytes::loadLe16(login.data() + 3), 21);
    EXPECT_EQ(login[37], kSessionRemoteControl);
    // The link counts itself connected once its log-in is out, a moment after the modem has it.
    EXPECT_TRUE(waitFor([&] { return link.m_Connected.load() == 1; }));

    // Queuing sends nothing by itself: each request waits for a recorder message that it can
    // answer.
    for (uint16_t code : {kRemoteInfoRequest, kRemoteDrivesRequest, kRemoteStop}) {
        const auto m = RemoteRequest(code);
        link.Queue(m.data(), m.size());
    }
    const auto status = Payload(RemoteU32Response(kRemoteStatus, 1));
    // Four messages meet three requests, so the last answer has to be the idle one. Waiting for
    // message 2 + n before the next send keeps each answer paired with its message; the log-in is
    // message 1.
    for (size_t n = 0; n < 4; ++n) {
        ASSERT_TRUE(modem.SendMessage(status));
        ASSERT_TRUE(WaitMessages(2 + n));
    }
    const auto sent = modem.Messages();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(CodeOf(sent[1]), kRemoteInfoRequest);
    EXPECT_EQ(CodeOf(sent[2]), kRemoteDrivesRequest);
    EXPECT_EQ(CodeOf(sent[3]), kRemoteStop);
    EXPECT_EQ(sent[4], std::vector<uint8_t>{0});  // the idle message

    // A message the owner refuses is not answered: the next answer is the next message's.
    {
        std::lock_guard<std::mutex> g(host.lock);
        host.verdict = 0;
    }
    ASSERT_TRUE(modem.SendMessage(status));
    // The verdict may go back to 1 only after the fifth response has been recorded, or the message
    // meant to be refused could be accepted.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(host.lock);
        return host.responses.size() == 5;
    }));
    {
        std::lock_guard<std::mutex> g(host.lock);
        host.verdict = 1;
    }
    ASSERT_TRUE(modem.SendMessage(status));
    ASSERT_TRUE(WaitMessages(6));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(host.lock);
        return host.responses.size() == 6;
    }));
    // The log-in, four answers and the answer to the last status make 6; an answer to the refused
    // message would be a seventh.
    EXPECT_EQ(modem.Messages().size(), 6u);

    link.HangUp();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(host.lock);
        return host.drops == 1;
    }));
    EXPECT_EQ(link.m_Connected.load(), 0);
}

namespace {

// Records the session's events under a lock, as they arrive while the test waits for them.
class Events : public RemoteBackupEvents {
public:
    void OnRemoteDrop(int result) override {
        std::lock_guard<std::mutex> g(lock);
        refusals.push_back(result);
    }
    void OnDayList(const std::vector<uint32_t>& d, bool awaited) override {
        std::lock_guard<std::mutex> g(lock);
        days = d;
        awaitedLists += awaited;
    }
    void OnLinkDropped(const LinkDrop& d) override {
        std::lock_guard<std::mutex> g(lock);
        drops.push_back(d);
    }
    // Runs the predicate with the lock held, so it can read the fields directly but must not take
    // the lock itself, which is not recursive.
    template <class F>
    bool Wait(F pred) {
        return waitFor([&] {
            std::lock_guard<std::mutex> g(lock);
            return pred();
        });
    }
    std::mutex lock;
    std::vector<int> refusals;
    std::vector<uint32_t> days;
    int awaitedLists = 0;
    std::vector<LinkDrop> drops;
};

}  // namespace

TEST_F(RemoteModemTest, ASessionOverACallLogsInAndARefusalHangsUp) {
    Events events;
    RemoteBackupSession::Settings settings;
    settings.modem = std::make_shared<oku::link::ModemSettings>(FastModem(modem));
    RemoteBackupSession session(events, settings);
    ASSERT_TRUE(session.Dial("5551234", "admin", "pw", kSessionRemoteBackup));
    ASSERT_TRUE(WaitMessages(1));
    // The log-in's answer: the session asks for the recorder's information in reply.
    ASSERT_TRUE(modem.SendMessage(Payload(RemoteLoginReply(0))));
    ASSERT_TRUE(WaitMessages(2));
    // The request takes the place of the idle message as the answer to the log-in reply, so the
    // one-for-one exchange holds here too.
    EXPECT_EQ(modem.Messages()[1], Payload(RemoteInfoRequest(1)));
    EXPECT_EQ(session.Mode(), kModeRemoteBackup);
    ASSERT_TRUE(modem.SendMessage(Payload(RemoteDayListResponse(std::vector<uint32_t>{0x7D3105}))));
    // The information request made the session expect a day list, so this one arrives marked as
    // awaited.
    ASSERT_TRUE(events.Wait([&] { return events.awaitedLists == 1; }));
    ASSERT_TRUE(WaitMessages(3));
    EXPECT_EQ(modem.Messages()[2], std::vector<uint8_t>{0});
    // The recorder's keep-alive is answered in its turn.
    ASSERT_TRUE(modem.SendMessage(Payload(RemoteRequest(kRemoteKeepAlive))));
    ASSERT_TRUE(WaitMessages(4));
    EXPECT_EQ(CodeOf(modem.Messages()[3]), kRemoteKeepAliveAnswer);
    session.Disconnect();
    ASSERT_TRUE(events.Wait([&] { return events.drops.size() == 1; }));
    EXPECT_EQ(events.drops[0].linkKind, kLinkModem);
    EXPECT_TRUE(events.drops[0].wasRemote);

    // A refused log-in: reported, and the call goes.
    ASSERT_TRUE(waitFor([&] { return !modem.DataMode(); }));
    ASSERT_TRUE(session.Dial("5551234", "admin", "pw", kSessionRemoteBackup));
    // The fake keeps its messages across calls: four from the first, so the second log-in is the
    // fifth.
    ASSERT_TRUE(WaitMessages(5));
    ASSERT_TRUE(modem.SendMessage(Payload(RemoteLoginReply(4))));
    // Both events must arrive, but their order is left open.
    ASSERT_TRUE(events.Wait([&] { return events.refusals.size() == 1 && events.drops.size() == 2; }));
    EXPECT_EQ(events.refusals[0], 4);
    EXPECT_EQ(RemoteBackupSession::LoginErrorStringId(4), 3);  // "You're not authorized."
    // The first call had been let in and reported true here; a call refused at log-in reports
    // false.
    EXPECT_FALSE(events.drops[1].wasRemote);
    EXPECT_TRUE(waitFor([&] { return !modem.DataMode(); }));
    EXPECT_EQ(modem.Messages().size(), 5u);  // nothing answered the refusal
}
