// The set-up sheet end to end: the real main window connected to a test recorder, the sheet opened
// with the set-up button and driven through its widgets. OK sends the recorder one configuration
// change (code 170) holding only the changed section, which differs from the recorder's own only at
// the field typed; Cancel sends none. The client's pages store the site table and the multi-connection
// entries (passwords protected). Pictures of the sheet under build/client/.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <set>
#include <sstream>

#include "ClientWindowFixture.h"
#include "SetupTesting.h"
#include "client/CDvrAlarmPage.h"
#include "client/CDvrCameraPage.h"
#include "client/CDvrMotionPage.h"
#include "client/CDvrSensorDOPage.h"
#include "client/CDvrSystemPage.h"
#include "client/CMotionAreaCtrl.h"
#include "client/CMultiConnectPage.h"
#include "client/CSetupSheet.h"
#include "client/CSystemPage.h"
#include "client/core/AlarmPage.h"
#include "client/core/FieldCipher.h"
#include "client/core/SetupDriver.h"
#include "platform/KeyStore.h"
#include "platform/qt/testing/EventLoop.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

class ClientSetup : public clienttest::SetupSheetFixture {
protected:
    size_t Count(const std::string& text) { return sim.LogLines(text).size(); }
};

TEST_F(ClientSetup, OkSendsOnlyTheChangedFieldAndCancelSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Refused: the operator is told, no page opens and nothing is taken or released.
    ASSERT_TRUE(sim.Command("lock refuse"));
    Click(dlg->Control(CClientMainDlg::IDC_SETUP));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("On Setting by Admin(Main)"); }));
    EXPECT_EQ(dlg->SetupSheet(), nullptr);
    EXPECT_EQ(dlg->Model().SetupOpen(), 0);
    EXPECT_EQ(Count("rx 17 156"), 0u);
    // No answer in time counts as granted.
    ASSERT_TRUE(sim.Command("lock ignore"));
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sim.Command("lock rights"));
    EXPECT_TRUE(sim.WaitForLog("rx 17 156"));  // the set-up control taken
    // Client, Multi Connect, System, Camera, Motion, Sensor, DO, User, Alarm
    ASSERT_EQ(sheet->PageCount(), 9);
    EXPECT_EQ(sheet->Tabs()->tabText(0), "Client");
    EXPECT_EQ(sheet->Tabs()->tabText(1), "Multi Connect");
    saveShot(*sheet, "OkuClient-setup-client.png");
    ASSERT_TRUE(sheet->SetActivePage(1));
    saveShot(*sheet, "OkuClient-setup-multiconnect.png");

    // One character of the recorder's site location.
    ASSERT_TRUE(sheet->SetActivePage(2));
    QWidget* system = sheet->Page(2);
    auto* location = system->findChild<QLineEdit*>(QString::number(setup::kIdcSiteLocation));
    ASSERT_EQ(location->text(), "oku-recsim");
    saveShot(*sheet, "OkuClient-setup-system.png");
    // A port the recorder cannot take keeps the page, and nothing goes out.
    Type(system, setup::kIdcServerPort, "abc");
    Click(sheet->OkButton());
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Insert the Port between 1000 to 9999"); }));
    EXPECT_TRUE(sheet->isVisible());
    Type(system, setup::kIdcServerPort,
         QString::number(dlg->Model().Config(0).systemConfig().u16(oku::dvr_system::kServerPort)));
    Type(system, setup::kIdcSiteLocation, "oku-recsiM");
    Click(sheet->OkButton());
    ASSERT_TRUE(SheetClosed());
    ASSERT_TRUE(sim.WaitForLog("config flags="));
    EXPECT_EQ(Count("rx 17 170 2699"), 1u);  // section 1 alone
    const auto diffs = sim.LogLines("config diff");
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_TRUE(diffs[0].ends_with("section=1 bytes=13")) << diffs[0];  // byte 4 + 9 alone
    EXPECT_NE(sim.LogLines("config flags=")[0].find("flags=1,0,0,0,0,0,0"), std::string::npos);
    EXPECT_TRUE(sim.WaitForLog("tool=0 state=0"));  // released

    // Cancel: the typed change goes nowhere.
    const size_t releases = Count("tool=0 state=0");
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->SetActivePage(2));
    Type(sheet->Page(2), setup::kIdcSiteLocation, "elsewhere");
    Click(sheet->CancelButton());
    ASSERT_TRUE(SheetClosed());
    EXPECT_TRUE(pumpUntil([&] { return Count("tool=0 state=0") > releases; }, 15000));
    EXPECT_EQ(Count("rx 17 170"), 1u);
    EXPECT_EQ(dlg->Model().Config(0).systemConfig().text(oku::dvr_system::kSiteLocation, 16), "oku-recsiM");
}

TEST_F(ClientSetup, ClientPagesStoreSitesAndProtectedPasswords) {
    Open();  // no recorder: the client's two pages only
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->PageCount(), 2);

    auto* client = static_cast<CSystemPage*>(sheet->Page(0));
    Type(client, setup::kIdcSiteServer, "Depot");
    Type(client, setup::kIdcSiteAddress, "10.9.9.9");
    Type(client, setup::kIdcSitePort, "70000");
    Click(client->Control(setup::kIdcSiteAdd));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Port is Fail"); }));
    Type(client, setup::kIdcSitePort, "6000");
    Click(client->Control(setup::kIdcSiteAdd));
    EXPECT_EQ(client->Grid()->item(0, 0)->text(), "Depot");
    // The table full: the hundred-row limit is told.
    for (int r = 1; r < oku::SiteTable::kRows; ++r) SetRow(r, oku::kSiteLan, "full", "10.0.0.1", 5823);
    Click(client->Control(setup::kIdcSiteClear));
    Type(client, setup::kIdcSiteServer, "one more");
    Type(client, setup::kIdcSiteAddress, "10.9.9.8");
    Click(client->Control(setup::kIdcSiteAdd));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Max Connection 100 over"); }));
    Click(client->Control(setup::kIdcAlarmServerUse));
    Type(client, setup::kIdcAlarmPort, "6001");

    ASSERT_TRUE(sheet->SetActivePage(1));
    auto* multi = static_cast<CMultiConnectPage*>(sheet->Page(1));
    Type(multi, CMultiConnectPage::kIdcServer, "Yard");
    Type(multi, CMultiConnectPage::kIdcId, "admin");
    Type(multi, CMultiConnectPage::kIdcPassword, "s3cret");
    Type(multi, CMultiConnectPage::kIdcAddress, "10.9.9.10");
    Click(multi->Control(CMultiConnectPage::kIdcCameraFirst + 2));
    Click(multi->Control(CMultiConnectPage::kIdcAdd));
    EXPECT_EQ(multi->Grid()->item(0, 0)->text(), "Yard");
    saveShot(*sheet, "OkuClient-setup-multiconnect-entry.png");
    Click(sheet->OkButton());
    ASSERT_TRUE(SheetClosed());

    EXPECT_EQ(dlg->Model().Blocks().system.alarmServerUse, 1);
    EXPECT_EQ(dlg->Model().Blocks().system.alarmPort, 6001);
    EXPECT_NE(dlg->Model().m_pAlarmClient, nullptr);  // the alarm server follows the setting at once
    EXPECT_STREQ(dlg->Model().Blocks().sites.row(0)->name, "Depot");
    EXPECT_EQ(dlg->Model().Blocks().sites.row(0)->port, 6000);
    EXPECT_STREQ(dlg->Model().Blocks().multiConnect.entries[0].password, "s3cret");  // text in memory
    auto stored = oku::KeyStore::machine().read("Software\\ZUR_Iduviv\\MultiConnect");
    ASSERT_TRUE(stored);
    const auto* entry = reinterpret_cast<const oku::MultiConnectEntry*>(stored->data.data());
    EXPECT_TRUE(oku::FieldCipher::isProtected(entry->password, sizeof entry->password));
    EXPECT_EQ(std::string(entry->serverName), "Yard");
    auto sites = oku::KeyStore::machine().read("Software\\ZUR_Iduviv\\NetworkList");
    ASSERT_TRUE(sites);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sites->data.data()) + 2), "Depot");

    // Switched off again: the listener goes.
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    Click(sheet->Page(0)->findChild<QWidget*>(QString::number(setup::kIdcAlarmServerUse)));
    Click(sheet->OkButton());
    ASSERT_TRUE(SheetClosed());
    EXPECT_EQ(dlg->Model().m_pAlarmClient, nullptr);
    EXPECT_EQ(dlg->Model().m_pAnswerLink, nullptr);
}

}  // namespace

namespace {

// "498,500-504" as the bytes it names.
std::set<size_t> NamedBytes(const std::string& list) {
    std::set<size_t> out;
    if (list == "none") return out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t dash = item.find('-');
        const size_t first = std::stoul(item.substr(0, dash));
        const size_t last = dash == std::string::npos ? first : std::stoul(item.substr(dash + 1));
        for (size_t b = first; b <= last; ++b) out.insert(b);
    }
    return out;
}

class ClientSetupAllPages : public ClientSetup {
protected:
    void Connect() {
        // Pictures as wide as the recorder's full resolution, for the motion page's areas.
        ConnectSim({"--cameras", "4", "--size", "704x240", "--fps", "4"});
    }
    template <typename P>
    P* PageOf(CSetupSheet* sheet) {
        for (int i = 0; i < sheet->PageCount(); ++i)
            if (sheet->Page(i)->TemplateId() == P::kTemplate) {
                EXPECT_TRUE(sheet->SetActivePage(i));
                return static_cast<P*>(sheet->Page(i));
            }
        ADD_FAILURE() << P::kTemplate;
        return nullptr;
    }
    static void Press(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    static void Drag(QWidget* w, QPoint from, QPoint to) {
        const auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
};

// Pages whose copies overlap, changed in one sitting: each change reaches the recorder, and no page's
// write-back undoes another's (the motion and output pages share camera bytes 497-570).
TEST_F(ClientSetupAllPages, PagesChangedTogetherEachSendTheirOwnBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(sim.Command("lock rights"));
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    constexpr size_t kRec = oku::kCameraRecordSize;

    // System: one character of the site location.
    auto* system = PageOf<CDvrSystemPage>(sheet);
    Type(system, setup::kIdcSiteLocation, "oku-recsiM");
    // Camera: the last character of camera 2's title.
    auto* camera = PageOf<CDvrCameraPage>(sheet);
    Press(camera->Control(setup::DvrCameraPageCore::kIdcCameraFirst + 1));
    Type(camera, setup::DvrCameraPageCore::kIdcTitle, "CAM 0X");
    // Motion: an area on camera 2.
    auto* motion = PageOf<CDvrMotionPage>(sheet);
    Press(motion->Control(setup::kIdcMotionCameraFirst + 1));
    ASSERT_TRUE(pumpUntil([&] { return motion->PicturesShown() >= 1; }, 15000));
    Press(motion->Control(setup::kIdcAddArea));
    Drag(motion->AreaCtrl(), {10, 10}, {90, 60});
    ASSERT_EQ(motion->m_Core.m_Area.Areas().count, 1);
    // DO: output 1 driven by inputs, among them camera 2's motion.
    auto* output = PageOf<CDvrSensorDOPage>(sheet);
    Press(output->Control(setup::kIdcOutputFirst));
    Press(output->Control(setup::kIdcOutputModeFirst + 2));
    QTest::keyClick(output->Control(setup::kIdcOutputInputKind), Qt::Key_Down);
    Press(output->Control(setup::kIdcOutputInputFirst + 1));
    // Alarm: camera 1 sounds.
    auto* alarm = PageOf<CDvrAlarmPage>(sheet);
    Press(alarm->Control(setup::kIdcAlarmCameraFirst));
    Press(alarm->Control(setup::kIdcAlarmSound));

    Click(sheet->OkButton());
    ASSERT_TRUE(SheetClosed());
    ASSERT_TRUE(sim.WaitForLog("config flags="));
    ASSERT_EQ(Count("rx 17 170"), 1u);
    const std::string flags = sim.LogLines("config flags=")[0];
    EXPECT_TRUE(flags.ends_with("flags=1,1,1,1,0,1,0")) << flags;
    const auto diffs = sim.LogLines("config diff");
    ASSERT_EQ(diffs.size(), 3u) << diffs[0];  // sections 1, 2 and 3
    EXPECT_TRUE(diffs[0].ends_with("section=1 bytes=13")) << diffs[0];
    EXPECT_TRUE(diffs[2].ends_with("section=3 bytes=266")) << diffs[2];  // output 1's modes
    ASSERT_NE(diffs[1].find("section=2 bytes="), std::string::npos) << diffs[1];
    const std::set<size_t> changed = NamedBytes(diffs[1].substr(diffs[1].find("bytes=") + 6));
    // Every change is there: camera 1's sound, camera 2's title, area count and output bit.
    for (size_t b : {size_t(setup::camera_alarm::kSound), kRec + 7, kRec + 498, kRec + 565})
        EXPECT_TRUE(changed.count(b)) << b << " in " << diffs[1];
    // And nothing beyond those pages' bytes of those cameras.
    for (size_t b : changed) {
        const bool ok = b == setup::camera_alarm::kSound || b == kRec + 7 || b == kRec + 565 ||
                        (b >= kRec + 497 && b < kRec + 565);
        EXPECT_TRUE(ok) << b << " in " << diffs[1];
    }
}

}  // namespace
