#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/File.h"
#include "platform/LocalTime.h"
#include "platform/testing/Fifo.h"
#include "platform/testing/TempRoot.h"
#include "search/core/SearchSettingsFile.h"
#include "search/core/SearchWindowModel.h"

using namespace oku::search;
namespace fs = std::filesystem;

namespace {
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}
std::vector<uint8_t> Head(uint32_t length) {
    return {0, 1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24), 0, 0,
            0, 0};
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

// The settings file gives at most its three setting bytes, whatever its length field says.
TEST(SearchSettingsFile, ReadsAtMostTheThreeSettingBytes) {
    oku::testing::TempRoot root;
    const fs::path p = SearchSettingsPath();
    EXPECT_EQ(p, root.path() / "SearchSet.cfg");
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint8_t play, size, text;
    } cases[] = {
        {"as written", Head(13) + std::vector<uint8_t>{2, 1, 1}, 2, 1, 1},
        {"length says one setting", Head(11) + std::vector<uint8_t>{1, 1, 1}, 1, 0, 0},
        {"length far beyond the record", Head(0xFFFFFFF0) + std::vector<uint8_t>{2, 0, 1, 7, 7, 7, 7}, 2, 0,
         1},
        {"length below the head", Head(3) + std::vector<uint8_t>{2, 1, 1}, 0, 0, 0},
        {"cut after two settings", Head(13) + std::vector<uint8_t>{1, 1}, 1, 1, 0},
        {"shorter than the head", {0, 1, 13}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(p, c.file);
        const SearchSetRecord r = ReadSearchSettings(p);
        EXPECT_EQ(r.playSetting, c.play) << c.what;
        EXPECT_EQ(r.imageSize, c.size) << c.what;
        EXPECT_EQ(r.timeAndCamera, c.text) << c.what;
    }
    fs::remove(p);
    const SearchSetRecord none = ReadSearchSettings(p);
    EXPECT_EQ(none.playSetting + none.imageSize + none.timeAndCamera, 0);
    // A FIFO in its place gives the defaults at once.
    ASSERT_TRUE(oku::testing::makeFifo(p));
    SearchSetRecord fifo{};
    fifo.playSetting = 9;
    EXPECT_TRUE(oku::testing::returnsPromptly(p, [&] { fifo = ReadSearchSettings(p); }));
    EXPECT_EQ(fifo.playSetting + fifo.imageSize + fifo.timeAndCamera, 0);
}

TEST(SearchSettingsFile, WritesTheSettingsBehindTheFilesHead) {
    oku::testing::TempRoot root;
    const fs::path p = SearchSettingsPath();
    SearchSetRecord r{};
    r.playSetting = 2;
    r.timeAndCamera = 1;
    ASSERT_TRUE(WriteSearchSettings(p, r));
    EXPECT_EQ(*oku::readWholeFile(p), (Head(13) + std::vector<uint8_t>{2, 0, 1}));
    // An existing file keeps its head and what follows the settings.
    WriteBytes(p, Head(15) + std::vector<uint8_t>{0, 0, 0, 9, 9});
    r.imageSize = 1;
    ASSERT_TRUE(WriteSearchSettings(p, r));
    EXPECT_EQ(*oku::readWholeFile(p), (Head(15) + std::vector<uint8_t>{2, 1, 1, 9, 9}));
    EXPECT_FALSE(WriteSearchSettings(root.path() / "missing" / "SearchSet.cfg", r));
}

TEST(SearchWindowModel, EnableControlsBySplitRemoteModeAndPlaySetting) {
    SearchWindowModel m;
    ControlStates all = m.EnableControls(true, true);
    for (int id : {IDC_PLAY, IDC_LAST, IDC_PRINT, IDC_COLOR, IDC_SINGLE, IDC_GOTO, IDC_INDEX, IDC_SETUP,
                   IDC_UPDATE, IDC_CALENDAR, IDC_SPEED})
        EXPECT_TRUE(all.enabled.at(id)) << id;
    EXPECT_EQ(all.timeBarBusy, 0);
    EXPECT_EQ(all.eventMode, 1);
    EXPECT_EQ(all.unchecked, (std::vector<int>{IDC_PLAY, IDC_BACKPLAY, IDC_PAUSE}));

    // Transport only: the view and tool buttons are left as they are.
    const ControlStates transport = m.EnableControls(false, false);
    EXPECT_FALSE(transport.enabled.at(IDC_STOP));
    EXPECT_EQ(transport.enabled.count(IDC_SETUP), 0u);
    EXPECT_EQ(transport.timeBarBusy, -1);

    // The picture buttons act on split 0 only; the index is the recorder's while connected.
    m.m_nSplit = 1;
    m.m_nRemote = 1;
    all = m.EnableControls(true, true);
    EXPECT_EQ(all.enabled.count(IDC_PRINT), 0u);
    EXPECT_EQ(all.enabled.count(IDC_INDEX), 0u);

    // Sound only ends in the sound controls' state: transport, view and speed stay off.
    m.m_nSplit = 0;
    m.m_nRemote = 0;
    m.m_Settings.playSetting = kSoundOnly;
    all = m.EnableControls(true, true);
    for (int id : {IDC_PLAY, IDC_PRINT, IDC_SINGLE, IDC_PANORAMA, IDC_FULL, IDC_SECONDS, IDC_ADVANCED,
                   IDC_GOTO, IDC_INDEX, IDC_SPEED})
        EXPECT_FALSE(all.enabled.at(id)) << id;
    EXPECT_TRUE(all.enabled.at(IDC_SETUP));
    EXPECT_TRUE(all.enabled.at(IDC_CALENDAR));
    EXPECT_EQ(all.eventMode, 0);
    EXPECT_TRUE(all.eraseOverlay);
}

TEST(SearchWindowModel, LampsTextsAndScreen) {
    // Bit i shows at place (i + 1) mod 4 of the lamp row.
    EXPECT_EQ(SearchWindowModel::LampAt(0, false, 840, 100, 20, 4).x, 864);
    EXPECT_EQ(SearchWindowModel::LampAt(0, true, 840, 100, 20, 4).bitmap, 199);
    EXPECT_EQ(SearchWindowModel::LampAt(3, false, 840, 100, 20, 4).x, 840);
    EXPECT_EQ(SearchWindowModel::LampAt(3, false, 840, 100, 20, 4).bitmap, 194);
    EXPECT_EQ(SearchWindowModel::LampAt(2, true, 840, 100, 20, 4).bitmap, 201);

    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 5;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 3;
    EXPECT_EQ(SearchWindowModel::FrameTimeText(t), "2024-05-07 09:05:03");
    EXPECT_EQ(SearchWindowModel::SizeText(2048), "2.00 KB");
    EXPECT_EQ(SearchWindowModel::SizeText(100), "0.10 KB");
    EXPECT_EQ(SearchWindowModel::FormatDate(0, 2024, 5, 7), "2024-05-07");
    EXPECT_EQ(SearchWindowModel::FormatDate(1, 2024, 5, 7), "05-07-2024");
    EXPECT_EQ(SearchWindowModel::FormatDate(2, 2024, 5, 7), "07-05-2024");
    EXPECT_EQ(SearchWindowModel::CameraCaption(0, false, "Gate"), " 1");
    EXPECT_EQ(SearchWindowModel::CameraCaption(12, true, "Gate"), "Gate");
    EXPECT_EQ(SearchWindowModel::CameraCaption(12, true, ""), "Cam 13");
    EXPECT_EQ(SearchWindowModel::CameraCaption(3, true, "  ", "Kam"), "Kam 4");

    EXPECT_TRUE(SearchWindowModel::ScreenFits(1024, 768, 1024, 768));
    EXPECT_FALSE(SearchWindowModel::ScreenFits(1023, 768, 1024, 768));
    EXPECT_FALSE(SearchWindowModel::ScreenFits(1024, 767, 1024, 768));
}

// The counter display is armed by a right click in the window's top-left corner and shown after "f",
// "p", "s"; anything else in between starts over.
TEST(SearchWindowModel, CounterDisplayKeySequence) {
    SearchWindowModel m;
    for (char c : {'f', 'p', 's'}) m.OnCharTyped(c);
    EXPECT_FALSE(m.CounterShown());
    m.OnRightButtonUp(31, 5);  // just outside the corner
    EXPECT_EQ(m.CounterState(), 0);
    m.OnRightButtonUp(30, 30);
    m.OnCharTyped('f');
    m.OnCharTyped('x');
    m.OnCharTyped('p');
    m.OnCharTyped('s');
    EXPECT_FALSE(m.CounterShown());
    m.OnRightButtonUp(0, 0);
    for (char c : {'f', 'p', 's'}) m.OnCharTyped(c);
    EXPECT_TRUE(m.CounterShown());
    m.OnCharTyped('q');  // typing goes on: the counter stays
    EXPECT_TRUE(m.CounterShown());
    m.OnRightButtonUp(10, 10);
    EXPECT_EQ(m.CounterState(), 0);
}

namespace {
struct MapModel : SearchWindowModel {
    std::vector<uint8_t> map = std::vector<uint8_t>(16 * 1440);
    void Record(int camera, int from, int to) {
        for (int m = from; m <= to; ++m) map[size_t(camera * 1440 + m)] = 1;
        SetMap(std::make_shared<const std::vector<uint8_t>>(map), false, 0);
    }
};
}  // namespace

// A loaded day opens at the first recorded camera's latest minute, with the last run of recordings of
// that camera and the three after it centred in the time bar's 600 visible minutes.
TEST(SearchWindowModel, FindLatestRecordingCentresTheLastRun) {
    MapModel m;
    EXPECT_FALSE(m.FindLatestRecording(600).found);

    m.Record(2, 8 * 60, 8 * 60 + 9);
    m.Record(4, 8 * 60 + 10, 8 * 60 + 20);
    m.Record(7, 23 * 60, 23 * 60);  // beyond the three cameras after camera 2
    LatestRecording r = m.FindLatestRecording(600);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.camera, 2);
    EXPECT_EQ(r.hour, 8);
    EXPECT_EQ(r.minute, 9);
    EXPECT_EQ(r.scroll, 480 - (600 - 21) / 2);

    MapModel early;
    early.Record(0, 5, 5);
    EXPECT_EQ(early.FindLatestRecording(600).scroll, 0);
    MapModel late;
    late.Record(1, 1430, 1439);
    EXPECT_EQ(late.FindLatestRecording(600).scroll, 840);
    MapModel allDay;
    allDay.Record(0, 0, 1439);
    EXPECT_EQ(allDay.FindLatestRecording(600).scroll, 840);  // a run longer than the bar: its last minutes
}

TEST(SearchWindowModel, StartByLaunchMode) {
    struct Case {
        uint8_t mode;
        bool service;
        int message;
        bool clear, connect, load;
    } cases[] = {
        {0, false, 0, false, false, true},  {0, true, 0, false, false, true},  // no login at all
        {1, false, 0, false, true, false},  {1, true, 98, true, false, true},
        {2, false, 86, false, false, true}, {3, false, 87, false, false, true},
        {2, true, 98, true, false, true},   {99, false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        const StartPlan p = SearchWindowModel::PlanStart(c.mode, c.service);
        EXPECT_EQ(p.messageId, c.message) << int(c.mode) << c.service;
        EXPECT_EQ(p.clearLogin, c.clear) << int(c.mode) << c.service;
        EXPECT_EQ(p.connect, c.connect) << int(c.mode) << c.service;
        EXPECT_EQ(p.loadStore, c.load) << int(c.mode) << c.service;
    }
}

TEST(SearchWindowModel, SetupReloadsOnlyForAnotherSoundSettingOrStore) {
    SearchWindowModel m;
    SetupChoice c;
    c.imageSize = 1;  // only the texts: drawn again, nothing reloaded
    SetupPlan p = m.PlanSetup(c);
    EXPECT_FALSE(p.reload);
    EXPECT_FALSE(p.stopAll);
    EXPECT_TRUE(p.baseInfo.empty());

    c.playSetting = kSoundOnly;
    p = m.PlanSetup(c);
    EXPECT_TRUE(p.reload && p.stopAll && p.playSettingChanged);
    EXPECT_EQ(p.baseInfo, (std::vector<SetupPlan::BaseInfo>{{0x08, "", -1, kSoundOnly}}));

    c = SetupChoice{};
    c.dataSource = kBackupStore;
    c.backupDrive = 4;
    p = m.PlanSetup(c);
    EXPECT_TRUE(p.reload && p.sourceChanged);
    EXPECT_EQ(p.loadingMessage, 18);
    EXPECT_EQ(p.baseInfo, (std::vector<SetupPlan::BaseInfo>{{0x06, "OkuBackup", 4, 0}}));
    EXPECT_TRUE(p.saveBookmarks);
    EXPECT_EQ(p.bookmarkSource, kNormalStore);

    m.m_nDataSource = kBackupStore;
    m.m_nBackupDrive = 4;
    c.backupDrive = 5;
    p = m.PlanSetup(c);
    EXPECT_EQ(p.loadingMessage, 18);
    EXPECT_EQ(p.baseInfo, (std::vector<SetupPlan::BaseInfo>{{0x06, "OkuBackup", 5, 0}}));
    EXPECT_EQ(p.bookmarkSource, kBackupStore);
    EXPECT_EQ(p.bookmarkDrive, 4);

    c.dataSource = kNormalStore;
    p = m.PlanSetup(c);
    EXPECT_EQ(p.loadingMessage, 19);
    EXPECT_EQ(p.baseInfo, (std::vector<SetupPlan::BaseInfo>{{0x06, "OkuDat", -1, 0}}));
    EXPECT_EQ(p.bookmarkDrive, 4);

    c.dataSource = kBackupStore;
    c.backupDrive = 4;  // the same backup drive again: nothing to load
    EXPECT_FALSE(m.PlanSetup(c).reload);
}

TEST(SearchWindowModel, ButtonStatesByPlayMode) {
    SearchWindowModel m;
    ButtonStates still = m.ButtonStatesFor(kStill, false);
    EXPECT_TRUE(still.enabled.at(IDC_PLAY));
    EXPECT_FALSE(still.enabled.at(IDC_PAUSE));
    EXPECT_FALSE(still.enabled.at(IDC_STOP));
    EXPECT_TRUE(still.setChecks);
    EXPECT_TRUE(still.checked.empty());
    EXPECT_EQ(still.imageButtons, 1);

    const ButtonStates play = m.ButtonStatesFor(kPlay, false);
    EXPECT_FALSE(play.enabled.at(IDC_PLAY));
    EXPECT_EQ(play.checked, (std::vector<int>{IDC_PLAY}));
    EXPECT_EQ(play.imageButtons, 0);

    const ButtonStates previous = m.ButtonStatesFor(kPreviousStep, true);
    EXPECT_EQ(previous.enabled.count(IDC_PREVIOUS), 0u);  // left as it is
    EXPECT_TRUE(previous.enabled.at(IDC_PAUSE));          // follows the pause check
    EXPECT_FALSE(previous.setChecks);

    m.m_nSplit = 7;
    EXPECT_EQ(m.ButtonStatesFor(kStill, false).imageButtons, -1);
    EXPECT_EQ(m.ButtonStatesFor(kPaused, false).checked, (std::vector<int>{IDC_PAUSE}));
    EXPECT_TRUE(m.ButtonStatesFor(8, false).enabled.empty());
}

namespace {
std::shared_ptr<std::vector<uint8_t>> Map(std::initializer_list<std::tuple<int, int, int>> cells) {
    auto map = std::make_shared<std::vector<uint8_t>>(16 * 1440, 0);
    for (auto [camera, row, column] : cells) (*map)[size_t(camera * 1440 + row * 60 + column)] = 1;
    return map;
}
SYSTEMTIME Day(int hour, int minute, int second = 0) {
    return SYSTEMTIME{2024, 5, 0, 17, uint16_t(hour), uint16_t(minute), uint16_t(second), 0};
}
}  // namespace

// The play range: from the earliest recording up to the position to the latest one from it on, over the
// selected camera and those its split shows after it; minutes, or seconds of the 24-minute window.
TEST(SearchWindowModel, PlayRangeAroundThePosition) {
    SearchWindowModel m;
    m.SetMap(Map({{0, 9, 15}, {0, 11, 0}, {1, 8, 30}, {1, 12, 5}, {2, 7, 0}, {2, 13, 0}}), false, 0);
    auto text = [](std::time_t t) { return oku::dateTimeText(oku::toSystemTime(t)); };
    struct Case {
        const char* what;
        SYSTEMTIME at;
        int selected, split;
        const char* start;
        const char* end;
    } cases[] = {
        {"one camera", Day(10, 0), 0, 0, "2024-05-17 09:15:00", "2024-05-17 11:00:59"},
        {"the recording at the position counts on both sides", Day(11, 0), 0, 0, "2024-05-17 09:15:00",
         "2024-05-17 11:00:59"},
        {"four panes take camera 2 and 3 in", Day(10, 0), 0, 1, "2024-05-17 07:00:00", "2024-05-17 13:00:59"},
        {"nothing after the position: the end stays open", Day(14, 0), 1, 0, "2024-05-17 08:30:00",
         "1970-01-02 00:00:00"},
        {"nothing at all", Day(10, 0), 5, 0, "2038-01-18 00:00:00", "1970-01-02 00:00:00"},
    };
    for (const Case& c : cases) {
        m.m_CurrentTime = c.at;
        m.m_nSelectedCamera = uint8_t(c.selected);
        m.m_nSplit = c.split;
        const PlayRange r = m.ComputePlayRangeFor();
        EXPECT_EQ(text(r.start), c.start) << c.what;
        EXPECT_EQ(text(r.end), c.end) << c.what;
    }
    // Seconds mode: rows are minutes from the base, columns seconds.
    m.SetMap(Map({{0, 2, 10}, {0, 5, 40}}), true, 600);
    m.m_bSecondsMode = true;
    m.m_nSelectedCamera = 0;
    m.m_nSplit = 0;
    m.m_CurrentTime = Day(10, 3, 0);
    const PlayRange r = m.ComputePlayRangeFor();
    EXPECT_EQ(text(r.start), "2024-05-17 10:02:10");
    EXPECT_EQ(text(r.end), "2024-05-17 10:05:40");
}

TEST(SearchWindowModel, PrimedResetPanesAndSplitCycle) {
    SearchWindowModel m;
    // ResetPrimed: from the still frame always; otherwise only when not keeping, in a forward or
    // paused mode.
    struct {
        uint8_t mode;
        bool keep;
        int reset;
    } primed[] = {{kStill, true, 1},       {kStill, false, 0},     {kPlay, false, 0},
                  {kPlay, true, -1},       {kNextStep, false, 0},  {kPaused, false, 0},
                  {kPaused, true, -1},     {kBackPlay, false, -1}, {kPreviousStep, false, -1},
                  {kFirstFrame, false, -1}};
    for (const auto& c : primed) {
        m.m_nPlayMode = c.mode;
        EXPECT_EQ(m.PrimedReset(c.keep), c.reset) << int(c.mode) << c.keep;
    }

    // A frame's pane, checked on both sides: cameras before the selected one and past the split's last
    // pane have none.
    m.m_nPlayMode = kPlay;
    m.m_nSelectedCamera = 4;
    m.m_nSplit = 1;
    m.m_nSingleSource = 0;
    EXPECT_EQ(m.PaneFor(4), 0);
    EXPECT_EQ(m.PaneFor(7), 3);
    EXPECT_EQ(m.PaneFor(8), -1);
    EXPECT_EQ(m.PaneFor(3), -1);
    EXPECT_EQ(m.PaneFor(255), -1);
    // Panorama in play: the nine panes in turn, from pane 0 after a restart.
    m.m_nSplit = 4;
    m.m_nSingleSource = 1;
    m.m_nPaneCounter = 255;
    EXPECT_EQ(m.PaneFor(4), 0);
    m.m_nPaneCounter = 8;
    EXPECT_EQ(m.PaneFor(4), 0);
    m.m_nPaneCounter = 3;
    EXPECT_EQ(m.PaneFor(4), 4);
    m.m_nPlayMode = kStill;
    EXPECT_EQ(m.PaneFor(4), 0);

    int split = 0;
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(split = SearchWindowModel::NextMultiSplit(split));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 5, 7, 1}));
    EXPECT_EQ(SearchWindowModel::NextMultiSplit(3), 3);
    EXPECT_EQ(SearchWindowModel::NextMultiSplit(6), 6);
}

// The window of seconds mode starts 11 minutes before the position, clamped to the day before anything
// is tested: 00:05 gives 0, 23:50 gives 1416, 12:00 gives 709.
TEST(SearchWindowModel, SecondsWindowIsClampedToTheDay) {
    EXPECT_EQ(SearchWindowModel::SecondsBase(0, 5), 0);
    EXPECT_EQ(SearchWindowModel::SecondsBase(23, 50), 1416);
    EXPECT_EQ(SearchWindowModel::SecondsBase(12, 0), 709);
    SearchWindowModel m;
    m.SetMap(Map({{3, 0, 2}}), false, 0);
    EXPECT_TRUE(m.IsValidTime(SearchWindowModel::SecondsBase(0, 5)));
    EXPECT_FALSE(m.IsValidTime(3));
}

// Pause pressed again while checked hands back to the direction it interrupted; sound only has play,
// pause and stop.
TEST(SearchWindowModel, PauseAndSoundOnlyButtons) {
    SearchWindowModel m;
    m.m_nModeBeforePause = kBackPlay;
    EXPECT_EQ(m.ButtonStatesFor(kPaused, true).checked, (std::vector<int>{IDC_BACKPLAY}));
    m.m_nModeBeforePause = kPlay;
    EXPECT_EQ(m.ButtonStatesFor(kPaused, true).checked, (std::vector<int>{IDC_PLAY}));

    const ButtonStates still = SearchWindowModel::SoundButtonStatesFor(kStill, kPlay, false);
    EXPECT_TRUE(still.enabled.at(IDC_PLAY));
    EXPECT_FALSE(still.enabled.at(IDC_PAUSE));
    EXPECT_FALSE(still.enabled.at(IDC_STOP));
    EXPECT_TRUE(still.checked.empty());
    const ButtonStates play = SearchWindowModel::SoundButtonStatesFor(kPlay, kPlay, false);
    EXPECT_FALSE(play.enabled.at(IDC_PLAY));
    EXPECT_TRUE(play.enabled.at(IDC_STOP));
    EXPECT_EQ(play.checked, (std::vector<int>{IDC_PLAY}));
    const ButtonStates paused = SearchWindowModel::SoundButtonStatesFor(kPaused, kPlay, false);
    EXPECT_EQ(paused.checked, (std::vector<int>{IDC_PAUSE}));
    EXPECT_EQ(paused.enabled.size(), 3u);
    EXPECT_TRUE(SearchWindowModel::SoundButtonStatesFor(kNextStep, kPlay, false).enabled.empty());
    EXPECT_EQ(paused.enabled.count(IDC_NEXT), 0u);
}
