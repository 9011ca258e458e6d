/*
 * Checks the found-item list, its column layout and click rules, and the frame stepping of an
 * animation strip. The list and the strip keep state between calls, so within those tests the
 * order of the steps matters; the column and click helpers depend on their arguments alone.
 */
#include <gtest/gtest.h>

#include "search/core/AniStrip.h"
#include "search/core/FoundItemList.h"

using namespace oku::search;

TEST(FoundItemList, ASameTextInARowIsOneLine) {
    FoundItemList list;
    const FoundItemPosition p1{2, 17, 400}, p2{2, 17, 401}, p3{3, 1, 0};
    EXPECT_EQ(list.AddItem("CAM01 2005-10-12 12:34:56", p1, "1"), 0);
    EXPECT_EQ(list.AddItem("CAM01 2005-10-12 12:34:56", p2, "2"), 0);  // the same found time again
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->position, p1);  // the first one's position stays
    EXPECT_EQ(list.At(0)->detail, "1");
    EXPECT_EQ(list.AddItem("CAM02 2005-10-12 12:35:00", p3, ""), 1);
    // A new text is compared with the last line only, so an equal line further up doesn't stop it
    // from being added. The return value is the row that now holds the text.
    EXPECT_EQ(list.AddItem("CAM01 2005-10-12 12:34:56", p2, "2"), 2);  // after another line: a new line
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.At(2)->position, p2);
    EXPECT_EQ(list.AddItem("cam01 2005-10-12 12:34:56", p2, ""), 3);  // texts compare exactly
    EXPECT_EQ(list.At(4), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.AddItem("CAM02 2005-10-12 12:35:00", p3, ""), 0);
}

TEST(FoundItemList, ColumnsAndClicks) {
    // The first column takes 150 and the second what is left, 400 - 150 = 250. At a total of 100
    // that would be -50, so it is held at 0.
    const FoundColumns motion = FoundColumnsFor(true, 400);
    EXPECT_EQ(motion.title[0], 80);
    EXPECT_EQ(motion.title[1], 82);
    EXPECT_EQ(motion.width[0], 150);
    EXPECT_EQ(motion.width[1], 250);
    const FoundColumns event = FoundColumnsFor(false, 400);
    EXPECT_EQ(event.title[0], 81);
    EXPECT_EQ(event.title[1], 0);
    EXPECT_EQ(event.width[0], 400);
    EXPECT_EQ(event.width[1], 0);
    EXPECT_EQ(FoundColumnsFor(true, 100).width[1], 0);  // never negative

    struct Case {
        FoundClick click;
        bool busy;
        int row, column;
        uint8_t kind;
    } cases[] = {
        {FoundClick::DoubleLeft, false, 0, 0, 1},  {FoundClick::Right, false, 3, 0, 2},
        {FoundClick::DoubleLeft, true, 0, 0, 0},   {FoundClick::Right, true, 0, 0, 0},
        {FoundClick::DoubleLeft, false, -1, 0, 0}, {FoundClick::DoubleLeft, false, 0, 1, 0},
        {FoundClick::Right, false, 0, 1, 0},
    };
    // A click counts only when not busy, on a real row and in column 0; anything else gives kind
    // 0.
    for (const auto& c : cases) EXPECT_EQ(FoundClickKind(c.click, c.busy, c.row, c.column), c.kind);
}

TEST(AniStrip, FramesOfAStripPlayInALoop) {
    AniStrip strip;
    ASSERT_TRUE(strip.SetStrip(400, 40, 40, 0));  // 400 wide in a control 40 wide
    EXPECT_EQ(strip.frameCount, 10);
    EXPECT_EQ(strip.frameHeight, 40);
    // Twenty-one steps pass the end twice: 0 to 9, 0 to 9, then 0.
    for (int i = 0; i < 21; ++i) EXPECT_EQ(strip.Advance(), i % 10);

    // With neither a control width nor a frame count there is nothing to divide by, so the call
    // fails.
    EXPECT_FALSE(strip.SetStrip(250, 50, 0, 0));  // keeps the strip it has
    EXPECT_EQ(strip.frameWidth, 40);
    // A count of 5 sets the frame width, 250 / 5 = 50, and the new strip starts again at frame 0.
    ASSERT_TRUE(strip.SetStrip(250, 50, 0, 5));
    EXPECT_EQ(strip.frameWidth, 50);
    EXPECT_EQ(strip.Advance(), 0);

    // Such a strip is accepted with 30 / 40 = 0 frames, and Advance answers -1.
    ASSERT_TRUE(strip.SetStrip(30, 50, 40, 0));  // not one whole frame
    EXPECT_EQ(strip.frameCount, 0);
    EXPECT_EQ(strip.Advance(), -1);
    ASSERT_TRUE(strip.SetStrip(3, 50, 0, 5));  // narrower than its count
    EXPECT_EQ(strip.Advance(), -1);
}
