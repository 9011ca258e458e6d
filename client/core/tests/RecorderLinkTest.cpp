// The client's recorder links against the test recorder, over loopback and over a modem line on a
// pseudo-terminal: first messages, login, live frames, requests and their replies, pushed alarms and
// the modem turn-taking.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "LinkTestHost.h"
#include "client/core/CAlarmClient.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/ClientMessages.h"
#include "client/core/ConfigChangeRequest.h"
#include "client/core/RecorderConfig.h"
#include "client/core/SiteValue.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/ModemConfig.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace linktest;
using oku::recsim::testing::RecsimProcess;

namespace {

constexpr long kLoopback = 0x0100007F;
constexpr char kPassword[] = "s3cret-pw";

oku::link::LinkSettings Settings() {
    oku::link::LinkSettings s;
    s.answerTimeoutMs = 15000;  // a loaded sanitized recorder still answers in time
    return s;
}

class RecorderLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(root.path() / "users") << "# test accounts\nadmin " << kPassword << " 0\nguest gpw 2\n"
                                             << "korvo 3907716 1\n";
        MJPEG_DecoderInit();
    }
    void TearDown() override {
        MJPEG_DecoderDestroy();
        if (sim.Running()) {
            EXPECT_EQ(sim.Stop(), 0);
        }
    }

    void StartSim(std::vector<std::string> args) {
        args.insert(args.end(), {"--users", (root.path() / "users").string()});
        std::string error;
        ASSERT_TRUE(sim.Start(args, &error)) << error;
    }
    // Types 17, 0-15 and 16, as the connect code opens a slot.
    bool Connect(CLiveClient& link, short slot) {
        if (!link.Start("127.0.0.1", sim.Port(), 17, slot, -1)) return false;
        for (short t = 0; t < 16; ++t)
            if (!link.Start("127.0.0.1", sim.Port(), t, slot, -1)) return false;
        return link.Start("127.0.0.1", sim.Port(), 16, slot, -1) == 1;
    }
    static bool Decodes(const Frame& f) {
        std::vector<uint8_t> image(static_cast<size_t>(f.width) * f.height * 3);
        return MJPEG_Decoder(f.data.data(), static_cast<uint32_t>(f.data.size()), image.data(),
                             static_cast<uint32_t>(image.size()), f.width, f.height, f.camera, 1) == 1;
    }
    static bool HasCamera(const std::vector<Frame>& frames, int camera) {
        for (auto& f : frames)
            if (f.camera == camera) return true;
        return false;
    }

    oku::testing::TempRoot root;
    RecsimProcess sim;
    TestHost host{root};
};

// Lines of the log that belong to the modem session, from the first login on.
std::vector<std::string> ModemTurns(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    bool in = false;
    for (auto& l : log) {
        if (l.rfind("rx modem 10 ", 0) == 0) in = true;
        if (in && (l.rfind("rx modem", 0) == 0 || l.rfind("tx modem", 0) == 0)) out.push_back(l);
    }
    return out;
}

// After the login that opens it, every recorder message is answered by exactly one client message
// before the recorder speaks again.
void ExpectStrictTurns(RecsimProcess& sim) {
    const auto turns = ModemTurns(sim.Log());
    ASSERT_GE(turns.size(), 6u);
    for (size_t i = 1; i < turns.size(); ++i)
        EXPECT_EQ(turns[i].substr(0, 2), i % 2 == 1 ? "tx" : "rx") << "turn " << i << ": " << turns[i];
    std::vector<std::string> counters;
    ASSERT_TRUE(sim.Command("modem", &counters));
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_NE(counters[0].find("violations=0"), std::string::npos) << counters[0];
}

}  // namespace

TEST_F(RecorderLinkTest, OpensTheMainConnectionsLogsInAndReceivesFramesThatDecode) {
    StartSim({"--cameras", "4"});
    auto& w = host.model;
    w.ConnectTargetChosen(0, oku::client::kLinkTcp, 3);
    oku::SiteValue(w.Blocks().sites, 3, 1, oku::kSiteColumnSpeed, "2");
    w.Blocks().system.displayMode = 1;  // four panes: cameras 0-3
    CLiveClient link(host, Settings());
    link.SetAccount("admin", kPassword);
    ASSERT_TRUE(Connect(link, 0));

    // The login reply: accepted as an administrator, with the recorder's configuration.
    auto logins = host.Messages(20);
    ASSERT_EQ(logins.size(), 1u);
    ASSERT_EQ(logins[0].payload.size(), oku::kLoginReplySize);
    EXPECT_EQ(link.m_LoginResult.load(), 2);
    EXPECT_EQ(oku::link::GetU32(&logins[0].payload[9]), 0x10001100u);
    EXPECT_EQ(oku::link::GetU32(&logins[0].payload[13]), 0xFu);
    oku::RecorderConfig config;
    ASSERT_EQ(config.LoadFromLoginReply(logins[0].payload), 1);
    EXPECT_EQ(config.camera(0).text(oku::camera_record::kTitle, oku::camera_record::kTitleSize), "CAM 01");
    EXPECT_EQ(config.camera(3).u8(oku::camera_record::kInUse), 1);
    EXPECT_EQ(config.camera(4).u8(oku::camera_record::kInUse), 0);
    EXPECT_EQ(config.user(1).text(oku::user_record::kId, oku::user_record::kIdSize), "guest");
    EXPECT_EQ(config.systemConfig().u16(oku::dvr_system::kServerPort), sim.Port());

    // The first messages as the recorder logged them, in order.
    auto log = sim.Log();
    std::vector<std::string> firsts;
    for (auto& l : log)
        if (l.rfind("rx ", 0) == 0) firsts.push_back(l);
    ASSERT_GE(firsts.size(), 18u);
    EXPECT_EQ(firsts[0], "rx 17 10 41 id=admin");
    for (int t = 0; t < 16; ++t) EXPECT_EQ(firsts[1 + t], "rx " + std::to_string(t) + " 30 5");
    EXPECT_EQ(firsts[17], "rx 16 50 12 mode=1 speed=2 mask=0x0000000f");
    for (auto& l : log) EXPECT_EQ(l.find(kPassword), std::string::npos) << l;

    // Frames of the four cameras asked for, each a picture that decodes.
    ASSERT_TRUE(host.WaitFrames([](auto& f) {
        for (int c = 0; c < 4; ++c)
            if (!HasCamera(f, c)) return false;
        return true;
    }));
    for (auto& f : host.Frames()) {
        EXPECT_LT(f.camera, 4);
        EXPECT_EQ(f.pieces, 1);
        EXPECT_EQ(f.width, 352);
        EXPECT_EQ(f.height, 240);
        EXPECT_TRUE(Decodes(f)) << "camera " << f.camera;
    }

    // The camera request replaces the cameras and forgets the key frames seen.
    link.m_KeyFrameSeen[2] = 1;
    char cameras[16] = {};
    cameras[2] = 1;
    ASSERT_EQ(link.RequestCameras(cameras), 1);
    EXPECT_EQ(link.m_KeyFrameSeen[2].load(), 0);
    ASSERT_TRUE(sim.WaitForLog("rx 17 110 11 mask=0x00000004"));

    // A keep-alive is answered with the camera status; the client's answer to that ends the exchange.
    const auto keepAlive = oku::link::KeepAliveRequest();
    ASSERT_EQ(link.Send(keepAlive.data(), keepAlive.size(), 17, nullptr), 1);
    ASSERT_TRUE(host.WaitMessage(100));
    EXPECT_EQ(oku::link::GetU32(&host.Messages(100)[0].payload[3]), 0xFu);
    ASSERT_TRUE(waitFor([&] { return sim.LogLines("rx 17 70 3").size() == 2; }));

    // A set the library ends without the program (a send that went out only in part reports -1) is
    // reported with its slot; the program's own stop with -1.
    host.Forget();
    link.DisConnect(-1);
    link.Stop();
    EXPECT_EQ(host.Posts(), (std::vector<Posted>{{WM_LINK_LOST, 0, 0}, {WM_LINK_LOST, -1, 0}}));
    EXPECT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));
}

TEST_F(RecorderLinkTest, RefusedLoginsCarryTheirResultAndKeepNoConnection) {
    StartSim({});
    struct Case {
        const char* id;
        const char* password;
        const char* forced;  // a refusal the recorder is told to give
        uint16_t result;
    };
    const Case cases[] = {
        {"admin", "wrong", nullptr, 1},
        {"nobody", kPassword, nullptr, 0},
        {"admin", kPassword, "12", 12},
        {"admin", kPassword, "11", 11},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sim.Command(std::string("refuse ") + (c.forced ? c.forced : "off")));
        host.Forget();
        CLiveClient link(host, Settings());
        link.SetAccount(c.id, c.password);
        EXPECT_EQ(link.Start("127.0.0.1", sim.Port(), 17, 1, -1), 0) << c.id;
        auto replies = host.Messages(20);
        ASSERT_EQ(replies.size(), 1u) << c.id;
        EXPECT_EQ(oku::link::GetU16(&replies[0].payload[3]), c.result) << c.id;
        // Nothing of the configuration goes to a refused client.
        EXPECT_LT(replies[0].payload.size(), 64u) << c.id;
        EXPECT_EQ(link.GetConnectedIP(), 0) << c.id;
        // Data connections of a client that is not logged in are refused.
        EXPECT_EQ(link.Start("127.0.0.1", sim.Port(), 16, 1, -1), 0) << c.id;
    }
    ASSERT_TRUE(sim.Command("refuse off"));
    // A User-level account is let in with result 4.
    CLiveClient guest(host, Settings());
    guest.SetAccount("guest", "gpw");
    host.Forget();
    ASSERT_EQ(guest.Start("127.0.0.1", sim.Port(), 17, 1, -1), 1);
    EXPECT_EQ(guest.m_LoginResult.load(), 4);
}

TEST_F(RecorderLinkTest, FramesInPiecesJoinIntoPicturesThatDecode) {
    StartSim({"--cameras", "2"});
    ASSERT_TRUE(sim.Command("pieces 3000"));
    host.model.Blocks().system.displayMode = 0;  // one pane: camera 0
    CLiveClient link(host, Settings());
    link.SetAccount("admin", kPassword);
    ASSERT_TRUE(Connect(link, 0));
    ASSERT_TRUE(host.WaitFrames([](auto& f) { return f.size() >= 2; }));
    for (auto& f : host.Frames()) {
        EXPECT_EQ(f.camera, 0);
        EXPECT_GT(f.pieces, 1);
        EXPECT_TRUE(Decodes(f));
    }
}

TEST_F(RecorderLinkTest, RequestsGetTheirReplies) {
    StartSim({"--cameras", "4"});
    CLiveClient link(host, Settings());
    link.SetAccount("admin", kPassword);
    ASSERT_TRUE(Connect(link, 0));
    ASSERT_EQ(host.Messages(20).size(), 1u);
    oku::RecorderConfig config;
    ASSERT_EQ(config.LoadFromLoginReply(host.Messages(20)[0].payload), 1);
    auto send = [&](const std::vector<uint8_t>& m) { return link.Send(m.data(), m.size(), 17, nullptr); };

    // A relay switched: its state comes back (code 157, kind 1).
    const uint8_t relay[] = {2, 1};
    ASSERT_EQ(send(oku::link::MakeRequest(1, 152, relay)), 1);
    ASSERT_TRUE(host.WaitMessage(157));
    EXPECT_EQ(host.Messages(157)[0].payload, (std::vector<uint8_t>{1, 157, 0, 2, 1, 1}));

    // The colour lock: granted, with the cameras' colour blocks.
    const uint8_t colour = 1;
    ASSERT_EQ(send(oku::link::MakeRequest(1, 155, {&colour, 1})), 1);
    ASSERT_TRUE(host.WaitMessage(155));
    auto lock = host.Messages(155)[0].payload;
    ASSERT_EQ(lock.size(), 6u + 16 * 152);
    EXPECT_EQ(std::vector<uint8_t>(lock.begin(), lock.begin() + 6),
              (std::vector<uint8_t>{1, 155, 0, 0, 0, 1}));
    EXPECT_EQ(lock[6], 128);

    // A configuration change is applied and every session gets the refreshed configuration.
    config.camera(0).setText(oku::camera_record::kTitle, oku::camera_record::kTitleSize, "Front door");
    oku::ConfigChangeFlags flags;
    flags.bytes[oku::ConfigChangeFlags::kCameraPage] = 1;
    ASSERT_EQ(send(oku::BuildConfigChangeRequest(config, oku::kSendCameras, flags)), 1);
    ASSERT_TRUE(host.WaitMessage(230));
    oku::RecorderConfig refreshed;
    ASSERT_EQ(refreshed.LoadFromRefresh(host.Messages(230)[0].payload), 1);
    EXPECT_EQ(refreshed.camera(0).text(oku::camera_record::kTitle, oku::camera_record::kTitleSize),
              "Front door");
    EXPECT_EQ(refreshed.users, config.users);
    EXPECT_TRUE(sim.WaitForLog("config changed sections=0x00000002"));
    EXPECT_TRUE(sim.WaitForLog("rx 17 170 23502"));

    // A pan/tilt request is taken (and logged) without a reply.
    uint8_t ptz[5] = {3};
    oku::link::PutU32(ptz + 1, 51);
    auto panel = oku::link::MakeRequest(2, 190, ptz);
    ASSERT_EQ(send(panel), 1);
    EXPECT_TRUE(sim.WaitForLog("rx 17 190 8 kind=2 camera=3 function=51"));
    link.Stop();
    // The recorder keeps one session per address: the guest logs in once the admin's has ended.
    ASSERT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));

    // A User may not take the set-up lock nor change the configuration.
    CLiveClient guest(host, Settings());
    guest.SetAccount("guest", "gpw");
    host.Forget();
    ASSERT_TRUE(Connect(guest, 1));
    const uint8_t setup = 0;
    auto lockRequest = oku::link::MakeRequest(1, 155, {&setup, 1});
    ASSERT_EQ(guest.Send(lockRequest.data(), lockRequest.size(), 17, nullptr), 1);
    ASSERT_TRUE(host.WaitMessage(155));
    EXPECT_EQ(host.Messages(155)[0].payload, (std::vector<uint8_t>{1, 155, 0, 1, 0, 0}));
    auto change = oku::BuildConfigChangeRequest(config, oku::kSendSystem, flags);
    ASSERT_EQ(guest.Send(change.data(), change.size(), 17, nullptr), 1);
    EXPECT_TRUE(sim.WaitForLog("config change refused for guest"));
}

TEST_F(RecorderLinkTest, TheRecorderCanBeMadeToCloseToFallSilentAndToStall) {
    StartSim({"--cameras", "1"});
    CLiveClient link(host, Settings());
    link.SetAccount("admin", kPassword);
    ASSERT_TRUE(Connect(link, 3));
    // Losing the main data connection ends the session: one WM_LINK_LOST for the slot.
    ASSERT_TRUE(sim.Command("close 16"));
    ASSERT_TRUE(host.WaitPost({WM_LINK_LOST, 3, 0}));
    EXPECT_EQ(link.m_LoginResult.load(), 0);
    EXPECT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));

    // A silent recorder answers nothing, and speaks again when told.
    host.Forget();
    ASSERT_TRUE(Connect(link, 3));
    const auto keepAlive = oku::link::KeepAliveRequest();
    ASSERT_TRUE(sim.Command("silent on"));
    ASSERT_EQ(link.Send(keepAlive.data(), keepAlive.size(), 17, nullptr), 1);
    ASSERT_TRUE(sim.WaitForLog("rx 17 70 3"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(host.Messages(100).empty());
    ASSERT_TRUE(sim.Command("silent off"));
    ASSERT_EQ(link.Send(keepAlive.data(), keepAlive.size(), 17, nullptr), 1);
    EXPECT_TRUE(host.WaitMessage(100));
    link.Stop();

    // An answer held back longer than the client waits: the connection is not made.
    ASSERT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));
    ASSERT_TRUE(sim.Command("stall 3000"));
    auto quick = Settings();
    quick.answerTimeoutMs = 300;  // the time-out is the case here: ten times shorter than the stall
    CLiveClient impatient(host, quick);
    impatient.SetAccount("admin", kPassword);
    EXPECT_EQ(impatient.Start("127.0.0.1", sim.Port(), 17, 3, -1), 0);
}

TEST_F(RecorderLinkTest, TwoWayAudioCarriesSoundBothWaysUntilTheRecorderEndsIt) {
    StartSim({"--cameras", "1"});
    CLiveClient link(host, Settings()), audio(host, Settings());
    link.SetAccount("admin", kPassword);
    // Audio needs a logged-in client of the same address.
    EXPECT_EQ(audio.Start("127.0.0.1", sim.Port(), 25, 5, -1), 0);
    ASSERT_TRUE(Connect(link, 0));
    ASSERT_EQ(audio.Start("127.0.0.1", sim.Port(), 25, 5, -1), 1);
    ASSERT_EQ(audio.Start("127.0.0.1", sim.Port(), 24, 5, -1), 1);
    EXPECT_TRUE(sim.WaitForLog("rx 25 310 5"));
    EXPECT_TRUE(sim.WaitForLog("rx 24 330 5"));

    // The recorder accepts (audio control, sub-code 0) and sends its sound once a second.
    ASSERT_TRUE(host.WaitMessage(350));
    auto control = host.Messages(320);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].payload, (std::vector<uint8_t>{1, 64, 1, 0, 0}));
    EXPECT_EQ(control[0].slot, 5);
    EXPECT_EQ(host.Messages(350)[0].payload.size(), 4u + 1625);

    // A captured block goes to the recorder on the audio command connection: 1,636 bytes.
    std::vector<uint8_t> block(1625 + 11, 0);
    oku::link::PutU32(block.data(), 1625 + 7);
    block[4] = 1;
    oku::link::PutU16(&block[5], 350);
    ASSERT_EQ(audio.Send(block.data(), block.size(), 25, nullptr), 1);
    EXPECT_TRUE(sim.WaitForLog("rx 25 350 1632"));

    ASSERT_TRUE(sim.Command("audio-stop"));
    EXPECT_TRUE(host.WaitMessage(360));
    audio.Stop();
    link.Stop();
}

TEST_F(RecorderLinkTest, APushedAlarmReachesTheAlarmClientWithTheSendersAddress) {
    CAlarmClient alarm(host, Settings());
    ASSERT_EQ(alarm.AlarmStart(0), 1);
    ASSERT_GT(alarm.AlarmPort(), 0);
    StartSim({"--alarm-to", "127.0.0.1:" + std::to_string(alarm.AlarmPort())});
    ASSERT_TRUE(sim.Command("alarm 3 1 2"));
    ASSERT_TRUE(
        host.WaitPost({WM_ALARM_REPORT, AlarmReportParam{uint16_t(sim.Port()), 3, 1, 2}.pack(), kLoopback}));
    alarm.AlarmStop();
}

TEST_F(RecorderLinkTest, ADialledModemSessionLogsInAndKeepsStrictTurns) {
    StartSim({"--cameras", "2", "--modem"});
    ASSERT_FALSE(sim.ModemDevice().empty());
    ASSERT_TRUE(oku::link::SaveModemConfig({sim.ModemDevice(), "ATE0V1"}));
    CDialLink dial(host, FastModem());
    dial.SetAccount("admin", kPassword);
    ASSERT_EQ(dial.m_Tag.load(), -1);
    ASSERT_EQ(dial.Dial("5551234", 2), 1);

    // The login goes out on its own; the reply arrives on slot 2 and the modem's follow-up asks for
    // camera 0, whose frames come as the recorder's later turns.
    ASSERT_TRUE(host.WaitFrames([](auto& f) { return f.size() >= 3; }));
    EXPECT_EQ(dial.m_Connected.load(), 1);
    EXPECT_EQ(dial.m_LoginResult.load(), 2);
    auto logins = host.Messages(20);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].slot, 2);
    EXPECT_EQ(logins[0].via, Received::Via::kDial);
    EXPECT_TRUE(sim.WaitForLog("rx modem 10 41 id=admin"));
    EXPECT_TRUE(sim.WaitForLog("rx modem 50 12 mode=2 speed=1 mask=0x00000001"));
    for (auto& f : host.Frames()) {
        EXPECT_EQ(f.camera, 0);
        EXPECT_TRUE(Decodes(f));
    }

    // A queued request goes out as one answer; camera 1 follows.
    char cameras[16] = {};
    cameras[1] = 1;
    ASSERT_EQ(dial.RequestCameras(cameras), 1);
    ASSERT_TRUE(sim.WaitForLog("rx modem 110 7 mask=0x00000002"));
    host.Forget();
    ASSERT_TRUE(host.WaitFrames([](auto& f) { return HasCamera(f, 1); }));
    ExpectStrictTurns(sim);

    dial.HangUp();
    ASSERT_TRUE(host.WaitPost({WM_LINK_LOST, 2, 1}));
    EXPECT_EQ(dial.m_Connected.load(), 0);
    EXPECT_EQ(dial.m_Tag.load(), -1);
    EXPECT_EQ(dial.QueuedRequests(), 0u);
    EXPECT_TRUE(sim.WaitForLog("modem call ended"));
}

TEST_F(RecorderLinkTest, ACallFromTheRecorderIsAnsweredAndLoggedInAfterItsCallBackRequest) {
    StartSim({"--cameras", "2", "--modem"});
    ASSERT_TRUE(oku::link::SaveModemConfig({sim.ModemDevice(), "ATE0V1"}));
    host.model.SwitchSlot(4);
    CAnswerLink answer(host, FastModem());
    answer.SetAccount("korvo", "3907716");
    ASSERT_EQ(answer.Answer(), 1);

    for (int call = 0; call < 2; ++call) {
        host.Forget();
        ASSERT_TRUE(sim.Command("call 5"));
        // The recorder speaks first; the login answers its call-back request.
        ASSERT_TRUE(host.WaitFrames([](auto& f) { return f.size() >= 2; }))
            << "call " << call << ": " << ::testing::PrintToString(sim.Log());
        auto callbacks = host.Messages(270);
        ASSERT_FALSE(callbacks.empty());
        EXPECT_EQ(callbacks[0].payload[3], 5);
        EXPECT_EQ(callbacks[0].slot, 4);
        EXPECT_EQ(callbacks[0].via, Received::Via::kAnswer);
        EXPECT_EQ(host.model.AnswerCall(), 1);
        EXPECT_EQ(answer.m_LoginResult.load(), 3);
        EXPECT_TRUE(sim.WaitForLog("login modem id=korvo result=3"));
        ExpectStrictTurns(sim);

        // The recorder hangs up: the link reports it and waits for the next call.
        ASSERT_TRUE(sim.Command("hangup"));
        ASSERT_TRUE(host.WaitPost({WM_LINK_LOST, 4, 0}));
        EXPECT_EQ(host.model.AnswerCall(), 0);
        EXPECT_EQ(answer.m_Tag.load(), -1);
        ASSERT_TRUE(sim.Command("log clear"));
    }
}
