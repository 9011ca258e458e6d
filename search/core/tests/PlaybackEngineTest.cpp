// The playback engine over a small store: what each command shows, in which pane, with which
// picture, and what it leaves of the buttons. The session runs on the test's thread and its clock moves
// only when the test moves it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "search/core/tests/EngineFixture.h"

using namespace oku::search;
using namespace oku::search::testing;

namespace {

// Two cameras of wavelet frames, one a second from 10:00:00 to 10:01:09 of 17 May 2024; each camera's
// frames 0, 30 and 60 are key frames (10:00:00, 10:00:30, 10:01:00). From 10:00:50 the frames are in a
// second set, so camera 1's deltas of 10:00:50 to 10:00:59 have their key frame (set 1, entry 60) in
// the set before.
bool MakeTwoSets(MadeStore& s) {
    MadeStore::Fill fill;
    fill.plan.start = SYSTEMTIME{2024, 5, 0, 17, 10, 0, 0, 0};
    fill.plan.seconds = 70;
    fill.plan.cameras = 2;
    fill.codec = oku::storetool::Codec::kWavelet;
    fill.version = [](int64_t n) { return n < 100 ? 4u : 3u; };
    return s.Make({fill});
}

// One camera of wavelet frames from 10:00:00 to 10:00:09 whose key frame, the first, is gone.
bool MakeKeyless(MadeStore& s) {
    MadeStore::Fill fill;
    fill.plan.start = SYSTEMTIME{2024, 5, 0, 17, 10, 0, 0, 0};
    fill.plan.seconds = 10;
    return s.Make({fill}, 2) && s.BreakKeyFrame(0, 0);
}

struct Case {
    const char* name;
    bool keyless;  // over the store without its key frame
    std::function<void(TestWindow&)> commands;
    std::vector<std::string> shown;  // what the commands drew, in order
    std::vector<int> messages;
    uint8_t mode;          // the play mode afterwards
    std::vector<int> off;  // transport buttons disabled afterwards
    std::vector<int> on;   // and enabled
};

}  // namespace

TEST(PlaybackEngine, CasesOverASmallStore) {
    MadeStore twoSets, keyless;
    ASSERT_TRUE(MakeTwoSets(twoSets));
    ASSERT_TRUE(MakeKeyless(keyless));
    const Case cases[] = {
        {"play forward to the end of the day, across the set boundary: the view returns to where it began",
         false,
         [](TestWindow& w) {
             w.Click(600);  // 10:00
             w.Press(IDC_PLAY);
             w.Play();
         },
         Seconds(0, At(10, 0, 0), At(10, 0, 0)) + Seconds(0, At(10, 0, 1), At(10, 1, 9)) +
             Seconds(0, At(10, 0, 0), At(10, 0, 0)),
         {},
         kStill,
         {IDC_STOP, IDC_PAUSE},
         {IDC_PLAY, IDC_BACKPLAY, IDC_FIRST, IDC_LAST}},
        {"play at the last frame: the first step fails and the still frame at the start shows again",
         false,
         [](TestWindow& w) {
             w.Press(IDC_LAST);
             w.Press(IDC_PLAY);
             w.Play();
         },
         Seconds(0, At(10, 1, 9), At(10, 1, 9)) + Seconds(0, At(10, 1, 0), At(10, 1, 0)),
         {},
         kStill,
         {IDC_STOP},
         {IDC_PLAY}},
        {"previous at the first frame: previous, back play and first stay off",
         false,
         [](TestWindow& w) {
             w.Press(IDC_FIRST);
             w.Press(IDC_PREVIOUS);
         },
         Seconds(0, At(10, 0, 0), At(10, 0, 0)),
         {},
         kPreviousStep,
         {IDC_PREVIOUS, IDC_BACKPLAY, IDC_FIRST},
         {IDC_NEXT, IDC_PLAY, IDC_LAST}},
        {"next steps forward on the primed decoder",
         false,
         [](TestWindow& w) {
             w.Press(IDC_NEXT);
             w.Press(IDC_NEXT);
         },
         Seconds(0, At(10, 1, 1), At(10, 1, 2)),
         {},
         kNextStep,
         {},
         {IDC_NEXT, IDC_PREVIOUS}},
        {"panorama: the first frame after entering goes to pane 0, the tenth to pane 0 again",
         false,
         [](TestWindow& w) {
             w.Click(600);
             w.Press(IDC_PANORAMA);
             w.Press(IDC_PLAY);
             w.Play(9);
             w.Press(IDC_PAUSE);
         },
         Seconds(0, At(10, 0, 0), At(10, 0, 0)) + Seconds(0, At(10, 0, 0), At(10, 0, 0)) +
             std::vector<std::string>{"CAM01 10:00:01 p1", "CAM01 10:00:02 p2", "CAM01 10:00:03 p3",
                                      "CAM01 10:00:04 p4", "CAM01 10:00:05 p5", "CAM01 10:00:06 p6",
                                      "CAM01 10:00:07 p7", "CAM01 10:00:08 p8", "CAM01 10:00:09 p0"},
         {},
         kPaused,
         {},
         {IDC_PAUSE, IDC_PLAY}},
        {"back play shows key frames only, each decoded whole, across the set boundary",
         false,
         [](TestWindow& w) {
             w.Press(IDC_BACKPLAY);
             w.Play();
         },
         Seconds(0, At(10, 0, 30), At(10, 0, 30)) + Seconds(0, At(10, 0, 0), At(10, 0, 0)) +
             Seconds(0, At(10, 1, 0), At(10, 1, 0)),
         {},
         kStill,
         {IDC_STOP},
         {IDC_BACKPLAY}},
        {"a jump re-primes from the key frame and the deltas after it, in order",
         false,
         [](TestWindow& w) {
             w.Jump(10, 0, 41, 0);
             w.Jump(10, 0, 19, 0);
             w.Jump(10, 0, 3, 1);
         },
         Seconds(0, At(10, 0, 41), At(10, 0, 41)) + Seconds(0, At(10, 0, 19), At(10, 0, 19)) +
             Seconds(1, At(10, 0, 3), At(10, 0, 3)),
         {},
         kStill,
         {},
         {IDC_PLAY}},
        {"a delta frame whose key frame lies in the set before",
         false,
         [](TestWindow& w) { w.Jump(10, 0, 55, 0); },
         Seconds(0, At(10, 0, 55), At(10, 0, 55)),
         {},
         kStill,
         {},
         {}},
        {"a delta frame without its key frame: message 28 and the logo, nothing drawn",
         true,
         [](TestWindow& w) {
             w.Jump(10, 0, 5, 0);
             EXPECT_TRUE(w.logo);
         },
         {},
         {28},
         kStill,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MadeStore& store = c.keyless ? keyless : twoSets;
        store.Use();
        TestWindow w;
        ASSERT_TRUE(w.Open());
        // The day opens at its latest minute on camera 1.
        if (!c.keyless) {
            ASSERT_EQ(w.Shown(), Seconds(0, At(10, 1, 0), At(10, 1, 0)));
        }
        w.drawn.clear();
        w.messages.clear();
        c.commands(w);
        EXPECT_EQ(w.Shown(), c.shown);
        EXPECT_EQ(w.messages, c.messages);
        EXPECT_EQ(w.m_nPlayMode, c.mode);
        for (int id : c.off) EXPECT_FALSE(w.Enabled(id)) << id;
        for (int id : c.on) EXPECT_TRUE(w.Enabled(id)) << id;
        // Every picture is the one its stored frame decodes to in stream order.
        for (const Drawn& d : w.drawn) {
            auto it = store.pictures.find(d.title);
            ASSERT_NE(it, store.pictures.end()) << d.title;
            EXPECT_TRUE(d.pixels == it->second) << d.title;
        }
        EXPECT_FALSE(w.Busy());
    }
}

namespace {
MadeStore::Fill Mjpeg(SYSTEMTIME start, int seconds, bool sound = false) {
    MadeStore::Fill fill;
    fill.plan.start = start;
    fill.plan.seconds = seconds;
    fill.plan.sound = sound;
    fill.codec = oku::storetool::Codec::kMjpeg;
    return fill;
}
}  // namespace

// Steps come a period apart whatever the drawing costs; no more than two frames wait for the window, so
// playback never runs ahead of it; a pause drops the frames still on their way.
TEST(PlaybackEngine, StepsKeepTheirDeadlinesAndWaitForTheWindow) {
    MadeStore s;
    ASSERT_TRUE(s.Make({Mjpeg({2024, 5, 0, 17, 10, 0, 0, 0}, 60)}));
    TestWindow w(100);
    ASSERT_TRUE(w.Open());
    w.Click(600);
    w.drawn.clear();
    // Each step takes 30 ms.
    w.stepCost = milliseconds(30);
    const Clock::time_point t0 = w.now;
    w.Press(IDC_PLAY);
    while (w.now - t0 < milliseconds(450)) w.Advance(milliseconds(1));
    ASSERT_EQ(w.Shown(), Seconds(0, At(10, 0, 1), At(10, 0, 4)));
    for (size_t k = 0; k < w.drawn.size(); ++k)
        EXPECT_EQ(w.drawn[k].at - t0, milliseconds(100 * (int(k) + 1) + 30)) << k;

    // A window that draws nothing holds the player after two frames, however long it waits.
    w.stepCost = milliseconds(0);
    w.drawn.clear();
    for (int i = 0; i < 10; ++i) {
        w.now += milliseconds(100);
        w.Session()->RunPending();
    }
    EXPECT_EQ(w.gui.size(), 2u);
    // Paused meanwhile: the two frames arrive and are dropped; nothing else comes.
    w.Press(IDC_PAUSE);
    w.Advance(milliseconds(1000));
    EXPECT_TRUE(w.drawn.empty());
    EXPECT_EQ(w.m_nPlayMode, kPaused);
    // Pause again: play goes on after the frames that were dropped.
    w.Press(IDC_PAUSE);
    EXPECT_EQ(w.m_nPlayMode, kPlay);
    w.Advance(milliseconds(100));
    EXPECT_EQ(w.Shown(), Seconds(0, At(10, 0, 7), At(10, 0, 7)));
}

// With image and sound, each second's sound block plays once the one before has ended, and the
// pictures keep pace with it; with sound only nothing is drawn and the blocks still play.
TEST(PlaybackEngine, SoundBlocksPlayInTurn) {
    MadeStore s;
    ASSERT_TRUE(s.Make({Mjpeg({2024, 5, 0, 17, 10, 0, 0, 0}, 6, true)}));
    for (uint8_t setting : {kImageAndSound, kSoundOnly}) {
        SCOPED_TRACE(int(setting));
        TestWindow w(100);
        ASSERT_TRUE(w.Open(setting));
        w.Click(600);
        w.drawn.clear();
        w.Press(IDC_PLAY);
        w.Play();
        EXPECT_EQ(w.m_nPlayMode, kStill);
        if (setting == kImageAndSound)
            EXPECT_EQ(w.Shown(),
                      Seconds(0, At(10, 0, 1), At(10, 0, 5)) + Seconds(0, At(10, 0, 0), At(10, 0, 0)));
        else
            EXPECT_TRUE(w.drawn.empty());
        const auto& played = w.sound->played;
        ASSERT_EQ(played.size(), 5u);
        for (size_t k = 0; k < played.size(); ++k) {
            char title[32];
            std::snprintf(title, sizeof title, "CAM01 10:00:%02d", int(k) + 1);
            EXPECT_EQ(played[k].first, s.sounds.at(title)) << title;
            if (k > 0) {
                EXPECT_GE(played[k].second - played[k - 1].second, milliseconds(1000)) << k;
            }
        }
    }
}

// The split buttons, panorama and the camera page: what each leaves of the view and the camera mask.
TEST(ViewCommands, SplitsPanoramaAndCameraPages) {
    MadeStore s;
    ASSERT_TRUE(s.Make({Mjpeg({2024, 5, 0, 17, 10, 0, 0, 0}, 3)}));
    TestWindow w;
    ASSERT_TRUE(w.Open(kImageAndSound));
    EXPECT_EQ(w.m_nSoundStep, kImageAndSound);
    const int cycle[] = {1, 2, 4, 5, 7, 1};
    for (int split : cycle) {
        w.Press(IDC_MULTI);
        EXPECT_EQ(w.m_nSplit, split);
        EXPECT_EQ(w.m_nSingleSource, 0);
        EXPECT_EQ(w.m_nSoundStep, 0);
        EXPECT_TRUE(w.checked[IDC_MULTI]);
        EXPECT_FALSE(w.checked[IDC_SINGLE]);
        EXPECT_TRUE(w.Enabled(IDC_SINGLE));
    }
    for (int split : {3, 6}) {
        w.m_nSplit = split;
        w.Press(IDC_MULTI);
        EXPECT_EQ(w.m_nSplit, split);
    }
    // Sixteen panes from camera 13 on take cameras 13 to 16.
    w.SetCameraPage(20);
    EXPECT_EQ(w.page, kMaxCameraPage);
    EXPECT_EQ(w.SelectCamera(0), 1);
    w.Press(IDC_SPLIT16);
    std::array<uint8_t, 16> mask{};
    for (int c = 12; c < 16; ++c) mask[size_t(c)] = 1;
    EXPECT_EQ(w.m_CameraMask, mask);
    // Camera 16 from page 12 is the fourth button.
    EXPECT_EQ(w.SelectCamera(3), 1);
    EXPECT_EQ(w.m_nSelectedCamera, 15);
    EXPECT_TRUE(w.checked[IDC_CAMERA_FIRST + 3]);
    EXPECT_FALSE(w.checked[IDC_CAMERA_FIRST]);
    EXPECT_EQ(w.SelectCamera(3), 0);

    w.Press(IDC_PANORAMA);
    EXPECT_EQ(w.m_nSplit, 4);
    EXPECT_EQ(w.m_nSingleSource, 1);
    EXPECT_EQ(w.m_nPaneCounter, 255);
    mask.fill(0);
    mask[15] = 1;
    EXPECT_EQ(w.m_CameraMask, mask);
    EXPECT_TRUE(w.checked[IDC_PANORAMA]);
    EXPECT_FALSE(w.checked[IDC_MULTI]);
    EXPECT_FALSE(w.Enabled(IDC_PANORAMA));

    w.Press(IDC_SINGLE);
    EXPECT_EQ(w.m_nSplit, 0);
    EXPECT_EQ(w.m_nSoundStep, kImageAndSound);
    EXPECT_FALSE(w.Enabled(IDC_SINGLE));
    EXPECT_TRUE(w.checked[IDC_SINGLE]);
    EXPECT_TRUE(w.Enabled(IDC_PANORAMA));
}

// A click on a pane of the display selects the camera the pane shows (the selected camera and the ones
// after it), turning the camera page when the camera is not on it; the single split, panorama, a pane
// past the split's or past camera 16 select nothing.
TEST(ViewCommands, APaneClickSelectsItsCamera) {
    MadeStore s;
    ASSERT_TRUE(s.Make({Mjpeg({2024, 5, 0, 17, 10, 0, 0, 0}, 3)}));
    TestWindow w;
    ASSERT_TRUE(w.Open(kImageOnly));
    const struct {
        int split;        // -1: panorama
        int selected;     // camera selected before the click
        int pane;
        int camera;       // selected after it
        int page;
    } cases[] = {{0, 0, 1, 0, 0},   {1, 0, 1, 1, 0},  {1, 0, 3, 3, 0},   {1, 2, 3, 5, 2},
                 {1, 0, 4, 0, 0},   {7, 0, 15, 15, 12}, {7, 4, 12, 4, 4}, {-1, 0, 3, 0, 0},
                 {2, 10, 5, 15, 12}};
    for (const auto& c : cases) {
        w.Press(IDC_SINGLE);
        w.SetCameraPage(c.selected);
        w.SelectCamera(0);
        if (c.split < 0)
            w.Press(IDC_PANORAMA);
        else
            w.m_nSplit = c.split, w.m_nSingleSource = c.split == 0 ? 1 : 0;
        w.OnDisplayCamera(c.pane);
        EXPECT_EQ(w.m_nSelectedCamera, c.camera) << c.split << " " << c.selected << " " << c.pane;
        EXPECT_EQ(w.page, c.page) << c.split << " " << c.selected << " " << c.pane;
        EXPECT_TRUE(w.checked[IDC_CAMERA_FIRST + c.camera - c.page]);
    }
}

// Seconds mode near midnight: at 00:05 the 24-minute window starts at 00:00 and a click picks a second;
// leaving it goes back to the minute.
TEST(ViewCommands, SecondsModeAtTheStartOfTheDay) {
    MadeStore s;
    ASSERT_TRUE(s.Make({Mjpeg({2024, 5, 0, 17, 0, 3, 0, 0}, 180)}));
    TestWindow w;
    ASSERT_TRUE(w.Open());
    ASSERT_EQ(w.Shown(), Seconds(0, At(0, 5, 0), At(0, 5, 0)));
    w.drawn.clear();
    w.Press(IDC_SECONDS);
    EXPECT_TRUE(w.m_bSecondsMode);
    EXPECT_TRUE(w.checked[IDC_SECONDS]);
    EXPECT_EQ(w.MapBaseMinute(), 0);
    EXPECT_EQ(w.m_nTimePosition, 5 * 60);
    EXPECT_EQ(w.scroll, (kDayMinutes - kBarWidth) / 2);
    w.Click(5 * 60 + 10);
    w.Press(IDC_PLAY);
    w.Play(3);
    w.Press(IDC_SECONDS);  // refused while playing
    EXPECT_TRUE(w.m_bSecondsMode);
    w.Press(IDC_STOP);
    EXPECT_EQ(w.Shown(), Seconds(0, At(0, 5, 0), At(0, 5, 0)) + Seconds(0, At(0, 5, 10), At(0, 5, 13)) +
                             Seconds(0, At(0, 5, 10), At(0, 5, 10)));
    w.Press(IDC_SECONDS);
    EXPECT_FALSE(w.m_bSecondsMode);
    EXPECT_EQ(w.m_nTimePosition, 5);
    EXPECT_EQ(w.scroll, 0);
    EXPECT_EQ(w.drawn.back().title, "CAM01 00:05:00");
}

// Go to another day: the calendar takes the day and the frame at the time is shown, with its place for
// a bookmark; a day the calendar refuses ends the jump with message 29.
TEST(ViewCommands, GoToAnotherDay) {
    MadeStore s;
    ASSERT_TRUE(s.Make({Mjpeg({2024, 5, 0, 16, 9, 0, 0, 0}, 10), Mjpeg({2024, 5, 0, 17, 10, 0, 0, 0}, 10)}));
    TestWindow w;
    ASSERT_TRUE(w.Open());
    w.drawn.clear();
    SYSTEMTIME t{2024, 5, 0, 16, 9, 0, 5, 0};
    w.GoTo(&t, 0, 0, SearchWindowCore::kNoFile, SearchWindowCore::kNoEntry);
    w.Settle();
    EXPECT_EQ(w.Shown(), Seconds(0, At(9, 0, 5), At(9, 0, 5)));
    EXPECT_EQ(w.m_CurrentTime.wDay, 16);
    uint8_t info[SearchWindowCore::kBookmarkInfoSize];
    ASSERT_EQ(w.GetBookmarkInfo(info), 1);
    const uint8_t expected[SearchWindowCore::kBookmarkInfoSize] = {3, 0xE8, 7, 5, 0, 16, 0, 9, 0, 0, 0,
                                                                   5, 0,    0, 5, 0, 0,  0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(info, info + sizeof info, expected));

    // The same frame by its store place.
    w.drawn.clear();
    w.GoTo(&t, 0, 3, 0, 5);
    w.Settle();
    EXPECT_EQ(w.Shown(), Seconds(0, At(9, 0, 5), At(9, 0, 5)));

    w.calendarRefuses = true;
    t.wDay = 17;
    w.GoTo(&t, 0, 0, SearchWindowCore::kNoFile, SearchWindowCore::kNoEntry);
    w.Settle();
    EXPECT_EQ(w.messages, std::vector<int>{29});
    EXPECT_EQ(w.m_CurrentTime.wDay, 16);
}
