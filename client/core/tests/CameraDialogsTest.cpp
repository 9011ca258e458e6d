// The camera advanced sheet and the pan/tilt protocol dialog without widgets: the holiday list (limit,
// duplicates, order, deletion, rows in the date order, calendar days across daylight-saving changes),
// the pre/post-event frames and the protocol block's bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "client/core/CameraAdvanced.h"
#include "client/core/PtzSetting.h"
#include "common/core/RecorderConfigLayout.h"

using namespace oku::client::setup;

namespace {

using R = HolidayList::AddResult;

HolidayList ListOf(std::initializer_list<CalendarDay> days) {
    HolidayList l;
    for (const auto& d : days) l.Add(d, d);
    l.m_bChanged = false;
    return l;
}

std::vector<CalendarDay> Days(const HolidayList& l) {
    std::vector<CalendarDay> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Entry(i));
    return out;
}

TEST(HolidayList, AddKeepsTheLimitSkipsListedDaysAndSorts) {
    HolidayList l;
    ASSERT_EQ(l.Add({2025, 1, 1}, {2025, 2, 7}), R::kAdded);  // 38 days
    ASSERT_EQ(l.Count(), 38);
    EXPECT_EQ(l.Add({2025, 3, 1}, {2025, 3, 3}), R::kLimit);
    EXPECT_EQ(l.Count(), 38);
    EXPECT_EQ(l.Add({2025, 3, 1}, {2025, 3, 1}), R::kAdded);
    EXPECT_EQ(l.Count(), 39);
    EXPECT_EQ(l.Add({2024, 12, 25}, {2024, 12, 25}), R::kAdded);
    EXPECT_EQ(l.Entry(0), (CalendarDay{2024, 12, 25}));  // earliest first
    EXPECT_EQ(l.Count(), 40);
    EXPECT_EQ(l.Add({2025, 5, 5}, {2025, 5, 5}), R::kLimit);

    l = ListOf({{2025, 5, 2}, {2025, 1, 1}});
    EXPECT_EQ(Days(l), (std::vector<CalendarDay>{{2025, 1, 1}, {2025, 5, 2}}));
    EXPECT_EQ(l.Add({2025, 5, 2}, {2025, 5, 2}), R::kExisting);
    EXPECT_EQ(l.Count(), 2);
    // A range over a listed day adds the others; the range may be given either way round.
    EXPECT_EQ(l.Add({2025, 5, 3}, {2025, 5, 1}), R::kAdded);
    EXPECT_EQ(Days(l), (std::vector<CalendarDay>{{2025, 1, 1}, {2025, 5, 1}, {2025, 5, 2}, {2025, 5, 3}}));
    EXPECT_TRUE(l.m_bChanged);
    // Across a month and a leap day.
    l = HolidayList();
    l.Add({2024, 2, 28}, {2024, 3, 1});
    EXPECT_EQ(Days(l), (std::vector<CalendarDay>{{2024, 2, 28}, {2024, 2, 29}, {2024, 3, 1}}));
}

TEST(HolidayList, DeleteMovesLaterEntriesUpAndRowsFollowTheDateOrder) {
    HolidayList l = ListOf({{2025, 3, 5}, {2025, 12, 24}, {2026, 1, 1}});
    EXPECT_FALSE(l.Delete(-1));
    EXPECT_FALSE(l.Delete(3));
    EXPECT_FALSE(l.m_bChanged);
    ASSERT_TRUE(l.Delete(1));
    EXPECT_EQ(Days(l), (std::vector<CalendarDay>{{2025, 3, 5}, {2026, 1, 1}}));
    EXPECT_EQ(l.bytes()[8], 0);  // the freed place is cleared
    struct Case {
        int order;
        std::array<std::string, 3> row;
        std::array<int, 3> headings;
    } cases[] = {
        {0, {" 2025", "3", "5"}, {1178, 1180, 1179}},
        {1, {"    3", "5", "2025"}, {1180, 1179, 1178}},
        {2, {"    5", "3", "2025"}, {1179, 1180, 1178}},
        {7, {"    5", "3", "2025"}, {1179, 1180, 1178}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l.Rows(c.order)[0], c.row) << c.order;
        EXPECT_EQ(HolidayList::HeadingStrings(c.order), c.headings) << c.order;
    }
    l.DeleteAll();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.bytes(), HolidayList::Bytes{});
    // A list read from the recorder ends at its first empty entry.
    HolidayList::Bytes b{};
    b[0] = 0xE9, b[1] = 0x07, b[2] = 1, b[3] = 1;    // 2025-01-01
    b[8] = 0xE9, b[9] = 0x07, b[10] = 2, b[11] = 2;  // behind an empty entry: not listed
    HolidayList r(b);
    EXPECT_EQ(r.Count(), 1);
    r.Add({2025, 6, 1}, {2025, 6, 1});
    EXPECT_EQ(r.Entry(1), (CalendarDay{2025, 6, 1}));
}

// Midnight of a local calendar day as the calendar control hands moments over.
std::time_t LocalMidnight(int y, int m, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = d, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(HolidayList, RangesOverADaylightSavingChangeKeepEveryDay) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // summer time from 30 March and to 26 October 2025
    tzset();
    struct Case {
        CalendarDay first, last;
        int days;
    } cases[] = {
        {{2025, 3, 29}, {2025, 4, 1}, 4},     // the day has 23 hours
        {{2025, 10, 25}, {2025, 10, 28}, 4},  // the day has 25 hours
        {{2025, 3, 30}, {2025, 3, 30}, 1},
    };
    for (const Case& c : cases) {
        const CalendarDay first = LocalDay(LocalMidnight(c.first.year, c.first.month, c.first.day));
        const CalendarDay last = LocalDay(LocalMidnight(c.last.year, c.last.month, c.last.day));
        ASSERT_EQ(first, c.first);
        ASSERT_EQ(last, c.last);
        HolidayList l;
        EXPECT_EQ(l.Add(first, last), R::kAdded);
        ASSERT_EQ(l.Count(), c.days);
        for (int i = 0; i < c.days; ++i) EXPECT_EQ(DayNumber(l.Entry(i)), DayNumber(c.first) + i) << i;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CalendarDays, NumbersRoundTrip) {
    EXPECT_EQ(DayNumber({1970, 1, 1}), 0);
    EXPECT_EQ(DayNumber({2000, 3, 1}) - DayNumber({2000, 2, 28}), 2);
    for (int64_t n = -800000; n < 800000; n += 997) EXPECT_EQ(DayNumber(FromDayNumber(n)), n);
}

TEST(PrePostFrames, CamerasFramesAndChangedFlag) {
    AdvancedSheetData data;
    data.cameraUse = {1, 1, 0, 1};
    data.prePost[1] = {1, 10, 20};
    data.prePost[3] = {0, 0, 200};  // outside 1-60
    PrePostFrames p(data);
    EXPECT_TRUE(p.CameraEnabled(0));
    EXPECT_FALSE(p.CameraEnabled(2));
    EXPECT_FALSE(p.CameraEnabled(16));
    p.SetPre(5);  // no camera chosen: nothing
    EXPECT_FALSE(p.m_bChanged);
    // Choosing a camera counts as a change, though no value differs.
    p.Choose(1);
    EXPECT_TRUE(p.m_bChanged);
    PrePostFrames::Shown s = p.Show();
    EXPECT_TRUE(s.use);
    EXPECT_EQ(s.pre, 9);
    EXPECT_EQ(s.post, 19);
    EXPECT_FALSE(s.flagged);
    p.Choose(3);
    s = p.Show();
    EXPECT_EQ(s.pre, 0);
    EXPECT_EQ(s.post, 59);
    EXPECT_TRUE(s.flagged);
    p.SetPre(60);  // not an item
    p.SetPost(59);
    p.SetUse(true);
    p.Apply(data);
    EXPECT_TRUE(data.prePostChanged);
    EXPECT_EQ(data.prePost[3], (std::array<uint8_t, 3>{1, 0, 60}));
    EXPECT_EQ(data.prePost[1], (std::array<uint8_t, 3>{1, 10, 20}));

    AdvancedSheetData single;
    single.model = 0x10001200;
    single.cameraUse.fill(1);
    PrePostFrames one(single);
    EXPECT_TRUE(one.CameraShown(0));
    EXPECT_FALSE(one.CameraShown(1));
    EXPECT_FALSE(one.CameraEnabled(1));

    // Bytes 1124-1126 of each record, in and out of a camera section.
    std::vector<uint8_t> section(oku::kDvrCameraConfigSize, 0x55);
    data.TakePrePost(section);
    EXPECT_EQ(data.prePost[15], (std::array<uint8_t, 3>{0x55, 0x55, 0x55}));
    data.prePost[2] = {1, 2, 3};
    data.PutPrePost(section);
    EXPECT_EQ(section[2 * oku::kCameraRecordSize + 1124], 1);
    EXPECT_EQ(section[2 * oku::kCameraRecordSize + 1126], 3);
    EXPECT_EQ(section[2 * oku::kCameraRecordSize + 1127], 0x55);
    data.TakePrePost(std::span<const uint8_t>(section).first(100));  // too short: nothing read
}

TEST(PtzSetting, SelectionsStoreTheirBlockBytes) {
    PtzSettingData d;
    d.block.fill(0xAA);
    d.block[0] = 20;
    d.carried = 7;
    d.model = 0x10000000;
    PtzSettingCore p(d);
    EXPECT_EQ(PtzSettingCore::ProtocolNames().size(), 23u);
    EXPECT_EQ(PtzSettingCore::ProtocolNames()[size_t(p.Shown(kIdcPtzProtocol))], "KVDN_RX1");
    struct Case {
        int control;
        size_t byte;
        int count;
    } cases[] = {{kIdcPtzProtocol, 0, 23}, {kIdcPtzComPort, 1, 4}, {kIdcPtzBaudRate, 2, 4},
                 {kIdcPtzParity, 3, 3},    {kIdcPtzDataBit, 4, 2}, {kIdcPtzStopBit, 5, 2},
                 {kIdcPtzAddress, 11, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(PtzSettingCore::ItemCount(c.control), c.count);
        if (c.control != kIdcPtzProtocol) {  // 0xAA: outside every list, shown as its last entry
            bool flagged = false;
            EXPECT_EQ(p.Shown(c.control, &flagged), c.count - 1);
            EXPECT_TRUE(flagged);
        }
        p.Select(c.control, c.count);  // not an entry: ignored
        EXPECT_EQ(p.Data().block[c.byte], c.control == kIdcPtzProtocol ? 20 : 0xAA);
        p.Select(c.control, c.count - 1);
        EXPECT_EQ(p.Data().block[c.byte], c.count - 1);
    }
    p.SetSpotView(true);
    EXPECT_EQ(p.Data().block[12], 1);
    // Every other byte, and the carried one, as they came.
    for (size_t i : {6, 7, 8, 9, 10, 13, 35}) EXPECT_EQ(p.Data().block[i], 0xAA) << i;
    EXPECT_EQ(p.Data().carried, 7);
    EXPECT_EQ(PtzSettingCore::AddressItems()[5], " 5");
    EXPECT_EQ(PtzSettingCore::AddressItems().size(), 64u);

    d.model = 0x30000100;  // no spot monitor: the check is disabled and its byte kept
    PtzSettingCore q(d);
    EXPECT_FALSE(q.SpotViewEnabled());
    q.SetSpotView(false);
    EXPECT_EQ(q.Data().block[12], 0xAA);
}

}  // namespace
