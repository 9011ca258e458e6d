// Choosing the modem through the client's set-up: the Client page's Modem button opens the modem
// settings dialog, which offers the serial devices found and stores the device and set-up string;
// a Dial site then calls through the modem chosen (the test recorder's modem on a pseudo-terminal).
// Picture under build/client/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ClientWindowFixture.h"
#include "client/CModemSettingsDlg.h"
#include "client/CSystemPage.h"
#include "client/core/ClientPageModels.h"
#include "libs/link/ModemConfig.h"
#include "libs/link/testing/FakeModem.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

class ModemSettings : public clienttest::ClientWindowFixture {};

TEST_F(ModemSettings, TheModemChosenOnTheClientPageIsTheOneDialled) {
    StartSim(sim, {"--cameras", "2", "--modem"});
    // Nothing chosen yet: every dial would fail.
    ASSERT_EQ(oku::link::LoadModemConfig().device, "");
    Open([](CClientMainDlg& d) { d.Model().m_ModemSettings = oku::link::testing::QuickModemSettings(); });
    SetRow(1, oku::kSiteDial, "dial-up", "5551234", 0);

    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    auto* page = qobject_cast<CSystemPage*>(sheet->Page(0));
    ASSERT_NE(page, nullptr);
    saveShot(*sheet, "OkuClient-setup-client-modem.png");
    Click(page->findChild<QPushButton*>(QString::number(setup::kIdcModemSettings)));
    CModemSettingsDlg* modem = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (modem = page->ModemDialog()) && modem->isVisible(); }));
    EXPECT_EQ(modem->SetupEdit()->text(), oku::link::kDefaultModemSetup);
    auto* state = modem->findChild<QLabel*>(QString::number(CModemSettingsDlg::IDC_STATE));
    EXPECT_EQ(state->text(), "No modem chosen.");

    // A path that is no device is told; the recorder's modem is.
    QLineEdit* device = modem->DeviceBox()->lineEdit();
    device->selectAll();
    QTest::keyClicks(device, "/dev/ttyUSB77");
    EXPECT_EQ(state->text(), "No such serial device.");
    device->selectAll();
    QTest::keyClicks(device, QString::fromStdString(sim.ModemDevice()));
    EXPECT_EQ(state->text(), "The device is there.");
    modem->SetupEdit()->selectAll();
    QTest::keyClicks(modem->SetupEdit(), "ATE0V1");
    saveShot(*modem, "OkuClient-modem-settings.png");
    Click(modem->OkButton());
    ASSERT_TRUE(pumpUntil([&] { return page->ModemDialog() == nullptr; }));
    const oku::link::ModemConfig stored = oku::link::LoadModemConfig();
    EXPECT_EQ(stored.device, sim.ModemDevice());
    EXPECT_EQ(stored.setup, "ATE0V1");
    Click(sheet->OkButton());
    ASSERT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));

    // The Dial site now reaches the recorder through that modem.
    ChooseSite("dial-up");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(dlg->Model().Connected(0), 1);
    EXPECT_EQ(dlg->Model().SlotKind(0), kLinkModem);
    EXPECT_TRUE(sim.WaitForLog("rx modem 10 41 id=admin", 30000)) << ::testing::PrintToString(sim.Log());
    Click(dlg->Control(clienttest::kConnectButton));
    EXPECT_TRUE(sim.WaitForLog("modem call ended", 30000));
}

}  // namespace
