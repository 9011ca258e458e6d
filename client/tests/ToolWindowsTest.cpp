// The pan/tilt panel and the colour adjust dialog end to end: the real main window connected to a test
// recorder, the tools opened through their buttons once the recorder granted the lock, driven through
// their widgets; what the recorder received is read from its log. Pictures under build/client/.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "ClientWindowFixture.h"
#include "client/CDvrAdvancedDlg.h"
#include "client/CTransferSetupDlg.h"
#include "client/ToolWindows.h"
#include "client/core/ColorAdjust.h"
#include "client/core/ControlLock.h"
#include "client/core/TransferSetupModel.h"
#include "common/CBitmapSlider.h"
#include "common/CVKeyFileDialog.h"
#include "platform/Executor.h"
#include "platform/File.h"
#include "platform/qt/testing/EventLoop.h"
#include "tools/oku-recsim/LogDigest.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

class ToolWindows : public clienttest::ClientWindowFixture {
protected:
    // Logged in as the administrator; camera 0 has a pan/tilt head of `protocol`.
    CClientMainDlg& Connected(uint8_t protocol) {
        StartSim(sim, {"--fps", "2", "--site", "oku-recsim"});
        CClientMainDlg& w = Open();
        ChooseSite("oku-recsim");
        Login("admin", "admin");
        EXPECT_TRUE(Settled());
        EXPECT_EQ(w.Model().Connected(0), 1);
        oku::RecursiveLock g(w.Model().DispatchSection());
        w.Model().Config(0).camera(0).setU8(ptz_byte::kInUse, 1);
        w.Model().Config(0).camera(0).setU8(ptz_byte::kProtocol, protocol);
        w.Model().RecorderLoggedIn(0, 0x10000000, w.Model().CapabilityA(0), w.Model().CapabilityB(0), w.Model().ConfigWhole(0) != 0);
        return w;
    }
    // The control locks' clock when a test gives it to the window (it outlives the window).
    oku::ManualClock lockClock;
    bool Got(const std::string& text) {
        return pumpUntil([&] { return !sim.LogLines(text).empty(); }, 20000);
    }
};

}  // namespace

TEST_F(ToolWindows, PtzPanelSendsItsFunctionsForTheSelectedCamera) {
    CClientMainDlg& w = Connected(18);
    CPtzPanelDlg* panel = w.PtzPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    Click(w.Control(CClientMainDlg::IDC_PTZ));
    ASSERT_TRUE(Got("lock tool=2 granted"));
    ASSERT_TRUE(pumpUntil([&] { return panel->isVisible(); }));
    EXPECT_TRUE(Got("rx 17 190 8 kind=2 camera=0 function=51"));
    EXPECT_TRUE(Got("rx 17 156 5 tool=2 state=1"));
    EXPECT_FALSE(panel->Button(kPtzPreset)->isEnabled());
    EXPECT_FALSE(panel->Button(kPtzPower)->isVisible());

    // A press and a release that ends off the button.
    ASSERT_TRUE(sim.Command("log clear"));
    QWidget* zoom = panel->Button(kPtzZoomIn);
    QTest::mousePress(zoom, Qt::LeftButton, {}, zoom->rect().center());
    QTest::mouseMove(zoom, QPoint(-20, -20));
    QTest::mouseRelease(zoom, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_TRUE(Got("kind=2 camera=0 function=38"));
    Click(panel->Button(kPtzUp));
    Click(panel->Button(kPtzAuto));
    EXPECT_TRUE(Got("kind=1 camera=0 function=13"));
    const std::vector<std::string> want = {"function=8", "function=38", "function=0", "function=30",
                                           "function=13"};
    std::vector<std::string> got;
    for (auto& l : sim.LogLines("rx 17 190")) got.push_back(l.substr(l.find("function=")));
    EXPECT_EQ(got, want);
    EXPECT_FALSE(panel->Button(kPtzUp)->isEnabled());  // Auto runs

    // The speed popup: a moved slider goes out once when it closes.
    Click(panel->Button(kPtzSpeed));
    ASSERT_NE(panel->SpeedPopup(), nullptr);
    panel->SpeedPopup()->Slider()->setValue(4);
    saveShot(*panel, "OkuClient-ptz-panel.png");
    saveShot(*panel->SpeedPopup(), "OkuClient-ptz-speed.png");
    Click(panel->SpeedPopup()->CloseButton());
    EXPECT_TRUE(Got("kind=1 camera=0 function=23"));
    EXPECT_EQ(panel->SpeedPopup(), nullptr);

    // Closing sends the closed state and 50.
    Click(w.Control(CClientMainDlg::IDC_PTZ));
    EXPECT_TRUE(Got("kind=2 camera=0 function=50"));
    EXPECT_TRUE(Got("rx 17 156 5 tool=2 state=0"));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(ToolWindows, ColourDialogAppliesTheSelectedCamerasBlock) {
    CClientMainDlg& w = Connected(0);
    CColorAdjustDlg* colour = w.ColorDialog();
    ASSERT_NE(colour, nullptr);
    Click(w.Control(CClientMainDlg::IDC_COLOR));
    ASSERT_TRUE(Got("lock tool=1 granted"));
    ASSERT_TRUE(pumpUntil([&] { return colour->isVisible(); }));
    int brightness = 0;
    {
        oku::RecursiveLock g(w.Model().DispatchSection());
        brightness = ColourValueOf(oku::ConstRecordRef(w.Model().Config(0).camera(0).bytes()), kBrightness);
    }
    CBitmapSlider* a = colour->Slider(kBrightness);
    EXPECT_EQ(a->GetRangeMin(), -128);
    EXPECT_EQ(a->GetRangeMax(), 127);
    EXPECT_TRUE(colour->Slider(kSharpness)->isEnabled());

    // A move changes the block at once and sends nothing; Apply sends it.
    ASSERT_TRUE(sim.Command("log clear"));
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Left);  // the recorder's 128 shows at the top of the range
    const int moved = std::clamp(brightness, -128, 127) - 1;
    EXPECT_EQ(colour->ValueText(kBrightness)->text(), QString::number(moved));
    saveShot(*colour, "OkuClient-colour-adjust.png");
    Click(colour->Button(CColorAdjustDlg::IDC_APPLY));
    EXPECT_TRUE(Got("rx 17 150 156 camera=0 values=" + std::to_string(moved) + ","));
    EXPECT_EQ(sim.LogLines("rx 17 150").size(), 1u);

    // DEFAULT writes the model's values; Apply sends them.
    Click(colour->Button(CColorAdjustDlg::IDC_DEFAULT));
    EXPECT_EQ(colour->ValueText(kBrightness)->text(), "-40");
    Click(colour->Button(CColorAdjustDlg::IDC_APPLY));
    EXPECT_TRUE(Got("rx 17 150 156 camera=0 values=-40,96,0,0,90,90 "));
}

TEST_F(ToolWindows, RefusedOrUnansweredLocksKeepTheToolsClosed) {
    CClientMainDlg& w = Connected(0);
    w.SetLockClock(lockClock.Fn());
    ASSERT_TRUE(sim.Command("lock refuse"));
    Click(w.Control(CClientMainDlg::IDC_PTZ));
    EXPECT_TRUE(Got("lock tool=2 refused"));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("On Setting by Admin(Main)"); }));
    ASSERT_TRUE(sim.Command("lock ignore"));
    ClearBoxes();
    Click(w.Control(CClientMainDlg::IDC_COLOR));
    EXPECT_TRUE(Got("lock tool=1 unanswered"));
    // Closed only once the deadline has passed.
    EXPECT_FALSE(BoxShown("On Setting by Admin(Main)"));
    lockClock.Advance(std::chrono::milliseconds(kControlLockDeadlineMs));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("On Setting by Admin(Main)"); }, 20000));
    EXPECT_FALSE(w.PtzPanel()->isVisible());
    EXPECT_FALSE(w.ColorDialog()->isVisible());
    EXPECT_EQ(w.m_PtzOpen[0], 0);
    EXPECT_EQ(w.m_ColorOpen[0], 0);
    EXPECT_TRUE(sim.LogLines("rx 17 190").empty());
}

TEST_F(ToolWindows, AdvancedDialogSavesRestoresAndRefusesConfigurationFiles) {
    CClientMainDlg& w = Connected(0);
    auto openAdvanced = [&]() -> CDvrAdvancedDlg* {
        EXPECT_EQ(w.AdvancedDialog(), nullptr);
        QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(430, 650));
        EXPECT_TRUE(pumpUntil([&] { return w.AdvancedDialog() && w.AdvancedDialog()->isVisible(); }));
        return w.AdvancedDialog();
    };
    auto choose = [&](const std::filesystem::path& path) {
        QFileDialog* files = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (files = w.ConfigFileDialog()) && files->isVisible(); }));
        files->selectFile(QString::fromStdString(path.string()));
        auto* key = qobject_cast<CVKeyFileDialog*>(files);
        ASSERT_NE(key, nullptr);
        key->accept();
    };
    auto closed = [&] { return pumpUntil([&] { return w.AdvancedDialog() == nullptr; }); };
    std::string expected;
    {
        oku::RecursiveLock g(w.Model().DispatchSection());
        for (int tag = 1; tag <= 4; ++tag)
            expected +=
                " s" + std::to_string(tag) + "=" + oku::recsim::LogDigest(w.Model().Config(0).section(tag));
    }

    // Save under a name with another suffix: the file gets ".cnp".
    CDvrAdvancedDlg* advanced = openAdvanced();
    ASSERT_NE(advanced, nullptr);
    EXPECT_TRUE(Got("lock tool=0 granted"));
    EXPECT_FALSE(advanced->Check(CDvrAdvancedDlg::IDC_TV_OUT)->isVisible());
    EXPECT_TRUE(advanced->Combo(CDvrAdvancedDlg::IDC_COMB)->isVisible());
    saveShot(*advanced, "OkuClient-advanced.png");
    Click(advanced->Button(CDvrAdvancedDlg::IDC_SAVE));
    choose(root.path() / "saved.txt");
    ASSERT_TRUE(closed());
    const auto saved = root.path() / "saved.cnp";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(std::filesystem::file_size(saved), 57083u);
    EXPECT_TRUE(Got("rx 17 156 5 tool=0 state=0"));

    // Restore sends the same four sections back, after the operator confirmed.
    ASSERT_TRUE(sim.Command("log clear"));
    ClearBoxes();
    advanced = openAdvanced();
    Click(advanced->Button(CDvrAdvancedDlg::IDC_RESTORE));
    choose(saved);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(BoxShown("Restore the recorder's whole configuration"));
    EXPECT_TRUE(Got("rx 17 210 57065 sub=1" + expected));

    // A short file is refused and nothing goes out; Default asks, then sends.
    {
        std::vector<uint8_t> bytes(57082, 0);
        ASSERT_TRUE(oku::writeFileAtomic(root.path() / "short.cnp", bytes, 0600));
    }
    ASSERT_TRUE(sim.Command("log clear"));
    ClearBoxes();
    advanced = openAdvanced();
    Click(advanced->Button(CDvrAdvancedDlg::IDC_RESTORE));
    choose(root.path() / "short.cnp");
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("not a configuration file (it must be exactly 57,083 bytes)"); }));
    ASSERT_NE(w.AdvancedDialog(), nullptr);
    // One of the right size whose gaps are not zero is told as such.
    {
        std::vector<uint8_t> bytes(57083, 0);
        bytes[2685 + 3] = 1;
        ASSERT_TRUE(oku::writeFileAtomic(root.path() / "gap.cnp", bytes, 0600));
    }
    ClearBoxes();
    Click(w.AdvancedDialog()->Button(CDvrAdvancedDlg::IDC_RESTORE));
    choose(root.path() / "gap.cnp");
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("the bytes between its sections are not zero"); }));
    EXPECT_FALSE(BoxShown("57,083"));
    ASSERT_NE(w.AdvancedDialog(), nullptr);
    Click(w.AdvancedDialog()->Button(CDvrAdvancedDlg::IDC_DEFAULT));
    ASSERT_TRUE(closed());
    EXPECT_TRUE(BoxShown("default configuration"));
    EXPECT_TRUE(Got("rx 17 210 4 sub=2"));
    EXPECT_EQ(sim.LogLines("sub=1").size(), 0u);

    // OK with the reboot request alone sends section 1 with flag 6.
    ASSERT_TRUE(sim.Command("log clear"));
    advanced = openAdvanced();
    advanced->Check(CDvrAdvancedDlg::IDC_REBOOT)->setChecked(true);
    Click(advanced->findChild<QPushButton*>("1"));
    EXPECT_TRUE(Got("rx 17 170 2699"));
    EXPECT_TRUE(Got("config changed sections=0x00000001"));
}

TEST_F(ToolWindows, TransmissionSetupSendsTheCameraSectionWhenAQualityChanged) {
    CClientMainDlg& w = Connected(0);
    {
        oku::RecursiveLock g(w.Model().DispatchSection());
        w.Model().RecorderLoggedIn(0, w.Model().ModelCode(0), 1, w.Model().CapabilityB(0), w.Model().ConfigWhole(0) != 0);
        w.Model().Config(0).camera(0).setU8(TransferSetupModel::kInUse, 1);
        w.Model().Config(0).camera(0).setU8(TransferSetupModel::kQuality, 0);
    }
    // Outside the corner nothing opens.
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(40, 10));
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(10, 10));
    CTransferSetupDlg* setup = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (setup = w.TransferSetupDialog()) && setup->isVisible(); }));
    EXPECT_FALSE(setup->Quality(0)->isEnabled());
    EXPECT_EQ(setup->Resolution(0)->text(), "352 x 240");
    Click(setup->CameraButton(0));
    EXPECT_TRUE(setup->Quality(0)->isChecked());
    ASSERT_TRUE(setup->Quality(3)->isEnabled());
    // On its mark: a radio button takes clicks on its mark and text only.
    QTest::mouseClick(setup->Quality(3), Qt::LeftButton, {}, QPoint(6, 7));
    EXPECT_EQ(setup->Model().Quality(0), 3);
    EXPECT_EQ(setup->List()->topLevelItem(0)->text(2), "Low");
    saveShot(*setup, "OkuClient-transmission-setup.png");
    ASSERT_TRUE(sim.Command("log clear"));
    Click(setup->findChild<QPushButton*>("1"));
    EXPECT_TRUE(Got("rx 17 170 23502"));
    EXPECT_TRUE(Got("config changed sections=0x00000002"));
    EXPECT_TRUE(sim.LogLines("lock tool").empty());  // no lock for this dialog
}
