// The client's recorder link classes on their own: the messages they build and what they tell the
// main window, without a recorder.
#include <gtest/gtest.h>

#include <cstring>

#include "LinkTestHost.h"
#include "client/core/CAlarmClient.h"
#include "client/core/CLiveClient.h"
#include "client/core/ClientMessages.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "libs/link/LinkMessage.h"

using namespace linktest;
using oku::client::MainDataFields;

namespace {

// Takes ints so that run-time values, such as the kind and code of a notice below, can stand in
// the braces, where a list of uint8_t would refuse the narrowing. Each value keeps its low eight
// bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

}  // namespace

TEST(LinkClasses, MainDataFieldsFollowTheSlotTheSplitSettingAndTheMultiConnectionEntry) {
    oku::testing::TempRoot root;
    TestHost host(root);
    auto& w = host.model;
    w.ConnectTargetChosen(2, oku::client::kLinkTcp, 7);
    // The speed is stored as text under site 7, the target slot 2 was just given, and must come
    // back as the number 3 in the second field of every case below.
    oku::SiteValue(w.Blocks().sites, 7, 1, oku::kSiteColumnSpeed, "3");
    struct Case {
        uint8_t split;
        int single;
        uint32_t mask;
    };
    // With no single camera (-1) the split alone sets the mask: 0x003F is cameras 0 to 5, 0x01FF
    // the first nine. A single camera wins over the split: 5 gives 1 << 5 = 0x0020, and 0 under
    // split 7 gives 0x0001, so 0 must count as a camera and not as "none".
    const Case cases[] = {{0, -1, 0x0001}, {1, -1, 0x000F}, {2, -1, 0x003F}, {3, -1, 0xFFFF}, {4, -1, 0x01FF},
                          {5, -1, 0x03FF}, {7, -1, 0xFFFF}, {1, 5, 0x0020},  {7, 0, 0x0001}};
    for (const Case& c : cases) {
        w.Blocks().system.displayMode = c.split;
        w.SingleCameraChosen(2, c.single);
        EXPECT_EQ(oku::client::MainDataConnectFields(w, 2), (MainDataFields{1, 3, c.mask}))
            << "split " << int(c.split) << " single " << c.single;
    }
    // A multi-connection slot asks for the flagged cameras of the entry being connected, at speed 1.
    w.ConnectTargetChosen(2, oku::client::kLinkMulti, 7);
    // The flags go into entry 4 while the target number stays 7, so a mask read from entry 7 would
    // fail. Cameras 0 and 9 give 0x0001 + 0x0200 = 0x0201.
    w.m_MultiEntryStarting = 4;
    w.Blocks().multiConnect.entries[4].cameras[0] = 1;
    w.Blocks().multiConnect.entries[4].cameras[9] = 1;
    EXPECT_EQ(oku::client::MainDataConnectFields(w, 2), (MainDataFields{3, 1, 0x0201}));
}

TEST(LinkClasses, CameraRequestsInBothForms) {
    char cameras[16] = {};
    cameras[0] = 1;
    cameras[15] = 1;
    EXPECT_EQ(oku::client::CameraMaskOf(cameras), 0x8001);
    // The first four bytes, low byte first, count what follows them: 3 bytes up to the code 110, 4
    // of address and 4 of mask make 11.
    EXPECT_EQ(oku::client::CameraRequestTcp(0x0100007F, 0x8001),
              Bytes({11, 0, 0, 0, 1, 110, 0, 0x7F, 0, 0, 1, 0x01, 0x80, 0, 0}));
    // The modem form leaves out the address, so the count falls from 11 to 7.
    EXPECT_EQ(oku::client::CameraRequestModem(0x8001), Bytes({7, 0, 0, 0, 1, 110, 0, 0x01, 0x80, 0, 0}));
}

TEST(LinkClasses, TheLoginCarriesTheAccountZeroPaddedWithNothingOfAnEarlierOne) {
    oku::testing::TempRoot root;
    TestHost host(root);
    CLiveClient link(host);
    // The long account goes in first so that any byte of it left behind "admin" or "pw" would show
    // in the 16-byte fields compared below.
    link.SetAccount("operator-number1", "a-long-password!");  // both cut to 15 bytes
    EXPECT_EQ(link.Id(), "operator-number");
    link.SetAccount("admin", "pw");
    auto tcp = link.LoginMessage(0x0100007F, 17);
    ASSERT_EQ(tcp.size(), 45u);
    // The count of 41 leaves out its own four bytes, hence 45 in all: 3 up to the code 10, 2 for
    // the type 17, 16 each for name and password, 4 for the address.
    EXPECT_EQ(std::vector<uint8_t>(tcp.begin(), tcp.begin() + 9), Bytes({41, 0, 0, 0, 1, 10, 0, 17, 0}));
    std::vector<uint8_t> id(16, 0), password(16, 0);
    std::memcpy(id.data(), "admin", 5);
    std::memcpy(password.data(), "pw", 2);
    EXPECT_EQ(std::vector<uint8_t>(tcp.begin() + 9, tcp.begin() + 25), id);
    EXPECT_EQ(std::vector<uint8_t>(tcp.begin() + 25, tcp.begin() + 41), password);
    EXPECT_EQ(std::vector<uint8_t>(tcp.begin() + 41, tcp.end()), Bytes({0x7F, 0, 0, 1}));
    // Over a modem line: type 0 and address 0, the account alike.
    auto modem = link.LoginMessage(0, 0);
    EXPECT_EQ(std::vector<uint8_t>(modem.begin(), modem.begin() + 9), Bytes({41, 0, 0, 0, 1, 10, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(modem.begin() + 9, modem.begin() + 41),
              std::vector<uint8_t>(tcp.begin() + 9, tcp.begin() + 41));
    EXPECT_EQ(std::vector<uint8_t>(modem.begin() + 41, modem.end()), Bytes({0, 0, 0, 0}));
}

TEST(LinkClasses, AnEndedSetForgetsTheLoginAndPostsLinkLostWithTheValue) {
    oku::testing::TempRoot root;
    TestHost host(root);
    CLiveClient link(host);
    // Both are set by hand, as no recorder is there to set them, so the zeros checked below can
    // only come from DisConnect.
    link.m_LoginResult = 2;
    link.m_KeyFrameSeen[3] = 1;
    link.DisConnect(-1);
    // The second call finds the login already forgotten and must still post: each end is reported
    // with its own value, -1 included.
    link.DisConnect(6);
    EXPECT_EQ(link.m_LoginResult.load(), 0);
    EXPECT_EQ(link.m_KeyFrameSeen[3].load(), 0);
    EXPECT_EQ(host.Posts(), (std::vector<Posted>{{WM_LINK_LOST, -1, 0}, {WM_LINK_LOST, 6, 0}}));
}

TEST(LinkClasses, APushedAlarmIsReportedOnlyWhenItIsANoticeAndTheWindowCanTakeIt) {
    oku::testing::TempRoot root;
    TestHost host(root);
    CAlarmClient alarm(host);
    auto& w = host.model;
    auto notice = [](int kind, int code) {
        // Code and port go low byte first: 250 becomes 250, 0 and 0x2F, 0x16 is 0x162F = 5679. The
        // notice is eight bytes long, so the seven-byte case below is one short.
        auto m = Bytes({kind, code & 0xFF, code >> 8, 7, 0x2F, 0x16, 2, 9});  // camera 7, port 5679
        return m;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        uint8_t connecting, searchStarting;
        bool stored, posted;
    };
    const Case cases[] = {
        {"a notice", notice(1, 250), 0, 0, true, true},
        {"kind 2", notice(2, 250), 0, 0, false, false},
        {"another code", notice(1, 251), 0, 0, false, false},
        {"too short", Bytes({1, 250, 0, 7, 0x2F, 0x16, 2}), 0, 0, false, false},
        {"while connecting", notice(1, 250), 1, 0, true, false},
        {"while the search program starts", notice(1, 250), 0, 1, true, false},
    };
    for (const Case& c : cases) {
        // Posts and alarm bytes are cleared for each case; otherwise a report from the case before
        // would be compared again.
        host.Forget();
        w.AlarmNoticed(0, 0, 0);
        w.m_bConnecting = c.connecting;
        w.m_bSearchStarting = c.searchStarting;
        auto p = c.payload;
        // The return is 1 for refused payloads too, so only the posts tell whether an alarm was
        // reported.
        EXPECT_EQ(alarm.ReceiveAlarm(p.data(), p.size(), 0x0A00000A), 1) << c.what;
        // The notice travels with the report; the window's alarm bytes wait for the window to take it.
        EXPECT_EQ(w.AlarmNumber() | w.AlarmKind() | w.AlarmSensor(), 0) << c.what;
        // The first parameter packs port, camera and the last two bytes of the notice; the second
        // is the address handed to ReceiveAlarm.
        const std::vector<Posted> reported = {
            {WM_ALARM_REPORT, AlarmReportParam{5679, 7, 2, 9}.pack(), 0x0A00000A}};
        EXPECT_EQ(host.Posts(), c.posted ? reported : std::vector<Posted>()) << c.what;
    }
}
