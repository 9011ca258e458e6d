#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "libs/display/KorvoDisplay.h"
#include "widgets/display/DisplayWidget.h"
#include "platform/testing/TempRoot.h"

namespace {

// The application lives from before the first test to after the last one, and ends before the
// library's own statics do (a static QApplication would outlive Qt's input devices at exit).
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }
    static QApplication& app() { return *app_; }

private:
    static inline int argc_ = 1;
    static inline char name_[] = "test";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

QApplication& app() {
    return AppEnvironment::app();
}

// A flat YUY2 image whose lower half is `lower`, upper half `upper` (Y, U, V each).
std::vector<uint8_t> halves(int w, int h, std::array<uint8_t, 3> upper, std::array<uint8_t, 3> lower) {
    std::vector<uint8_t> img(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y) {
        const auto& c = y < h / 2 ? upper : lower;
        for (int x = 0; x < w; x += 2) {
            uint8_t* p = &img[(static_cast<size_t>(y) * w + x) * 2];
            p[0] = c[0], p[1] = c[1], p[2] = c[0], p[3] = c[2];
        }
    }
    return img;
}

int countColour(const QImage& img, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

}  // namespace

TEST(DisplayWidget, FourPaneScreenshotShowsImagesTextsAlarmLossAndDragRectangle) {
    oku::testing::TempRoot root;
    app();
    oku::display::DisplayWidget widget;
    widget.resize(640, 480);
    widget.show();
    app().processEvents();
    ASSERT_NE(widget.handle(), 0u);
    ASSERT_EQ(_DisplayCreate(&widget, 0, 0, 0, 1, 2), 1);
    _DisplayClear(0x000000);
    _DisplaySetCam(1, RGB(255, 255, 0));
    _DisplaySetTime(1, RGB(255, 255, 255));
    _DisplaySetStatus(1, RGB(0, 255, 0));
    _DisplaySetSignalLossText("Video Loss", RGB(255, 255, 0));

    const auto redOverWhite = halves(352, 240, {81, 90, 240}, {235, 128, 128});
    const auto green = halves(352, 240, {145, 54, 34}, {145, 54, 34});
    const auto blue = halves(176, 120, {41, 240, 110}, {41, 240, 110});
    tagDisplaySite site{};
    std::strcpy(site.line1, "Site A");
    std::strcpy(site.line2, "10.0.0.7");
    tagDisplaySensor sensor{};
    std::strcpy(sensor.location, "Back door");
    _DisplayServerChange(0, 0);
    _DisplaySetAlarm(0, 1, 0, site, sensor);
    _DisplaySetDragLine(1, 20, 260, 200, 400);

    ASSERT_EQ(_DisplayDraw(redOverWhite.data(), 0, 0, 320, 240, 0, 0, 352, 240, 0, 1, "CAM1", "REC", nullptr,
                           "2024-05-06 07:08:09"),
              1);
    ASSERT_EQ(
        _DisplayDraw(green.data(), 320, 0, 640, 240, 1, 0, 352, 240, 0, 1, "CAM2", "M", nullptr, nullptr), 1);
    ASSERT_EQ(
        _DisplayDraw(blue.data(), 0, 240, 320, 480, 2, 0, 176, 120, 0, 1, "CAM3", nullptr, nullptr, nullptr),
        1);
    _DisplaySetSignalLoss(320, 240, 640, 480, 3, 0, 0, 0, 0, 1, "CAM4", nullptr);
    app().processEvents();

    const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(640, 480));
    const char* buildDir = std::getenv("OKU_BUILD_DIR");
    const std::filesystem::path outDir = std::filesystem::path(buildDir ? buildDir : ".") / "test-output";
    std::filesystem::create_directories(outDir);
    const QString png = QString::fromStdString((outDir / "display-split4.png").string());
    ASSERT_TRUE(shot.save(png, "PNG"));
    EXPECT_TRUE(QImage(png).size() == QSize(640, 480));

    // The image stands upright: red above, white below.
    EXPECT_EQ(shot.pixel(160, 60) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(160, 150) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shot.pixel(600, 120) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(shot.pixel(280, 300) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shot.pixel(600, 300) & 0xFFFFFF, 0x0000FFu);  // loss fill
    // Outlined title in yellow, status in green on the red half, the time line near the bottom.
    EXPECT_GT(countColour(shot, QRect(5, 219, 40, 16), 0xFFFF00), 5);
    EXPECT_GT(countColour(shot, QRect(5, 219, 40, 16), 0x000000), 5);
    EXPECT_GT(countColour(shot, QRect(260, 5, 40, 16), 0x00FF00), 5);
    EXPECT_GT(countColour(shot, QRect(100, 199, 130, 16), 0x000000), 5);
    // Alarm panel in white over the green pane, the loss notice in the middle of pane 4.
    EXPECT_GT(countColour(shot, QRect(330, 30, 200, 160), 0xFFFFFF), 50);
    EXPECT_GT(countColour(shot, QRect(415, 350, 120, 16), 0xFFFF00), 5);
    // The drag rectangle's red edge, one pixel in at the left.
    EXPECT_EQ(shot.pixel(21, 330) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(199, 330) & 0xFFFFFF, 0xFF0000u);

    _DisplayDestroy();
}
