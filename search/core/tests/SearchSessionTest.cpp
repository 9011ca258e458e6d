#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "libs/store/Search.h"
#include "platform/LocalTime.h"
#include "platform/ThreadSafety.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "search/core/SearchSession.h"
#include "platform/Executor.h"
#include "search/core/tests/MadeStore.h"
#include "search/core/tests/SessionWindow.h"
#include "search/decoder/VideoDecoder.h"
#include "tools/oku-store/SyntheticFrames.h"

using namespace oku::search;
using oku::testing::At;
using Clock = oku::Executor::Clock;

// On the session thread, a step posted for later runs once its time has come; a step cancelled never
// runs.
TEST(SearchSession, TheSessionThreadRunsStepsAtTheirDeadlines) {
    SearchSession session({});
    std::atomic<bool> posted{false}, timed{false}, cancelled{false};
    std::atomic<int64_t> ranAt{0};
    const auto due = Clock::now() + std::chrono::milliseconds(30);
    session.Scheduler().PostAt(due, [&] {
        ranAt = Clock::now().time_since_epoch().count();
        timed = true;
    });
    const uint64_t id = session.Scheduler().PostAt(due, [&] { cancelled = true; });
    session.Scheduler().Post([&] { posted = true; });
    EXPECT_TRUE(session.Scheduler().Cancel(id));
    session.Start();
    ASSERT_TRUE(oku::testing::waitFor([&] { return timed && posted; }));
    EXPECT_GE(ranAt.load(), due.time_since_epoch().count());
    session.Stop();
    EXPECT_FALSE(cancelled);
}

// The GUI thread of these tests.
using Window = oku::search::testing::SessionWindow;

// A session thread over a made store: loading, the month and day maps, and a still frame whose wavelet
// decoder is primed from the key frame before it: the picture is the one a decoder gets from the key
// frame and every delta up to the frame.
TEST(SearchSession, LoadsAStoreAndDecodesTheStillFrameFromItsKeyFrame) {
    oku::testing::TempRoot root;
    ASSERT_TRUE(oku::testing::MakeStore(
        root, 'D', "OkuDat", 3,
        {{"2024-05-16 09:00:00", 30, 2, 1, "mjpeg"}, {"2024-05-17 10:00:20", 70, 2, 1, "wavelet"}}));
    Window window;
    SearchSession session(window.deliver());
    ASSERT_EQ(session.OpenDecoder(), 1);
    session.Start();
    session.SetBaseInfo(0xFFFFFFFF, "OkuDat", -1, 0);

    StoreSummary summary;
    bool loaded = false;
    session.LoadStore(true, 2000, 1, [&](const StoreSummary& s) {
        summary = s;
        loaded = true;
    });
    ASSERT_TRUE(window.runUntil([&] { return loaded; }));
    ASSERT_EQ(summary.result, SEARCH_OK);
    EXPECT_EQ(summary.newest.wYear, 2024);
    EXPECT_EQ(summary.newest.wMonth, 5);
    EXPECT_EQ(summary.newest.wDay, 17);
    EXPECT_EQ(summary.year, 2024);
    EXPECT_EQ(summary.month, 5);
    for (int d = 1; d < 32; ++d) EXPECT_EQ(summary.days[size_t(d)] != 0, d == 16 || d == 17) << d;
    EXPECT_EQ(summary.firstRecorded.wDay, 16);

    MonthDays april;
    bool read = false;
    session.ReadRecordedDays(2024, 4, [&](const MonthDays& m) {
        april = m;
        read = true;
    });
    DayMap map;
    bool mapped = false;
    session.ReadMapInfo(2024, 5, 17, 0, false, [&](const DayMap& m) {
        map = m;
        mapped = true;
    });
    ASSERT_TRUE(window.runUntil([&] { return read && mapped; }));
    EXPECT_EQ(april.days, (std::array<uint8_t, 32>{}));
    ASSERT_EQ(map.result, 1);
    ASSERT_TRUE(map.reasons);
    auto reason = [&](int camera, int h, int m) {
        return (*map.reasons)[size_t(camera * 1440 + h * 60 + m)];
    };
    EXPECT_NE(reason(0, 10, 0), 0);
    EXPECT_NE(reason(1, 10, 1), 0);
    EXPECT_EQ(reason(0, 10, 2), 0);
    EXPECT_EQ(reason(2, 10, 0), 0);

    // 10:01:00 is camera 0's 40th frame of that fill: its key frame is the 30th.
    std::vector<FrameResult> frames;
    StillRequest still;
    still.time = At(2024, 5, 17, 10, 1, 30);
    session.ShowStill(still, [&](const FrameResult& r) { frames.push_back(r); });
    still.time = At(2024, 5, 17, 10, 5, 0);
    session.ShowStill(still, [&](const FrameResult& r) { frames.push_back(r); });
    ASSERT_TRUE(window.runUntil([&] { return frames.size() == 2; }));
    const FrameResult& shown = frames[0];
    ASSERT_EQ(shown.result, SEARCH_OK);
    EXPECT_EQ(shown.info.nCamera, 0);
    EXPECT_EQ(oku::dateTimeText(shown.info.time), "2024-05-17 10:01:00");
    EXPECT_EQ(shown.codec, CODEC_WAVELET);
    ASSERT_TRUE(shown.picture);
    EXPECT_EQ(shown.picture->width, oku::storetool::kPictureWidth);
    EXPECT_EQ(shown.picture->height, oku::storetool::kPictureHeight);
    EXPECT_EQ(frames[1].result, 0);  // nothing recorded at 10:05
    EXPECT_FALSE(frames[1].picture);

    // The same frame decoded the long way: the fill's frames of camera 0 encoded again from the start,
    // and decoded from the key frame on.
    oku::storetool::FillPlan plan;
    plan.start = At(2024, 5, 17, 10, 0, 20);
    plan.seconds = 70;
    plan.cameras = 2;
    plan.fps = 1;
    std::string error;
    auto encoder = oku::storetool::MakeEncoder(oku::storetool::Codec::kWavelet, error);
    ASSERT_TRUE(encoder) << error;
    CVideoDecoder decoder;
    ASSERT_EQ(decoder.Open(), 1);
    std::vector<uint8_t> payload, expected(720 * 576 * 2), other;
    for (int64_t n = 0; n <= 80; n += 2) {
        const auto f = oku::storetool::FrameAt(plan, n);
        ASSERT_TRUE(encoder->Encode(f.camera, f.time, payload));
        if (n < 60) continue;  // before the key frame of the 30th
        if (n == 78) other.assign(expected.begin(), expected.end());
        int w = 0, h = 0;
        ASSERT_EQ(decoder.DecodeFrame(payload.data(), uint32_t(payload.size()), expected.data(),
                                      uint32_t(expected.size()), &w, &h, 0, 1, 0, 0),
                  1);
    }
    const size_t bytes = size_t(shown.picture->width) * shown.picture->height * 2;
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(bytes), shown.picture->pixels.begin()));
    EXPECT_FALSE(std::equal(other.begin(), other.begin() + long(bytes), shown.picture->pixels.begin()));

    // Nothing comes back once the session stopped.
    bool late = false;
    session.ShowStill(still, [&](const FrameResult&) { late = true; });
    session.Stop();
    window.runUntil([] { return true; });
    EXPECT_FALSE(late);
}

// A missing store and a backup folder on a drive without one: no data, nothing decoded.
TEST(SearchSession, AStoreThatIsNotThereHasNoData) {
    oku::testing::TempRoot root;
    root.makeDrive('D');
    Window window;
    SearchSession session(window.deliver());
    session.SetBaseInfo(0xFFFFFFFF, "OkuDat", -1, 0);
    std::vector<StoreSummary> results;
    session.LoadStore(true, 2024, 2, [&](const StoreSummary& s) { results.push_back(s); });
    session.SetBaseInfo(0x06, "OkuBackup", 3, 0);
    session.LoadStore(true, 2024, 2, [&](const StoreSummary& s) { results.push_back(s); });
    FrameResult still;
    still.result = -1;
    StillRequest at;
    at.time = At(2024, 2, 29, 12, 0, 0);
    session.ShowStill(at, [&](const FrameResult& r) { still = r; });
    // Not started: the queue runs on this thread.
    EXPECT_EQ(session.RunPending(), 5);
    window.runUntil([] { return true; });
    ASSERT_EQ(results.size(), 2u);
    for (const StoreSummary& s : results) {
        EXPECT_EQ(s.result, SEARCH_NO_STORE);
        EXPECT_EQ(s.year, 2024);
        EXPECT_EQ(s.month, 2);
        EXPECT_EQ(s.days, (std::array<uint8_t, 32>{}));
    }
    EXPECT_EQ(still.result, 0);
}

// The player on the session's own thread, driven from another: play to the end (the end reported once,
// with the step's result), back play paused midway (at most the frames already on their way arrive).
TEST(SearchSession, ThePlayerStepsOnTheSessionThread) {
    oku::testing::TempRoot root;
    ASSERT_TRUE(
        oku::testing::MakeStore(root, 'D', "OkuDat", 2, {{"2024-05-17 10:00:00", 20, 1, 1, "mjpeg"}}));
    Window window;
    SearchSession session(window.deliver());
    ASSERT_EQ(session.OpenDecoder(), 1);
    session.Start();
    session.SetBaseInfo(0xFFFFFFFF, "OkuDat", -1, 0);
    bool ready = false;
    session.LoadStore(true, 2024, 5, [&](const StoreSummary&) {});
    session.ReadMapInfo(2024, 5, 17, 0, false, [&](const DayMap&) {});
    StillRequest still;
    still.time = At(2024, 5, 17, 10, 0, 0);
    session.ShowStill(still, [&](const FrameResult& r) { ready = r.result == SEARCH_OK; });
    ASSERT_TRUE(window.runUntil([&] { return ready; }));

    std::vector<std::string> frames;
    std::vector<int> ended;
    CPlayThread& player = session.Player();
    ASSERT_EQ(player.Start([&](const FrameResult& r) { frames.push_back(oku::dateTimeText(r.info.time)); },
                           [&](const FrameResult& r) { ended.push_back(r.result); }),
              1);
    EXPECT_EQ(player.Start({}, {}), 0);
    player.SetPeriod(1);
    PlayRequest play;
    play.mode = 1;
    play.cameras[0] = 1;
    play.rangeStart = oku::fromSystemTime(At(2024, 5, 17, 10, 0, 0));
    play.rangeEnd = oku::fromSystemTime(At(2024, 5, 17, 10, 0, 59));
    player.Resume(play);
    ASSERT_TRUE(window.runUntil([&] { return !ended.empty(); }));
    ASSERT_EQ(frames.size(), 19u);
    EXPECT_EQ(frames.front(), "2024-05-17 10:00:01");
    EXPECT_EQ(frames.back(), "2024-05-17 10:00:19");
    EXPECT_EQ(ended, std::vector<int>{SEARCH_END});
    EXPECT_TRUE(player.Paused());

    frames.clear();
    player.SetPeriod(20);
    play.mode = 2;
    player.Resume(play);
    ASSERT_TRUE(window.runUntil([&] { return frames.size() >= 3; }));
    player.Pause();
    const size_t atPause = frames.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    window.runUntil([] { return true; });
    EXPECT_LE(frames.size(), atPause + CPlayThread::kMostInFlight);
    EXPECT_EQ(frames.front(), "2024-05-17 10:00:18");
    session.Stop();
    EXPECT_EQ(player.State(), CPlayThread::kNotRunning);
}
