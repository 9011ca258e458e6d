// The site map dialog on the offscreen platform, driven through its widgets as an operator drives it:
// a map with three items, one blinking after an activation; adding an item through the add-item
// dialog; dragging an item. Screenshots go to build/client/, beside the client's.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "widgets/sitemap/CAddItemDlg.h"
#include "widgets/sitemap/CEMapDlg.h"
#include "widgets/sitemap/CItemButton.h"
#include "libs/sitemap/EMapFile.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "widgets/sitemap/tests/FloorPlan.h"
#include "libs/sitemap/tests/MapFixtures.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"

namespace sm = oku::sitemap;
namespace fs = std::filesystem;

namespace {

// One message the dialog sent to its host. The defaulted comparison covers all three values, so a
// wrong parameter fails a test as surely as a wrong message.
struct Post {
    uint32_t msg;
    int64_t wParam, lParam;
    bool operator==(const Post&) const = default;
};

// Draws the widget into a picture and writes it below OKU_BUILD_DIR. A failed ASSERT leaves only
// this helper: the test is marked as failed but goes on.
void Save(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_TRUE(build);
    const fs::path dir = fs::path(build) / "client";
    fs::create_directories(dir);
    EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
}

// logo.bmp, shown while no map is: a 320 x 240 picture.
void DrawLogo(const fs::path& file) {
    QImage img(320, 240, QImage::Format_RGB888);
    img.fill(QColor(12, 16, 22));
    QPainter p(&img);
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(58, 160, 232));
    // Cutting 30 from the bottom centres the title on y 105 instead of 120; the second text, with
    // 60 cut from the top, is centred on y 150, so the two don't overlap.
    p.drawText(img.rect().adjusted(0, 0, 0, -30), Qt::AlignCenter, QStringLiteral("OKU DVR"));
    f.setPixelSize(12);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(140, 150, 160));
    p.drawText(img.rect().adjusted(0, 60, 0, 0), Qt::AlignCenter, QStringLiteral("E-MAP"));
    p.end();
    ASSERT_TRUE(img.save(QString::fromStdString(file.string()), "BMP"));
}

// Gives each test its own temporary folder with two maps and a settings file, a host window and a
// started dialog. The dialog is a child of the host but owned by its own pointer, so it must be
// destroyed before the host, or both would delete it. Declaring it last keeps that order even when
// TearDown does not get that far.
class SiteMapDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication& app = oku::testing::testApp();
        // The client's look: grey windows, black text.
        QPalette palette = app.palette();
        palette.setColor(QPalette::Window, QColor(156, 153, 148));
        palette.setColor(QPalette::WindowText, Qt::black);
        app.setPalette(palette);
        ::setenv("OKU_MESSAGEBOX_LOG", (root.path() / "boxes.log").c_str(), 1);

        // logo.bmp is read from the current directory.
        previousDir = fs::current_path();
        fs::current_path(root.path());
        DrawLogo(root.path() / "logo.bmp");
        folder = sm::LocalMapFolder();
        sm::testing::DrawFloorPlan(folder / "Lobby.bmp");
        sm::testing::WriteFile(folder / "Yard.bmp", sm::testing::MakeBitmap({432, 288, 24}));
        sm::EMapItemSetting s = sm::testing::SettingWithMaps({"Lobby", "Yard"});
        // Map numbers in the settings count from 1, combo entries from 0: the items placed on map
        // 1 show up when entry 0, Lobby, is chosen.
        sm::testing::PlaceThreeItems(s, 1);
        // The settings and bitmaps must be on disk before Create(), which reads emap.cfg and lists
        // the maps.
        ASSERT_TRUE(sm::WriteSettingRange(folder / sm::kSettingFileName, s, 0, sm::kSettingSize));

        // The host's main window: 1024 x 768 without a frame, as the client's skinned window.
        host = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        host->move(0, 0);
        host->resize(1024, 768);
        host->show();
        // This host only records what it is sent and acts on nothing, so a request such as closing
        // leaves the dialog as it was.
        dialog = std::make_unique<CEMapDlg>(0, host.get(), [this](uint32_t m, int64_t w, int64_t l) {
            posts.push_back({m, w, l});
        });
        dialog->Create();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void TearDown() override {
        dialog.reset();
        fs::current_path(previousDir);
        ::unsetenv("OKU_MESSAGEBOX_LOG");
    }

    template <class T>
    T* Control(int id) {
        // Controls carry their number in decimal as object name, and that is how they are found
        // here.
        T* w = dialog->findChild<T*>(QString::number(id));
        EXPECT_TRUE(w) << id;
        return w;
    }
    QString Status() { return Control<QLabel>(sm::kIdStatus)->text(); }
    // Picks an entry of a combo box with the arrow keys, as an operator does (each step is chosen).
    static void Choose(QComboBox* combo, int index) {
        combo->setFocus();
        // An index of -1, nothing chosen, is below every target, so the first key is Down. The
        // guard ends the loop after 32 keys if the combo does not follow; the longest walk here,
        // to entry 15, fits within it.
        for (int guard = 0; combo->currentIndex() != index && guard < 32; ++guard)
            QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }
    // Looks through everything posted so far, whatever the order; a test that cares about the last
    // message compares posts.back().
    bool Posted(const Post& p) const { return std::find(posts.begin(), posts.end(), p) != posts.end(); }

    oku::testing::TempRoot root;
    fs::path previousDir;
    fs::path folder;
    std::unique_ptr<QWidget> host;
    std::vector<Post> posts;
    std::unique_ptr<CEMapDlg> dialog;
};

}  // namespace

TEST_F(SiteMapDialogTest, ThreeItemsOneBlinkingAfterActivation) {
    EXPECT_EQ(dialog->windowTitle(), "E-Map");
    EXPECT_EQ(Status(), "Select E-Map bitmap file");
    EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(568, 378));
    EXPECT_FALSE(Control<QPushButton>(sm::kIdAdd)->isVisible());
    EXPECT_FALSE(dialog->MapShown());
    Save(*dialog, "SiteMap-start.png");
    Choose(Control<QComboBox>(sm::kIdMapCombo), 0);
    ASSERT_TRUE(dialog->MapShown());
    EXPECT_EQ(Status(), "Lobby - 1 Camera, 1 Sensor, 1 Relay");

    CItemButton* camera = dialog->ItemButton(sm::kCamera, 0);
    CItemButton* sensor = dialog->ItemButton(sm::kSensor, 1);
    CItemButton* relay = dialog->ItemButton(sm::kRelay, 2);
    ASSERT_TRUE(camera && sensor && relay);
    // The map's corner lies at (8, 40) in the dialog and the camera at (60, 40) on the map, so its
    // button starts at (68, 80).
    EXPECT_EQ(camera->geometry(), QRect(8 + 60, 40 + 40, 36, 24));
    // Item numbers count from 0 in the code and from 1 in what the operator reads: sensor 1 is
    // "Sensor 2".
    EXPECT_EQ(sensor->accessibleName(), "Sensor 2");
    EXPECT_EQ(relay->objectName(), "1034");

    // The host reports camera 1 active: it blinks, the others stay as they are.
    oku::testing::LoopWatch watch;
    // The message is queued, so its effect shows only once the event loop has run. The 5000 ms is
    // a limit, not a delay.
    dialog->PostMessage(sm::WM_EMAP_ACTIVEITEM, sm::kCamera, 0);
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return camera->Lit(); }, 5000));
    EXPECT_EQ(Status(), "Camera 1 is active");
    EXPECT_FALSE(sensor->Blinking());
    EXPECT_FALSE(relay->Blinking());
    Save(*dialog, "SiteMap-blink.png");
    // Three lit phases within two seconds, then it rests unlit.
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return !camera->Lit(); }, 5000));
    // The wait above ends at the first dark phase, between two blinks. Only when the count reaches
    // 0 is the blinking over and the unlit picture the resting one.
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return dialog->BlinkCount(sm::kCamera, 0) == 0; }, 10000));
    EXPECT_FALSE(camera->Lit());
    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(watch.deepestLoop(), 0);

    // Clicking the camera asks the host to show it.
    QTest::mouseClick(camera, Qt::LeftButton);
    EXPECT_TRUE(Posted({sm::WM_EMAP_SELECTCAMERA, 0, 0}));

    // The small view halves the buttons; the large view grows them apart.
    Choose(Control<QComboBox>(sm::kIdViewCombo), sm::kSmallView);
    EXPECT_EQ(dialog->View(), sm::kSmallView);
    // In the small view the map's corner is at (6, 38), the offset (60, 40) shrinks by 0.45 to
    // (27, 18), and the button measures 27 x 18 instead of 36 x 24.
    EXPECT_EQ(camera->geometry(), QRect(6 + 27, 38 + 18, 27, 18));
    Save(*dialog, "SiteMap-small.png");
    Choose(Control<QComboBox>(sm::kIdViewCombo), sm::kLargeView);
    // The corner (8, 40) and the button size are those of the first view; only the item's offset
    // is scaled.
    EXPECT_EQ(relay->geometry(), QRect(8 + 138, 40 + 302, 36, 24));
    Save(*dialog, "SiteMap-large.png");

    // Enter and Escape do not end the dialog; closing it asks the host to.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    // The request to close must be the last message, with nothing posted after it.
    EXPECT_EQ(posts.back(), (Post{sm::WM_EMAP_CLOSE, 0, 0}));
}

TEST_F(SiteMapDialogTest, AddingARelayThroughTheAddItemDialog) {
    Choose(Control<QComboBox>(sm::kIdMapCombo), 0);
    Choose(Control<QComboBox>(sm::kIdViewCombo), sm::kEditView);
    ASSERT_EQ(dialog->View(), sm::kEditView);
    // The dialog stays in the host's lower right corner: 568 + 456 = 1024 and 342 + 426 = 768.
    // Edit view therefore moves its top up from 378 to 342.
    EXPECT_EQ(dialog->frameGeometry(), QRect(568, 342, 456, 426));
    QPushButton* add = Control<QPushButton>(sm::kIdAdd);
    ASSERT_TRUE(add->isVisible());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(dialog->AddMode());
    // The click lands on map point (200, 150), which becomes the top left corner of the new
    // button, not its centre.
    QTest::mouseClick(dialog.get(), Qt::LeftButton, Qt::NoModifier, QPoint(8 + 200, 40 + 150));
    CAddItemDlg* addDlg = dialog->AddItemDialog();
    ASSERT_TRUE(addDlg);
    ASSERT_TRUE(addDlg->isVisible());
    EXPECT_EQ(addDlg->size(), QSize(220, 110));
    // The first combo picks the kind, entry 2 being the relay, and the second the number, where
    // entry 15 is Relay 16.
    Choose(addDlg->findChild<QComboBox*>("5012"), 2);
    Choose(addDlg->findChild<QComboBox*>("5016"), 15);
    Save(*dialog, "SiteMap-edit.png");
    Save(*addDlg, "SiteMap-add-item.png");
    QTest::mouseClick(addDlg->findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_FALSE(addDlg->isVisible());
    // The add-item dialog hides at once, but the new item reaches the map through a queued
    // message, so the button has to be waited for.
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return dialog->ItemButton(sm::kRelay, 15) != nullptr; }, 5000));
    EXPECT_EQ(dialog->ItemButton(sm::kRelay, 15)->geometry(), QRect(8 + 200, 40 + 150, 36, 24));
    EXPECT_EQ(Status(), "Relay 16 is registered on Lobby");

    // Delete All asks first (the unattended box answers Yes), then clears the map.
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(sm::kIdDeleteAll), Qt::LeftButton);
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return dialog->ItemButton(sm::kCamera, 0) == nullptr; }, 5000));
    EXPECT_EQ(Status(), "Item(s) is deleted on Lobby");
    EXPECT_EQ(dialog->ItemButton(sm::kRelay, 15), nullptr);
}

TEST_F(SiteMapDialogTest, DraggingAnItemKeepsTheLoopRunning) {
    Choose(Control<QComboBox>(sm::kIdMapCombo), 0);
    Choose(Control<QComboBox>(sm::kIdViewCombo), sm::kEditView);
    CItemButton* camera = dialog->ItemButton(sm::kCamera, 0);
    ASSERT_TRUE(camera);
    oku::testing::LoopWatch watch;
    const QPoint grab(10, 8);
    QTest::mousePress(camera, Qt::LeftButton, Qt::NoModifier, grab);
    // Only a press that the dialog accepted as a drag sets this; without it the moves below would
    // go to the base button.
    ASSERT_TRUE(camera->Dragged());
    for (int step = 1; step <= 10; ++step) {
        // Positions are relative to the button, which stays in place until the drop, so each step
        // is counted from the grab point and not from the step before. The global position can
        // stay fixed because the button reads only the local one.
        QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(10 * step, 5 * step)),
                         camera->mapToGlobal(QPointF(grab)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(camera, &move);
        // Lets timers run between moves. Ten steps of about 5 ms come close to one 60 ms redraw
        // interval, so most moves are gathered instead of drawn singly.
        QTest::qWait(5);
    }
    EXPECT_TRUE(watch.keepsTicking());
    QTest::mouseRelease(camera, Qt::LeftButton, Qt::NoModifier, grab + QPoint(100, 50));
    EXPECT_FALSE(camera->Dragged());
    // The grab point cancels out and only the distance counts: (60, 40) plus (100, 50) gives (160,
    // 90) on the map.
    EXPECT_EQ(camera->geometry(), QRect(8 + 160, 40 + 90, 36, 24));
    // The unary plus hands EXPECT_EQ a promoted copy instead of a reference to the field.
    EXPECT_EQ(+dialog->m_ItemSetting.itemPosition[sm::kCamera][0].x, 160);
    EXPECT_EQ(+dialog->m_ItemSetting.itemPosition[sm::kCamera][0].y, 90);
    EXPECT_EQ(watch.deepestLoop(), 0);

    // Leaving Edit view saves where it went.
    Choose(Control<QComboBox>(sm::kIdViewCombo), sm::kMiddleView);
    EXPECT_TRUE(Posted({sm::WM_EMAP_UPDATED, 0, 0}));
    sm::EMapItemSetting saved{};
    std::string error;
    // Reads the file back from disk, since the checks above saw only the dialog's own copy of the
    // settings.
    ASSERT_EQ(sm::ReadSettingFile(folder / sm::kSettingFileName, saved, error), sm::SettingRead::kRead);
    EXPECT_EQ(+saved.itemPosition[sm::kCamera][0].x, 160);
}
