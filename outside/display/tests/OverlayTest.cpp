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
