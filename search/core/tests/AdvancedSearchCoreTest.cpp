// The advanced search page's core, headless. Over a recorder: which of the recorder's answers are
// acknowledged (a row or frame that does not hold its fields, a hit with more area flags than areas,
// and a row of a search the page has left change nothing and get no acknowledgement, so the recorder
// never paces on a message the page dropped). On a store that oku-store made: play's pace on a clock
// the test steps.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/Executor.h"
#include "search/core/AdvancedSearchCore.h"
#include "search/core/tests/MadeStore.h"
#include "search/core/tests/SessionWindow.h"

using namespace oku::search;

namespace {

// A 1047 row: drive 3, set 7, entry 9, 10:00:00 to 10:00:05.
const std::vector<uint8_t> kRow{0x00, 0x17, 0x04, 0x03, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
                                0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x05, 0x00};
// A 1045 frame of a search hit (the corpus's "frame_hit"): a 4-byte JPEG, two area flags (the first
// fired) and its place; `flags` replaces the flag count.
std::vector<uint8_t> Hit(uint8_t flags = 2) {
    std::vector<uint8_t> p{
        0x00, 0x15, 0x04, 0x03, 0x00, 0x00, 0x00, 0xe8, 0x07, 0x05, 0x00, 0x04, 0x00, 0x10, 0x00,
        0x0a, 0x00, 0x02, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xd8, 0xff, 0xd9, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
    };
    p[0x4b] = flags;
    return p;
}
// The message without its last `bytes`.
std::vector<uint8_t> Cut(std::vector<uint8_t> p, size_t bytes = 1) {
    p.resize(p.size() - bytes);
    return p;
}

// The page's widgets as plain state on the test's thread; the worker runs on its own and its answers
// are run by the test.
class Page : public AdvancedSearchCore {
public:
    // On the store's "OkuDat", or over a recorder with `remote`.
    Page(oku::search::testing::SessionWindow& gui, bool remote, oku::Executor::NowFn now = {})
        : AdvancedSearchCore("OkuDat", -1, gui.deliver(), std::move(now)), gui(gui) {
        if (remote)
            SetRemote([this](uint16_t code, uint16_t, uint16_t, uint16_t, uint8_t,
                             std::vector<uint8_t>) { sent.push_back(code); },
                      false);
        StartWorker();
    }
    ~Page() override { StopWorker(); }
    void Choose(int camera) {
        SYSTEMTIME day{};
        day.wYear = 2024, day.wMonth = 5, day.wDay = 16;
        ChooseCamera(day, camera);
    }
    // What the worker answered has been taken.
    bool Settle() {
        return gui.runUntil([&] { return Idle(); });
    }
    // The same, after every tick that is due ran.
    bool SettleDue() {
        bool after = false;
        AfterWorker([&] { after = true; });
        return gui.runUntil([&] { return after && Idle(); });
    }
    std::vector<uint16_t> Acks() const {
        std::vector<uint16_t> out;
        for (uint16_t c : sent)
            if (c == kRaKeyFrameAck || c == kRaFrameAck || c == kRaRowAck) out.push_back(c);
        return out;
    }

    oku::search::testing::SessionWindow& gui;
    std::vector<uint16_t> sent;
    FoundItemList rows;
    std::vector<int> shown;  // second of the day of each frame shown
    int period = 100;        // the speed slider

    int PlayPeriod() const override { return period; }
    void ClearAreas() override {}

protected:
    std::string CamWord() const override { return "Cam"; }
    int StartMinute() const override { return 600; }
    int EndMinute() const override { return 609; }
    void SetTimeBoxes(int, int) override {}
    bool MultiChecked() const override { return false; }
    int Grouping() const override { return 0; }
    std::string AreaName(int area) const override { return "Area " + std::to_string(area + 1); }
    int SensitivityIndex() const override { return 2; }
    MotionAreas Areas() const override {
        const RECT area{0, 0, 10, 10};
        return MotionAreas(RECT{0, 0, 352, 240}, std::span<const RECT>(&area, 1));
    }
    bool PictureDrawn() const override { return true; }
    void SetFrameValid(bool) override {}
    void DrawPicture(const AdvancedPicture&) override {}
    void SetCaption(int, int) override {}
    const FoundItemList& FoundRows() const override { return rows; }
    void ClearFoundRows() override { rows.Clear(); }
    void AddFoundRow(const std::string& text, const FoundItemPosition& place, const std::string& detail,
                     const FoundSpan& span, bool) override {
        rows.AddItem(text, place, detail, span);
    }
    void ClearTree() override {}
    void FillTree(const std::vector<AdvancedDay>&) override {}
    void FillDayCameras(const std::string&, const std::array<uint8_t, 16>&) override {}
    void EnableBusyControls(bool) override {}
    void EnablePlayControls() override {}
    void SetPlayButtons(uint8_t) override {}
    void TableChanged() override {}
    void ShowMessage(int) override {}
    void FrameShown() override {
        shown.push_back(ShownTime().wHour * 3600 + ShownTime().wMinute * 60 + ShownTime().wSecond);
    }
    void SearchEnded() override {}
    void AviEnded(bool) override {}
    AviPreviewWindow* ClipCaptioner() override { return nullptr; }
};

}  // namespace

TEST(AdvancedSearchCore, AcknowledgesOnlyTheAnswersItTakes) {
    const struct {
        const char* name;
        bool chosen;     // a camera is chosen
        bool searching;  // Find All is under way
        std::vector<uint8_t> payload;
        std::vector<uint16_t> acks;
        int rows;
    } cases[] = {
        {"a row", true, false, kRow, {kRaRowAck}, 1},
        {"a row cut short", true, false, Cut(kRow), {}, 0},
        {"a row with no camera chosen", false, false, kRow, {}, 0},
        {"a search hit", true, true, Hit(), {kRaFrameAck}, 1},
        {"a hit with four area flags", true, true, Hit(4), {}, 0},
        {"a hit cut short", true, true, Cut(Hit()), {}, 0},
        {"a frame of play", true, false, Hit(), {kRaFrameAck}, 0},
        {"a frame cut into its side blocks", true, false, Cut(Hit(), 30), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oku::search::testing::SessionWindow gui;
        Page page(gui, true);
        if (c.chosen) page.Choose(0);
        if (c.searching) page.OnFindAll();
        page.OnResponse(c.payload);
        ASSERT_TRUE(page.Settle());
        EXPECT_EQ(page.Acks(), c.acks);
        EXPECT_EQ(page.rows.Count(), c.rows);
    }
}

// Play steps a period after it started and a period after each step; a speed let go of starts a new
// period from then; Stop cancels the next step.
TEST(AdvancedSearchCore, PlayStepsAtTheSpeedSlidersPeriod) {
    oku::testing::TempRoot root;
    ASSERT_TRUE(
        oku::testing::MakeStore(root, 'D', "OkuDat", 2, {{"2024-05-16 10:00:00", 60, 1, 1, "mjpeg"}}));
    oku::ManualClock clock;
    oku::search::testing::SessionWindow gui;
    Page page(gui, false, clock.Fn());
    page.Choose(0);
    ASSERT_TRUE(gui.runUntil([&] { return page.Idle() && page.shown.size() == 1; }));
    const int start = 10 * 3600;
    ASSERT_EQ(page.shown.back(), start);

    auto after = [&](int ms) {
        clock.Advance(std::chrono::milliseconds(ms));
        return page.SettleDue();
    };
    page.OnPlay();
    ASSERT_TRUE(page.IsBusy());
    const struct {
        const char* what;
        int speed;  // let go of before the clock moves (0: untouched)
        int ms;
        std::vector<int> shown;  // seconds after 10:00:00
    } steps[] = {
        {"before a period", 0, 99, {0}},
        {"a period after play", 0, 1, {0, 1}},
        {"the next period", 0, 100, {0, 1, 2}},
        {"a slower speed: not after the old period", 300, 100, {0, 1, 2}},
        {"a new period from its release", 0, 200, {0, 1, 2, 3}},
        {"and the next", 0, 300, {0, 1, 2, 3, 4}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.speed) {
            page.period = s.speed;
            page.OnSpeedReleased();
        }
        ASSERT_TRUE(after(s.ms));
        std::vector<int> expected;
        for (int second : s.shown) expected.push_back(start + second);
        EXPECT_EQ(page.shown, expected);
    }
    page.OnStop();
    EXPECT_FALSE(page.IsBusy());
    ASSERT_TRUE(after(3000));
    EXPECT_EQ(page.shown.size(), 5u);
}
