// The search window's remote rules without widgets, against the test recorder over loopback: what a
// refused or impossible attempt leaves, the frame request that is not sent where nothing was recorded,
// steps that reach the end, stop during remote play, and seconds mode the recorder cannot serve.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "common/core/ClientRegistryBlocks.h"
#include "platform/LocalTime.h"
#include "platform/testing/WaitFor.h"
#include "search/core/tests/EngineFixture.h"
#include "search/core/tests/MadeStore.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace oku::search;
using namespace oku::search::testing;
using oku::recsim::testing::RecsimProcess;

namespace {

constexpr char kPassword[] = "s3cret-pw";

// The window's widgets as plain records; the calendar selects what it is told.
class RemoteWindow : public TestWindow {
public:
    std::vector<int> loading;  // strings shown, 0 for each hide
    bool remoteButton = false;
    int reloads = 0;

    // Runs what the link and the session delivered until `done` holds.
    bool Until(const std::function<bool()>& done, int ms = 30000) {
        return oku::testing::waitFor(
            [&] {
                Settle();
                return done();
            },
            ms);
    }
    bool Idle() const { return !loading.empty() && loading.back() == 0; }

protected:
    void ShowLoading(int id) override { loading.push_back(id); }
    void HideLoading() override { loading.push_back(0); }
    void SetRemoteButton(bool connected) override { remoteButton = connected; }
    void CalendarShowDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load) override {
        StopAll();
        OnDaySelected(year, month, day, load);
    }
    void ReloadLocalStore() override { ++reloads; }
};

class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(root.path() / "users") << "admin " << kPassword << " 0\n";
        const SYSTEMTIME y = oku::toSystemTime(std::time(nullptr) - 86400);
        yesterday = oku::testing::At(y.wYear, y.wMonth, y.wDay, 12, 0, 0);
        ASSERT_TRUE(oku::testing::MakeStore(root, 'D', "OkuDat", 3,
                                            {{oku::dateTimeText(yesterday), 120, 2, 2, "mjpeg"}}));
        std::string error;
        ASSERT_TRUE(sim.Start(
            {"--store", (root.path() / "drives" / "D").string(), "--users", (root.path() / "users").string()},
            &error))
            << error;
    }
    size_t Sent(uint16_t code) { return sim.LogLines("rx 19 " + std::to_string(code) + " ").size(); }
    // Connected, loaded, and yesterday's map on show.
    void OpenYesterday() {
        ASSERT_TRUE(w.ConnectRemote(oku::kSiteLan, "127.0.0.1", sim.Port(), "admin", kPassword, false));
        ASSERT_TRUE(w.Until([&] { return w.m_nRemote && w.ShownFrame().result == SEARCH_OK && w.Idle(); }));
        w.SendCalendarRequest(kRsDay, yesterday.wYear, yesterday.wMonth, yesterday.wDay);
        ASSERT_TRUE(
            w.Until([&] { return w.MapReason(0, 12, 0) != 0 && w.m_CurrentTime.wDay == yesterday.wDay; }));
    }
    void ClickAt(int hour, int minute) {
        w.scroll = 0;
        w.busy = true;  // as the time bar sets it for a click
        w.OnTimeBarClick(hour * 60 + minute, TimeBarModel::kKeepCamera);
    }

    oku::testing::TempRoot root;
    SYSTEMTIME yesterday{};
    RecsimProcess sim;
    RemoteWindow w;
};

}  // namespace

// A row of a type without a link starts nothing; a refused log-in gives back the buttons, the
// play setting and the loading window, with the refusal's text.
TEST_F(RemoteWindowTest, FailedAttemptsLeaveTheWindowAsItWas) {
    w.m_Settings.playSetting = kImageAndSound;
    EXPECT_FALSE(w.ConnectRemote(7, "127.0.0.1", sim.Port(), "admin", kPassword, false));
    EXPECT_EQ(w.messages, std::vector<int>{kTextConnectionFailed});
    EXPECT_FALSE(w.RemoteActive());
    EXPECT_EQ(w.Remote(), nullptr);

    ASSERT_TRUE(w.ConnectRemote(oku::kSiteLan, "127.0.0.1", sim.Port(), "admin", "wrong", false));
    EXPECT_EQ(w.m_Settings.playSetting, kImageOnly);
    EXPECT_TRUE(w.remoteButton);
    EXPECT_EQ(w.loading, std::vector<int>{kTextConnecting});
    EXPECT_FALSE(w.Enabled(IDC_REMOTE));
    EXPECT_FALSE(w.Enabled(IDC_QUIT));
    ASSERT_TRUE(w.Until([&] { return w.messages.size() == 2; }));
    EXPECT_EQ(w.messages.back(), kTextAccessDenied);
    EXPECT_TRUE(w.Until([&] { return !w.RemoteActive(); }));
    EXPECT_FALSE(w.remoteButton);
    EXPECT_TRUE(w.Idle());
    EXPECT_TRUE(w.Enabled(IDC_REMOTE));
    EXPECT_TRUE(w.Enabled(IDC_QUIT));
    EXPECT_EQ(w.m_Settings.playSetting, kImageAndSound);
    EXPECT_EQ(w.reloads, 0);
}

// Where the recorder's map has nothing, a click asks nothing (logo, busy cleared); a step beyond the
// last frame disables its button; stop during remote play leaves play available again.
TEST_F(RemoteWindowTest, FrameRequestsStepsAndStop) {
    OpenYesterday();
    const size_t asked = Sent(kRsFrame);
    ClickAt(12, 5);
    w.Settle();
    EXPECT_TRUE(w.logo);
    EXPECT_FALSE(w.busy);
    ClickAt(12, 1);
    ASSERT_TRUE(w.Until([&] { return !w.busy; }));
    EXPECT_EQ(
        oku::dateTimeText(w.ShownFrame().info.time),
        oku::dateTimeText(oku::testing::At(yesterday.wYear, yesterday.wMonth, yesterday.wDay, 12, 1, 0)));
    EXPECT_FALSE(w.logo);
    ASSERT_TRUE(oku::testing::waitFor([&] { return Sent(kRsFrame) == asked + 1; }));

    // A step back from the last frame comes and gives its button back; a step beyond it does not.
    w.Press(IDC_LAST);
    ASSERT_TRUE(w.Until(
        [&] { return w.ShownFrame().info.time.wMinute == 1 && w.ShownFrame().info.time.wSecond == 59; }));
    const tagFrameInfo last = w.ShownFrame().info;
    w.Command(IDC_PREVIOUS);
    EXPECT_FALSE(w.Enabled(IDC_PREVIOUS));
    ASSERT_TRUE(w.Until([&] { return w.ShownFrame().info.nOffset != last.nOffset; }));
    EXPECT_TRUE(w.Enabled(IDC_PREVIOUS));
    w.Press(IDC_NEXT);
    ASSERT_TRUE(w.Until([&] { return w.ShownFrame().info.nOffset == last.nOffset; }));
    EXPECT_TRUE(w.Enabled(IDC_NEXT));
    const size_t steps = sim.LogLines("rx 19 1029").size();
    w.Command(IDC_NEXT);
    EXPECT_FALSE(w.Enabled(IDC_NEXT));
    ASSERT_TRUE(w.Until([&] { return sim.LogLines("rx 19 1029").size() > steps; }));
    w.Until([] { return false; }, 300);
    EXPECT_FALSE(w.Enabled(IDC_NEXT));
    EXPECT_EQ(w.ShownFrame().info.nOffset, last.nOffset);

    w.Press(IDC_FIRST);
    ASSERT_TRUE(w.Until(
        [&] { return w.ShownFrame().info.time.wMinute == 0 && w.ShownFrame().info.time.wSecond == 0; }));
    w.Press(IDC_PLAY);
    EXPECT_FALSE(w.Enabled(IDC_PLAY));
    w.Press(IDC_STOP);
    EXPECT_EQ(w.m_nPlayMode, kStill);
    EXPECT_TRUE(w.Enabled(IDC_PLAY));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    EXPECT_TRUE(w.messages.empty());
}

// Seconds mode asked for a day the recorder has nothing on (a go-to moved it there): "Search
// failed." and the window is back in minute mode with the recorder's minute map.
TEST_F(RemoteWindowTest, SecondsModeTheRecorderCannotServeReturnsToMinutes) {
    OpenYesterday();
    SYSTEMTIME elsewhere = oku::testing::At(2001, 2, 3, 12, 1, 0);
    w.GoTo(&elsewhere, 0, 0, SearchWindowCore::kNoFile, SearchWindowCore::kNoEntry);
    ASSERT_TRUE(w.Until([&] { return w.logo && w.m_CurrentTime.wYear == 2001; }));
    w.Command(IDC_SECONDS);
    EXPECT_TRUE(w.checked[IDC_SECONDS]);
    ASSERT_TRUE(w.Until([&] { return !w.messages.empty(); }));
    EXPECT_EQ(w.messages, std::vector<int>{kTextSearchFailed});
    ASSERT_TRUE(w.Until([&] { return sim.LogLines("rx 19 1027").size() == 2; }));
    EXPECT_FALSE(w.checked[IDC_SECONDS]);
    EXPECT_FALSE(w.m_bSecondsMode);
    ASSERT_TRUE(w.Until([&] { return w.MapReason(0, 12, 0) == 0; }));
    EXPECT_FALSE(w.MapSeconds());
}
