/*
 * Drives the search program's windows and widgets inside the test process and checks what they
 * show, which events they act on and what they report back. The widgets draw from the skin handed
 * out by searchSkin(), which also starts the test application, so it has to run before a widget is
 * built. Changes that arrive through timers or the window system are awaited with pumpUntil(),
 * because nothing else turns the event loop while a test body runs. Screenshots and the last test,
 * which starts the real program as a second process, depend on OKU_BUILD_DIR being set.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/DialogLook.h"
#include "common/core/SearchLaunch.h"
#include "platform/Endpoint.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "search/CAniStatic.h"
#include "search/CItemListCtrl.h"
#include "search/CLoadingDlg.h"
#include "search/COverlayWnd.h"
#include "search/CSearchApp.h"
#include "search/CSearchDlg.h"
#include "search/core/SearchCommandLine.h"
#include "skins/Skin.h"

namespace fs = std::filesystem;
using oku::search::FoundItemPosition;

namespace {

const oku::skin::Skin& searchSkin() {
    // The static's initialiser runs once, so the skin is loaded and its look applied on the first
    // call only. If loading throws, the static stays uninitialised and the next call tries again.
    static const oku::skin::Skin* s = [] {
        oku::testing::testApp();
        std::string error;
        const oku::skin::Skin* loaded = oku::skin::Skin::load("SearchSkin", &error);
        if (!loaded) throw std::runtime_error(error);
        oku::ApplySkinLook(*loaded, CSearchApp::kSkinPanelBitmap);
        return loaded;
    }();
    return *s;
}

// Runs the event loop until `done` holds or the deadline passes.
bool pumpUntil(const std::function<bool()>& done, int ms = 15000) {
    // Each poll handles waiting events for up to 20 ms before it asks `done`, so the condition
    // sees their effects. The result is false when the deadline passes first, which is why callers
    // assert on it.
    return oku::testing::waitFor(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        },
        ms);
}

// A failed ASSERT here returns from this helper only; the calling test records the failure and
// carries on. The picture is written for people to look at and is not compared with anything.
void saveShot(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const QString dir = QString::fromLocal8Bit(build) + "/search";
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name));
}

}  // namespace

TEST(LoadingWindow, ShowsItsMessageOverTheMainWindowAndHidesHalfASecondLater) {
    oku::testing::TempRoot root;
    CSearchDlg main(&searchSkin());
    main.OnInitDialog();
    saveShot(main, "main.png");
    CLoadingDlg* loading = main.LoadingWindow();
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->isVisible());
    // The sizes fit together with a margin of 10: the text starts at 10 + 50 + 10 = 70 and ends at
    // 370, leaving 10 of the 380 width, and 10 + 50 + 10 gives the height of 70.
    EXPECT_EQ(loading->size(), QSize(380, 70));
    EXPECT_TRUE(loading->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(loading->Animation()->geometry(), QRect(10, 10, 50, 50));
    EXPECT_EQ(loading->Text()->geometry(), QRect(70, 10, 300, 50));
    EXPECT_EQ(loading->Animation()->Strip().frameCount, 5);

    loading->ShowMessage(14);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(loading->Text()->text(), "Loading search...");
    EXPECT_TRUE(loading->Animation()->Running());
    // Centres are whole pixels, so one pixel of rounding in each direction, 2 in sum, still counts
    // as centred.
    EXPECT_LE((loading->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
    saveShot(*loading, "loading.png");

    // Hidden half a second later; the program goes on meanwhile.
    QElapsedTimer clock;
    // Started before the hide is asked for, so the measured time includes the whole delay; the
    // check below allows 2 ms for a timer that fires slightly early.
    clock.start();
    loading->HideMessage();
    EXPECT_TRUE(loading->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !loading->isVisible(); }));
    EXPECT_GE(clock.elapsed(), CLoadingDlg::kHideDelayMs - 2);
    EXPECT_FALSE(loading->Animation()->Running());

    // A message shown while a hide is pending stays.
    loading->ShowMessage(84);
    loading->HideMessage();
    loading->ShowMessage(16);
    EXPECT_FALSE(loading->HidePending());
    // Waits 100 ms past the delay, so a hide timer left over from the earlier call would have
    // fired by now and hidden the window.
    QTest::qWait(CLoadingDlg::kHideDelayMs + 100);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(loading->Text()->text(), "Connecting...");
}

TEST(LoadingWindow, TheAnimationPlaysItsFramesOverItsBackground) {
    const auto& skin = searchSkin();
    CAniStatic ani(&skin);
    ani.resize(50, 50);
    ani.SetStrip(255, 0, 0, RGB(1, 2, 3), RGB(0, 0, 0));  // no width, no count: nothing changes
    EXPECT_EQ(ani.Strip().frameCount, 0);
    // With a width of 50 and a count of 0 the widget works out the number of frames itself, here
    // five.
    ani.SetStrip(255, 50, 0, RGB(200, 10, 10), RGB(0, 0, 0));
    EXPECT_EQ(ani.Strip().frameCount, 5);
    EXPECT_EQ(ani.Strip().frameHeight, 50);
    ani.Start();
    EXPECT_EQ(ani.ShownFrame(), 0);
    // Black parts of the strip are left out: the background shows through them.
    const QImage strip = skin.image(255).convertToFormat(QImage::Format_RGB32);
    // The next check means something only if the strip's own corner is black: the grabbed corner
    // must then show the background colour passed to SetStrip.
    ASSERT_EQ(strip.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(ani.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(0, 0), qRgb(200, 10, 10));
    std::vector<int> seen;
    ASSERT_TRUE(pumpUntil([&] {
        // Notes a frame only when it differs from the last one noted, so repeated polls of one
        // frame count once. Seven entries cover all five frames and the wrap back to 0 and 1.
        if (seen.empty() || seen.back() != ani.ShownFrame()) seen.push_back(ani.ShownFrame());
        return seen.size() >= 7;
    }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
    ani.Stop();
    EXPECT_FALSE(ani.Running());
}

namespace {
// Plays the list's owner: it answers whether it is busy and keeps what the list reports, so the
// test can compare click code, text and row.
struct Page : oku::search::FoundItemOwner {
    bool busy = false;
    int playToEndCleared = 0;
    std::vector<std::tuple<int, std::string, int>> calls;
    bool IsBusy() const override { return busy; }
    void ClearPlayToEnd() override { ++playToEndCleared; }
    void OnFoundItem(uint8_t click, const std::string& text, int row) override {
        calls.emplace_back(click, text, row);
    }
};
}  // namespace

TEST(ItemList, OneLinePerFoundTimeAndClicksOnTheFirstColumn) {
    CItemListCtrl list(&searchSkin());
    list.resize(400, 200);
    list.show();
    list.SetColumns(1);
    EXPECT_EQ(list.headerItem()->text(0), "Cam & Time");
    EXPECT_EQ(list.headerItem()->text(1), "Detect Area");
    EXPECT_EQ(list.columnWidth(0), 150);

    EXPECT_EQ(list.AddItem("CAM01 12:00:01", FoundItemPosition{2, 5, 100}, "1"), 0);
    // The same text with another position, 101 instead of 100, gives back the existing row 0 and
    // adds no line.
    EXPECT_EQ(list.AddItem("CAM01 12:00:01", FoundItemPosition{2, 5, 101}, "1"), 0);
    EXPECT_EQ(list.AddItem("CAM01 12:00:04", FoundItemPosition{2, 5, 140}, "2"), 1);
    EXPECT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(*list.Position(1), (FoundItemPosition{2, 5, 140}));

    list.SetColumns(0);  // the lines stay
    EXPECT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.headerItem()->text(0), "Recorded Time");
    EXPECT_EQ(list.headerItem()->text(1), "");
    // In this layout the second column shrinks to nothing and the first takes the full width of
    // the viewport.
    EXPECT_EQ(list.columnWidth(1), 0);
    EXPECT_EQ(list.columnWidth(0), list.viewport()->width());

    list.SetColumns(1);
    saveShot(list, "found-list.png");
    Page page;
    list.SetOwner(&page);
    // Item rectangles are in viewport coordinates, so the clicks go to the viewport and not to the
    // list. With a first column 150 wide, x = 20 falls inside it and x = 200 in the second.
    const QRect line1 = list.visualItemRect(list.topLevelItem(1));
    const QPoint firstColumn(20, line1.center().y()), secondColumn(200, line1.center().y());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, firstColumn);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, secondColumn);     // not the first column
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 180));  // no line
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, firstColumn);
    page.busy = true;
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, firstColumn);
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, firstColumn);
    // Of the six clicks only two get through: the left double click, reported as 1, and the right
    // click, reported as 2. The others miss the first column, miss the lines or come while the
    // owner is busy.
    ASSERT_EQ(page.calls.size(), 2u);
    EXPECT_EQ(page.calls[0], std::make_tuple(1, std::string("CAM01 12:00:04"), 1));
    EXPECT_EQ(page.calls[1], std::make_tuple(2, std::string("CAM01 12:00:04"), 1));
    EXPECT_EQ(page.playToEndCleared, 1);

    list.ClearItems();
    EXPECT_EQ(list.topLevelItemCount(), 0);
    // A row that doesn't exist gives a null pointer, so a caller has to check before reading the
    // position.
    EXPECT_EQ(list.Position(0), nullptr);
}

TEST(OverlayWnd, ClicksDoNothingWhileAClipIsRecorded) {
    searchSkin();
    bool recording = false;
    QWidget owner;
    owner.resize(800, 600);
    // The callback reads `recording` by reference, so flipping the variable changes the answer for
    // the same overlay. Declared after its parent, the overlay is destroyed first and leaves the
    // parent's child list; in the other order the parent would delete an object on the stack.
    COverlayWnd overlay(&owner, [&] { return recording; });
    __DISPLAY_INFO__TAG info{};
    info.size = sizeof info;
    info.width = 720;
    info.height = 576;
    overlay.Open(info);
    overlay.Set_ConnectStatus(1, 0);
    overlay.Split(1);  // four panes
    owner.show();
    QSignalSpy messages(&overlay, &COverlay::overlayMessage);
    const QPoint secondPane = overlay.PaneRect(1).center();

    recording = true;
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, secondPane);
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, secondPane);
    EXPECT_EQ(messages.count(), 0);
    // The double click must leave the four-pane layout as it was, besides sending no message.
    EXPECT_EQ(overlay.View().mode(), 1);

    recording = false;
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, secondPane);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toUInt(), WM_OVERLAY_CAMERA);
    // The message carries the index of the clicked pane, counted from 0, so the second pane gives
    // 1.
    EXPECT_EQ(messages[0][1].toLongLong(), 1);
}

TEST(SearchWindow, TakesTheCommandLineFields) {
    CSearchDlg dlg(&searchSkin());
    // Mode, port and address come from the second, third and sixth fields. The login is in none of
    // them: it is passed separately in encoded form and decoded into the id and password checked
    // below.
    const auto line = oku::search::ParseSearchCommandLine({"9", "1", "5000", "", "", "10.0.0.9"},
                                                          oku::EncodeHandedLogin("admin", "1234"));
    dlg.SetCommandLine(line);
    EXPECT_EQ(dlg.m_Mode, 1);
    EXPECT_EQ(dlg.m_Port, 5000);
    EXPECT_STREQ(dlg.m_Id, "admin");
    EXPECT_STREQ(dlg.m_Password, "1234");
    EXPECT_STREQ(dlg.m_Address, "10.0.0.9");
    EXPECT_EQ(dlg.windowTitle(), "OkuSearch");
}

// The pictures decoded ahead of the window are the skin's, each once.
TEST(SearchWindow, ItsOpeningPicturesAreInTheSkin) {
    const std::vector<int> ids = CSearchDlg::OpeningPictures();
    ASSERT_FALSE(ids.empty());
    // A set drops duplicates, so equal sizes mean that no picture is listed twice.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    for (int id : ids) EXPECT_TRUE(searchSkin().hasBitmap(id)) << id;
}

TEST(SearchWindow, ASecondStartBringsTheRunningWindowForwardAndEnds) {
    oku::testing::TempRoot root;
    oku::InstanceLock running;  // this process is the running copy
    ASSERT_TRUE(running.acquire("OkuSearch"));
    CSearchDlg dlg(&searchSkin());
    dlg.OnInitDialog();
    const auto id = oku::Endpoint::find("OkuSearch");
    ASSERT_TRUE(id.has_value());
    dlg.showMinimized();
    // The minimised state has to be seen first; otherwise the later wait for a restored window
    // could succeed without the second start having done anything.
    ASSERT_TRUE(pumpUntil([&] { return bool(dlg.windowState() & Qt::WindowMinimized); }));

    const fs::path program = fs::path(std::getenv("OKU_BUILD_DIR")) / "bin" / "OkuSearch";
    const pid_t second = oku::startProcess(program, oku::BuildSearchArguments(0, 0, 0, ""));
    ASSERT_GT(second, 0);
    EXPECT_EQ(oku::waitProcess(second, 30000), 0);
    EXPECT_TRUE(
        pumpUntil([&] { return !(dlg.windowState() & Qt::WindowMinimized) && dlg.isActiveWindow(); }));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(oku::Endpoint::find("OkuSearch"), id);  // the second start made no window of its own
}
