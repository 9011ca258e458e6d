// OkuSearch over a recorder: the test recorder (oku-recsim) runs on a machine root of its own with a
// store that oku-store filled; the program, on the offscreen platform in this process, logs in from
// its command line or through its connect and login dialogs (TCP and a modem call), shows the
// recorder's days and frames, and is dropped by its watchdog when the recorder falls silent. One case
// starts the built program the way the client does; one works the recorder's bookmarks.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/CBitmapSlider.h"
#include "common/CConnectDlg.h"
#include "common/CLoginDlg.h"
#include "common/CSkinButton.h"
#include "common/DialogLook.h"
#include "common/core/CRegSettings.h"
#include "common/core/ClientRegistryBlocks.h"
#include "common/core/DialUpLock.h"
#include "common/core/SearchLaunch.h"
#include "libs/display/YuvConvert.h"
#include "libs/link/ModemConfig.h"
#include "libs/store/Search.h"
#include "platform/File.h"
#include "platform/KeyStore.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "search/CCalendarCtrl.h"
#include "search/CGotoDlg.h"
#include "search/CIndexDlg.h"
#include "search/CLoadingDlg.h"
#include "search/COverlayWnd.h"
#include "search/CSearchDlg.h"
#include "search/CTimeBar.h"
#include "search/core/Bookmarks.h"
#include "search/core/SearchCommandLine.h"
#include "search/core/tests/MadeStore.h"
#include "search/decoder/VideoDecoder.h"
#include "search/tests/SearchTestSupport.h"
#include "skins/Skin.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

namespace fs = std::filesystem;
using namespace oku::search;
using namespace oku::search::testing;
using oku::recsim::testing::RecsimProcess;
using oku::testing::pumpUntil;

namespace {

constexpr char kPassword[] = "s3cret-pw";

SYSTEMTIME At(const SYSTEMTIME& day, int hour, int minute, int second) {
    return oku::testing::At(day.wYear, day.wMonth, day.wDay, hour, minute, second);
}

// A frame as the recorder's store holds it, and the picture the display must show for it.
struct Stored {
    tagFrameInfo info{};
    QImage picture;
};

QImage Decoded(CFrameData& frame, int camera) {
    CVideoDecoder decoder;
    if (decoder.Open() != 1) return {};
    std::vector<uint8_t> picture(size_t(CVideoDecoder::kMaxWidth) * CVideoDecoder::kMaxHeight * 2);
    int width = 0, height = 0;
    if (!frame.GetResolution(width, height) ||
        !decoder.DecodeFrame(frame.GetDataBuff(), frame.GetDataLength(), picture.data(),
                             uint32_t(picture.size()), &width, &height, camera, frame.GetCodecType(), 0, 0))
        return {};
    QImage out(width, height, QImage::Format_RGB555);
    oku::display::convertToRgb555(oku::display::YuvLayout::Uyvy, picture.data(), out.bits(),
                                  int(out.bytesPerLine()), width, height);
    return out;
}

// The recorder: its own machine root (the machine root while it starts), a store with two minutes of
// two cameras at two frames a second recorded yesterday at noon, and its users.
struct Recorder {
    oku::testing::TempRoot root;
    SYSTEMTIME yesterday{};
    RecsimProcess sim;
    std::vector<Stored> noon;  // camera 1's frames of 12:00, in order

    bool Start(std::vector<std::string> extra = {}) {
        std::ofstream(root.path() / "users") << "admin " << kPassword << " 0\n";
        yesterday = At(oku::toSystemTime(std::time(nullptr) - 86400), 12, 0, 0);
        if (!oku::testing::MakeStore(root, 'D', "OkuDat", 3,
                                     {{oku::dateTimeText(yesterday), 120, 2, 2, "mjpeg"}}))
            return false;
        ReadNoon();
        extra.insert(extra.end(), {"--store", (root.path() / "drives" / "D").string(), "--users",
                                   (root.path() / "users").string()});
        std::string error;
        const bool started = sim.Start(extra, &error);
        EXPECT_TRUE(started) << error;
        return started && noon.size() == 120;
    }
    void ReadNoon() {
        CSearch reader;
        reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                           'D' - 'A', 0, 0);
        if (reader.LoadOkuInformation() != SEARCH_OK ||
            reader.Read_MinuteInfo(yesterday.wYear, yesterday.wMonth, yesterday.wDay) != SEARCH_OK)
            return;
        tagFrameInfo info{};
        CFrameData frame;
        const std::time_t end = oku::fromSystemTime(At(yesterday, 12, 0, 59));
        for (int r = reader.GetFrameData(&yesterday, 0, &info, &frame); r == SEARCH_OK;
             r = reader.NextFrameData(1, 0, end, &info, &frame, 0))
            noon.push_back({info, Decoded(frame, 0)});
    }
};

// Until the loading window went and the window has nothing on its way.
bool Settled(CSearchDlg& dlg, int ms = 60000) {
    return pumpUntil([&] { return !dlg.Busy() && !dlg.LoadingWindow()->isVisible(); }, ms);
}

QString LoadingText(CSearchDlg& dlg) {
    return dlg.LoadingWindow()->isVisible() ? dlg.LoadingWindow()->Text()->text() : QString();
}

bool Checked(CSearchDlg& dlg, int id) {
    auto* b = qobject_cast<CSkinButton*>(dlg.Control(id));
    return b && b->GetCheck();
}

// Every frame the window draws: its time, camera and the picture in its pane.
struct FrameWatch {
    struct Seen {
        tagFrameInfo info;
        QImage picture;
    };
    std::vector<Seen> frames;
    QMetaObject::Connection connection;
    explicit FrameWatch(CSearchDlg& dlg) {
        connection = QObject::connect(&dlg, &CSearchDlg::frameDrawn, [this, &dlg] {
            const FrameResult& f = dlg.ShownFrame();
            const int pane = dlg.PaneFor(f.info.nCamera);
            frames.push_back({f.info, dlg.Overlay()->PanePicture(pane < 0 ? 0 : pane)});
        });
    }
    ~FrameWatch() { QObject::disconnect(connection); }
};

void ExpectStored(const FrameWatch::Seen& seen, const Stored& stored, const std::string& what) {
    EXPECT_EQ(std::memcmp(&seen.info, &stored.info, sizeof seen.info), 0) << what;
    ASSERT_FALSE(stored.picture.isNull()) << what;
    EXPECT_EQ(seen.picture, stored.picture) << what;
}

// Clicks a day of the month the calendar shows.
void ClickDay(CCalendarCtrl& calendar, int day) {
    for (int r = 0; r < oku::search::CalendarModel::kRows; ++r)
        for (int c = 0; c < oku::search::CalendarModel::kColumns; ++c)
            if (calendar.Model().Day(r, c) == day) {
                const RECT cell = calendar.Model().CellRect(r, c);
                QTest::mouseClick(&calendar, Qt::LeftButton, {},
                                  QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
                return;
            }
    ADD_FAILURE() << "day " << day << " is not on the calendar";
}

// Clicks the time bar at a minute of the day in the row of the first camera of the page.
void ClickMinute(CSearchDlg& dlg, int minute) {
    dlg.SetScrollOffset(std::max(0, minute - 20));
    const auto& bar = dlg.TimeBar()->Model();
    QTest::mouseClick(dlg.TimeBar(), Qt::LeftButton, {},
                      QPoint(minute - dlg.ScrollOffset(), bar.LabelHeight() + bar.RowHeight() / 2));
}

struct BoxLog {
    fs::path path;
    explicit BoxLog(const fs::path& dir) : path(dir / "boxes.log") {
        ::setenv("OKU_MESSAGEBOX_LOG", path.c_str(), 1);
    }
    ~BoxLog() { ::unsetenv("OKU_MESSAGEBOX_LOG"); }
};

}  // namespace

// Started by the client for its recorder (launch mode 1, the login on the pipe): the program logs in,
// the calendar offers the recorder's days and the recorder's titles are the window's; a click on a
// minute of yesterday and play show that minute's frames exactly as the recorder's store holds them.
// When the recorder falls silent the watchdog ends the link with "Disconnected..." and the local
// store returns.
TEST(OkuSearchRemote, ANetworkLaunchLogsInShowsTheRecordersDaysAndPlaysAMinuteAsStored) {
    const auto& skin = searchSkin();
    Recorder recorder;
    ASSERT_TRUE(recorder.Start());
    const SYSTEMTIME& yesterday = recorder.yesterday;
    // This machine: a store of its own with one day in May 2024.
    oku::testing::TempRoot machine;
    BoxLog boxes(machine.path());
    ASSERT_TRUE(
        oku::testing::MakeStore(machine, 'D', "OkuDat", 2, {{"2024-05-16 09:00:00", 10, 1, 1, "mjpeg"}}));

    CSearchDlg dlg(&skin);
    dlg.SetCommandLine(ParseSearchCommandLine(
        oku::BuildSearchArguments(9, oku::kLaunchNetwork, uint16_t(recorder.sim.Port()), "127.0.0.1"),
        oku::EncodeHandedLogin("admin", kPassword)));
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(pumpUntil([&] { return LoadingText(dlg) == "Connecting..."; }));
    // The link took its own copy of the login.
    EXPECT_EQ(dlg.m_Id[0], 0);
    EXPECT_EQ(dlg.m_Password[0], 0);
    EXPECT_FALSE(dlg.Control(IDC_REMOTE)->isEnabled());
    EXPECT_FALSE(dlg.Control(IDC_QUIT)->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_nRemote && dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_TRUE(recorder.sim.WaitForLog("search login 19 id=admin result=0"));
    EXPECT_TRUE(Checked(dlg, IDC_REMOTE));
    EXPECT_EQ(dlg.Control(IDC_REMOTE)->toolTip(), "Disconnect");
    EXPECT_TRUE(dlg.Control(IDC_REMOTE)->isEnabled());
    EXPECT_TRUE(dlg.Control(IDC_QUIT)->isEnabled());
    EXPECT_EQ(CRegSettings::Program().CameraTitle(0), "CAM 01");

    // The load opened the recorder's newest day at its latest recording: yesterday's noon, or today
    // once the recorder's own cameras have stored frames of today. The calendar offers the recorder's
    // days, never this machine's.
    const SYSTEMTIME today = oku::localTime();
    CCalendarCtrl& calendar = *dlg.Calendar();
    const auto& shown = calendar.Model();
    const bool opensToday = shown.SelectedDay() == today.wDay && shown.ShownMonth() == today.wMonth;
    if (!opensToday) {
        EXPECT_EQ(shown.ShownMonth(), yesterday.wMonth);
        EXPECT_EQ(shown.SelectedDay(), yesterday.wDay);
        EXPECT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), oku::dateTimeText(At(yesterday, 12, 1, 0)));
    }
    const std::vector<int> offered = OfferedDays(calendar);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), shown.SelectedDay());
    for (int d : offered) EXPECT_TRUE(d == today.wDay || d == yesterday.wDay) << d;
    if (yesterday.wMonth == shown.ShownMonth()) {
        EXPECT_EQ(offered.front(), yesterday.wDay);
    }
    EXPECT_FALSE(dlg.Overlay()->LogoShown());

    // Yesterday, from the calendar (a month back when it began one).
    if (yesterday.wMonth != shown.ShownMonth()) {
        QTest::mouseClick(calendar.PreviousButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return calendar.Model().ShownMonth() == yesterday.wMonth; }));
        EXPECT_EQ(OfferedDays(calendar), std::vector<int>{yesterday.wDay});
    }
    ClickDay(calendar, yesterday.wDay);
    ASSERT_TRUE(pumpUntil(
        [&] { return calendar.Model().SelectedDay() == yesterday.wDay && !calendar.Model().Busy(); }));
    EXPECT_EQ(dlg.RecordedReason(0, 12, 0), 1);
    EXPECT_EQ(dlg.RecordedReason(1, 12, 1), 1);
    EXPECT_EQ(dlg.RecordedReason(0, 12, 2), 0);

    // Noon: the first frame of the minute.
    ClickMinute(dlg, 12 * 60);
    ASSERT_TRUE(pumpUntil([&] {
        return oku::dateTimeText(dlg.ShownFrame().info.time) == oku::dateTimeText(yesterday) &&
               !dlg.TimeBar()->Busy();
    }));
    EXPECT_EQ(dlg.Overlay()->PanePicture(0), recorder.noon[0].picture);

    // The fastest pace, then play until the next minute begins: every frame of the minute, as stored.
    CBitmapSlider* speed = dlg.Slider(IDC_SPEED);
    QTest::mouseClick(speed, Qt::LeftButton, {}, QPoint(1, speed->height() / 2));
    ASSERT_EQ(speed->GetPos(), 1);
    EXPECT_TRUE(recorder.sim.WaitForLog("rx 19 1025"));
    {
        FrameWatch watch(dlg);
        QTest::mouseClick(dlg.Control(IDC_PLAY), Qt::LeftButton);
        EXPECT_EQ(dlg.m_nPlayMode, kPlay);
        EXPECT_FALSE(dlg.Control(IDC_PLAY)->isEnabled());
        ASSERT_TRUE(pumpUntil(
            [&] { return !watch.frames.empty() && watch.frames.back().info.time.wMinute == 1; }, 120000));
        QTest::mouseClick(dlg.Control(IDC_STOP), Qt::LeftButton);
        EXPECT_EQ(dlg.m_nPlayMode, kStill);
        EXPECT_TRUE(dlg.Control(IDC_PLAY)->isEnabled());
        SaveShot(dlg, "OkuSearch-remote.png");
        ASSERT_GE(watch.frames.size(), 120u);
        for (size_t i = 1; i < 120; ++i)
            ExpectStored(watch.frames[i - 1], recorder.noon[i], "frame " + std::to_string(i));
    }
    EXPECT_FALSE(recorder.sim.LogLines("rx 19 1029").empty());
    // Every frame was acknowledged.
    EXPECT_TRUE(oku::testing::waitFor([&] { return recorder.sim.LogLines("rx 19 1024 3").size() >= 121; }));
    for (auto& line : recorder.sim.Log()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;

    // The recorder falls silent: four watchdog ticks later the link ends and the local store returns.
    dlg.SetWatchdogPeriod(100);
    ASSERT_TRUE(recorder.sim.Command("silent on"));
    ASSERT_TRUE(pumpUntil([&] { return LoadingText(dlg) == "Disconnected..."; }, 30000));
    SaveShot(*dlg.LoadingWindow(), "loading-disconnected.png");
    ASSERT_TRUE(pumpUntil([&] { return !dlg.m_nRemote && calendar.Model().SelectedDay() == 16; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), "2024-05-16 09:00:00");
    EXPECT_FALSE(Checked(dlg, IDC_REMOTE));
    EXPECT_EQ(dlg.Control(IDC_REMOTE)->toolTip(), "Connect reomte search");
    EXPECT_NE(CRegSettings::Program().CameraTitle(0), "CAM 01");
    EXPECT_TRUE(BoxesLogged(boxes.path).empty());
}

// Through the remote button: a Lan row with a wrong password is refused with "Access denied."; a Dial
// row logs in over a modem call and shows the recorder's frame; the call holds the machine's modem
// until the button ends it.
TEST(OkuSearchRemote, TheConnectAndLoginDialogsOverTcpAndAModemCall) {
    const auto& skin = searchSkin();
    Recorder recorder;
    ASSERT_TRUE(recorder.Start({"--modem"}));
    ASSERT_FALSE(recorder.sim.ModemDevice().empty());
    oku::testing::TempRoot machine;
    BoxLog boxes(machine.path());
    machine.makeDrive('D');
    ASSERT_TRUE(oku::link::SaveModemConfig({recorder.sim.ModemDevice(), "ATE0V1"}));
    oku::ClientSystemSettings system{};
    auto site = [](oku::SiteRecord& r, uint8_t type, const char* name, const char* address, uint16_t port) {
        r.type = type;
        std::strncpy(r.name, name, sizeof r.name - 1);
        std::strncpy(r.address, address, sizeof r.address - 1);
        r.port = port;
    };
    site(system.sites[0], oku::kSiteLan, "Recorder", "127.0.0.1", uint16_t(recorder.sim.Port()));
    site(system.sites[1], oku::kSiteDial, "Recorder by modem", "5551234", 0);
    ASSERT_TRUE(oku::KeyStore::machine().writeBlock("Software\\ZUR_Iduviv\\System", &system, sizeof system));

    CSearchDlg dlg(&skin);
    // The modem's waits as a test line needs them.
    dlg.m_RemoteSettings.modem.guardMs = 40;
    dlg.m_RemoteSettings.modem.guardMarginMs = 200;
    dlg.m_RemoteSettings.modem.dtrDropMs = 10;
    dlg.m_RemoteSettings.modem.carrierPollMs = 20;
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(Settled(dlg));
    oku::testing::LoopWatch loops;

    auto connectThrough = [&](int row, const char* password) {
        QTest::mouseClick(dlg.Control(IDC_REMOTE), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return dlg.ConnectDialog() && dlg.ConnectDialog()->isVisible(); }));
        CConnectDlg* connect = dlg.ConnectDialog();
        ASSERT_EQ(connect->List()->rowCount(), 2);
        connect->List()->selectRow(row);
        if (row == 1) SaveShot(*connect, "connect-remote.png");
        connect->OnOK();
        ASSERT_TRUE(pumpUntil([&] { return dlg.LoginDialog() && dlg.LoginDialog()->isVisible(); }));
        CLoginDlg* login = dlg.LoginDialog();
        QTest::keyClicks(login->IdEdit(), "admin");
        QTest::keyClicks(login->PasswordEdit(), password);
        if (row == 1) SaveShot(*login, "login-remote.png");
        login->accept();
    };

    // Refused: the window stays local, its buttons as before.
    connectThrough(0, "wrong");
    ASSERT_TRUE(pumpUntil([&] { return !BoxesLogged(boxes.path).empty(); }, 30000));
    EXPECT_NE(BoxesLogged(boxes.path)[0].find("Access denied."), std::string::npos);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.RemoteActive() && !dlg.LoadingWindow()->isVisible(); }));
    EXPECT_FALSE(dlg.m_nRemote);
    EXPECT_FALSE(Checked(dlg, IDC_REMOTE));
    EXPECT_TRUE(dlg.Control(IDC_REMOTE)->isEnabled());
    EXPECT_TRUE(dlg.Control(IDC_QUIT)->isEnabled());
    EXPECT_TRUE(recorder.sim.WaitForLog("search login 19 id=admin result=2"));

    // The modem: the log-in and the frame the load opens with come over the call.
    connectThrough(1, kPassword);
    EXPECT_EQ(LoadingText(dlg), "Connecting...");
    EXPECT_TRUE(oku::DialUpLock::inUse());
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_nRemote && dlg.ShownFrame().result == SEARCH_OK; }, 90000));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.RemoteKind(), LinkKind::kModem);
    EXPECT_TRUE(recorder.sim.WaitForLog("rx modem 1001 37 id=admin"));
    EXPECT_TRUE(recorder.sim.WaitForLog("rx modem 1024 3"));
    EXPECT_GE(oku::dateTimeText(dlg.ShownFrame().info.time),
              oku::dateTimeText(At(recorder.yesterday, 12, 1, 0)));
    EXPECT_FALSE(dlg.Overlay()->LogoShown());
    SaveShot(dlg, "OkuSearch-modem.png");
    for (auto& line : recorder.sim.Log()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;

    // The button hangs up; the modem is free again and the (empty) local store returns.
    QTest::mouseClick(dlg.Control(IDC_REMOTE), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.RemoteActive(); }, 60000));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_FALSE(oku::DialUpLock::inUse());
    EXPECT_TRUE(dlg.Overlay()->LogoShown());
    EXPECT_EQ(BoxesLogged(boxes.path).size(), 1u);
    EXPECT_EQ(loops.deepestLoop(), 0);
}

// The built program started as the client starts it for a recorder logs in and acknowledges the
// frame it opens with; SIGTERM ends it.
TEST(OkuSearchRemote, TheProgramStartedForARecorderLogsIn) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Start());
    oku::testing::TempRoot machine;
    const fs::path program = fs::path(std::getenv("OKU_BUILD_DIR")) / "bin" / "OkuSearch";
    const pid_t pid = oku::startProcess(
        program,
        oku::BuildSearchArguments(4711, oku::kLaunchNetwork, uint16_t(recorder.sim.Port()), "127.0.0.1"),
        oku::EncodeHandedLogin("admin", kPassword));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(recorder.sim.WaitForLog("search login 19 id=admin result=0", 60000));
    EXPECT_TRUE(recorder.sim.WaitForLog("rx 19 1024 3", 60000));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(oku::waitProcess(pid, 30000), 0);
}

// The bookmark window over a recorder: the local list is written back before the source becomes the
// recorder; while logged in the window lists, adds, shows and deletes the recorder's bookmarks
// (1073-1079); when the link ends, the go-to window goes and the bookmark window drops the recorder's
// list and reads the local one again.
TEST(OkuSearchRemote, TheBookmarkWindowWorksTheRecordersListWhileLoggedIn) {
    const auto& skin = searchSkin();
    Recorder recorder;
    ASSERT_TRUE(recorder.Start());
    const SYSTEMTIME& yesterday = recorder.yesterday;
    oku::testing::TempRoot machine;
    BoxLog boxes(machine.path());
    ASSERT_TRUE(
        oku::testing::MakeStore(machine, 'D', "OkuDat", 2, {{"2024-05-16 09:00:00", 10, 1, 1, "mjpeg"}}));
    const fs::path localFile = machine.path() / "drives" / "D" / "OkuDat" / "Bookmark.bmf";

    CSearchDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(pumpUntil([&] { return dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    // A local bookmark, not yet written.
    QTest::mouseClick(dlg.Control(IDC_INDEX), Qt::LeftButton);
    CIndexDlg* index = dlg.IndexDialog();
    ASSERT_TRUE(index && index->isVisible());
    ASSERT_EQ(index->Mode(), BookmarkList::kLocal);
    QTest::mouseClick(index->Button(CIndexDlg::IDC_ADD), Qt::LeftButton);
    ASSERT_EQ(index->List()->count(), 1);
    const QString localLine = index->List()->item(0)->text();
    EXPECT_FALSE(fs::exists(localFile));

    ASSERT_TRUE(
        dlg.ConnectRemote(oku::kSiteLan, "127.0.0.1", recorder.sim.Port(), "admin", kPassword, false));
    EXPECT_FALSE(index->isVisible());
    EXPECT_EQ(index->Mode(), BookmarkList::kNothing);
    const auto bytes = oku::readWholeFile(localFile, 4096);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(DecodeBookmarkFile(*bytes).size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_nRemote && dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));

    // Yesterday's noon, camera 1.
    CCalendarCtrl& calendar = *dlg.Calendar();
    if (yesterday.wMonth != calendar.Model().ShownMonth()) {
        QTest::mouseClick(calendar.PreviousButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return calendar.Model().ShownMonth() == yesterday.wMonth; }));
    }
    ClickDay(calendar, yesterday.wDay);
    ASSERT_TRUE(pumpUntil(
        [&] { return calendar.Model().SelectedDay() == yesterday.wDay && !calendar.Model().Busy(); }));
    auto showsMinute = [&](int minute) {
        return pumpUntil([&] {
            return oku::dateTimeText(dlg.ShownFrame().info.time) ==
                       oku::dateTimeText(At(yesterday, 12, minute, 0)) &&
                   !dlg.TimeBar()->Busy();
        });
    };
    ClickMinute(dlg, 12 * 60);
    ASSERT_TRUE(showsMinute(0));

    // The recorder's (empty) list, then the frame on show added to it.
    QTest::mouseClick(dlg.Control(IDC_INDEX), Qt::LeftButton);
    ASSERT_TRUE(recorder.sim.WaitForLog("rx 19 1073"));
    ASSERT_TRUE(pumpUntil([&] { return index->Mode() == BookmarkList::kRemote; }));
    EXPECT_TRUE(index->isVisible());
    EXPECT_EQ(index->List()->count(), 0);
    QTest::mouseClick(index->Button(CIndexDlg::IDC_ADD), Qt::LeftButton);
    ASSERT_TRUE(recorder.sim.WaitForLog("bookmark added, 1 in all"));
    ASSERT_EQ(index->List()->count(), 1);
    const std::string line = BookmarkText(At(yesterday, 12, 0, 0), 0);
    EXPECT_EQ(index->List()->item(0)->text().toStdString(), line);
    SaveShot(*index, "index-remote.png");
    // Shown again, the window keeps the recorder's list without asking for it anew.
    QTest::mouseClick(index->Button(CIndexDlg::IDC_CLOSE), Qt::LeftButton);
    QTest::mouseClick(dlg.Control(IDC_INDEX), Qt::LeftButton);
    EXPECT_EQ(recorder.sim.LogLines("rx 19 1073").size(), 1u);

    // Elsewhere, then back to the bookmark by a double-click; then deleted.
    ClickMinute(dlg, 12 * 60 + 1);
    ASSERT_TRUE(showsMinute(1));
    // A double-click is a press and release, then a second press the list sees as its double-click.
    const QPoint at = index->List()->visualItemRect(index->List()->item(0)).center();
    QTest::mouseClick(index->List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(index->List()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(recorder.sim.WaitForLog("rx 19 1079"));
    ASSERT_TRUE(showsMinute(0));
    EXPECT_EQ(dlg.ShownFrame().info.nCamera, 0);
    index->List()->setCurrentRow(0);
    QTest::mouseClick(index->Button(CIndexDlg::IDC_DELETE), Qt::LeftButton);
    ASSERT_TRUE(recorder.sim.WaitForLog("rx 19 1077"));
    EXPECT_EQ(index->List()->count(), 0);

    // The go-to window with the recorder's days; the link ends from the remote button.
    QTest::mouseClick(dlg.Control(IDC_GOTO), Qt::LeftButton);
    ASSERT_TRUE(recorder.sim.WaitForLog("rx 19 1035"));
    ASSERT_TRUE(dlg.GotoDialog());
    ASSERT_TRUE(pumpUntil([&] { return dlg.GotoDialog()->DayList()->count() > 0; }));
    EXPECT_EQ(dlg.GotoDialog()->DayList()->itemText(0).toStdString(),
              oku::dateTimeText(yesterday).substr(0, 10));
    QTest::mouseClick(dlg.Control(IDC_REMOTE), Qt::LeftButton);
    EXPECT_FALSE(dlg.GotoDialog());
    EXPECT_FALSE(index->isVisible());
    EXPECT_EQ(index->Mode(), BookmarkList::kNothing);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.m_nRemote && calendar.Model().SelectedDay() == 16; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.BookmarkLink(), nullptr);
    // The local list returns from its file.
    QTest::mouseClick(dlg.Control(IDC_INDEX), Qt::LeftButton);
    ASSERT_EQ(index->Mode(), BookmarkList::kLocal);
    ASSERT_EQ(index->List()->count(), 1);
    EXPECT_EQ(index->List()->item(0)->text(), localLine);
    EXPECT_EQ(recorder.sim.LogLines("rx 19 1073").size(), 1u);
    EXPECT_TRUE(BoxesLogged(boxes.path).empty());
}
