// The main window's rules without widgets: a fake window takes the model's calls, its frame thread runs
// for real, and the test delivers the thread's results as the window's event loop would.
#include <gtest/gtest.h>

#include <deque>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "platform/Executor.h"
#include "platform/ThreadSafety.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "viewer/core/ViewerModel.h"
#include "viewer/core/tests/LeafFixture.h"

namespace fs = std::filesystem;
using namespace oku::viewer;
using namespace oku::viewer::testing;

namespace {

class FakeWindow : public ViewerOwner {
public:
    void PostToWindow(std::function<void()> fn) override {
        oku::MutexLock lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    void Refresh(unsigned parts) override {
        if ((parts & kPicture) && model && model->FramePicture() &&
            model->FramePictureRecord() != lastShown) {
            lastShown = model->FramePictureRecord();
            shown.push_back(lastShown);
        }
    }
    void ShowMessage(int id) override { messages.push_back(id); }
    void ShowErrorText(const std::string& text) override { errors.push_back(text); }

    // Runs what the frame thread delivered, as the window's event loop does.
    void Deliver() {
        oku::MutexLock lock(mutex_);
        while (!posted_.empty()) {
            auto fn = std::move(posted_.front());
            posted_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }
    // Moves the frame thread's clock one step interval on between polls.
    bool Until(const std::function<bool()>& done, int ms = 20000) {
        return oku::testing::waitFor(
            [&] {
                Deliver();
                if (done()) return true;
                if (clock && model) {
                    clock->Advance(std::chrono::milliseconds(model->Player().Interval()));
                    model->Player().ClockMoved();
                }
                return false;
            },
            ms);
    }

    oku::ManualClock* clock = nullptr;
    ViewerModel* model = nullptr;
    std::vector<uint32_t> shown;  // records whose picture reached the window, in order
    uint32_t lastShown = UINT32_MAX;
    std::vector<int> messages;
    std::vector<std::string> errors;

private:
    oku::Mutex mutex_;
    std::deque<std::function<void()>> posted_ OKU_GUARDED_BY(mutex_);
};

struct ModelTest : ::testing::Test {
    oku::testing::TempRoot root;
    oku::ManualClock clock;
    FakeWindow window;
    ViewerModel model{window, clock.Fn()};

    void SetUp() override {
        window.clock = &clock;
        window.model = &model;
        model.OnInitDialog();
        model.StartFrameThread();
    }
    // A leaf of `lead` uncounted frames and then `counted` frames, 4 a second from 23:59:58 of the 17th
    // on, so that ten frames or more reach into the 18th.
    fs::path MakeLeaf(int lead, int counted) {
        std::vector<LeafFrame> frames;
        for (int i = 0; i < lead + counted; ++i) {
            const int second = 59 * 60 + 58 + i / 4;
            LeafFrame f;
            f.time = second < 3600 ? Time(2024, 5, 17, 23, second / 60, second % 60)
                                   : Time(2024, 5, 18, 0, (second - 3600) / 60, (second - 3600) % 60);
            f.payload = MjpegPayload(64, 48, i);
            f.camera = 4;
            f.title = "T" + std::to_string(i);
            f.counted = i >= lead;
            frames.push_back(std::move(f));
        }
        const fs::path leaf = root.path() / ("leaf" + std::to_string(lead) + "-" + std::to_string(counted));
        EXPECT_TRUE(WriteLeaf(leaf, frames, Trailer(4, "Leaf", "Site")));
        return leaf;
    }
    void OpenInBackupMode(const fs::path& leaf) {
        if (model.ViewModeNow() != ViewerModel::kBackupMode) model.OnCommand(IDC_MODE);
        model.OpenLeaf(leaf);
        ASSERT_TRUE(window.Until(
            [&] { return !window.shown.empty() && model.CurrentRecord() == model.StartRecord(); }));
    }
    bool Stopped() {
        return model.PlayStateNow() == ViewerModel::kStopped && model.CurrentRecord() == model.StartRecord();
    }
};

TEST_F(ModelTest, StartsInStillImageModeWithPlaybackHidden) {
    EXPECT_EQ(model.ViewModeNow(), ViewerModel::kStillMode);
    EXPECT_FALSE(model.ControlState(IDC_PRINT).enabled);
    EXPECT_FALSE(model.ControlState(IDC_INFORMATION).enabled);
    for (int id : kPlaybackButtons) EXPECT_FALSE(model.ControlState(id).visible) << id;
    for (int id : {IDC_SHORTER, IDC_LONGER, IDC_POSITION, IDC_SPEED, IDC_DATE, IDC_GO})
        EXPECT_FALSE(model.ControlState(id).visible) << id;
    EXPECT_TRUE(model.ControlState(IDC_MESSAGE_LINE).visible);

    model.OnCommand(IDC_MODE);
    EXPECT_EQ(model.WindowTitleId(), 3503);
    EXPECT_EQ(model.ModeCaption(), 3502);
    for (int id : kPlaybackButtons) {
        EXPECT_TRUE(model.ControlState(id).visible) << id;
        EXPECT_FALSE(model.ControlState(id).enabled) << id;  // until a leaf opens
    }
    EXPECT_FALSE(model.ControlState(IDC_SHORTER).visible);
    EXPECT_FALSE(model.ControlState(IDC_MESSAGE_LINE).visible);
    model.OnCommand(IDC_MODE);
    EXPECT_EQ(model.WindowTitleId(), 3505);
    EXPECT_EQ(model.ModeCaption(), 3504);
    EXPECT_FALSE(model.ControlState(IDC_FIRST).visible);
}

TEST_F(ModelTest, StepIntervalLimitsAndTheSpeedSlider) {
    struct Step {
        int slider;   // speed slider position set first (0: keep)
        int command;  // then this command
        int interval;
        int message;
    };
    const Step steps[] = {
        {0, IDC_SHORTER, 1, 3511},
        {980, IDC_SHORTER, 5, 0},
        {981, IDC_SHORTER, 1, 0},
        {999, 0, 1, 0},
        {1, 0, 999, 0},
        {1, IDC_LONGER, 1014, 0},
        {0, IDC_LONGER, 1014, 3512},
        {0, IDC_SHORTER, 999, 0},
    };
    for (const Step& s : steps) {
        window.messages.clear();
        if (s.slider) model.OnSpeedSlider(s.slider);
        if (s.command) model.OnCommand(s.command);
        EXPECT_EQ(model.StepInterval(), s.interval) << s.slider << " " << s.command;
        EXPECT_EQ(model.Player().Interval(), s.interval);
        EXPECT_EQ(window.messages, s.message ? std::vector<int>{s.message} : std::vector<int>{});
    }
}

TEST_F(ModelTest, OpeningALeafFillsTheNavigationOnce) {
    OpenInBackupMode(MakeLeaf(3, 12));
    EXPECT_EQ(model.RecordCount(), 15u);
    EXPECT_EQ(model.StartRecord(), 3u);  // the lead-in frames come before the first minute
    EXPECT_EQ(model.StepInterval(), 250);
    EXPECT_EQ(model.Dates(), (std::vector<std::string>{"2024-05-17", "2024-05-18"}));
    ASSERT_EQ(model.Minutes().size(), 2u);
    EXPECT_EQ(model.HourSelection(), "23");
    EXPECT_EQ(model.MinuteSelection(), "59");
    EXPECT_EQ(model.PositionMax(), 1);
    for (int id : kPlaybackButtons) EXPECT_TRUE(model.ControlState(id).enabled) << id;
    EXPECT_TRUE(model.ControlState(IDC_INFORMATION).enabled);
    EXPECT_TRUE(model.ControlState(IDC_SAVE).enabled);
    // Only the frame time is in its box until the information button is used.
    EXPECT_EQ(model.BoxTexts()[InfoTexts::kFrameTime], "May 17, 2024  23 : 59 : 58");
    EXPECT_TRUE(model.BoxTexts()[InfoTexts::kCamera].empty());
    EXPECT_EQ(model.Texts()[InfoTexts::kCamera], "5");
    model.OnCommand(IDC_INFORMATION);
    EXPECT_EQ(model.BoxTexts()[InfoTexts::kCamera], "5");
    EXPECT_EQ(model.BoxTexts()[InfoTexts::kTitle], "T3");
    EXPECT_FALSE(model.ControlState(IDC_INFORMATION).enabled);

    // Go to a time of the second day, then to one that was not recorded.
    model.OnGoToTime("2024-05-18", "0", "0");
    ASSERT_TRUE(window.Until([&] { return model.CurrentRecord() == model.Minutes()[1].frameIndex; }));
    EXPECT_EQ(model.PositionNow(), 1);
    EXPECT_EQ(model.BoxTexts()[InfoTexts::kTitle], "T" + std::to_string(model.CurrentRecord()));
    model.OnGoToTime("2024-05-18", "5", "0");
    EXPECT_EQ(window.messages, std::vector<int>{4070});
    model.OnPositionSlider(0);
    ASSERT_TRUE(window.Until([&] { return model.CurrentRecord() == 3; }));
}

// A crafted leaf of 200,000 minutes, each on a date of its own: the navigation is filled and a time
// found without comparing every date with every other (which would take hours here).
TEST_F(ModelTest, ManyMinutesAreFilledAndFoundWithoutComparingEachWithEach) {
    const fs::path leaf = MakeLeaf(0, 4);
    constexpr uint32_t kMinutes = 200000;
    fs::resize_file(leaf / "BackUpFile.idx", uint64_t(kMinutes) * 24);  // records after the first are empty
    std::vector<uint8_t> minutes;
    minutes.reserve(size_t(kMinutes) * 32);
    auto put16 = [&](unsigned v) { minutes.insert(minutes.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    for (uint32_t i = 0; i < kMinutes; ++i) {
        // The last minute repeats the second one's time: the first of equal times is found.
        const uint32_t t = i == kMinutes - 1 ? 1 : i;
        put16(1000 + t / 372), put16(t / 31 % 12 + 1), put16(t % 31 + 1), put16(t % 24), put16(t % 60), put16(0);
        minutes.push_back(0);
        minutes.insert(minutes.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)});
        minutes.insert(minutes.end(), 15, 0);
    }
    {
        std::ofstream out(leaf / "Minute.inx", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(minutes.data()), std::streamsize(minutes.size()));
    }
    OpenInBackupMode(leaf);
    ASSERT_EQ(model.Minutes().size(), kMinutes);
    EXPECT_EQ(model.Dates().size(), kMinutes - 1);
    EXPECT_EQ(model.Dates()[2], "1000-01-03");

    const uint32_t far = kMinutes - 2;
    char date[16];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", 1000 + far / 372, far / 31 % 12 + 1, far % 31 + 1);
    model.OnGoToTime(date, std::to_string(far % 24), std::to_string(far % 60));
    EXPECT_EQ(model.PositionNow(), int(far));
    model.OnGoToTime("1000-01-02", "1", "1");
    EXPECT_EQ(model.PositionNow(), 1);
    EXPECT_TRUE(window.messages.empty());
    model.OnGoToTime("1000-01-02", "1", "2");
    EXPECT_EQ(window.messages, std::vector<int>{4070});
}

TEST_F(ModelTest, PlaysToEitherEndAndStopsAtTheStartRecord) {
    OpenInBackupMode(MakeLeaf(3, 12));
    model.OnSpeedSlider(999);  // 1 ms steps

    window.shown.clear();
    model.OnCommand(IDC_PLAY_FORWARD);
    EXPECT_FALSE(model.CanPrint());
    EXPECT_FALSE(model.BeginSave());
    EXPECT_FALSE(model.ControlState(IDC_PRINT).enabled);
    model.OnCommand(IDC_PLAY_FORWARD);  // the same state again: nothing
    ASSERT_TRUE(window.Until([&] { return !window.shown.empty() && window.shown.back() == 3 && Stopped(); }));
    // Every frame up to the last, in order, then the start record again.
    std::vector<uint32_t> forward(window.shown.begin(), window.shown.end() - 1);
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.back(), 14u);
    EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
    EXPECT_EQ(model.PositionNow(), 0);
    EXPECT_TRUE(model.CanPrint());

    // Backward from the last record ends at the start record, never in the lead-in.
    model.OnCommand(IDC_LAST);
    ASSERT_TRUE(window.Until([&] { return model.CurrentRecord() == 14; }));
    window.shown.clear();
    model.OnCommand(IDC_PLAY_BACKWARD);
    ASSERT_TRUE(window.Until([&] { return Stopped() && !window.shown.empty() && window.shown.back() == 3; }));
    EXPECT_EQ(*std::min_element(window.shown.begin(), window.shown.end()), 3u);
    EXPECT_TRUE(std::is_sorted(window.shown.rbegin(), window.shown.rend()));

    // Turning round while playing keeps the one frame thread.
    model.OnSpeedSlider(900);  // 100 ms steps
    model.OnCommand(IDC_PLAY_FORWARD);
    ASSERT_TRUE(window.Until([&] { return model.CurrentRecord() >= 5; }));
    model.OnCommand(IDC_PLAY_BACKWARD);
    ASSERT_TRUE(window.Until([&] { return Stopped(); }));
    EXPECT_EQ(model.Player().ThreadsStarted(), 1);
}

TEST_F(ModelTest, StepAndJumpCommandsPauseAndStayInsideTheLeaf) {
    OpenInBackupMode(MakeLeaf(2, 6));
    model.OnCommand(IDC_BACK);  // at the start record: nothing before it
    EXPECT_FALSE(model.ControlState(IDC_BACK).enabled);
    ASSERT_TRUE(window.Until([&] { return model.ControlState(IDC_BACK).enabled; }));
    EXPECT_EQ(model.CurrentRecord(), 2u);
    model.OnCommand(IDC_STEP);
    ASSERT_TRUE(
        window.Until([&] { return model.CurrentRecord() == 3 && model.ControlState(IDC_STEP).enabled; }));
    model.OnCommand(IDC_LAST);
    ASSERT_TRUE(window.Until([&] { return model.CurrentRecord() == 7; }));
    model.OnCommand(IDC_STEP);
    ASSERT_TRUE(window.Until([&] { return model.ControlState(IDC_STEP).enabled; }));
    EXPECT_EQ(model.CurrentRecord(), 7u);
    model.OnCommand(IDC_FIRST);
    ASSERT_TRUE(window.Until([&] { return model.CurrentRecord() == 2; }));

    // While playing slowly, a step pauses playback first.
    model.OnSpeedSlider(500);
    model.OnCommand(IDC_PLAY_FORWARD);
    model.OnCommand(IDC_STEP);
    EXPECT_EQ(model.PlayStateNow(), ViewerModel::kStopped);
    EXPECT_TRUE(model.CanPrint());
    ASSERT_TRUE(window.Until([&] { return model.ControlState(IDC_STEP).enabled; }));
    const uint32_t at = model.CurrentRecord();
    // Paused, the frame thread has no step waiting however far the clock moves.
    clock.Advance(std::chrono::milliseconds(700));
    model.Player().ClockMoved();
    ASSERT_TRUE(window.Until([&] { return model.Player().Pending() == 0; }));
    window.Deliver();
    EXPECT_EQ(model.CurrentRecord(), at);  // paused: no further steps
}

TEST_F(ModelTest, LeavesThatCannotBeOpenedSayWhy) {
    const fs::path leaf = MakeLeaf(0, 4);
    fs::remove(leaf / "Minute.inx");
    OpenInBackupMode(leaf);
    EXPECT_EQ(window.messages, std::vector<int>{4069});
    EXPECT_EQ(model.StartRecord(), 0u);
    EXPECT_TRUE(model.Dates().empty());

    window.messages.clear();
    fs::resize_file(leaf / "BackUpFile.idx", 25);
    model.OpenLeaf(leaf);
    ASSERT_TRUE(window.Until([&] { return !window.messages.empty(); }));
    EXPECT_EQ(window.messages, std::vector<int>{3510});
    for (int id : kPlaybackButtons) EXPECT_FALSE(model.ControlState(id).enabled) << id;

    // A leaf whose first index record is no frame time is told, and the previous leaf's picture and
    // time go.
    window.shown.clear();
    window.lastShown = UINT32_MAX;
    OpenInBackupMode(MakeLeaf(0, 5));
    ASSERT_TRUE(window.Until([&] { return !model.BoxTexts()[InfoTexts::kFrameTime].empty(); }));
    const fs::path bad = MakeLeaf(1, 4);
    {
        std::fstream idx(bad / "BackUpFile.idx", std::ios::binary | std::ios::in | std::ios::out);
        idx.seekp(4);
        idx.put(char(13));  // month 13
    }
    window.messages.clear();
    model.OpenLeaf(bad);
    ASSERT_TRUE(window.Until([&] { return !window.messages.empty(); }));
    EXPECT_EQ(window.messages, std::vector<int>{3515});
    EXPECT_TRUE(model.BoxTexts()[InfoTexts::kFrameTime].empty());
    EXPECT_EQ(model.FramePicture(), nullptr);
    for (int id : kPlaybackButtons) EXPECT_FALSE(model.ControlState(id).enabled) << id;
}

TEST_F(ModelTest, AStillImageWithItsTrailerOffersItsInformation) {
    const fs::path leaf = MakeLeaf(0, 2);
    OpenInBackupMode(leaf);
    ASSERT_TRUE(model.BeginSave());
    EXPECT_FALSE(model.ControlState(IDC_SAVE).enabled);
    const fs::path saved = root.path() / "saved.bmp";
    model.EndSave(saved);
    ASSERT_TRUE(window.Until([&] { return model.ControlState(IDC_SAVE).enabled; }));
    ASSERT_TRUE(fs::exists(saved));

    model.OnCommand(IDC_MODE);
    EXPECT_EQ(model.ViewModeNow(), ViewerModel::kStillMode);
    EXPECT_FALSE(model.ControlState(IDC_SAVE).enabled);
    model.OpenImage(saved);
    ASSERT_TRUE(window.Until([&] { return model.Still() != nullptr; }));
    EXPECT_EQ(model.MessageLine(), 3501);
    EXPECT_TRUE(model.ControlState(IDC_INFORMATION).enabled);
    EXPECT_TRUE(model.ControlState(IDC_PRINT).enabled);
    EXPECT_EQ(model.WindowTitleSuffix(), " - " + saved.string());
    model.OnCommand(IDC_INFORMATION);
    EXPECT_EQ(model.BoxTexts()[InfoTexts::kCamera], "5");
    EXPECT_EQ(model.BoxTexts()[InfoTexts::kFrameTime], "May 17, 2024  23 : 59 : 58");
    EXPECT_EQ(model.MakePrintSource().sizeBytes, fs::file_size(saved));
    EXPECT_EQ(model.MakePrintSource().picture->width, 64);

    model.OpenImage(root.path() / "frame.png");
    EXPECT_EQ(window.messages, std::vector<int>{3508});
    EXPECT_EQ(model.Still(), nullptr);
}

}  // namespace
