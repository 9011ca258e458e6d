#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "search/core/ReasonColours.h"
#include "search/core/TimeBarModel.h"

using oku::search::ReasonLine;
using oku::search::TimeBarModel;
using oku::search::TimeLabel;

namespace {

// A search window with a minute map and a scroll slider of 0 to 840 (1440 less a 600-pixel bar).
class FakeWindow : public oku::search::TimeBarOwner {
public:
    std::array<uint8_t, 16 * 1440> map{};
    int offset = 0, minimum = 0, maximum = 840, firstCamera = 0, base = 0;
    bool seconds = false, remote = false, busy = false, thirdTab = false;
    std::vector<std::pair<int, int>> clicks;

    void Set(int camera, int row, int column, uint8_t reason) {
        map[camera * 1440 + row * 60 + column] = reason;
    }
    uint8_t RecordedReason(int camera, int row, int column) const override {
        if (camera < 0 || camera > 15 || row < 0 || row > 23 || column < 0 || column > 59) return 0;
        return map[camera * 1440 + row * 60 + column];
    }
    bool ThirdTab() const override { return thirdTab; }
    int ScrollOffset() const override { return offset; }
    int ScrollMinimum() const override { return minimum; }
    int ScrollMaximum() const override { return maximum; }
    void SetScrollOffset(int o) override { offset = o; }
    int FirstCamera() const override { return firstCamera; }
    bool SecondsMode() const override { return seconds; }
    int MapBaseMinute() const override { return base; }
    bool IsRemote() const override { return remote; }
    bool IsBusy() const override { return busy; }
    void OnTimeBarClick(int x, int row) override { clicks.emplace_back(x, row); }
};

struct TimeBarTest : ::testing::Test {
    FakeWindow window;
    TimeBarModel bar;
    void SetUp() override {
        bar.SetOwner(&window);
        bar.SetGeometry(14, 18, 19, 8);
    }
    std::vector<TimeLabel> Labels(int offset) {
        return bar.Labels(offset, 600, [](const std::string& t) { return int(t.size()) * 7; });
    }
};

}  // namespace

TEST_F(TimeBarTest, LabelBoxesFollowTheScrollOffset) {
    auto labels = Labels(90);
    ASSERT_GE(labels.size(), 3u);
    // Hour 01 is cut at the left; hour 02's box starts at 32.
    EXPECT_EQ(labels[0].text, "01");
    EXPECT_EQ(labels[0].left, 2);
    EXPECT_EQ(labels[0].right, 2 + 14 + 4 - 30);
    EXPECT_EQ(labels[1].text, "02");
    EXPECT_EQ(labels[1].left, 32);
    EXPECT_EQ(labels[1].right, 32 + 14 + 4);
    EXPECT_EQ(labels[2].left, 92);
    // v runs while below offset + width + 60: eleven labels from 01 to 11.
    EXPECT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels.back().text, "11");

    labels = Labels(0);
    EXPECT_EQ(labels[0].text, "00");
    EXPECT_EQ(labels[0].left, 2);
    EXPECT_EQ(labels[1].left, 62);

    window.seconds = true;
    window.base = 600;
    labels = Labels(0);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, "10:00");
    EXPECT_EQ(labels[1].text, "10:01");
    EXPECT_EQ(labels[2].text, "10:02");
    EXPECT_EQ(labels[1].right, 62 + 35 + 4);
}

TEST_F(TimeBarTest, BarsMapMinutesToPixelsOfTheVisibleRows) {
    window.Set(0, 9, 0, 0x01);   // left edge at offset 540
    window.Set(1, 10, 5, 0x04);  // second row
    window.Set(3, 20, 59, 0x80);
    window.Set(4, 10, 0, 0x01);  // a fifth camera is not on this page
    window.Set(0, 8, 59, 0x01);  // left of the visible part
    window.Set(0, 22, 0, 0x01);  // beyond the twelve hours drawn
    auto lines = bar.Bars(540);
    EXPECT_EQ(lines, (std::vector<ReasonLine>{{0, 19, 27, 1}, {65, 37, 45, 5}, {719, 73, 81, 0}}));

    // The page moves the rows down the cameras.
    window.firstCamera = 1;
    lines = bar.Bars(540);
    EXPECT_EQ(lines, (std::vector<ReasonLine>{{65, 19, 27, 5}, {719, 55, 63, 0}, {60, 73, 81, 1}}));

    // Offset 90: hour 1 from minute 30, hour 13 up to minute 29.
    window.firstCamera = 0;
    window.map.fill(0);
    window.Set(0, 1, 29, 1);
    window.Set(0, 1, 30, 1);
    window.Set(0, 13, 29, 1);
    window.Set(0, 13, 30, 1);
    lines = bar.Bars(90);
    EXPECT_EQ(lines, (std::vector<ReasonLine>{{0, 19, 27, 1}, {719, 19, 27, 1}}));
}

TEST(ReasonColours, BitsThenTheReasonsOfTheThirdTab) {
    using oku::search::ReasonPen;
    struct Case {
        uint8_t reason;
        bool thirdTab;
        int last, pen;
    } cases[] = {
        {0x80, false, 4, 0}, {0x81, false, 4, 0}, {0x01, false, 4, 1}, {0x09, false, 4, 1},
        {0x08, false, 4, 2}, {0x10, false, 4, 3}, {0x02, false, 1, 4}, {0x06, false, 1, 3},
        {0x04, false, 1, 5}, {0x60, false, 5, 5}, {0x60, true, 2, 2},  {0x20, false, 5, 1},
        {0x20, true, 5, 6},  {0x30, false, 0, 4}, {0x30, true, 0, 7},  {0x40, false, 0, 4},
        {0x40, true, 0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReasonPen(c.reason, c.thirdTab, c.last), c.pen) << int(c.reason) << " " << c.thirdTab;
    EXPECT_EQ(oku::search::kReasonColours[4], RGB(176, 107, 100));
}

TEST_F(TimeBarTest, AReasonWithoutItsBitsTakesThePenOfTheLineBefore) {
    window.Set(0, 0, 1, 0x04);
    window.Set(0, 0, 2, 0x60);
    window.Set(0, 0, 3, 0x60);
    window.Set(1, 0, 0, 0x60);  // carried over from the camera above
    const auto lines = bar.Bars(0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].pen, 5);
    EXPECT_EQ(lines[2].pen, 5);
    EXPECT_EQ(lines[3].pen, 5);
    window.map.fill(0);
    window.Set(0, 0, 0, 0x60);  // the first line of a drawing takes the second pen
    EXPECT_EQ(bar.Bars(0)[0].pen, 1);
}

TEST_F(TimeBarTest, ClicksInTheRowsReportTheCameraRow) {
    bar.Press(100, 13);  // label row
    EXPECT_TRUE(window.clicks.empty());
    bar.Press(100, 14 + 2 * 18 + 5);
    bar.Press(10, 14);
    EXPECT_EQ(window.clicks, (std::vector<std::pair<int, int>>{{100, 2}, {10, 0}}));
    EXPECT_EQ(bar.m_nBusy, 0);

    // The window's busy flag blocks clicks.
    bar.m_nBusy = 1;
    bar.Press(100, 30);
    EXPECT_EQ(window.clicks.size(), 2u);
    bar.m_nBusy = 0;

    // Remote: busy until the window clears it; a busy window gets nothing.
    window.remote = true;
    bar.Press(100, 30);
    EXPECT_EQ(window.clicks.size(), 3u);
    EXPECT_EQ(bar.m_nBusy, 1);
    bar.m_nBusy = 0;
    window.busy = true;
    bar.Press(200, 30);
    EXPECT_EQ(window.clicks.size(), 3u);
    EXPECT_EQ(bar.m_nBusy, 1);
}

TEST_F(TimeBarTest, DraggingFollowsTheMouseAndScrollsPastTheEnds) {
    bar.Move(100, 5, 600);  // above the rows: no drag
    EXPECT_FALSE(bar.Dragging());
    bar.Move(100, 30, 600);
    bar.Move(120, 60, 600);
    EXPECT_TRUE(bar.Dragging());
    EXPECT_EQ(window.clicks, (std::vector<std::pair<int, int>>{{100, 255}, {120, 255}}));
    EXPECT_FALSE(bar.AutoScroll());

    window.offset = 815;
    bar.Move(600, 60, 600);
    EXPECT_TRUE(bar.AutoScroll());
    EXPECT_EQ(bar.ScrollDirection(), TimeBarModel::kForward);
    bar.Tick();
    EXPECT_EQ(window.offset, 825);
    bar.Tick();
    EXPECT_EQ(window.offset, 835);
    bar.Tick();
    EXPECT_EQ(window.offset, 840);
    EXPECT_TRUE(bar.AutoScroll());
    bar.Tick();  // at the maximum it stops by itself
    EXPECT_FALSE(bar.AutoScroll());
    EXPECT_EQ(window.offset, 840);
    EXPECT_EQ(window.clicks.size(), 2u);

    // Back past the left edge, then inside again: the position follows and scrolling pauses.
    bar.Move(0, 60, 600);
    EXPECT_EQ(bar.ScrollDirection(), TimeBarModel::kBack);
    EXPECT_TRUE(bar.AutoScroll());
    bar.Tick();
    EXPECT_EQ(window.offset, 830);
    bar.Move(50, 60, 600);
    EXPECT_EQ(bar.ScrollDirection(), TimeBarModel::kNone);
    bar.Tick();
    EXPECT_EQ(window.offset, 830);
    EXPECT_EQ(window.clicks.back(), std::make_pair(50, 255));

    bar.Release();
    EXPECT_FALSE(bar.AutoScroll());
    EXPECT_FALSE(bar.Dragging());
    bar.Press(50, 60);
    EXPECT_EQ(window.clicks.back(), std::make_pair(50, 2));
}
