#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include "search/core/TimeTableModel.h"

using oku::search::ReasonLine;
using oku::search::TimeTableModel;

namespace {

// The advanced search window and its page over one minute map.
class FakePage : public oku::search::TimeTableOwner {
public:
    std::array<uint8_t, 16 * 1440> map{};
    bool remote = false, busy = false, thirdTab = false;
    int kind = 0;
    std::vector<std::pair<int, int>> positions;
    std::vector<std::tuple<int, int, int>> requests;
    std::vector<int> steps;
    int playMode = -1;

    void Set(int camera, int hour, int minute, uint8_t reason) {
        map[camera * 1440 + hour * 60 + minute] = reason;
    }
    uint8_t RecordedReason(int camera, int row, int column) const override {
        if (camera < 0 || camera > 15 || row < 0 || row > 23 || column < 0 || column > 59) return 0;
        return map[camera * 1440 + row * 60 + column];
    }
    bool ThirdTab() const override { return thirdTab; }
    bool IsRemote() const override { return remote; }
    int PageKind() const override { return kind; }
    bool PageBusy() const override { return busy; }
    void SetPagePosition(uint16_t h, uint16_t m) override { positions.emplace_back(h, m); }
    void SetPlayMode(int mode) override { playMode = mode; }
    void PlayStep(int mode) override { steps.push_back(mode); }
    void SendRequest(uint16_t code, uint16_t h, uint16_t m) override { requests.emplace_back(code, h, m); }
};

struct TimeTableTest : ::testing::Test {
    FakePage page;
    TimeTableModel table;
    void SetUp() override {
        table.SetOwner(&page);
        table.SetGrid(18, 149, 20, 8);
        table.SetRange(2, 0, 0, 23, 59, 0);
        table.SetDate(2024, 5, 17);
        table.SetBlank(0);
    }
    // x of the middle pixel row's click for a column
    static int X(int column) { return 149 + column; }
};

}  // namespace

TEST_F(TimeTableTest, OneLinePerThreeMinuteColumnInTheColourOfItsLatestMatch) {
    page.Set(2, 10, 3, 0x01);  // only 10:03
    EXPECT_EQ(table.Lines(), (std::vector<ReasonLine>{{149 + 201, 20, 28, 1}}));

    page.map.fill(0);
    page.Set(2, 10, 0, 0x04);
    page.Set(2, 10, 1, 0x02);
    page.Set(2, 0, 0, 0x80);
    page.Set(2, 23, 59, 0x10);
    page.Set(3, 12, 0, 0x01);  // another camera
    EXPECT_EQ(table.Lines(),
              (std::vector<ReasonLine>{{149, 20, 28, 0}, {149 + 200, 20, 28, 4}, {149 + 479, 20, 28, 3}}));
    EXPECT_EQ(oku::search::kReasonColours[4], RGB(176, 107, 100));

    // The range cuts minutes out at both ends, inside a column too.
    table.SetRange(2, 10, 1, 23, 58, 0);
    EXPECT_EQ(table.Lines(), (std::vector<ReasonLine>{{149 + 200, 20, 28, 4}}));
    table.SetRange(2, 10, 2, 23, 59, 0);
    EXPECT_EQ(table.Lines(), (std::vector<ReasonLine>{{149 + 479, 20, 28, 3}}));

    // A minute above 60 in the range, or blank: nothing at all.
    table.SetRange(2, 0, 61, 23, 59, 0);
    EXPECT_TRUE(table.Lines().empty());
    EXPECT_FALSE(table.Drawable());
    table.SetRange(2, 0, 0, 23, 59, 0);
    table.SetBlank(1);
    EXPECT_TRUE(table.Lines().empty());
}

TEST_F(TimeTableTest, TheFilterAndTheThirdKindChooseTheMinutes) {
    page.Set(2, 1, 0, 0x30);
    page.Set(2, 2, 0, 0x04);
    page.Set(2, 3, 0, 0x20);
    table.SetRange(2, 0, 0, 23, 59, 0x30);
    EXPECT_EQ(table.Lines(), (std::vector<ReasonLine>{{149 + 20, 20, 28, 4}}));

    page.kind = 3;
    EXPECT_EQ(table.Lines(), (std::vector<ReasonLine>{{149 + 20, 20, 28, 4}, {149 + 60, 20, 28, 1}}));
    page.thirdTab = true;
    EXPECT_EQ(table.Lines(), (std::vector<ReasonLine>{{149 + 20, 20, 28, 7}, {149 + 60, 20, 28, 6}}));
    EXPECT_EQ(oku::search::kReasonColours[6], RGB(152, 56, 36));
    EXPECT_EQ(oku::search::kReasonColours[1], RGB(104, 116, 198));
}

TEST_F(TimeTableTest, CaptionNamesDateAndCamera) {
    EXPECT_EQ(table.Caption("Cam"), "2024-05-17   Cam 03");
    // Before a day is chosen only the camera is named.
    TimeTableModel fresh;
    EXPECT_EQ(fresh.Caption("Cam"), "Cam 01");
}

TEST_F(TimeTableTest, AClickShowsTheFirstMatchingMinuteOfItsColumn) {
    page.Set(2, 0, 32, 0x01);
    table.Click(X(10), 20);
    EXPECT_EQ(page.positions, (std::vector<std::pair<int, int>>{{0, 32}}));
    EXPECT_EQ(page.playMode, 0);
    EXPECT_EQ(page.steps, std::vector<int>{0});
    EXPECT_EQ(table.RequestFlag(), 0);

    // Above the click top, left of the grid, past 24:00, or a column without a match: nothing.
    table.Click(X(10), 17);
    table.Click(148, 25);
    table.Click(X(480), 25);
    table.Click(X(11), 25);
    EXPECT_EQ(page.positions.size(), 1u);
    EXPECT_EQ(table.RequestFlag(), 0);

    // The last column carries no minute past the day.
    page.Set(2, 23, 59, 0x01);
    table.Click(X(479), 25);
    EXPECT_EQ(page.positions.back(), std::make_pair(23, 59));

    // A busy page, or blank: ignored.
    page.busy = true;
    table.Click(X(10), 20);
    page.busy = false;
    table.SetBlank(1);
    table.Click(X(10), 20);
    EXPECT_EQ(page.positions.size(), 2u);
    table.SetBlank(0);

    // Remote: request 1059 and the flag stays set until the page's answer clears it.
    page.remote = true;
    table.Click(X(10), 20);
    EXPECT_EQ(page.requests, (std::vector<std::tuple<int, int, int>>{{1059, 0, 32}}));
    EXPECT_EQ(table.RequestFlag(), 1);
    table.Click(X(479), 25);
    EXPECT_EQ(page.requests.size(), 1u);
    table.SetRequestFlag(0);
    table.Click(X(479), 25);
    EXPECT_EQ(page.requests.size(), 2u);
    EXPECT_EQ(page.steps.size(), 2u);
}
