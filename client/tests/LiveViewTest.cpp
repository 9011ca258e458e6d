// The live view end to end: the real main window on the offscreen platform, connected through its
// dialogs to a test recorder with sixteen cameras, shows the recorder's pictures in four and then in
// sixteen panes while its event loop runs on. Each pane is checked by a few pixels of the screen: the
// camera number the recorder drew into it and the colons of its clock.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <vector>

#include "ClientWindowFixture.h"
#include "client/core/LivePipeline.h"
#include "platform/qt/testing/EventLoop.h"
#include "tools/oku-store/SyntheticFrames.h"

using namespace oku::client;
using clienttest::Received;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

class ClientLive : public clienttest::ClientWindowFixture {};

constexpr int kPictureWidth = 352, kPictureHeight = 240;

// A point of the recorder's picture as the window shows it in `pane`.
QPoint Shown(const CClientMainDlg& w, int pane, int x, int y) {
    const QRect r = w.Overlay()->PaneRect(pane).translated(w.Overlay()->pos());
    return QPoint(r.left() + x * r.width() / kPictureWidth, r.top() + y * r.height() / kPictureHeight);
}

bool White(const QImage& screen, QPoint p) {
    const QColor c(screen.pixel(p));
    return c.red() > 180 && c.green() > 180 && c.blue() > 180;
}

// The centres of the 5 x 5 blocks of the camera number's two digits in the test picture ("CAM nn" at
// 16, 16, drawn five times its font's size).
std::vector<QPoint> NumberBlocks() {
    std::vector<QPoint> out;
    for (int digit = 4; digit < 6; ++digit)
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                out.emplace_back(16 + digit * 30 + col * 5 + 2, 16 + row * 5 + 2);
    return out;
}

// The camera whose number a pane shows: the test picture of each camera is drawn as the recorder draws
// it and its number's blocks compared with the screen's. The best match, when it is clear: most blocks
// agree (colours bleed around text in a JPEG) and no other camera's number fits as well.
int CameraShownIn(const QImage& screen, const CClientMainDlg& w, int pane) {
    const auto blocks = NumberBlocks();
    int best = -1, bestMatches = 0, second = 0;
    for (int camera = 0; camera < 16; ++camera) {
        const auto picture = oku::storetool::DrawPicture(camera, SYSTEMTIME{2024, 1, 1, 1, 0, 0, 0, 0},
                                                         kPictureWidth, kPictureHeight);
        int matches = 0;
        for (const QPoint& b : blocks) {
            const bool white = picture[(size_t(b.y()) * kPictureWidth + size_t(b.x())) * 3] == 255;
            matches += white == White(screen, Shown(w, pane, b.x(), b.y()));
        }
        if (matches > bestMatches) {
            second = bestMatches;
            bestMatches = matches;
            best = camera;
        } else {
            second = std::max(second, matches);
        }
    }
    return bestMatches * 5 >= int(blocks.size()) * 4 && second < bestMatches ? best : -1;
}

// Pane by pane: the camera number the page is to show there, the first stroke of "CAM" and the dots of
// the clock's colons.
void ExpectPanesLive(CClientMainDlg& w, int panes, const char* shot) {
    const QImage screen = w.grab().toImage();
    for (int pane = 0; pane < panes; ++pane) {
        const int camera = w.Overlay()->View().cameraInPane(pane);
        EXPECT_EQ(CameraShownIn(screen, w, pane), camera) << "pane " << pane;
        EXPECT_TRUE(White(screen, Shown(w, pane, 18, 33))) << "camera number, pane " << pane;
        for (int colon : {83, 173})
            EXPECT_TRUE(White(screen, Shown(w, pane, colon, 135)) &&
                        White(screen, Shown(w, pane, colon, 150)))
                << "clock, pane " << pane;
    }
    saveShot(w, shot);
}

bool AllPanesDrawn(CClientMainDlg& w, int panes) {
    for (int pane = 0; pane < panes; ++pane)
        if (w.Overlay()->PanePicture(pane).isNull()) return false;
    return true;
}

}  // namespace

TEST_F(ClientLive, SixteenCamerasShowLiveInFourThenSixteenPanes) {
    StartSim(sim, {"--cameras", "16", "--fps", "5", "--site", "oku-recsim"});
    CClientMainDlg& w = Open();
    // The four-pane split at log-in, with the cameras' titles.
    w.Model().Blocks().system.displayMode = 1;
    w.Model().Blocks().system.displayCameraName = 1;
    oku::testing::LoopWatch watch;
    ChooseSite("oku-recsim");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(w.Model().Connected(0), 1);
    const auto rx = Received(sim);
    ASSERT_GE(rx.size(), 18u);
    EXPECT_EQ(rx[17], "rx 16 50 12 mode=1 speed=1 mask=0x0000000f");

    ASSERT_TRUE(pumpUntil([&] { return w.Overlay()->View().mode() == 1 && AllPanesDrawn(w, 4); }, 60000));
    EXPECT_FALSE(w.Overlay()->LogoShown());
    // New pictures keep coming: live, not one picture each.
    const uint64_t before = w.Pipeline().GetStats().taken;
    EXPECT_TRUE(pumpUntil([&] { return w.Pipeline().GetStats().taken >= before + 8; }, 60000));
    ExpectPanesLive(w, 4, "OkuClient-live-4.png");

    // Sixteen panes: the recorder is asked for every camera, and every pane fills.
    ASSERT_TRUE(sim.Command("log clear"));
    w.SetSplitCamera(7, -1);
    w.RequestShownCameras(0);
    EXPECT_TRUE(sim.WaitForLog("rx 17 110 11 mask=0x0000ffff"));
    ASSERT_TRUE(pumpUntil([&] { return AllPanesDrawn(w, 16); }, 60000));
    const auto stats = w.Pipeline().GetStats();
    EXPECT_EQ(stats.failed, 0u);
    EXPECT_EQ(w.Dispatcher().GetStats().badFrames, 0u);
    ExpectPanesLive(w, 16, "OkuClient-live.png");
    // The window ran its own loop throughout, never a nested one.
    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(watch.deepestLoop(), 0);

    // Dropping the slot brings the logo back and drops every picture.
    Click(w.Control(clienttest::kConnectButton));
    EXPECT_TRUE(w.Overlay()->LogoShown());
    EXPECT_TRUE(w.Overlay()->CameraPicture(3).isNull());
    EXPECT_TRUE(w.Pipeline().TakePictures().empty());
}
