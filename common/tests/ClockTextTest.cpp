/*
 * Checks the clock's date and time texts and the picture-strip cells against tables of expected
 * results. Each table row goes through the function under test, and its failure message names the
 * input.
 */
#include <gtest/gtest.h>

#include "common/core/ClockText.h"
#include "common/core/StripCell.h"

namespace {
// The members not set here, such as the milliseconds, stay 0.
SYSTEMTIME at(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t{};
    t.wYear = uint16_t(y);
    t.wMonth = uint16_t(mo);
    t.wDay = uint16_t(d);
    t.wHour = uint16_t(h);
    t.wMinute = uint16_t(mi);
    t.wSecond = uint16_t(s);
    return t;
}
}  // namespace

TEST(ClockText, DateOrdersAndHourModes) {
    const SYSTEMTIME t = at(2005, 3, 5, 14, 7, 9);
    // Orders 1 and 2 move the year to the end; 3 and 255 fall back to the layout of order 0.
    struct {
        uint8_t order;
        const char* date;
    } dates[] = {
        {0, "2005-03-05"}, {1, "03-05-2005"}, {2, "05-03-2005"}, {3, "2005-03-05"}, {255, "2005-03-05"}};
    for (auto c : dates) EXPECT_EQ(oku::clockDateText(t, c.order), c.date) << int(c.order);

    // A nonzero mode means 12 hours, so 7 acts like 1. Midnight and noon both show 12, with AM and
    // PM.
    struct {
        int hour;
        uint8_t mode;
        const char* text;
    } times[] = {{14, 0, "14:07:09"},    {14, 1, "02:07:09 PM"}, {0, 1, "12:07:09 AM"},
                 {12, 1, "12:07:09 PM"}, {11, 1, "11:07:09 AM"}, {23, 7, "11:07:09 PM"},
                 {0, 0, "00:07:09"}};
    for (auto c : times) {
        SYSTEMTIME u = at(2005, 3, 5, c.hour, 7, 9);
        EXPECT_EQ(oku::clockTimeText(u, c.mode), c.text) << c.hour << "/" << int(c.mode);
    }
    EXPECT_TRUE(oku::clockFits(20, 4));
    // Each limit is tested alone: 19 fails despite the 33, and 3 fails despite the 96.
    EXPECT_FALSE(oku::clockFits(19, 33));
    EXPECT_FALSE(oku::clockFits(96, 3));
}

TEST(StripCell, CellsOfTheMainWindowAndThePointOfSaleStrips) {
    // Index 15 is column 7 of row 1: x = 7 x 35 = 245, y = 30, and it draws from 36.
    struct {
        int index, w, h, step;
        int x, y, rowOffset, drawY;
    } cases[] = {
        {0, 35, 30, 36, 0, 0, 0, 0},       {7, 35, 30, 36, 245, 0, 0, 0},   {8, 35, 30, 36, 0, 30, 36, 36},
        {15, 35, 30, 36, 245, 30, 36, 36}, {9, 30, 19, 19, 30, 19, 19, 19}, {16, 35, 30, 36, 0, 60, 72, 72},
    };
    for (auto c : cases) {
        oku::StripCell cell = oku::stripCell(c.index, c.w, c.h, c.step);
        EXPECT_EQ(cell.x, c.x) << c.index;
        EXPECT_EQ(cell.y, c.y) << c.index;
        EXPECT_EQ(cell.rowOffset, c.rowOffset) << c.index;
        EXPECT_EQ(cell.drawY(c.index), c.drawY) << c.index;
    }
    using oku::StripFace;
    EXPECT_EQ(oku::stripFace(true, true), StripFace::Disabled);
    EXPECT_EQ(oku::stripFace(false, true), StripFace::Pressed);
    EXPECT_EQ(oku::stripFace(false, false), StripFace::Normal);
}
