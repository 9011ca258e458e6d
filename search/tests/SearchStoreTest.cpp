// OkuSearch over stores that oku-store makes and fills: the program started through its application
// object on the offscreen platform, driven through its real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/CBitmapSlider.h"
#include "common/CClockCtrl.h"
#include "common/CSkinButton.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "common/core/DisplayMessages.h"
#include "common/core/SearchLaunch.h"
#include "common/core/SingleInstance.h"
#include "libs/display/YuvConvert.h"
#include "libs/store/FrameData.h"
#include "platform/Endpoint.h"
#include "platform/Executor.h"
#include "platform/InstanceLock.h"
#include "platform/LocalTime.h"
#include "platform/ThreadSafety.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WindowRecorder.h"
#include "search/CCalendarCtrl.h"
#include "search/CLoadingDlg.h"
#include "search/COverlayWnd.h"
#include "search/CSearchApp.h"
#include "search/CSearchDlg.h"
#include "search/CSetupDlg.h"
#include "search/CTimeBar.h"
#include "search/core/SearchCommandLine.h"
#include "search/core/SearchSettingsFile.h"
#include "search/core/tests/MadeStore.h"
#include "search/decoder/VideoDecoder.h"
#include "search/tests/SearchTestSupport.h"
#include "skins/Skin.h"
#include "tools/oku-store/SyntheticFrames.h"

namespace fs = std::filesystem;
using namespace oku::search;
using namespace oku::search::testing;
using oku::testing::At;
using oku::testing::pumpUntil;

namespace {

// The picture the display must show for the n-th frame of a fill: its payload made again, decoded as
// the program decodes it and turned into the display's RGB555.
QImage ExpectedPicture(oku::storetool::Codec codec, const oku::storetool::FillPlan& plan, int64_t n) {
    std::string error;
    auto encoder = oku::storetool::MakeEncoder(codec, error);
    CVideoDecoder decoder;
    if (!encoder || decoder.Open() != 1) return {};
    std::vector<uint8_t> payload, picture(720 * 576 * 2);
    int width = 0, height = 0, codecType = 0;
    bool yuy2 = false;
    // Wavelet streams are decoded from their first frame on.
    for (int64_t k = codec == oku::storetool::Codec::kMjpeg ? n : 0; k <= n; ++k) {
        const auto f = oku::storetool::FrameAt(plan, k);
        if (f.camera != oku::storetool::FrameAt(plan, n).camera) continue;
        if (!encoder->Encode(f.camera, f.time, payload)) return {};
        if (codec == oku::storetool::Codec::kMjpeg && k != n) continue;
        codecType = PayloadCodecType(payload.data(), uint32_t(payload.size()));
        yuy2 = codecType == CODEC_WAVELET && PayloadYuvType(payload.data(), uint32_t(payload.size())) == 0;
        width = oku::storetool::kPictureWidth;
        height = oku::storetool::kPictureHeight;
        if (!decoder.DecodeFrame(payload.data(), uint32_t(payload.size()), picture.data(),
                                 uint32_t(picture.size()), &width, &height, f.camera, codecType, 0, 0))
            return {};
    }
    QImage out(width, height, QImage::Format_RGB555);
    oku::display::convertToRgb555(yuy2 ? oku::display::YuvLayout::Yuy2 : oku::display::YuvLayout::Uyvy,
                                  picture.data(), out.bits(), int(out.bytesPerLine()), width, height);
    return out;
}

// Until the store is loaded, its day read and its frame shown (or the logo), and the loading window gone.
bool Settled(CSearchDlg& dlg) {
    return pumpUntil([&] { return dlg.Session() && dlg.Session()->Running(); }) &&
           pumpUntil([&] { return !dlg.Busy() && !dlg.LoadingWindow()->isVisible(); }, 60000);
}

QRgb Rgb(COLORREF c) {
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

struct Stores {
    oku::testing::TempRoot root;
    oku::storetool::FillPlan normal;  // the newest day of the local store
    oku::storetool::FillPlan backup;  // the backup store on drive E:
    fs::path boxes;

    Stores() {
        normal.start = At(2024, 5, 17, 10, 0, 0);
        normal.seconds = 300;
        normal.cameras = 2;
        normal.fps = 1;
        backup.start = At(2024, 3, 2, 14, 30, 0);
        backup.seconds = 20;
        backup.cameras = 1;
        backup.fps = 1;
        boxes = root.path() / "boxes.log";
        ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    }
    ~Stores() { ::unsetenv("OKU_MESSAGEBOX_LOG"); }
    bool Make() {
        const std::vector<oku::testing::StoreFill> local = {{"2024-05-16 09:00:00", 30, 2, 1, "mjpeg"},
                                                            {"2024-05-17 10:00:00", 300, 2, 1, "mjpeg"}};
        const std::vector<oku::testing::StoreFill> backupFills = {
            {"2024-03-02 14:30:00", 20, 1, 1, "wavelet"}};
        return oku::testing::MakeStore(root, 'D', "OkuDat", 3, local) &&
               oku::testing::MakeStore(root, 'E', "OkuBackup", 2, backupFills);
    }
};

// Chooses the backup store (or, with `drive` 0, the local store) in the setup dialog and presses OK.
void ChooseSource(CSearchDlg& dlg, char drive) {
    QTest::mouseClick(dlg.Control(IDC_SETUP), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return dlg.SetupDialog() && dlg.SetupDialog()->isVisible(); }));
    CSetupDlg* setup = dlg.SetupDialog();
    ASSERT_TRUE(pumpUntil([&] { return setup->DriveList()->count() > 0; }));
    EXPECT_EQ(setup->DriveList()->count(), 1);  // only E: holds a backup store
    EXPECT_EQ(setup->DriveList()->itemText(0), "E:\\");
    if (drive) {
        setup->Button(CSetupDlg::IDC_BACKUP)->click();
        setup->DriveList()->setCurrentIndex(setup->DriveList()->findText(QStringLiteral("%1:\\").arg(drive)));
    } else {
        setup->Button(CSetupDlg::IDC_NORMAL)->click();
    }
    SaveShot(*setup, "setup.png");
    QTest::mouseClick(setup->findChild<QPushButton*>(QString::number(CSetupDlg::kIdOk)), Qt::LeftButton);
}

// What the window shows of a day: the calendar, the time bar and the picture of the first frame at
// the day's latest recorded minute.
void ExpectDayShown(CSearchDlg& dlg, const std::vector<int>& days, const SYSTEMTIME& frame,
                    const QImage& picture, int scroll) {
    CCalendarCtrl& calendar = *dlg.Calendar();
    EXPECT_EQ(calendar.Model().ShownYear(), frame.wYear);
    EXPECT_EQ(calendar.Model().ShownMonth(), frame.wMonth);
    EXPECT_EQ(calendar.Model().SelectedDay(), frame.wDay);
    EXPECT_EQ(OfferedDays(calendar), days);

    EXPECT_EQ(dlg.TimeBar()->Position(), frame.wHour * 60 + frame.wMinute);
    EXPECT_EQ(dlg.Slider(IDC_SCROLL)->GetPos(), scroll);

    const FrameResult& shown = dlg.ShownFrame();
    ASSERT_EQ(shown.result, SEARCH_OK);
    EXPECT_EQ(shown.info.nCamera, 0);
    EXPECT_EQ(oku::dateTimeText(shown.info.time), oku::dateTimeText(frame));
    EXPECT_EQ(dlg.m_FrameTimeText, oku::dateTimeText(frame));
    EXPECT_EQ(oku::dateTimeText(dlg.FrameClock()->ShownTime()), oku::dateTimeText(frame));
    EXPECT_EQ(dlg.m_nLampBits, oku::storetool::kFrameFlags);
    EXPECT_FALSE(dlg.Overlay()->LogoShown());
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(dlg.Overlay()->PanePicture(0), picture);
    // Still: the transport buttons wait for a command; the day opens in the single split.
    EXPECT_TRUE(dlg.Control(IDC_PLAY)->isEnabled());
    EXPECT_FALSE(dlg.Control(IDC_STOP)->isEnabled());
    EXPECT_EQ(dlg.m_nSplit, 0);
    EXPECT_FALSE(dlg.Control(IDC_SINGLE)->isEnabled());
}

}  // namespace

// OkuSearch on a machine root whose drive D: holds a store and drive E: a backup store: the newest day
// of the store opens with its recorded days, its bars and its picture; the setup switches to the backup
// store and back.
TEST(OkuSearch, ShowsTheNewestDayOfTheStoreAndOfABackupStore) {
    searchSkin();
    Stores stores;
    ASSERT_TRUE(stores.Make());

    bool ran = false;
    QTimer::singleShot(0, [&] {
        CSearchDlg* dlg = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CSearchDlg*>(w); d && d->isVisible()) dlg = d;
            return dlg != nullptr;
        }));
        // Whatever happens below, the program ends through its quit button.
        struct Quit {
            CSearchDlg* dlg;
            ~Quit() { QTest::mouseClick(dlg->Control(IDC_QUIT), Qt::LeftButton); }
        } quit{dlg};
        ASSERT_TRUE(Settled(*dlg));

        // The last minute recorded is 10:04; its first frame is camera 0 at 10:04:00, the 480th frame.
        const QImage expected = ExpectedPicture(oku::storetool::Codec::kMjpeg, stores.normal, 480);
        ExpectDayShown(*dlg, {16, 17}, At(2024, 5, 17, 10, 4, 0), expected, 600 - (600 - 5) / 2);
        EXPECT_NE(dlg->Overlay()->PanePicture(0),
                  ExpectedPicture(oku::storetool::Codec::kMjpeg, stores.normal, 481));
        // Bars of cameras 1 and 2 from 10:00 to 10:04, the red line at 10:04.
        const QImage bar = dlg->TimeBar()->grab().toImage();
        const QRgb blue = Rgb(kReasonColours[1]);
        const int x0 = 600 - dlg->Slider(IDC_SCROLL)->GetPos();
        for (int row = 0; row < 4; ++row)
            for (int m = 0; m < 4; ++m)
                EXPECT_EQ(bar.pixel(x0 + m, 19 + 18 * row + 2) == blue, row < 2) << row << " " << m;
        EXPECT_EQ(bar.pixel(x0 + 4, 30), qRgb(255, 0, 0));
        EXPECT_TRUE(BoxesLogged(stores.boxes).empty());
        SaveShot(*dlg, "OkuSearch-main.png");

        // The backup store: its newest day, a wavelet key frame.
        ChooseSource(*dlg, 'E');
        ASSERT_TRUE(Settled(*dlg));
        EXPECT_EQ(dlg->m_nDataSource, kBackupStore);
        EXPECT_EQ(dlg->m_nBackupDrive, 'E' - 'A');
        ExpectDayShown(*dlg, {2}, At(2024, 3, 2, 14, 30, 0),
                       ExpectedPicture(oku::storetool::Codec::kWavelet, stores.backup, 0),
                       870 - (600 - 1) / 2);
        EXPECT_EQ(dlg->ShownFrame().codec, CODEC_WAVELET);
        SaveShot(*dlg, "OkuSearch-backup.png");

        // Back to the local store.
        ChooseSource(*dlg, 0);
        ASSERT_TRUE(Settled(*dlg));
        EXPECT_EQ(dlg->m_nDataSource, kNormalStore);
        ExpectDayShown(*dlg, {16, 17}, At(2024, 5, 17, 10, 4, 0), expected, 600 - (600 - 5) / 2);

        // Another day of the calendar: its latest minute, 09:00 of the 16th.
        const RECT cell = dlg->Calendar()->Model().CellRect(2, 4);  // Thursday 16 May 2024
        QTest::mouseClick(dlg->Calendar(), Qt::LeftButton, {},
                          QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
        ASSERT_TRUE(Settled(*dlg));
        EXPECT_EQ(oku::dateTimeText(dlg->ShownFrame().info.time), "2024-05-16 09:00:00");
        ran = true;
    });
    CSearchApp app({});
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    EXPECT_TRUE(ran);
    // The settings were written at quit, into the machine root.
    EXPECT_TRUE(fs::exists(stores.root.path() / "SearchSet.cfg"));
}

// Without a store: the calendar shows this month with nothing to offer, the logo stays, nothing plays;
// the setup offers no backup drive and says so when Backup is chosen.
TEST(OkuSearch, AMissingStoreShowsTheLogoAndThisMonth) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot root;
    root.makeDrive('D');
    const fs::path boxes = root.path() / "boxes.log";
    ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    {
        CSearchDlg dlg(&skin);
        ASSERT_TRUE(dlg.OnInitDialog());
        ASSERT_TRUE(pumpUntil([&] { return dlg.LoadingWindow()->isVisible(); }));
        EXPECT_EQ(dlg.LoadingWindow()->Text()->text(), "Loading search...");
        ASSERT_TRUE(Settled(dlg));
        const SYSTEMTIME today = oku::localTime();
        EXPECT_EQ(dlg.Calendar()->Model().ShownYear(), today.wYear);
        EXPECT_EQ(dlg.Calendar()->Model().ShownMonth(), today.wMonth);
        EXPECT_EQ(dlg.Calendar()->Model().SelectedDay(), 0);
        EXPECT_TRUE(OfferedDays(*dlg.Calendar()).empty());
        EXPECT_TRUE(dlg.Overlay()->LogoShown());
        for (int id : {IDC_PLAY, IDC_BACKPLAY, IDC_FIRST, IDC_LAST, IDC_STOP})
            EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
        EXPECT_TRUE(dlg.Control(IDC_SETUP)->isEnabled());
        EXPECT_TRUE(dlg.Control(IDC_UPDATE)->isEnabled());
        SaveShot(dlg, "OkuSearch-nostore.png");

        QTest::mouseClick(dlg.Control(IDC_SETUP), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return dlg.SetupDialog() && dlg.SetupDialog()->isVisible(); }));
        CSetupDlg* setup = dlg.SetupDialog();
        QTest::qWait(50);
        EXPECT_EQ(setup->DriveList()->count(), 0);
        setup->Button(CSetupDlg::IDC_BACKUP)->click();
        QTest::mouseClick(setup->findChild<QPushButton*>(QString::number(CSetupDlg::kIdOk)), Qt::LeftButton);
        EXPECT_TRUE(setup->isVisible());  // stays open
        ASSERT_TRUE(pumpUntil([&] { return !BoxesLogged(boxes).empty(); }));
        EXPECT_NE(BoxesLogged(boxes).back().find("Select drive..."), std::string::npos);
        setup->reject();

        // Update finds the recordings made meanwhile.
        ASSERT_TRUE(
            oku::testing::MakeStore(root, 'D', "OkuDat", 2, {{"2024-05-16 09:00:00", 10, 1, 1, "mjpeg"}}));
        dlg.m_CurrentTime = At(2024, 5, 16, 0, 0, 0);
        QTest::mouseClick(dlg.Control(IDC_UPDATE), Qt::LeftButton);
        EXPECT_EQ(dlg.LoadingWindow()->Text()->text(), "Updating...");
        ASSERT_TRUE(Settled(dlg));
        EXPECT_EQ(OfferedDays(*dlg.Calendar()), std::vector<int>{16});
        EXPECT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), "2024-05-16 09:00:00");
        EXPECT_FALSE(dlg.Overlay()->LogoShown());
    }
    ::unsetenv("OKU_MESSAGEBOX_LOG");
}

// What the start does with the client's launch mode: messages 86, 87 and 98 (the client's own service
// account) before the local store opens; another link kind leaves the window idle.
TEST(OkuSearch, LaunchModesFromTheClient) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot root;
    ASSERT_TRUE(
        oku::testing::MakeStore(root, 'D', "OkuDat", 2, {{"2024-05-16 09:00:00", 10, 1, 1, "mjpeg"}}));
    const fs::path boxes = root.path() / "boxes.log";
    ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> login;
        const char* message;
        bool loads;
    } cases[] = {
        {oku::BuildSearchArguments(9, oku::kLaunchModem, 0, ""),
         {},
         "Auto-Connection impossible! Client Program is connected by Dial-up!",
         true},
        {oku::BuildSearchArguments(9, oku::kLaunchMultiConnect, 0, ""),
         {},
         "Auto-Connection impossible! Client Program is connecting on several servers!",
         true},
        {oku::BuildSearchArguments(9, oku::kLaunchNetwork, 5000, "10.0.0.9"),
         oku::EncodeHandedLogin("svc", "secret", true), "Connect first to DVR with ID and Password", true},
        {oku::BuildSearchArguments(9, oku::kLaunchOtherLink, 0, ""), {}, nullptr, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(boxes);
        CSearchDlg dlg(&skin);
        dlg.SetCommandLine(ParseSearchCommandLine(c.args, c.login));
        ASSERT_TRUE(dlg.OnInitDialog());
        if (c.loads) {
            ASSERT_TRUE(pumpUntil([&] { return dlg.Calendar()->Model().SelectedDay() == 16; }, 60000));
            ASSERT_TRUE(Settled(dlg));
        } else {
            QTest::qWait(300);
            EXPECT_EQ(dlg.Calendar()->Model().ShownMonth(), 0);
            EXPECT_TRUE(dlg.Overlay()->LogoShown());
        }
        const auto logged = BoxesLogged(boxes);
        if (c.message) {
            ASSERT_EQ(logged.size(), 1u) << c.message;
            EXPECT_NE(logged[0].find(c.message), std::string::npos) << logged[0];
        } else {
            EXPECT_TRUE(logged.empty());
        }
        // The refused login is forgotten.
        EXPECT_EQ(dlg.m_Id[0], 0);
        EXPECT_EQ(dlg.m_Password[0], 0);
    }
    ::unsetenv("OKU_MESSAGEBOX_LOG");
}

// Enter and Escape never end the window; the frame counter shows after a right click in the corner
// and "fps".
TEST(OkuSearch, KeysAndTheFrameCounter) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot root;
    ASSERT_TRUE(
        oku::testing::MakeStore(root, 'D', "OkuDat", 2, {{"2024-05-16 09:00:00", 10, 1, 2, "mjpeg"}}));
    CSearchDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(pumpUntil([&] { return dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&dlg, Qt::Key(key));
    QTest::keyClick(&dlg, Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(dlg.isVisible());

    QTest::mouseClick(&dlg, Qt::RightButton, {}, QPoint(5, 5));
    QTest::keyClicks(&dlg, "fps");
    EXPECT_TRUE(dlg.CounterShown());
    const QImage shot = dlg.grab(QRect(0, 0, 40, 20)).toImage();
    int white = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) white += qGray(shot.pixel(x, y)) > 200;
    EXPECT_GT(white, 10);
    // Two frames a second: the store counts them in the first frame's milliseconds field.
    EXPECT_EQ(dlg.m_FramesThisSecond[0], 2);
}

namespace {
// A client window that takes the search program's messages and never answers them.
struct FakeClient : oku::testing::WindowRecorder {
    FakeClient() : WindowRecorder(kClientWindowTitle) {}
};
}  // namespace

// Update asks the client and reloads at once (the client never acknowledges); the quit sequence tells
// the client the search program closed and gave the display back, and keeps the settings in the root.
TEST(OkuSearch, UpdateAndQuitTellTheClientWithoutWaiting) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot root;
    root.makeDrive('D');
    FakeClient client;
    oku::testing::LoopWatch watch;
    auto dlg = std::make_unique<CSearchDlg>(&skin);
    ASSERT_TRUE(dlg->OnInitDialog());
    ASSERT_TRUE(Settled(*dlg));

    QTest::mouseClick(dlg->Control(IDC_UPDATE), Qt::LeftButton);
    EXPECT_TRUE(dlg->Busy());  // the reload is on its way already
    ASSERT_TRUE(pumpUntil([&] { return client.Received() == std::vector<uint32_t>{WM_PROGRAM_QUERY}; }));
    ASSERT_TRUE(Settled(*dlg));
    EXPECT_EQ(watch.deepestLoop(), 0);

    dlg->ApplySetup(SetupChoice{2, 1, 1, kNormalStore, 2});
    QTest::mouseClick(dlg->Control(IDC_QUIT), Qt::LeftButton);
    EXPECT_FALSE(dlg->Control(IDC_QUIT)->isEnabled());
    EXPECT_TRUE(dlg->m_nQuitting);
    ASSERT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
    EXPECT_FALSE(dlg->Session()->Running());
    EXPECT_EQ(dlg->Overlay(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return client.Received().size() == 3; }));
    EXPECT_EQ(client.Received(),
              (std::vector<uint32_t>{WM_PROGRAM_QUERY, WM_SEARCH_CLOSED, WM_DISPLAY_RETURNED}));
    const SearchSetRecord saved = ReadSearchSettings(SearchSettingsPath());
    EXPECT_EQ(saved.playSetting, 2);
    EXPECT_EQ(saved.imageSize, 1);
    EXPECT_EQ(saved.timeAndCamera, 1);
    dlg.reset();
    EXPECT_EQ(watch.deepestLoop(), 0);
}

// The display hand-over as the search window runs it. While the client has the display, a click into
// the picture asks the client for it; a release opens it; a reclaim closes it, answers and starts one
// timer, which takes the display back once the client window is gone. While quitting a release is
// ignored, and the quit still returns the display.
TEST(OkuSearch, TheDisplayIsAskedForTakenAndGivenBack) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot root;
    root.makeDrive('D');
    auto client = std::make_unique<FakeClient>();
    oku::InstanceLock clientDisplay;  // the client program has the display open
    ASSERT_TRUE(clientDisplay.acquire("display"));
    auto dlg = std::make_unique<CSearchDlg>(&skin);
    ASSERT_TRUE(dlg->OnInitDialog());
    ASSERT_TRUE(Settled(*dlg));
    COverlayWnd* overlay = dlg->Overlay();
    EXPECT_FALSE(overlay->IsDDrawOpen());
    EXPECT_TRUE(dlg->Messages().hasTimer(kDisplayTimer));  // it watches for the client to go
    SaveShot(*dlg, "OkuSearch-display-away.png");
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(pumpUntil([&] { return client->Received() == std::vector<uint32_t>{WM_DISPLAY_WANTED}; }));

    clientDisplay.release();
    dlg->Messages().post(WM_DISPLAY_RELEASED);
    ASSERT_TRUE(pumpUntil([&] { return overlay->IsDDrawOpen(); }));
    EXPECT_FALSE(dlg->Messages().hasTimer(kDisplayTimer));
    EXPECT_TRUE(dlg->Overlay()->LogoShown());  // the no-data logo is back

    dlg->Messages().post(WM_DISPLAY_RECLAIM);
    dlg->Messages().post(WM_DISPLAY_RECLAIM);
    ASSERT_TRUE(pumpUntil([&] { return client->Received().size() == 3; }));
    EXPECT_EQ(client->Received(),
              (std::vector<uint32_t>{WM_DISPLAY_WANTED, WM_DISPLAY_RETURNED, WM_DISPLAY_RETURNED}));
    EXPECT_FALSE(overlay->IsDDrawOpen());
    EXPECT_EQ(dlg->Messages().timerPeriod(kDisplayTimer), kDisplayPeriodMs);
    pumpUntil([] { return false; }, 3 * kDisplayPeriodMs);
    EXPECT_FALSE(overlay->IsDDrawOpen());  // the client is still there
    client.reset();
    ASSERT_TRUE(pumpUntil([&] { return overlay->IsDDrawOpen(); }));
    EXPECT_FALSE(dlg->Messages().hasTimer(kDisplayTimer));

    client = std::make_unique<FakeClient>();
    dlg->Messages().post(WM_DISPLAY_RECLAIM);
    ASSERT_TRUE(pumpUntil([&] { return !overlay->IsDDrawOpen(); }));
    dlg->m_nQuitting = 1;
    dlg->Messages().post(WM_DISPLAY_RELEASED);
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(overlay->IsDDrawOpen());
    dlg.reset();
    ASSERT_TRUE(pumpUntil([&] { return client->Received().size() == 3; }));
    EXPECT_EQ(client->Received(),
              (std::vector<uint32_t>{WM_DISPLAY_RETURNED, WM_SEARCH_CLOSED, WM_DISPLAY_RETURNED}));
}

namespace {
// Every frame the window draws while it plays: its camera and time and the picture in its pane.
struct Watched {
    int camera;
    std::string time;
    QImage picture;
};
struct FrameWatch {
    std::vector<Watched> frames;
    QMetaObject::Connection connection;
    explicit FrameWatch(CSearchDlg& dlg) {
        connection = QObject::connect(&dlg, &CSearchDlg::frameDrawn, [this, &dlg] {
            const FrameResult& f = dlg.ShownFrame();
            const int pane = dlg.PaneFor(f.info.nCamera);
            EXPECT_EQ(dlg.m_FrameTimeText, oku::dateTimeText(f.info.time));
            EXPECT_EQ(oku::dateTimeText(dlg.FrameClock()->ShownTime()), oku::dateTimeText(f.info.time));
            frames.push_back({f.info.nCamera, oku::dateTimeText(f.info.time).substr(11),
                              dlg.Overlay()->PanePicture(pane < 0 ? 0 : pane)});
        });
    }
    ~FrameWatch() { QObject::disconnect(connection); }
    std::vector<std::string> Times() const {
        std::vector<std::string> out;
        for (const Watched& w : frames) out.push_back(std::to_string(w.camera) + " " + w.time);
        return out;
    }
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> Span(int camera, int from, int to, int step = 1) {
    std::vector<std::string> out;
    for (int s = from; step > 0 ? s <= to : s >= to; s += step) {
        char text[32];
        std::snprintf(text, sizeof text, "%d 10:00:%02d", camera, s);
        out.push_back(text);
    }
    return out;
}

// The window's player on a clock the test steps by the play period each time round: play never waits
// for the wall clock.
struct SteppedPlay {
    CSearchDlg& dlg;
    oku::ManualClock clock;
    int period = 1;
    template <class Pred>
    bool Until(Pred done, int ms = 60000) {
        return pumpUntil(
            [&] {
                clock.Advance(std::chrono::milliseconds(period));
                if (dlg.Session()) dlg.Session()->Scheduler().Wake();
                return done();
            },
            ms);
    }
    // Steps due for a few periods from now would have run, and whatever the session had under way has
    // reached the window.
    bool Settle() {
        clock.Advance(std::chrono::milliseconds(3 * period));
        auto through = std::make_shared<std::atomic<bool>>(false);
        SearchSession* session = dlg.Session();
        session->Post([session, through](SessionContext&) {
            session->DeliverToWindow([through] { *through = true; });
        });
        return pumpUntil([&] { return through->load(); });
    }
};
}  // namespace

// OkuSearch plays a store forward and backward through its buttons: every frame drawn is the stored
// frame of its time (the filler drew camera and time into it), in order; at either end play stops and
// the view returns to where it began. In four panes both cameras play side by side.
TEST(OkuSearch, PlaysAStoreForwardAndBackward) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot root;
    ASSERT_TRUE(
        oku::testing::MakeStore(root, 'D', "OkuDat", 2, {{"2024-05-17 10:00:00", 20, 2, 1, "mjpeg"}}));
    oku::storetool::FillPlan plan;
    plan.start = At(2024, 5, 17, 10, 0, 0);
    plan.seconds = 20;
    plan.cameras = 2;
    auto expected = [&](const Watched& w) {
        const int second = std::stoi(w.time.substr(6));
        return ExpectedPicture(oku::storetool::Codec::kMjpeg, plan, int64_t(second) * 2 + w.camera);
    };
    CSearchDlg dlg(&skin);
    SteppedPlay play{dlg};
    dlg.m_PlayClock = play.clock.Fn();
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(pumpUntil([&] { return dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.m_FrameTimeText, "2024-05-17 10:00:00");
    auto idle = [&] { return dlg.m_nPlayMode == kStill && !dlg.Busy(); };

    // The speed slider's left end: a step every millisecond.
    CBitmapSlider* speed = dlg.Slider(IDC_SPEED);
    QTest::mouseClick(speed, Qt::LeftButton, {}, QPoint(1, speed->height() / 2));
    EXPECT_EQ(speed->GetPos(), 1);

    {
        FrameWatch watch(dlg);
        QTest::mouseClick(dlg.Control(IDC_PLAY), Qt::LeftButton);
        EXPECT_EQ(dlg.m_nPlayMode, kPlay);
        EXPECT_FALSE(dlg.Control(IDC_PLAY)->isEnabled());
        EXPECT_TRUE(dlg.Control(IDC_STOP)->isEnabled());
        ASSERT_TRUE(play.Until(idle));
        EXPECT_EQ(watch.Times(), Span(0, 1, 19) + Span(0, 0, 0));
        for (const Watched& w : watch.frames) EXPECT_EQ(w.picture, expected(w)) << w.time;
    }
    {
        FrameWatch watch(dlg);
        QTest::mouseClick(dlg.Control(IDC_LAST), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return !dlg.Busy(); }));
        QTest::mouseClick(dlg.Control(IDC_BACKPLAY), Qt::LeftButton);
        EXPECT_EQ(dlg.m_nPlayMode, kBackPlay);
        ASSERT_TRUE(play.Until(idle));
        EXPECT_EQ(watch.Times(), Span(0, 19, 0, -1) + Span(0, 0, 0));
        for (const Watched& w : watch.frames) EXPECT_EQ(w.picture, expected(w)) << w.time;
    }

    // Four panes at a step every 200 ms: cameras 1 and 2 play in panes 0 and 1.
    speed->SetPos(200);
    dlg.SetSpeed(200);
    play.period = 200;
    QTest::mouseClick(dlg.Control(IDC_MULTI), Qt::LeftButton);
    EXPECT_EQ(dlg.m_nSplit, 1);
    {
        FrameWatch watch(dlg);
        QTest::mouseClick(dlg.Control(IDC_PLAY), Qt::LeftButton);
        ASSERT_TRUE(play.Until([&] { return watch.frames.size() >= 9; }));
        QTest::mouseClick(dlg.Control(IDC_PAUSE), Qt::LeftButton);
        EXPECT_EQ(dlg.m_nPlayMode, kPaused);
        ASSERT_TRUE(play.Settle());  // what was on its way is dropped
        const size_t n = watch.frames.size();
        ASSERT_GE(n, 9u);
        EXPECT_EQ(watch.Times()[0], "1 10:00:00");
        EXPECT_EQ(watch.Times()[1], "0 10:00:01");
        for (const Watched& w : watch.frames) EXPECT_EQ(w.picture, expected(w)) << w.camera << " " << w.time;
        const Watched& last = watch.frames[n - 1];
        const Watched& before = watch.frames[n - 2];
        EXPECT_EQ(dlg.Overlay()->PanePicture(last.camera), expected(last));
        EXPECT_EQ(dlg.Overlay()->PanePicture(before.camera), expected(before));
        SaveShot(dlg, "OkuSearch-play4.png");
    }

    // Panorama: the one camera's frames go round the nine panes. Entering it shows the selected
    // camera's frame again and leaves the buttons as for a still frame.
    QTest::mouseClick(dlg.Control(IDC_PANORAMA), Qt::LeftButton);
    EXPECT_FALSE(dlg.Control(IDC_STOP)->isEnabled());
    EXPECT_TRUE(dlg.Control(IDC_PLAY)->isEnabled());
    speed->SetPos(20);
    dlg.SetSpeed(20);
    play.period = 20;
    {
        FrameWatch watch(dlg);
        QTest::mouseClick(dlg.Control(IDC_PLAY), Qt::LeftButton);
        ASSERT_TRUE(play.Until([&] { return watch.frames.size() >= 9; }));
        QTest::mouseClick(dlg.Control(IDC_PAUSE), Qt::LeftButton);
        ASSERT_TRUE(play.Settle());
        for (int pane = 0; pane < 9; ++pane) EXPECT_FALSE(dlg.Overlay()->PanePicture(pane).isNull()) << pane;
        SaveShot(dlg, "OkuSearch-panorama.png");
    }

    // The single split mid-play, from the first frame: how far the plays above got depends on the load.
    QTest::mouseClick(dlg.Control(IDC_SINGLE), Qt::LeftButton);
    QTest::mouseClick(dlg.Control(IDC_FIRST), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.m_FrameTimeText, "2024-05-17 10:00:00");
    {
        FrameWatch watch(dlg);
        QTest::mouseClick(dlg.Control(IDC_PLAY), Qt::LeftButton);
        ASSERT_TRUE(play.Until([&] { return watch.frames.size() >= 5; }));
        SaveShot(dlg, "OkuSearch-play.png");
        QTest::mouseClick(dlg.Control(IDC_STOP), Qt::LeftButton);
        ASSERT_TRUE(play.Until(idle));
    }
}

namespace {
// The window over a store of four cameras (20 seconds from 10:00:00 of 17 May 2024), its day shown.
struct FourCameras {
    oku::testing::TempRoot root;
    oku::storetool::FillPlan plan;
    std::unique_ptr<CSearchDlg> dlg;
    COverlayWnd* overlay = nullptr;

    bool Open() {
        plan.start = At(2024, 5, 17, 10, 0, 0);
        plan.seconds = 20;
        plan.cameras = 4;
        if (!oku::testing::MakeStore(root, 'D', "OkuDat", 2, {{"2024-05-17 10:00:00", 20, 4, 1, "mjpeg"}}))
            return false;
        dlg = std::make_unique<CSearchDlg>(&searchSkin());
        if (!dlg->OnInitDialog() || !pumpUntil([&] { return dlg->ShownFrame().result == SEARCH_OK; }, 60000))
            return false;
        overlay = dlg->Overlay();
        return Settled(*dlg);
    }
    bool Checked(int id) const {
        auto* b = qobject_cast<CSkinButton*>(dlg->Control(id));
        return b && b->GetCheck();
    }
};
}  // namespace

// FULL covers the window with the picture; a click of any button or Escape (in the picture or in the
// window) gives the normal view back, and the click neither selects a camera nor splits.
TEST(OkuSearchDisplay, AClickOrEscapeEndsTheFullView) {
    FourCameras w;
    ASSERT_TRUE(w.Open());
    CSearchDlg& dlg = *w.dlg;
    COverlayWnd* overlay = w.overlay;
    const QRect place = overlay->geometry();
    const struct {
        const char* how;
        std::function<void()> end;
    } ends[] = {
        {"click", [&] { QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(500, 400)); }},
        {"double click", [&] { QTest::mouseDClick(overlay, Qt::LeftButton, {}, QPoint(500, 400)); }},
        {"right click", [&] { QTest::mouseClick(overlay, Qt::RightButton, {}, QPoint(30, 30)); }},
        {"Escape in the view", [&] { QTest::keyClick(overlay, Qt::Key_Escape); }},
        {"Escape in the window", [&] { QTest::keyClick(&dlg, Qt::Key_Escape); }},
    };
    for (const auto& e : ends) {
        QTest::mouseClick(dlg.Control(IDC_FULL), Qt::LeftButton);
        ASSERT_TRUE(overlay->FullView()) << e.how;
        EXPECT_EQ(overlay->geometry(), dlg.rect());
        if (std::string(e.how) == "click") SaveShot(dlg, "OkuSearch-full.png");
        e.end();
        pumpUntil([] { return false; }, 100);  // anything the click posted is handled
        EXPECT_FALSE(overlay->FullView()) << e.how;
        EXPECT_EQ(overlay->geometry(), place) << e.how;
        EXPECT_EQ(dlg.m_nSplit, 0) << e.how;
        EXPECT_EQ(overlay->View().mode(), 0) << e.how;
        EXPECT_EQ(dlg.m_nSelectedCamera, 0) << e.how;
    }
    SaveShot(dlg, "OkuSearch-full-ended.png");
}

// A click on the second pane of the four-pane split selects camera 2 as its button does: the single
// split then plays camera 2 in its pane.
TEST(OkuSearchDisplay, APaneClickSelectsItsCamera) {
    FourCameras w;
    ASSERT_TRUE(w.Open());
    CSearchDlg& dlg = *w.dlg;
    COverlayWnd* overlay = w.overlay;
    QTest::mouseClick(dlg.Control(IDC_MULTI), Qt::LeftButton);
    ASSERT_EQ(dlg.m_nSplit, 1);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->PaneRect(1).center());
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_nSelectedCamera == 1 && !dlg.Busy(); }));
    EXPECT_TRUE(w.Checked(IDC_CAMERA_FIRST + 1));
    EXPECT_FALSE(w.Checked(IDC_CAMERA_FIRST));
    EXPECT_EQ(overlay->View().selected(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !overlay->PanePicture(0).isNull(); }));
    EXPECT_EQ(dlg.ShownFrame().info.nCamera, 1);
    SaveShot(dlg, "OkuSearch-pane-click.png");
    QTest::mouseClick(dlg.Control(IDC_SINGLE), Qt::LeftButton);
    ASSERT_EQ(dlg.m_nSplit, 0);
    {
        FrameWatch watch(dlg);
        QTest::mouseClick(dlg.Control(IDC_PLAY), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return watch.frames.size() >= 2; }, 60000));
        QTest::mouseClick(dlg.Control(IDC_STOP), Qt::LeftButton);
        for (const Watched& f : watch.frames) {
            EXPECT_EQ(f.camera, 1) << f.time;
            EXPECT_EQ(f.picture, ExpectedPicture(oku::storetool::Codec::kMjpeg, w.plan,
                                                 int64_t(std::stoi(f.time.substr(6))) * 4 + 1))
                << f.time;
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_nPlayMode == kStill && !dlg.Busy(); }, 60000));
    SaveShot(dlg, "OkuSearch-pane-click-single.png");
}

// A double click on the picture changes the split only as the split buttons do: from the single split
// to the four panes, the buttons saying so, and back; with the button disabled nothing changes.
TEST(OkuSearchDisplay, ADoubleClickSplitsThroughTheButtons) {
    FourCameras w;
    ASSERT_TRUE(w.Open());
    CSearchDlg& dlg = *w.dlg;
    COverlayWnd* overlay = w.overlay;
    QTest::mouseDClick(overlay, Qt::LeftButton, {}, QPoint(360, 288));
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_nSplit == 1; }));
    EXPECT_EQ(overlay->View().mode(), 1);
    EXPECT_TRUE(w.Checked(IDC_MULTI));
    EXPECT_TRUE(dlg.Control(IDC_SINGLE)->isEnabled());
    SaveShot(dlg, "OkuSearch-double-click.png");
    QTest::mouseDClick(overlay, Qt::LeftButton, {}, overlay->PaneRect(0).center());
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_nSplit == 0; }));
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(overlay->View().mode(), 0);
    EXPECT_FALSE(dlg.Control(IDC_SINGLE)->isEnabled());
    dlg.Control(IDC_MULTI)->setEnabled(false);
    QTest::mouseDClick(overlay, Qt::LeftButton, {}, QPoint(360, 288));
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(dlg.m_nSplit, 0);
    EXPECT_EQ(overlay->View().mode(), 0);
}

// The window has no title bar: dragging its title strip moves it, and its minimise button minimises it.
TEST(OkuSearchDisplay, TheWindowMovesByItsTitleAndMinimises) {
    oku::testing::TempRoot root;
    CSearchDlg dlg(&searchSkin());
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(Settled(dlg));
    const QPoint before = dlg.pos();
    QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(300, 16));
    QMouseEvent move(QEvent::MouseMove, QPointF(340, 46), dlg.mapToGlobal(QPointF(340, 46)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(340, 46));
    EXPECT_EQ(dlg.pos(), before + QPoint(40, 30));
    QWidget* minimise = dlg.MinimiseButton();
    ASSERT_NE(minimise, nullptr);
    EXPECT_TRUE(minimise->isVisible());
    EXPECT_EQ(minimise->accessibleName(), "Minimise");
    QTest::mouseClick(minimise, Qt::LeftButton);
    EXPECT_TRUE(dlg.windowState() & Qt::WindowMinimized);
    dlg.Messages().post(oku::WM_SHOW_RUNNING);
    ASSERT_TRUE(pumpUntil([&] { return !(dlg.windowState() & Qt::WindowMinimized); }));
}
