// The recorder's Motion page end to end: the real main window connected to a test recorder whose
// pictures carry a moving bar, the set-up sheet opened with the set-up button, areas drawn on the page
// with the mouse over the camera's picture, the motion test run on the live pictures, and OK: the
// recorder receives section 2 alone, differing from its own only at the motion bytes edited. A
// picture of the page with its areas and the test firing under build/client/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "ClientWindowFixture.h"
#include "client/CDvrMotionPage.h"
#include "client/CMotionAreaCtrl.h"
#include "client/CSetupSheet.h"
#include "client/core/MotionPageCore.h"
#include "platform/qt/testing/EventLoop.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press, two moves with the left button held, a release.
void Drag(QWidget* w, QPoint from, QPoint to) {
    Send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

class MotionPage : public clienttest::ClientWindowFixture {
protected:
    void Connect() {
        // Pictures as wide as the recorder's full resolution (camera record byte 133 is 1): the motion
        // grid has 88 columns of 8 pixels, which the page's 4-pixel cells of its 352-pixel view match.
        StartSim(sim, {"--cameras", "4", "--site", "oku-recsim", "--size", "704x240", "--fps", "4"});
        Open();
        ChooseSite("oku-recsim");
        Login("admin", "admin");
        ASSERT_TRUE(Settled());
        ASSERT_EQ(dlg->Model().Connected(0), 1);
    }
    template <typename W = QWidget>
    W* Child(QWidget* page, int id) {
        auto* w = page->findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
};

TEST_F(MotionPage, AreasDrawnWithTheMouseTestOnLivePicturesAndReachTheRecorder) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Click(dlg->Control(CClientMainDlg::IDC_SETUP));
    CSetupSheet* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (sheet = dlg->SetupSheet()) && sheet->isVisible(); }));
    ASSERT_GE(sheet->PageCount(), 4);
    int at = -1;
    for (int i = 0; i < sheet->PageCount(); ++i)
        if (sheet->Page(i)->TemplateId() == CDvrMotionPage::kTemplate) at = i;
    ASSERT_GE(at, 0);
    EXPECT_EQ(sheet->Tabs()->tabText(at), "Motion");
    ASSERT_TRUE(sheet->SetActivePage(at));
    auto* page = static_cast<CDvrMotionPage*>(sheet->Page(at));
    // Cameras the recorder has in use are offered; editing waits for a camera.
    EXPECT_TRUE(Child(page, setup::kIdcMotionCameraFirst)->isEnabled());
    EXPECT_FALSE(Child(page, setup::kIdcMotionCameraFirst + 5)->isEnabled());
    EXPECT_FALSE(Child(page, setup::kIdcAddArea)->isEnabled());
    EXPECT_FALSE(Child(page, setup::kIdcMotionAdvanced)->isVisible());

    // Camera 1: the recorder is asked for it alone and its picture comes for the areas.
    const size_t requests = sim.LogLines("rx 17 110").size();
    Click(Child(page, setup::kIdcMotionCameraFirst));
    EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("rx 17 110").size() > requests; }));
    ASSERT_TRUE(pumpUntil([&] { return page->PicturesShown() >= 1; }, 15000));
    EXPECT_FALSE(page->Testing());

    // Three areas dragged out with the mouse; the third over the bar that moves with every picture.
    Click(Child(page, setup::kIdcAddArea));
    CMotionAreaCtrl* area = page->AreaCtrl();
    Drag(area, {10, 10}, {90, 60});
    Drag(area, {200, 80}, {120, 20});
    Drag(area, {4, 180}, {348, 230});
    ASSERT_EQ(page->m_Core.m_Area.Areas().count, 3);
    // A press inside an area starts no fourth.
    Drag(area, {50, 30}, {300, 150});
    EXPECT_EQ(page->m_Core.m_Area.Areas().count, 3);
    // The most sensitive setting.
    auto* sensitivity = Child<QSlider>(page, setup::kIdcSensitivity);
    sensitivity->setFocus();
    QTest::keyClick(sensitivity, Qt::Key_End);
    EXPECT_EQ(sensitivity->value(), 5);

    // The test on the live pictures: cells light where the bar moved, and each detection beeps.
    const uint64_t drawn = dlg->Pipeline().GetStats().published;
    Click(Child(page, setup::kIdcMotionTest));
    ASSERT_TRUE(page->Testing());
    EXPECT_FALSE(Child(page, setup::kIdcAddAll)->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return dlg->MotionDetections() >= 2 && area->CellsShown(); }, 20000));
    saveShot(*sheet, "OkuClient-setup-motion.png");
    EXPECT_GE(dlg->MotionBeeps(), 1u);
    // Drawing goes on during the test (the add mode stays); the test keeps the areas it started with.
    const uint64_t detections = dlg->MotionDetections();
    Drag(area, {250, 100}, {340, 170});
    EXPECT_EQ(page->m_Core.m_Area.Areas().count, 4);
    EXPECT_TRUE(pumpUntil([&] { return dlg->MotionDetections() > detections + 1; }, 20000));
    // The live view got no picture meanwhile.
    EXPECT_EQ(dlg->Pipeline().GetStats().published, drawn);
    Click(Child(page, setup::kIdcMotionTest));
    EXPECT_FALSE(page->Testing());
    EXPECT_TRUE(Child(page, setup::kIdcAddAll)->isEnabled());

    Click(sheet->OkButton());
    ASSERT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
    ASSERT_TRUE(sim.WaitForLog("config flags="));
    EXPECT_EQ(sim.LogLines("rx 17 170 23502").size(), 1u);  // section 2 alone
    const auto diffs = sim.LogLines("config diff");
    ASSERT_EQ(diffs.size(), 1u);
    // Camera 1's block (record bytes 497 on): the count, the sensitivity, then left, top, right and
    // bottom of the four areas, in cells.
    EXPECT_TRUE(diffs[0].ends_with("section=2 bytes=498,500-504,517-520,533-536,549-552")) << diffs[0];
    EXPECT_NE(sim.LogLines("config flags=")[0].find("flags=0,0,1,0,0,0,0"), std::string::npos);
    const auto block = dlg->Model().Config(0).camera(0).field(oku::camera_record::kMotionBlock, 68);
    const std::vector<uint8_t> areas(block.begin() + 1, block.begin() + 68);
    std::vector<uint8_t> expect(67, 0);
    expect[0] = 4, expect[2] = 5;
    const uint8_t edges[4][4] = {{2, 30, 1, 62}, {2, 5, 45, 25}, {22, 50, 87, 85}, {15, 20, 57, 42}};
    for (size_t e = 0; e < 4; ++e)
        for (size_t j = 0; j < 4; ++j) expect[3 + 16 * e + j] = edges[e][j];
    EXPECT_EQ(areas, expect);
}

}  // namespace
