// The advanced search over stores that oku-store makes: camera 2 shows a white block that steps one
// place right at each minute; the minutes carry varied recording reasons.
#include <gtest/gtest.h>

#include "platform/testing/TempRoot.h"
#include "search/core/AdvancedSearcher.h"
#include "search/core/tests/MadeStore.h"

using namespace oku::search;

namespace {

// 10:00 to 10:09 on 2024-05-16, two cameras at two frames a second; the reasons of the ten minutes.
struct Store {
    oku::testing::TempRoot root;
    CSearch reader;
    CVideoDecoder decoder;
    SYSTEMTIME day = oku::testing::At(2024, 5, 16, 0, 0, 0);
    bool Make() {
        if (!oku::testing::MakeStore(root, 'D', "OkuDat", 2,
                                     {{"2024-05-16 10:00:00",
                                       600,
                                       2,
                                       2,
                                       "mjpeg",
                                       {"--moving-block", "1", "--reasons", "4,4,2,0x30,4,0x40,2,2,4,4"}}}))
            return false;
        reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                           'D' - 'A', 0, 0);
        return reader.LoadOkuInformation() == SEARCH_OK && decoder.Open() == 1;
    }
    SearchWindow Window(uint8_t camera) const { return {day, camera, 10 * 60, 10 * 60 + 9}; }
};

std::vector<std::string> Texts(const FoundItemList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.At(i)->text + (list.At(i)->detail.empty() ? "" : " | " + list.At(i)->detail));
    return out;
}

// The block's place 8 (x 256-287) at mid-height, in a view that shows the 352 x 240 picture 1:1.
const RECT kFrame{0, 0, 354, 242};
const RECT kPlace8{258, 110, 270, 120};

}  // namespace

// The area is crossed when the block steps into place 8 (10:02) and out of it (10:03): exactly those
// two frames are hits. Find Next stops at the first; an area over the whole picture fires at every
// step; the rows keep their frames' places.
TEST(AdvancedSearcher, AMotionSearchFindsTheMinutesTheBlockCrossesTheArea) {
    Store s;
    ASSERT_TRUE(s.Make());
    AdvancedSearcher searcher(s.reader, s.decoder);
    const std::atomic<bool> stop{false};
    const std::vector<std::string> names{"GREEN", "RED", "YELLOW"};
    const RECT areas[] = {kPlace8};
    FoundItemList list;
    EXPECT_EQ(searcher.FindMotionRows(s.Window(1), MotionAreas(kFrame, areas), SensitivityOfIndex(2), names,
                                      "Cam", false, list, stop),
              AdvancedSearcher::kEnded);
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"Cam 02   10 : 02 : 00 | GREEN", "Cam 02   10 : 03 : 00 | GREEN"}));
    // The row's place gives its frame back.
    tagFrameInfo info{};
    CFrameData frame;
    const FoundItemList::Row& row = *list.At(0);
    ASSERT_EQ(s.reader.GetFrameData(0, row.position.drive, uint16_t(row.position.set), row.position.entry,
                                    &info, &frame, nullptr),
              SEARCH_OK);
    EXPECT_EQ(info.time.wMinute, 2);
    EXPECT_EQ(info.nCamera, 1);

    FoundItemList next;
    EXPECT_EQ(
        searcher.FindMotionRows(s.Window(1), MotionAreas(kFrame, areas), 20, names, "Cam", true, next, stop),
        AdvancedSearcher::kEnded);
    EXPECT_EQ(Texts(next), std::vector<std::string>{"Cam 02   10 : 02 : 00 | GREEN"});

    // Two areas: the whole picture and place 8.
    const RECT both[] = {kFrame, kPlace8};
    FoundItemList all;
    EXPECT_EQ(
        searcher.FindMotionRows(s.Window(1), MotionAreas(kFrame, both), 20, names, "Cam", false, all, stop),
        AdvancedSearcher::kEnded);
    ASSERT_EQ(all.Count(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(all.At(i)->span.start, 10 * 3600 + (i + 1) * 60) << i;
    EXPECT_EQ(all.At(1)->detail, "GREEN, RED");
    EXPECT_EQ(all.At(0)->detail, "GREEN");
}

// Motion (4) in minutes 0, 1, 4, 8, 9 and sensor (2) in 2, 6, 7: periods by runs, or one row a second.
TEST(AdvancedSearcher, AnEventSearchListsTheRecordedReasons) {
    Store s;
    ASSERT_TRUE(s.Make());
    AdvancedSearcher searcher(s.reader, s.decoder);
    const std::atomic<bool> stop{false};
    FoundItemList motion;
    EXPECT_EQ(searcher.FindEvents(s.Window(0), 4, true, "Cam", motion, stop), AdvancedSearcher::kEnded);
    EXPECT_EQ(Texts(motion), (std::vector<std::string>{"Cam 01   10 : 00 : 00  -  10 : 01 : 59",
                                                       "Cam 01   10 : 04 : 00  -  10 : 04 : 59",
                                                       "Cam 01   10 : 08 : 00  -  10 : 09 : 59"}));
    FoundItemList sensor;
    EXPECT_EQ(searcher.FindEvents(s.Window(1), 2, true, "Cam", sensor, stop), AdvancedSearcher::kEnded);
    EXPECT_EQ(Texts(sensor), (std::vector<std::string>{"Cam 02   10 : 02 : 00  -  10 : 02 : 59",
                                                       "Cam 02   10 : 06 : 00  -  10 : 07 : 59"}));
    FoundItemList each;
    EXPECT_EQ(searcher.FindEvents(s.Window(0), 0x40, false, "Cam", each, stop), AdvancedSearcher::kEnded);
    ASSERT_EQ(each.Count(), 60);
    EXPECT_EQ(each.At(59)->span, (FoundSpan{10 * 3600 + 5 * 60 + 59, 10 * 3600 + 5 * 60 + 59, 0}));
    // A stop ends the search with what was found.
    const std::atomic<bool> stopped{true};
    FoundItemList none;
    EXPECT_EQ(searcher.FindEvents(s.Window(0), 4, false, "Cam", none, stopped), AdvancedSearcher::kStopped);
    EXPECT_LE(none.Count(), 1);
}
