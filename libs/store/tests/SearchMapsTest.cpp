#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "libs/store/tests/SearchTestUtil.h"
#include "platform/testing/ScopedZone.h"

using namespace oku::store;
using namespace storetest;

namespace {

uint32_t Key(int y, int m, int d) {
    return static_cast<uint32_t>(y * 4096 + m * 256 + d);
}

class SearchMapsTest : public ::testing::Test {
protected:
    void Open(uint8_t soundMode = 2) {
        search = std::make_unique<CSearch>();
        search->SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_SOUND, nullptr, "OkuDat", -1, soundMode, 0);
        ASSERT_EQ(search->LoadOkuInformation(), SEARCH_OK);
    }
    int Cells() {
        const uint8_t* map = search->GetMinuteInfo();
        int n = 0;
        for (int i = 0; i < kReasonMapSize; ++i) n += map[i] != 0;
        return n;
    }
    // The frame the map gives for a camera at a time.
    SYSTEMTIME MapFrame(int camera, const SYSTEMTIME& t) {
        tagFrameInfo info{};
        CFrameData f;
        EXPECT_EQ(search->GetFrameData(&t, static_cast<uint8_t>(camera), &info, &f), SEARCH_OK)
            << camera << " " << oku::dateTimeText(t);
        return info.time;
    }

    oku::testing::TempRoot root;
    Recording rec;
    std::unique_ptr<CSearch> search;

    // Frames of camera 0 a second apart, from ten seconds before `change` (a wall time): the reader
    // steps through them in order both ways, a limit five frames past the change stops the step there,
    // and the minute map of the change's day holds the minute after it.
    void StepAcross(const SYSTEMTIME& change, const char* afterText) {
        MakeStore(root, 'C', 2);
        rec.Start();
        const std::time_t start = oku::fromSystemTime(change) - 10;
        for (int i = 0; i < 20; ++i) rec.Add(0, oku::toSystemTime(start + i), Mjpeg(100, i));
        rec.Stop();
        const auto& shots = rec.shots;
        ASSERT_EQ(oku::dateTimeText(shots[10].time), afterText);
        Open();
        tagFrameInfo info{};
        CFrameData f;
        const SYSTEMTIME first = shots[0].time;
        ASSERT_EQ(search->FindFrameData(&first, &first, &info, &f), 1);
        const std::time_t limit = oku::fromSystemTime(shots[15].time);
        for (size_t k = 1; k <= 15; ++k) {
            ASSERT_EQ(search->NextFrameData(1, 0, limit, &info, &f, 0), SEARCH_OK) << k;
            EXPECT_EQ(oku::compareTime(info.time, shots[k].time), 0) << k;
        }
        EXPECT_EQ(search->NextFrameData(1, 0, limit, &info, &f, 0), SEARCH_END);
        for (size_t k = 15; k-- > 0;) {
            ASSERT_EQ(search->NextFrameData(0, 0, oku::fromSystemTime(first), &info, &f, 0), SEARCH_OK) << k;
            EXPECT_EQ(oku::compareTime(info.time, shots[k].time), 0) << k;
        }
        const SYSTEMTIME& after = shots[10].time;
        ASSERT_EQ(search->Read_MinuteInfo(after.wYear, after.wMonth, after.wDay), 1);
        EXPECT_EQ(search->GetRecordedReason(0, after.wHour, after.wMinute), 1);
    }
};

// C:0 and C:1 both hold cameras 0 and 1's minute 22:59 (each set lists the minutes of its own frames):
// the older set's frame wins. C:2 holds 977 camera-minutes from 23:00 to 00:00 of the next day: the
// 16 beyond the 960 its minute table lists, all of the next day, come from its index.
TEST_F(SearchMapsTest, MinuteAndDayMapsOfOverlappingAndOverfullSets) {
    MakeStore(root, 'C', 3);
    rec.Start();
    rec.Add(0, Time(2003, 1, 5, 22, 59, 10), Mjpeg(100, 0), 4);
    rec.Add(1, Time(2003, 1, 5, 22, 59, 20), Mjpeg(100, 1), 4);
    rec.Add(0, Time(2003, 1, 5, 22, 59, 50), Mjpeg(100, 2), 3);  // C:1
    rec.Add(1, Time(2003, 1, 5, 22, 59, 55), Mjpeg(100, 3), 3);
    for (int m = 0; m < 60; ++m)  // C:2
        for (int c = 0; c < 16; ++c) rec.Add(c, Time(2003, 1, 5, 23, m, c), Mjpeg(60, 100 + m * 16 + c), 4);
    rec.Add(5, Time(2003, 1, 5, 23, 59, 30), Mjpeg(60, 5000), 4);
    for (int c = 0; c < 16; ++c) rec.Add(c, Time(2003, 1, 6, 0, 0, c), Mjpeg(60, 6000 + c), 4);
    rec.Stop();
    const auto info = StoreDir(root, 'C') / "info.inx";
    const auto c1 = Read<tagSimpleIndexInfo>(info, 1 * kIndexInfoSize);
    ASSERT_EQ(c1.nCount, 2);  // both cameras' 22:59 begin anew in C:1
    EXPECT_EQ(c1.entries[0].camera, 0);
    EXPECT_EQ(c1.entries[1].camera, 1);
    ASSERT_EQ(Read<tagSimpleIndexInfo>(info, 2 * kIndexInfoSize).nCount, 976);
    Open();

    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 5), 1);
    EXPECT_EQ(Cells(), 2 + 960);
    EXPECT_EQ(search->GetRecordedReason(0, 22, 59), 1);
    EXPECT_EQ(oku::compareTime(MapFrame(0, Time(2003, 1, 5, 22, 59, 0)), Time(2003, 1, 5, 22, 59, 10)), 0);
    EXPECT_EQ(oku::compareTime(MapFrame(15, Time(2003, 1, 5, 23, 59, 0)), Time(2003, 1, 5, 23, 59, 15)), 0);
    // Camera 5's 23:59 is listed; its later frame of that minute found by the index scan does not win.
    EXPECT_EQ(oku::compareTime(MapFrame(5, Time(2003, 1, 5, 23, 59, 0)), Time(2003, 1, 5, 23, 59, 5)), 0);

    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 6), 1);
    EXPECT_EQ(Cells(), 16);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(search->GetRecordedReason(c, 0, 0), 1) << c;
        EXPECT_EQ(oku::compareTime(MapFrame(c, Time(2003, 1, 6, 0, 0, 0)), Time(2003, 1, 6, 0, 0, c)), 0);
    }
    EXPECT_EQ(search->IsValidTime(0), 1);
    EXPECT_EQ(search->IsValidTime(1), 0);

    uint8_t days[32];
    search->GetRecordedDay(2003, 1, days);
    for (int d = 0; d < 32; ++d) EXPECT_EQ(days[d], d == 5 || d == 6 ? 1 : 0) << d;
    search->GetRecordedDay(2003, 2, days);
    EXPECT_EQ(std::count(days, days + 32, 1), 0);
    std::vector<uint32_t> all;
    search->ReadRecordedDayAll(all);
    EXPECT_EQ(all, (std::vector<uint32_t>{Key(2003, 1, 5), Key(2003, 1, 6)}));
}

// A set that runs from the last minute of a year into the first of the next keeps both days.
TEST_F(SearchMapsTest, ASetAcrossNewYearKeepsBothDays) {
    MakeStore(root, 'C', 3);
    rec.Start();
    rec.Add(0, Time(2002, 12, 30, 10, 0, 0), Mjpeg(100, 0), 4);
    rec.Add(0, Time(2002, 12, 31, 23, 59, 30), Mjpeg(100, 1), 3);
    rec.Add(1, Time(2003, 1, 1, 0, 0, 10), Mjpeg(100, 2), 3);
    rec.Add(1, Time(2003, 1, 2, 8, 0, 0), Mjpeg(100, 3), 4);
    rec.Stop();
    Open();
    std::vector<uint32_t> all;
    search->ReadRecordedDayAll(all);
    EXPECT_EQ(
        all, (std::vector<uint32_t>{Key(2002, 12, 30), Key(2002, 12, 31), Key(2003, 1, 1), Key(2003, 1, 2)}));

    uint8_t days[32];
    search->GetRecordedDay(2003, 1, days);
    EXPECT_EQ(days[1] + days[2], 2);
    EXPECT_EQ(std::count(days, days + 32, 1), 2);
    search->GetRecordedDay(2002, 12, days);
    EXPECT_EQ(days[30] + days[31], 2);
    EXPECT_EQ(std::count(days, days + 32, 1), 2);

    // Each day's entries land in that day's map only.
    ASSERT_EQ(search->Read_MinuteInfo(2002, 12, 31), 1);
    EXPECT_EQ(search->GetRecordedReason(0, 23, 59), 1);
    EXPECT_EQ(Cells(), 1);
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 1), 1);
    EXPECT_EQ(search->GetRecordedReason(1, 0, 0), 1);
    EXPECT_EQ(Cells(), 1);
    EXPECT_EQ(oku::compareTime(search->m_FirstRecorded, Time(2002, 12, 30, 10, 0, 0)), 0);
    EXPECT_EQ(oku::compareTime(search->m_LastRecorded, Time(2003, 1, 2, 8, 0, 0)), 0);
}

// In the zone the tests run in (TZ unset, Europe/Berlin, UTC).
TEST_F(SearchMapsTest, StepsAcrossNewYear) {
    StepAcross(Time(2026, 1, 1, 0, 0, 0), "2026-01-01 00:00:00");
}

// Berlin's clocks go from 01:59:59 to 03:00:00 on 29 March 2026.
TEST_F(SearchMapsTest, StepsAcrossTheDaylightSavingChangeInBerlin) {
    oku::testing::ScopedZone berlin("Europe/Berlin");
    StepAcross(Time(2026, 3, 29, 3, 0, 0), "2026-03-29 03:00:00");
}

TEST_F(SearchMapsTest, SecondMapOfATwentyFourMinuteWindow) {
    MakeStore(root, 'C', 3);
    rec.Start();
    // Camera 3 records from 10:00:00; camera 0 only from 10:00:40, with sound on its second frame.
    rec.Add(3, Time(2003, 1, 5, 10, 0, 0), Mjpeg(100, 0), 4);
    rec.Add(3, Time(2003, 1, 5, 10, 0, 20), Mjpeg(100, 1), 4);
    rec.Add(0, Time(2003, 1, 5, 10, 0, 40, 100), Mjpeg(100, 2), 4);
    rec.Add(0, Time(2003, 1, 5, 10, 0, 40, 600), Mjpeg(100, 3), 4, true);
    rec.Add(3, Time(2003, 1, 5, 10, 5, 12), Mjpeg(100, 4), 3, false, 2);  // C:1
    rec.Add(1, Time(2003, 1, 5, 10, 30, 0), Mjpeg(100, 5), 3);
    rec.Add(1, Time(2003, 1, 6, 10, 1, 0), Mjpeg(100, 6), 3);
    rec.Stop();
    Open();
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 5), 1);
    EXPECT_EQ(search->IsValidTime(600 - 23), 1);
    EXPECT_EQ(search->IsValidTime(600 - 24), 0);
    EXPECT_EQ(search->Read_SecondInfo(2003, 1, 5, 606), 0);  // the next recording is 24 minutes on

    ASSERT_EQ(search->Read_SecondInfo(2003, 1, 5, 600), 1);
    EXPECT_EQ(search->m_nBaseMinute, 600);
    EXPECT_EQ(search->GetRecordedReason(3, 0, 0), 1);
    EXPECT_EQ(search->GetRecordedReason(3, 0, 20), 1);
    EXPECT_EQ(search->GetRecordedReason(0, 0, 40), 0x81);  // the second's sound marks its cell
    EXPECT_EQ(search->GetRecordedReason(3, 5, 12), 2);
    EXPECT_EQ(Cells(), 4);  // 10:30 lies outside the window
    EXPECT_EQ(oku::compareTime(MapFrame(3, Time(2003, 1, 5, 10, 5, 12)), Time(2003, 1, 5, 10, 5, 12)), 0);
    tagFrameInfo info{};
    SYSTEMTIME t = Time(2003, 1, 5, 10, 0, 40);
    ASSERT_EQ(search->GetFrameData(&t, 0, &info, nullptr), SEARCH_OK);
    EXPECT_EQ(info.nFlags, 1);  // the second's first frame

    search->SetBaseInfo(SEARCH_SET_SOUND, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 5), 1);
    ASSERT_EQ(search->Read_SecondInfo(2003, 1, 5, 600), 1);
    EXPECT_EQ(search->GetRecordedReason(0, 0, 40), 1);
}

TEST_F(SearchMapsTest, SoundOnlyShowsTheMinutesAndDaysWithSound) {
    MakeStore(root, 'C', 3);
    rec.Start();
    rec.Add(1, Time(2003, 1, 5, 10, 0, 0), Mjpeg(100, 0), 3);
    rec.Add(1, Time(2003, 1, 5, 10, 1, 0), Mjpeg(100, 1), 3);
    rec.Add(0, Time(2003, 1, 6, 9, 0, 0), Mjpeg(100, 2), 4, true);
    rec.Add(1, Time(2003, 1, 6, 9, 1, 0), Mjpeg(100, 3), 4);
    rec.Stop();
    Open(1);
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 5), 1);
    EXPECT_EQ(Cells(), 0);
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 6), 1);
    EXPECT_EQ(Cells(), 1);
    EXPECT_EQ(search->GetRecordedReason(0, 9, 0), 0x80);
    uint8_t days[32];
    search->GetRecordedDay(2003, 1, days);
    EXPECT_EQ(days[6], 1);
    EXPECT_EQ(std::count(days, days + 32, 1), 1);

    Open(0);
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 6), 1);
    EXPECT_EQ(Cells(), 2);
    EXPECT_EQ(search->GetRecordedReason(0, 9, 0), 1);
    search->GetRecordedDay(2003, 1, days);
    EXPECT_EQ(days[5] + days[6], 2);
}

}  // namespace
