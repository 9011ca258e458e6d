#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "outside/display/COverlay.h"
#include "platform/InstanceLock.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"

namespace {
QApplication& app() {
    // The display is one per machine root: this run's overlays share it with no other test.
    static oku::testing::TempRoot root;
    return oku::testing::testApp();
}

struct Posted {
    uint32_t msg;
    qint64 w;
};

__DISPLAY_INFO__TAG info() {
    __DISPLAY_INFO__TAG i{};
    i.size = sizeof i;
    i.x = 35;
    i.y = 35;
    i.width = 720;
    i.height = 576;
    std::strcpy(i.lossText, "Camera Signal Loss!");
    return i;
}
}  // namespace

TEST(Overlay, OpensAtItsPlaceAndReportsClicksToItsOwner) {
    app();
    QWidget owner;
    owner.resize(1024, 768);
    COverlay overlay(&owner);
    std::vector<Posted> posted;
    QObject::connect(&overlay, &COverlay::overlayMessage, [&](uint32_t m, qint64 w, qint64) {
        posted.push_back({m, w});
    });
    ASSERT_EQ(overlay.Open(info()), 1);
    EXPECT_EQ(overlay.geometry(), QRect(35, 35, 720, 576));
    __DDRAW_INFO_TAG_ dd{};
    overlay.GetDDrawInfo(&dd);
    EXPECT_EQ(dd.width, 720u);

    // While the logo shows, clicks choose nothing.
    overlay.Show_Logo_Init();
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(posted.empty());

    overlay.Set_ConnectStatus(1, 1);
    overlay.Split(1);
    EXPECT_EQ(overlay.PaneRect(3), QRect(362, 290, 356, 284));          // (362, 290)-(718, 574)
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(500, 400));  // pane 3
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, WM_USER + 1104);
    EXPECT_EQ(posted[0].w, 3);
    EXPECT_EQ(overlay.View().selected(), 3);

    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_EQ(posted.back().msg, WM_USER + 1105);
    EXPECT_EQ(posted.back().w, 0);
    uint8_t status[16];
    overlay.Get_CamStatus(status);
    EXPECT_EQ(status[3], 1);
    EXPECT_EQ(status[0] + status[1] + status[2], 0);
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(posted.back().w, 1);  // back to the split it came from

    // With the surface away, a click asks for the display.
    overlay.DDrawClose();
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(posted.back().msg, WM_USER + 1107);
    overlay.DDrawOpen();
    EXPECT_TRUE(overlay.IsDDrawOpen());
    overlay.Close();
    EXPECT_FALSE(overlay.isVisible());
}

// The machine has one display: while another program holds it an overlay's surface stays closed and a
// click asks for it; the overlays of one program share its hold, and the last one closed gives it up.
TEST(Overlay, OneProgramAtATimeHasTheDisplay) {
    app();
    oku::InstanceLock other;
    ASSERT_TRUE(other.acquire("display"));
    QWidget owner;
    owner.resize(1024, 768);
    COverlay a(&owner);
    std::vector<Posted> posted;
    QObject::connect(&a, &COverlay::overlayMessage, [&](uint32_t m, qint64 w, qint64) {
        posted.push_back({m, w});
    });
    ASSERT_EQ(a.Open(info()), 1);
    EXPECT_FALSE(a.IsDDrawOpen());
    EXPECT_EQ(a.DDrawOpen(), 0);
    a.Set_ConnectStatus(1, 1);
    QTest::mouseClick(&a, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, WM_USER + 1107);

    other.release();
    EXPECT_EQ(a.DDrawOpen(), 1);
    COverlay b(&owner);
    b.Open(info());
    EXPECT_TRUE(b.IsDDrawOpen());
    EXPECT_FALSE(other.acquire("display"));
    a.DDrawClose();
    EXPECT_FALSE(other.acquire("display"));  // b still has it
    b.Close();
    EXPECT_TRUE(other.acquire("display"));
}

// Playback pictures: a packed 4:2:2 picture fills its pane in the display's RGB555 and the logo goes;
// the logo, an erase and a new split take the pictures away; with events off clicks tell nothing.
TEST(Overlay, DrawsPicturesIntoPanes) {
    app();
    QWidget owner;
    owner.resize(1024, 768);
    COverlay overlay(&owner);
    overlay.Open(info());
    std::vector<Posted> posted;
    QObject::connect(&overlay, &COverlay::overlayMessage, [&](uint32_t m, qint64 w, qint64) {
        posted.push_back({m, w});
    });
    // Two pixels of UYVY: white and black.
    const uint8_t uyvy[4] = {128, 235, 128, 16};
    EXPECT_EQ(overlay.DrawImage(uyvy, 3, 1, 0, 0, "Gate", nullptr, nullptr, "1.00 KB", "2024-05-17 10:04:00"),
              0);
    EXPECT_EQ(overlay.DrawImage(uyvy, 2, 1, 16, 0, "Gate", nullptr, nullptr, "", ""), 0);
    EXPECT_TRUE(overlay.LogoShown());
    ASSERT_EQ(overlay.DrawImage(uyvy, 2, 1, 0, 0, "Gate", nullptr, nullptr, "1.00 KB", "2024-05-17 10:04:00"),
              1);
    EXPECT_FALSE(overlay.LogoShown());
    const QImage picture = overlay.PanePicture(0).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(2, 1));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 0, 0));
    // The same bytes read as YUY2 are another picture.
    ASSERT_EQ(overlay.DrawImage(uyvy, 2, 1, 1, 1, "", nullptr, nullptr, "", ""), 1);
    EXPECT_NE(overlay.PanePicture(1), overlay.PanePicture(0));

    overlay.Show_Logo(1, 0);
    EXPECT_TRUE(overlay.LogoShown());
    EXPECT_TRUE(overlay.PanePicture(0).isNull());
    EXPECT_EQ(overlay.View().mode(), 1);
    overlay.DrawImage(uyvy, 2, 1, 0, 0, "", nullptr, nullptr, "", "");
    overlay.Split(0);
    EXPECT_TRUE(overlay.PanePicture(0).isNull());
    overlay.DrawImage(uyvy, 2, 1, 0, 0, "", nullptr, nullptr, "", "");
    overlay.EraseAll();
    EXPECT_TRUE(overlay.PanePicture(0).isNull());
    EXPECT_FALSE(overlay.LogoShown());

    overlay.SetEventMode(0);
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(posted.empty());
    overlay.SetEventMode(1);
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(posted.size(), 1u);

    // The full view covers the owner and gives the place back; a click of any button (selecting
    // nothing, and the double click it begins splitting nothing) or Escape ends it.
    overlay.OverlayWindow_Resize();
    EXPECT_EQ(overlay.geometry(), owner.rect());
    overlay.OverlayWindow_Resize();
    EXPECT_EQ(overlay.geometry(), QRect(35, 35, 720, 576));
    std::vector<bool> fullViews;
    QObject::connect(&overlay, &COverlay::fullViewChanged, [&](bool full) { fullViews.push_back(full); });
    posted.clear();
    const int split = overlay.View().mode();
    for (auto end : {std::function<void()>([&] { QTest::mouseDClick(&overlay, Qt::LeftButton, {}, {9, 9}); }),
                     std::function<void()>([&] { QTest::mouseClick(&overlay, Qt::RightButton, {}, {9, 9}); }),
                     std::function<void()>([&] { QTest::keyClick(&overlay, Qt::Key_Escape); })}) {
        overlay.OverlayWindow_Resize();
        ASSERT_TRUE(overlay.FullView());
        end();
        EXPECT_FALSE(overlay.FullView());
        EXPECT_EQ(overlay.geometry(), QRect(35, 35, 720, 576));
    }
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(overlay.View().mode(), split);
    EXPECT_EQ(fullViews, (std::vector<bool>{true, false, true, false, true, false}));

    // An owner that selects and splits by itself hears the clicks; the view stays as it was.
    overlay.SetOwnerSelects(1);
    overlay.Split(1);
    overlay.CamSel(0, 0);
    posted.clear();
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(500, 100));  // pane 1
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, QPoint(500, 100));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].msg, WM_USER + 1104);
    EXPECT_EQ(posted[0].w, 1);
    EXPECT_EQ(posted[1].msg, WM_USER + 1105);
    EXPECT_EQ(posted[1].w, 0);
    EXPECT_EQ(overlay.View().selected(), 0);
    EXPECT_EQ(overlay.View().mode(), 1);
}

namespace {
// A solid RGB32 picture.
QImage solid(QColor c, int w = 352, int h = 240) {
    QImage i(w, h, QImage::Format_RGB32);
    i.fill(c);
    return i;
}
QColor at(QWidget& w, QPoint p) {
    return QColor(w.grab().toImage().pixel(p));
}
void saveShot(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const QString dir = QString::fromLocal8Bit(build) + "/display";
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name));
}
}  // namespace

// Live pictures belong to cameras: each shows in the pane its camera has on the page shown, and comes
// back when the page does. Loss marks and the fast-image notice take the pane's place; the alarm panel
// follows the slot shown.
TEST(Overlay, CamerasCarryPicturesMarksAndAlarms) {
    app();
    QWidget owner;
    owner.resize(1024, 768);
    COverlay overlay(&owner);
    overlay.Open(info());
    owner.show();
    overlay.Set_ConnectStatus(1, 1);
    char titles[16][128] = {};
    for (int n = 0; n < 16; ++n) std::snprintf(titles[n], sizeof titles[n], "Gate %d", n + 1);
    overlay.SetCamNInfo(titles, __OSD_INFO__TAG{{1, 1, 0, 0, 0}, 0});
    uint8_t use[16];
    std::fill(std::begin(use), std::end(use), 1);
    overlay.SetCamUse(use);
    overlay.SetDefaultRes(320, 234);
    EXPECT_EQ(overlay.DefaultRes(), QSize(320, 234));

    overlay.Split(1);  // four panes: page 0 shows cameras 0-3
    for (int c = 0; c < 16; ++c) ASSERT_EQ(overlay.DrawPicture(c, solid(QColor(10 * c, 200, 40))), 1);
    EXPECT_EQ(overlay.DrawPicture(16, solid(Qt::red)), 0);
    EXPECT_EQ(overlay.DrawPicture(3, QImage()), 0);
    EXPECT_EQ(overlay.PanePicture(1), overlay.CameraPicture(1));
    EXPECT_EQ(at(overlay, overlay.PaneRect(1).center()), QColor(10, 200, 40));
    overlay.CamSel(9, 0);  // page 2: cameras 8-11, camera 9 in pane 1
    EXPECT_EQ(overlay.PanePicture(1), overlay.CameraPicture(9));
    EXPECT_EQ(at(overlay, overlay.PaneRect(1).center() + QPoint(0, 40)), QColor(90, 200, 40));

    // Loss: the pane turns blue with the loss text until the mark goes; the picture is kept.
    overlay.Draw_CamLoss(8, 1);
    EXPECT_TRUE(overlay.LossShown(8));
    EXPECT_EQ(at(overlay, overlay.PaneRect(0).topLeft() + QPoint(20, 20)), QColor(0, 0, 255));
    overlay.Draw_CamLoss(16, 1);
    EXPECT_FALSE(overlay.LossShown(16));

    // The fast-image notice goes with the camera's next picture.
    overlay.DrawFastImage(10, QStringLiteral("Fast Image"));
    EXPECT_TRUE(overlay.FastImageShown(10));
    EXPECT_EQ(at(overlay, overlay.PaneRect(2).topLeft() + QPoint(20, 20)), QColor(0, 0, 255));

    // The alarm panel of slot 2 shows only while slot 2 is the one shown.
    _OSD_SITELOCATION_TAG site{};
    std::strcpy(site.name, "North gate");
    _OSD_SENSORALARM_TAG sensor{4, 1, {}};
    std::strcpy(sensor.location, "Door");
    overlay.SetAlarmData(2, 11, 0, site, sensor);
    EXPECT_EQ(overlay.AlarmShown(), -1);
    overlay.ServerChg(2);
    EXPECT_EQ(overlay.AlarmShown(), 11);
    const QRect alarmPane = overlay.PaneRect(3);
    EXPECT_EQ(at(overlay, alarmPane.topLeft() + QPoint(2, alarmPane.height() / 2)).red(), 230);
    saveShot(owner, "overlay-marks.png");
    overlay.ServerChg(0);
    EXPECT_EQ(overlay.AlarmShown(), -1);
    overlay.ServerChg(2);
    overlay.UnShow_Alarm();
    EXPECT_EQ(overlay.AlarmShown(), -1);
    overlay.SetAlarmData(8, 1, 0, site, sensor);  // no such slot
    overlay.SetAlarmData(2, 11, 0, site, sensor);
    // A click on another pane leaves the alarm; a click on its pane acknowledges it.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, overlay.PaneRect(0).center());
    EXPECT_EQ(overlay.AlarmShown(), 11);
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, alarmPane.center());
    EXPECT_EQ(overlay.AlarmShown(), -1);
    overlay.SetAlarmData(2, 11, 0, site, sensor);

    overlay.DrawPicture(10, solid(Qt::white));
    EXPECT_FALSE(overlay.FastImageShown(10));

    // Dropping the slot shown takes its alarm, pictures and marks and brings the logo back.
    overlay.ResetSlot(2);
    EXPECT_EQ(overlay.AlarmShown(), -1);
    EXPECT_TRUE(overlay.LogoShown());
    EXPECT_TRUE(overlay.CameraPicture(9).isNull());
    EXPECT_FALSE(overlay.LossShown(8));
}

// The motion view stands at the place it is given and shows the pictures, or the loss picture, until
// the view is split again.
TEST(Overlay, MotionViewShowsOneCameraWhereTheOwnerSays) {
    app();
    QWidget owner;
    owner.resize(1024, 768);
    COverlay overlay(&owner);
    overlay.Open(info());
    const uint8_t yuy2[8] = {235, 128, 235, 128, 235, 128, 235, 128};
    overlay.Draw_ImageMotion(yuy2, 4, 1, 0);  // no view yet: nothing
    EXPECT_EQ(overlay.MotionView(), nullptr);
    const RECT source{0, 0, 352, 240}, destination{100, 120, 452, 360};
    overlay.bl_OverlayShow(&source, &destination);
    ASSERT_NE(overlay.MotionView(), nullptr);
    EXPECT_TRUE(overlay.MotionView()->isVisible());
    EXPECT_EQ(overlay.MotionView()->geometry(), QRect(100, 120, 352, 240));
    overlay.Draw_ImageMotion(yuy2, 4, 1, 1);
    QImage shown = overlay.MotionView()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(176, 120)), QColor(Qt::white));
    EXPECT_EQ(QColor(shown.pixel(2, 120)).red(), 230);  // detected: a red frame
    overlay.Draw_LossMotion(352, 240);
    shown = overlay.MotionView()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(20, 20)), QColor(0, 0, 255));
    overlay.Split(1);
    EXPECT_FALSE(overlay.MotionView()->isVisible());
    overlay.SetPosData_Init(16);
}

// Seen through a window in the key colour, the motion view stands as no window of its own: the window
// is told of each picture and paints what the view shows.
TEST(Overlay, MotionViewSeenThroughAKeyWindow) {
    app();
    QWidget owner;
    owner.resize(1024, 768);
    COverlay overlay(&owner);
    overlay.Open(info());
    QWidget key(&owner);
    overlay.SetMotionKeyWindow(&key);
    int told = 0;
    QObject::connect(&overlay, &COverlay::motionViewChanged, [&] { ++told; });
    const RECT source{0, 0, 352, 240}, destination{100, 120, 452, 360};
    overlay.bl_OverlayShow(&source, &destination);
    ASSERT_NE(overlay.MotionView(), nullptr);
    EXPECT_FALSE(overlay.MotionView()->isVisible());
    const uint8_t yuy2[8] = {235, 128, 235, 128, 235, 128, 235, 128};
    overlay.Draw_ImageMotion(yuy2, 4, 1, 0);
    EXPECT_EQ(told, 1);
    QImage shown(40, 20, QImage::Format_RGB32);
    shown.fill(Qt::black);
    {
        QPainter p(&shown);
        overlay.PaintMotionView(p, shown.rect());
    }
    EXPECT_EQ(QColor(shown.pixel(20, 10)), QColor(Qt::white));
    overlay.SetMotionKeyWindow(nullptr);
    overlay.bl_OverlayShow(&source, &destination);
    EXPECT_TRUE(overlay.MotionView()->isVisible());
}
