// The client's window connecting its recorder slots end to end: the real main window on the offscreen
// platform, its connect, login and find dialogs driven through their widgets, against running test
// recorders (oku-recsim, over TCP and over a modem line) and the test lookup server (oku-lookupd).
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ClientWindowFixture.h"
#include "WindowTesting.h"
#include "client/CClientMainDlg.h"
#include "client/CConnectLoginDlg.h"
#include "client/CFindTypeDlg.h"
#include "client/CSiteConnectDlg.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/ClientMessages.h"
#include "client/core/FieldCipher.h"
#include "client/core/MultiGroupList.h"
#include "common/DialogLook.h"
#include "common/core/DialUpLock.h"
#include "libs/link/ModemConfig.h"
#include "libs/link/testing/FakeModem.h"
#include "libs/link/testing/QuietPeers.h"
#include "libs/lookup/LookupSettings.h"
#include "platform/Cp949.h"
#include "platform/File.h"
#include "platform/KeyStore.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "skins/Skin.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace oku::client;
using oku::recsim::testing::RecsimProcess;
using oku::testing::pumpUntil;

namespace {

using clienttest::clientSkin;
using clienttest::kConnectButton;
using clienttest::kServerButton;
using clienttest::Received;
using clienttest::saveShot;

std::filesystem::path BuildProgram(const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    return std::filesystem::path(build ? build : ".") / "bin" / name;
}

class ClientConnect : public clienttest::ClientWindowFixture {};

}  // namespace

TEST_F(ClientConnect, TheChosenSiteIsConnectedInTheRecordersOrderWhileTheWindowRunsOn) {
    StartSim(sim, {"--cameras", "4", "--site", "oku-recsim"});
    CClientMainDlg& w = Open();
    oku::testing::LoopWatch watch;
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3029, 3028}));
    ChooseSite("oku-recsim", false, "OkuClient-site-connect.png");
    Login("admin", "admin", "OkuClient-login.png");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(w.Model().Connected(0), 1);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkTcp);
    EXPECT_EQ(w.Model().SiteAddress(0), "127.0.0.1");
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3028, 3029}));
    EXPECT_EQ(w.Model().m_Links.live[0]->m_LoginResult.load(), 2);
    EXPECT_TRUE(pumpUntil([&] { return w.Control(CClientMainDlg::IDC_SPLIT_FIRST)->isEnabled(); }));
    EXPECT_TRUE(Boxes().empty());

    const auto rx = Received(sim);
    ASSERT_GE(rx.size(), 18u);
    EXPECT_EQ(rx[0], "rx 17 10 41 id=admin");
    for (int t = 0; t < 16; ++t) EXPECT_EQ(rx[size_t(1 + t)], "rx " + std::to_string(t) + " 30 5");
    EXPECT_EQ(rx[17], "rx 16 50 12 mode=1 speed=1 mask=0x00000001");
    for (auto& l : sim.Log()) EXPECT_EQ(l.find("admin admin"), std::string::npos) << l;
    // The window ran its loop all along, never a nested one.
    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
    saveShot(w, "OkuClient-connected.png");

    // Keep-alive requests go out on the command connection.
    ASSERT_TRUE(sim.Command("log clear"));
    w.OnTimer(kKeepAliveTimer);
    EXPECT_TRUE(sim.WaitForLog("rx 17 70 3"));

    // The server buttons switch the current slot; the old slot stays connected.
    ClickServer(1);
    EXPECT_EQ(w.Model().CurrentSlot(), 1);
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3029, 3028}));
    EXPECT_EQ(w.Faces(kServerButton + 0), (ButtonFaces{3100, 3099}));
    EXPECT_EQ(w.Faces(kServerButton + 1), (ButtonFaces{3102, 3103}));
    EXPECT_FALSE(w.Control(CClientMainDlg::IDC_SPLIT_FIRST)->isEnabled());
    ClickServer(1);  // the current slot's own button does nothing
    EXPECT_EQ(w.Model().CurrentSlot(), 1);
    ClickServer(0);
    EXPECT_EQ(w.Model().CurrentSlot(), 0);
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3028, 3029}));
    EXPECT_TRUE(w.Control(CClientMainDlg::IDC_SPLIT_FIRST)->isEnabled());
    EXPECT_EQ(w.Model().Connected(0), 1);

    // Losses that name no slot change nothing.
    w.Messages().post(WM_LINK_LOST, -1, 0);
    w.Messages().post(WM_LINK_LOST, 42, 1);
    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(w.Model().Connected(0), 1);

    // The connect button disconnects: the tools are released and nothing stays open.
    ASSERT_TRUE(sim.Command("log clear"));
    Click(w.Control(kConnectButton));
    EXPECT_EQ(w.Model().Connected(0), 0);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkFree);
    EXPECT_EQ(w.Model().KeepAliveMisses(0), -1);
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3029, 3028}));
    EXPECT_FALSE(w.Control(CClientMainDlg::IDC_SPLIT_FIRST)->isEnabled());
    EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("rx 17 156 5").size() >= 3; }));
    EXPECT_EQ(sim.LogLines("rx 17 156 5").size(), 3u);
    EXPECT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));
    std::vector<std::string> sessions;
    EXPECT_TRUE(pumpUntil([&] { return sim.Command("sessions", &sessions) && sessions.empty(); }));

    // Connected again, the recorder ends the session: the slot is dropped at once.
    ChooseSite("oku-recsim");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(w.Model().Connected(0), 1);
    ASSERT_TRUE(sim.Command("close 16"));
    EXPECT_TRUE(pumpUntil([&] { return w.Model().Connected(0) == 0; }));
    EXPECT_EQ(w.Model().SlotKind(0), kLinkFree);
    EXPECT_EQ(w.Faces(kServerButton + 0), (ButtonFaces{3099, 3100}));
}

TEST_F(ClientConnect, AWrongPasswordShowsItsTextAndLeavesNoConnectionAtTheRecorder) {
    StartSim(sim, {"--site", "oku-recsim"});
    CClientMainDlg& w = Open();
    ChooseSite("oku-recsim");
    Login("admin", "wrong");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Password is wrong"); }));
    EXPECT_FALSE(BoxShown("Not Found Address"));
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Warning\tPassword is wrong");
    EXPECT_EQ(w.Model().Connected(0), 0);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkFree);
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3029, 3028}));
    EXPECT_TRUE(sim.WaitForLog("login 17 id=admin result=1"));
    std::vector<std::string> sessions;
    ASSERT_TRUE(sim.Command("sessions", &sessions));
    EXPECT_TRUE(sessions.empty());
    EXPECT_EQ(sim.LogLines("rx 0 30").size(), 0u);  // no data connection was opened
    EXPECT_EQ(w.Model().m_Links.live[0]->GetConnectedIP(), 0);
    EXPECT_EQ(w.Model().m_bShowNotFound.load(), 1);
}

// The keep-alive period is shortened. A recorder that stops sending anything is given up on the
// fourth pass after its last message, with the window's loop running throughout.
TEST_F(ClientConnect, ASilentRecorderIsDroppedOnTheFourthSilentPass) {
    StartSim(sim, {"--cameras", "2", "--site", "oku-recsim"});
    CClientMainDlg& w = Open([](CClientMainDlg& d) { d.Model().SetKeepAlivePeriod(400); });
    ChooseSite("oku-recsim");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(w.Model().Connected(0), 1);
    // What each pass leaves in the count (the window's own handler runs first).
    std::vector<int> counts;
    QObject::connect(&w.Messages(), &oku::qt::MessageWindow::timerFired, &w, [&](int id) {
        if (id == kKeepAliveTimer && w.Model().Connected(0)) counts.push_back(w.Model().KeepAliveMisses(0));
    });
    ASSERT_TRUE(pumpUntil([&] { return counts.size() >= 3; }));
    oku::testing::LoopWatch watch;
    ASSERT_TRUE(sim.Command("silent on"));
    ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) == 0; }, 60000));
    EXPECT_GT(watch.ticks(), 20);
    EXPECT_EQ(watch.deepestLoop(), 0);
    ASSERT_GE(counts.size(), 4u);
    const std::vector<int> last(counts.end() - 4, counts.end());
    EXPECT_EQ(last, (std::vector<int>{1, 2, 3, 4})) << ::testing::PrintToString(counts);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkFree);
    EXPECT_EQ(w.Model().KeepAliveMisses(0), -1);
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3029, 3028}));
    EXPECT_GE(sim.LogLines("rx 17 70 3").size(), 4u);
    EXPECT_TRUE(Boxes().empty());
}

// A listening socket that never accepts, and a closed port: each fails within the link's deadlines
// with "Not Found Address", while a timer of the window's thread keeps firing. Meanwhile the connect
// button and the server buttons do nothing.
TEST_F(ClientConnect, AnAddressThatNeverAnswersFailsWithinTheDeadline) {
    oku::link::testing::MuteListener mute;
    ASSERT_TRUE(mute.Listening());
    const int closedPort = oku::link::testing::ClosedPort();
    ASSERT_NE(closedPort, 0);
    CClientMainDlg& w = Open([](CClientMainDlg& d) {
        d.Model().m_LinkSettings.connectTimeoutMs = 2000;
        d.Model().m_LinkSettings.answerTimeoutMs = 2000;
    });
    SetRow(0, oku::kSiteLan, "mute", "127.0.0.1", mute.Port());
    SetRow(1, oku::kSiteLan, "closed", "127.0.0.1", closedPort);

    for (const char* site : {"mute", "closed"}) {
        ClearBoxes();
        // The longest the loop went without a tick: a connect that blocked it would show as one gap
        // of its whole time, while a loaded machine only spaces the ticks out.
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        timer.start(20);
        ChooseSite(site);
        Login("admin", "admin");
        const auto began = std::chrono::steady_clock::now();
        if (std::string(site) == "mute") {
            // A second press and another slot's button are ignored while the connect runs.
            ASSERT_TRUE(w.ConnectWorkRunning());
            Click(w.Control(kConnectButton));
            ClickServer(3);
            EXPECT_TRUE(!w.SiteDialog() || !w.SiteDialog()->isVisible());
            EXPECT_EQ(w.Model().CurrentSlot(), 0);
        }
        ASSERT_TRUE(Settled()) << site;
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_TRUE(pumpUntil([&] { return BoxShown("Not Found Address. Connect Fail"); })) << site;
        EXPECT_EQ(Boxes().size(), 1u) << site;
        EXPECT_LT(took, std::chrono::seconds(20)) << site;
        if (std::string(site) == "mute") {
            EXPECT_GE(took, std::chrono::milliseconds(1900));
            EXPECT_LT(longestGap, 1500);
        }
        EXPECT_EQ(w.Model().Connected(0), 0) << site;
        EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3029, 3028})) << site;
        EXPECT_EQ(w.Model().m_Links.live[0]->GetConnectedIP(), 0) << site;
    }
}

// "Find a Place" finds a site by its exact name (a miss says so and keeps the dialog); a login text of
// more than 15 characters is cut to 15.
TEST_F(ClientConnect, FindAPlaceTakesTheSiteAndTheLoginIsCutTo15Characters) {
    const int closedPort = oku::link::testing::ClosedPort();
    ASSERT_NE(closedPort, 0);
    CClientMainDlg& w = Open();
    SetRow(4, oku::kSiteLan, "Shop", "127.0.0.1", closedPort);
    SetRow(9, oku::kSiteLan, "depot", "10.255.255.1", closedPort);
    Click(w.Control(kConnectButton));
    QPointer<CSiteConnectDlg> site;
    ASSERT_TRUE(pumpUntil([&] { return (site = w.SiteDialog()) && site->isVisible(); }));
    // OK with no line: "Not Select", and the dialog stays.
    Click(site->findChild<QPushButton*>("1"));
    EXPECT_TRUE(BoxShown("Not Select"));
    EXPECT_TRUE(site->isVisible());

    // A name that differs in case is no match; the exact one ends the dialog with its site.
    for (const char* text : {"shop", "Shop"}) {
        Click(site->findChild<QPushButton*>("3093"));
        QPointer<CFindTypeDlg> find;
        ASSERT_TRUE(pumpUntil([&] { return (find = site->FindDialog()) && find->isVisible(); }));
        QTest::keyClicks(find->Edit(), text);
        if (std::string(text) == "shop") saveShot(*find, "OkuClient-find-place.png");
        Click(find->findChild<QPushButton*>("1"));
        ASSERT_TRUE(pumpUntil([&] { return find.isNull(); }));
        if (std::string(text) == "shop") {
            EXPECT_TRUE(BoxShown("There is not a name matching for the place!!!"));
            EXPECT_TRUE(site->isVisible());
        }
    }
    CConnectLoginDlg* login = WaitLogin();
    ASSERT_NE(login, nullptr);
    QTest::keyClicks(login->IdEdit(), "abcdefghijklmnopqrst");
    QTest::keyClicks(login->PasswordEdit(), "0123456789ABCDEFGHIJ");
    Click(login->findChild<QPushButton*>("1"));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.Model().m_Links.live[0]->Id(), "abcdefghijklmno");
    EXPECT_EQ(w.Model().SiteRow(0), 4);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkTcp);
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Not Found Address. Connect Fail"); }));
}

// A Dial site: the call goes through the recorder's modem, the login follows when it connects, and
// the modem is the suite's until the call ends. Meanwhile no other slot may dial.
TEST_F(ClientConnect, ADialSiteCallsTheRecordersModem) {
    StartSim(sim, {"--cameras", "2", "--modem"});
    ASSERT_TRUE(oku::link::SaveModemConfig({sim.ModemDevice(), "ATE0V1"}));
    CClientMainDlg& w =
        Open([](CClientMainDlg& d) { d.Model().m_ModemSettings = oku::link::testing::QuickModemSettings(); });
    SetRow(1, oku::kSiteDial, "dial-up", "5551234", 0);
    auto flag = [] {
        auto v = oku::KeyStore::machine().read("Software\\ZUR_Iduviv\\Other");
        return v && !v->data.empty() ? int(v->data[0]) : -1;
    };

    // A cancelled login gives the modem back.
    ChooseSite("dial-up");
    ASSERT_NE(WaitLogin(), nullptr);
    EXPECT_TRUE(oku::DialUpLock::inUse());
    Click(w.LoginDialog()->findChild<QPushButton*>("2"));
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(oku::DialUpLock::inUse());
    EXPECT_EQ(flag(), 0);

    ChooseSite("dial-up");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.Model().Connected(0), 1);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkModem);
    EXPECT_TRUE(sim.WaitForLog("rx modem 10 41 id=admin", 30000)) << ::testing::PrintToString(sim.Log());
    EXPECT_TRUE(sim.WaitForLog("rx modem 50 12 mode=2 speed=1 mask=0x00000001", 30000));
    EXPECT_TRUE(pumpUntil([&] { return w.Model().m_Links.dial->m_LoginResult.load() == 2; }));
    EXPECT_TRUE(oku::DialUpLock::inUse());
    EXPECT_EQ(flag(), 1);
    // The call's own speed popup offers all three speeds until the call ends.
    ASSERT_NE(w.ModemSpeedPopup(), nullptr);
    EXPECT_TRUE(w.ModemSpeedPopup()->isVisible());

    // Another slot may not dial while this call is up.
    ClickServer(1);
    ChooseSite("dial-up");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(BoxShown("Modem Used"));
    EXPECT_TRUE(!w.LoginDialog() || !w.LoginDialog()->isVisible());
    EXPECT_EQ(w.Model().Connected(1), 0);

    // Disconnecting hangs up and gives the modem back.
    ClickServer(0);
    Click(w.Control(kConnectButton));
    EXPECT_EQ(w.Model().Connected(0), 0);
    EXPECT_FALSE(oku::DialUpLock::inUse());
    EXPECT_EQ(flag(), 0);
    EXPECT_TRUE(sim.WaitForLog("modem call ended", 30000));
    EXPECT_EQ(w.ModemSpeedPopup(), nullptr);
    // The call's end is no news to the window any more.
    oku::testing::LoopWatch watch;
    EXPECT_TRUE(watch.keepsTicking(20));
    EXPECT_EQ(w.Model().SlotKind(0), kLinkFree);
}

// A multi-connection set of two recorders: each entry logs in with its own account and asks for its
// wanted cameras, each in its own pane; no login dialog is asked.
TEST_F(ClientConnect, AMultiConnectionOpensEveryEntryAcrossTwoRecorders) {
    StartSim(sim, {"--cameras", "4"});
    StartSim(sim2, {"--cameras", "2"});
    CClientMainDlg& w = Open();
    auto entry = [&](int e, const char* name, int port, std::initializer_list<int> cameras) {
        oku::MultiConnectEntry& m = w.Model().Blocks().multiConnect.entries[e];
        m = oku::MultiConnectEntry{};
        m.type = oku::kSiteLan;
        for (int c : cameras) m.cameras[c] = 1;
        oku::copyToField(m.serverName, sizeof m.serverName, name);
        oku::copyToField(m.loginId, sizeof m.loginId, "admin");
        oku::copyToField(m.password, sizeof m.password, "admin");
        oku::copyToField(m.address, sizeof m.address, "127.0.0.1");
        m.port = static_cast<uint16_t>(port);
    };
    entry(0, "east", sim.Port(), {0, 2});
    entry(3, "west", sim2.Port(), {1});
    ChooseSite("west", true, "OkuClient-site-connect-multi.png");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(!w.LoginDialog() || !w.LoginDialog()->isVisible());
    ASSERT_EQ(w.Model().Connected(0), 1);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkMulti);
    EXPECT_EQ(w.Model().SiteRow(0), 3);
    EXPECT_EQ(w.m_MultiState[0], 4);
    EXPECT_EQ(w.Model().PaneLink(0), 10);
    EXPECT_EQ(w.Model().PaneLink(1), 10);
    EXPECT_EQ(w.Model().PaneLink(2), 13);
    EXPECT_EQ(w.Model().PaneLink(3), -1);

    const auto east = Received(sim);
    ASSERT_EQ(east.size(), 4u) << ::testing::PrintToString(east);
    EXPECT_EQ(east[0], "rx 17 10 41 id=admin");
    EXPECT_EQ(east[1], "rx 0 30 5");
    EXPECT_EQ(east[2], "rx 2 30 5");
    EXPECT_EQ(east[3], "rx 16 50 12 mode=3 speed=1 mask=0x00000005");
    const auto west = Received(sim2);
    ASSERT_EQ(west.size(), 3u) << ::testing::PrintToString(west);
    EXPECT_EQ(west[0], "rx 17 10 41 id=admin");
    EXPECT_EQ(west[1], "rx 1 30 5");
    EXPECT_EQ(west[2], "rx 16 50 12 mode=3 speed=1 mask=0x00000002");

    // Keep-alive goes to every entry; disconnecting stops them all and clears the panes.
    w.OnTimer(kKeepAliveTimer);
    EXPECT_TRUE(sim.WaitForLog("rx 17 70 3"));
    EXPECT_TRUE(sim2.WaitForLog("rx 17 70 3"));
    Click(w.Control(kConnectButton));
    EXPECT_EQ(w.Model().Connected(0), 0);
    EXPECT_EQ(w.m_MultiState[0], 255);
    for (int p = 0; p < kCameras; ++p) EXPECT_EQ(w.Model().PaneLink(p), -1);
    EXPECT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));
    EXPECT_TRUE(sim2.WaitForLog("logout 127.0.0.1/17 id=admin"));
}

// A Dynamic site holds the recorder's ID: the machine's lookup server gives its address and the slot
// is connected there (on the row's port) as a TCP recorder; an unknown ID is an address not found.
TEST_F(ClientConnect, ADynamicSiteConnectsThroughTheLookup) {
    StartSim(sim, {"--cameras", "1"});
    const auto table = root.path() / "recorders.txt";
    std::ofstream(table) << "recsim01 127.0.0.1\n";
    const pid_t lookupd = oku::startProcess(BuildProgram("oku-lookupd"),
                                            {"--file", table.string(), "--port", "0", "--publish"});
    ASSERT_GT(lookupd, 0);
    ASSERT_TRUE(pumpUntil([&] {
        return oku::KeyStore::machine()
            .read(oku::lookup::kSettingsKey, oku::lookup::kServerValue)
            .has_value();
    }));
    CClientMainDlg& w = Open();
    SetRow(0, oku::kSiteDynamic, "dynamic", "recsim01", sim.Port());
    SetRow(1, oku::kSiteDynamic, "unknown", "nobody99", sim.Port());

    ChooseSite("dynamic");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.Model().Connected(0), 1);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkTcp);
    EXPECT_EQ(w.Model().SiteAddress(0), "127.0.0.1");
    EXPECT_TRUE(sim.WaitForLog("rx 16 50 12 mode=1"));
    EXPECT_TRUE(Boxes().empty());
    Click(w.Control(kConnectButton));
    EXPECT_EQ(w.Model().Connected(0), 0);

    ChooseSite("unknown");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Not Found Address. Connect Fail"); }));
    EXPECT_EQ(w.Model().Connected(0), 0);
    EXPECT_EQ(w.Faces(kConnectButton), (ButtonFaces{3029, 3028}));

    ::kill(lookupd, SIGTERM);
    EXPECT_EQ(oku::waitProcess(lookupd, 30000), 0);
}

// Stored passwords that cannot be read are told once, at start.
TEST_F(ClientConnect, UnreadableStoredPasswordsAreToldOnceAtStart) {
    oku::FieldCipher::Key otherKey{};
    otherKey.fill(9);
    std::vector<oku::MultiConnectGroup> groups(1);
    ASSERT_TRUE(oku::FieldCipher(otherKey).protect(
        "other", "MultiConnect/4/password", groups[0].block.entries[4].password, oku::kPasswordFieldSize));
    ASSERT_TRUE(oku::writeFileAtomic(DefaultGroupListPath(),
                                     {reinterpret_cast<const uint8_t*>(groups.data()), sizeof groups[0]}));
    Open();
    ASSERT_TRUE(pumpUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("Stored passwords could not be read"), std::string::npos) << Boxes()[0];
}
