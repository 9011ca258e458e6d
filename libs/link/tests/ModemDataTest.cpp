// The data phase of a modem call: reassembly over a pseudo-terminal, the send pieces, the line's
// length limit, and the turn-taking of a modem session.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "ModemFixture.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/ModemRequestQueue.h"
#include "libs/link/ModemResults.h"
#include "libs/link/SerialDataLine.h"
#include "libs/link/SerialFramer.h"
#include "libs/link/testing/PtyPair.h"
#include "platform/File.h"

using namespace modemtest;
using oku::link::MakeLinkMessage;
using oku::link::SerialDataLine;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Msg(const Bytes& payload) {
    return MakeLinkMessage(payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A descriptor of the pair's slave, as a program opens its modem.
int SlaveOf(const oku::link::testing::PtyPair& pty) {
    return oku::File::open(pty.SlavePath(), O_RDWR | O_NOCTTY | O_NONBLOCK).release();
}

// Records one per message a socket of this kind delivers, so write boundaries can be seen.
std::vector<size_t> ReadRecords(int fd, size_t count) {
    std::vector<size_t> sizes;
    uint8_t buf[4096];
    while (sizes.size() < count) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        sizes.push_back(static_cast<size_t>(n));
    }
    return sizes;
}

}  // namespace

TEST_F(ModemTest, MessagesReassembleHoweverTheyArrive) {
    TestTapi tapi;
    Connect(tapi);
    const Bytes idle = oku::link::ModemIdleMessage();
    const Bytes big = MakeLinkMessage(Bytes(2000, 0xA5));
    const Bytes three = Concat({Msg({1, 2, 3}), Msg({}), Msg({4})});
    ASSERT_TRUE(modem.Send(idle.data(), idle.size(), 2, 5));  // 2 + 3 bytes
    ASSERT_TRUE(modem.Send(big.data(), big.size(), 7, 1));    // the length field split, then many reads
    ASSERT_TRUE(modem.Send(three.data(), three.size()));      // three in one write
    ASSERT_TRUE(waitFor([&] { return tapi.Received().size() == 5; }));
    auto got = tapi.Received();
    EXPECT_EQ(got[0], Bytes{0});
    EXPECT_EQ(got[1], Bytes(2000, 0xA5));
    EXPECT_EQ(got[2], (Bytes{1, 2, 3}));
    EXPECT_EQ(got[3], Bytes{});
    EXPECT_EQ(got[4], Bytes{4});
}

TEST_F(ModemTest, ALengthAboveTheLineBufferEndsTheCall) {
    TestTapi tapi;
    Connect(tapi);
    const uint32_t largest = 153584 - 4;
    const Bytes fits = MakeLinkMessage(Bytes(largest, 7));
    ASSERT_TRUE(modem.Send(fits.data(), fits.size()));
    ASSERT_TRUE(waitFor([&] { return tapi.Received().size() == 1; }));
    EXPECT_EQ(tapi.Received()[0].size(), largest);

    Bytes over(4);
    oku::link::PutU32(over.data(), largest + 1);
    over.resize(200, 1);
    ASSERT_TRUE(modem.Send(over.data(), over.size()));
    ASSERT_TRUE(tapi.WaitCount("disconnected"));
    EXPECT_TRUE(waitFor([&] { return modem.Count("ATH") == 1; }));  // hung up, not read on
    EXPECT_EQ(tapi.Received().size(), 1u);
    EXPECT_EQ(tapi.Count("disconnected"), 1);
}

TEST_F(ModemTest, EachRecorderMessageIsAnsweredOnceInTurn) {
    // The recorder answers the login and each answer it gets, three times over.
    int turns = 0;
    SetRecorder([&](FakeModem& m, const Bytes&) {
        if (++turns <= 3) m.SendMessage({1, 100, 0, static_cast<uint8_t>(turns)});
    });
    oku::link::ModemRequestQueue queue;
    const Bytes older = Msg({1, 110, 0, 0xA});
    const Bytes newer = Msg({1, 110, 0, 0xB});
    TestTapi tapi;
    tapi.onConnected = [&] {
        queue.Clear();
        queue.Queue(older.data(), older.size());
        queue.Queue(newer.data(), newer.size());
        auto login = oku::link::LoginRequest("id", "pw", 0, 0);
        tapi.RS232c_Send(login.data(), login.size());
    };
    tapi.onReceive = [&](TestTapi& t, const Bytes&) { return queue.Answer(t, true, [] { return 1ul; }); };
    Connect(tapi);
    ASSERT_TRUE(waitFor([&] { return modem.Messages().size() == 4; }));
    auto sent = modem.Messages();
    EXPECT_EQ(sent[0].size(), 41u);  // the login
    EXPECT_EQ(sent[1], (Bytes{1, 110, 0, 0xA}));
    EXPECT_EQ(sent[2], (Bytes{1, 110, 0, 0xB}));
    EXPECT_EQ(sent[3], Bytes{0});  // the idle message
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(modem.Messages().size(), 4u);  // nothing unasked for
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(ModemRequestQueue, RefusedMessagesGoUnansweredUnlessAlwaysAnswered) {
    // The search and backup programs do not answer a message their handler refuses; the main client
    // answers every one.
    oku::link::testing::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    TestTapi tapi;
    ASSERT_EQ(tapi.RS232c_Open(SlaveOf(pty)), 1);
    oku::link::ModemRequestQueue queue;
    EXPECT_EQ(queue.Answer(tapi, false, [] { return 0ul; }), 0u);
    EXPECT_EQ(queue.Answer(tapi, true, [] { return 0ul; }), 0u);
    // Queued from inside the handler: it is the answer to this very message.
    const Bytes request = Msg({1, 2, 3});
    queue.Answer(tapi, false, [&] {
        queue.Queue(request.data(), request.size());
        return 1ul;
    });
    uint8_t buf[64];
    Bytes out;
    waitFor([&] {
        ssize_t n = ::read(pty.Master(), buf, sizeof buf);
        if (n > 0) out.insert(out.end(), buf, buf + n);
        return out.size() >= 12;
    });
    EXPECT_EQ(out, Concat({oku::link::ModemIdleMessage(), request}));
    tapi.RS232c_Close();
}

TEST(SerialDataLine, SendsInPiecesOneSenderAtATime) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    SerialDataLine line;
    ASSERT_TRUE(line.Open(sv[0]));
    const Bytes a(3000, 'a'), b(3000, 'b');
    EXPECT_EQ(line.Send(a.data(), 0), 1);  // an empty message writes nothing
    EXPECT_EQ(line.Send(a.data(), 1024), 1);
    EXPECT_EQ(ReadRecords(sv[1], 1), (std::vector<size_t>{1024}));

    std::thread other([&] { EXPECT_EQ(line.Send(b.data(), b.size()), 1); });
    EXPECT_EQ(line.Send(a.data(), a.size()), 1);
    other.join();
    // Each message's pieces come together: 1,024 + 1,024 + 952, never mixed with the other's.
    std::vector<size_t> sizes;
    std::vector<char> owners;
    uint8_t buf[4096];
    for (int i = 0; i < 6; ++i) {
        ssize_t n = ::recv(sv[1], buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        sizes.push_back(static_cast<size_t>(n));
        owners.push_back(static_cast<char>(buf[0]));
        for (ssize_t k = 0; k < n; ++k) ASSERT_EQ(buf[k], buf[0]);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{1024, 1024, 952, 1024, 1024, 952}));
    EXPECT_EQ(owners[0], owners[2]);
    EXPECT_EQ(owners[3], owners[5]);
    EXPECT_NE(owners[0], owners[3]);

    line.Close();
    EXPECT_EQ(line.Send(a.data(), 10), 0);
    ::close(sv[1]);
}

TEST(SerialDataLine, FailedWritesAreReported) {
    oku::link::testing::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    SerialDataLine line;
    ASSERT_TRUE(line.Open(SlaveOf(pty)));
    EXPECT_EQ(line.Send("abcd", 4), 1);
    pty.Close();  // the other end goes away
    EXPECT_EQ(line.Send("abcd", 4), 0);
}

TEST(SerialDataLine, EitherEndOfAPseudoTerminal) {
    // The recorder's side of a modem cable runs the same line on the master.
    oku::link::testing::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    SerialDataLine program, recorder;
    ASSERT_TRUE(program.Open(SlaveOf(pty)));
    ASSERT_TRUE(recorder.Open(::fcntl(pty.Master(), F_DUPFD_CLOEXEC, 0)));
    std::mutex m;
    std::vector<Bytes> atProgram, atRecorder;
    ASSERT_TRUE(program.StartReceiving(
        [&](unsigned char* d, uint32_t n) {
            std::lock_guard<std::mutex> g(m);
            atProgram.emplace_back(d, d + n);
        },
        {}));
    ASSERT_TRUE(recorder.StartReceiving(
        [&](unsigned char* d, uint32_t n) {
            std::lock_guard<std::mutex> g(m);
            atRecorder.emplace_back(d, d + n);
            auto reply = Msg({static_cast<uint8_t>(n)});
            recorder.Send(reply.data(), reply.size());
        },
        {}));
    for (size_t n : {0, 5, 3000}) {
        auto msg = MakeLinkMessage(Bytes(n, 1));
        ASSERT_EQ(program.Send(msg.data(), msg.size()), 1);
    }
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(m);
        return atProgram.size() == 3;
    }));
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(atRecorder.size(), 3u);
    EXPECT_EQ(atRecorder[2].size(), 3000u);
    EXPECT_EQ(atProgram[1], Bytes{5});
}

TEST_F(ModemTest, NoCarrierSplitBetweenMessagesEndsTheCallAsACarrierLoss) {
    TestTapi tapi;
    Connect(tapi);
    ASSERT_TRUE(modem.SendMessage({1, 20, 0}));
    ASSERT_TRUE(waitFor([&] { return tapi.Received().size() == 1; }));
    // "\r\nNO" alone would read as a length far above the line's limit.
    FakeModem::CarrierLoss loss;
    loss.splitAt = 4;
    loss.pauseMs = 100;
    modem.DropCarrier(loss);
    ASSERT_TRUE(tapi.WaitCount("disconnected"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(tapi.Count("state:DISCONNECTED NO CARRIER"), 1) << ::testing::PrintToString(tapi.Events());
    EXPECT_EQ(modem.Count("+++"), 0);  // the modem is on hook already: no escape
    EXPECT_EQ(tapi.Received().size(), 1u);
}

TEST(SerialFramer, NoCarrierEndsTheLineWhereverItIsSplit) {
    const std::string end = "\r\nNO CARRIER\r\n";
    const Bytes first = Msg({1, 2});
    // The text inside a second message cut short by the carrier loss (what is missing is more than the
    // text, so the text cannot complete it), or between two messages.
    Bytes inside = Concat({first, MakeLinkMessage(Bytes(60, 9))});
    inside.resize(first.size() + 5);
    Bytes between = first;
    for (Bytes* stream : {&inside, &between}) {
        stream->insert(stream->end(), end.begin(), end.end());
        stream->insert(stream->end(), {4, 0, 0, 0, 1, 2, 3, 4});  // noise after it is not read
    }
    for (const Bytes& stream : {inside, between}) {
        for (size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
            for (size_t cut2 = cut1; cut2 <= stream.size(); cut2 += 3) {
                oku::link::SerialFramer f(100000);
                f.SetEndText(end);
                std::vector<Bytes> got;
                auto result = oku::link::SerialFramer::Result::NeedMore;
                const size_t cuts[] = {0, cut1, cut2, stream.size()};
                for (int piece = 0; piece < 3 && result == oku::link::SerialFramer::Result::NeedMore;
                     ++piece) {
                    size_t room = 0;
                    uint8_t* dst = f.Reserve(&room);
                    ASSERT_NE(dst, nullptr);
                    const size_t n = cuts[piece + 1] - cuts[piece];
                    ASSERT_GE(room, n);
                    std::copy(stream.begin() + cuts[piece], stream.begin() + cuts[piece + 1], dst);
                    f.Commit(n);
                    const uint8_t* p;
                    uint32_t len;
                    while ((result = f.Next(&p, &len)) == oku::link::SerialFramer::Result::Message) {
                        got.emplace_back(p, p + len);
                        result = oku::link::SerialFramer::Result::NeedMore;
                    }
                }
                ASSERT_EQ(result, oku::link::SerialFramer::Result::EndText) << cut1 << "," << cut2;
                ASSERT_EQ(got, std::vector<Bytes>{Bytes({1, 2})}) << cut1 << "," << cut2;
            }
        }
    }
}

TEST(SerialFramer, BytesHeldBackAsAPossibleEndTextAreNotLost) {
    // A message whose length field starts as the text does: held only until the next read shows
    // it is not the text; and a message ending in "\r\n" goes out at once.
    oku::link::SerialFramer f(100000);
    f.SetEndText("\r\nNO CARRIER\r\n");
    Bytes crlf = {'\r', '\n'};
    Bytes odd(4);
    oku::link::PutU32(odd.data(), 0x0A0D);  // "\r\n\0\0"
    odd.resize(4 + 0x0A0D, 5);
    const Bytes endsInCrLf = Msg(crlf);
    std::vector<Bytes> got;
    auto feed = [&](const Bytes& bytes) {
        size_t room = 0;
        uint8_t* dst = f.Reserve(&room);
        ASSERT_NE(dst, nullptr);
        ASSERT_GE(room, bytes.size());
        std::copy(bytes.begin(), bytes.end(), dst);
        f.Commit(bytes.size());
        const uint8_t* p;
        uint32_t len;
        while (f.Next(&p, &len) == oku::link::SerialFramer::Result::Message) got.emplace_back(p, p + len);
    };
    feed(endsInCrLf);
    ASSERT_EQ(got.size(), 1u);
    feed(Bytes(odd.begin(), odd.begin() + 2));
    feed(Bytes(odd.begin() + 2, odd.end()));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], crlf);
    EXPECT_EQ(got[1], Bytes(0x0A0D, 5));
}

TEST(ModemResults, WordsAndTheNumericCodesEveryModemShares) {
    using oku::link::ModemResult;
    const std::pair<const char*, ModemResult> cases[] = {
        {"OK", ModemResult::Ok},
        {" connect 115200 ", ModemResult::Connect},
        {"CONNECT 9600/ARQ", ModemResult::Connect},
        {"CONNECTED", ModemResult::Unknown},
        {"NO DIAL TONE", ModemResult::NoDialtone},
        {"RINGING", ModemResult::Unknown},  // a maker's word, not RING
        {"ATD5551234", ModemResult::Echo},
        {"0", ModemResult::Ok},
        {"1", ModemResult::Connect},
        {"5", ModemResult::Connect},
        {"10", ModemResult::Connect},
        {"3", ModemResult::NoCarrier},
        {"8", ModemResult::NoAnswer},
        {"11", ModemResult::Unknown},  // CONNECT 4800 on one modem, RINGING on another
        {"12", ModemResult::Unknown},
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(oku::link::ClassifyResultLine(text).result, result) << text;
    EXPECT_TRUE(oku::link::ClassifyResultLine("11").numeric);
}
