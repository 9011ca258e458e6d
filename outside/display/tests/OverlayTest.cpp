#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cstring>
#include <vector>

#include "outside/display/COverlay.h"
#include "platform/qt/testing/TestApp.h"

namespace {
QApplication& app() {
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

    // The full view covers the owner and gives the place back.
    overlay.OverlayWindow_Resize();
    EXPECT_EQ(overlay.geometry(), owner.rect());
    overlay.OverlayWindow_Resize();
    EXPECT_EQ(overlay.geometry(), QRect(35, 35, 720, 576));
}
