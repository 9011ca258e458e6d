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

#include "ClientWindowFixture.h"
#include "SetupTesting.h"
#include "client/CMultiConnectPage.h"
#include "client/CSetupSheet.h"
#include "client/CSystemPage.h"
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
    EXPECT_EQ(dlg->m_bSetupOpen.load(), 0);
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
         QString::number(dlg->m_Data.configs[0].systemConfig().u16(oku::dvr_system::kServerPort)));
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
    EXPECT_EQ(dlg->m_Data.configs[0].systemConfig().text(oku::dvr_system::kSiteLocation, 16), "oku-recsiM");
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

    EXPECT_EQ(dlg->m_Blocks.system.alarmServerUse, 1);
    EXPECT_EQ(dlg->m_Blocks.system.alarmPort, 6001);
    EXPECT_NE(dlg->m_pAlarmClient, nullptr);  // the alarm server follows the setting at once
    EXPECT_STREQ(dlg->m_Blocks.sites.row(0)->name, "Depot");
    EXPECT_EQ(dlg->m_Blocks.sites.row(0)->port, 6000);
    EXPECT_STREQ(dlg->m_Blocks.multiConnect.entries[0].password, "s3cret");  // text in memory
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
    EXPECT_EQ(dlg->m_pAlarmClient, nullptr);
    EXPECT_EQ(dlg->m_pAnswerLink, nullptr);
}

}  // namespace
