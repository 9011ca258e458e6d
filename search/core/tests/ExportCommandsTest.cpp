/*
 * Checks the helpers behind saving, clip export, printing and go-to with plain values, so no store
 * or window is opened. Each test calls free functions and compares the returned text, number or
 * layout; the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "common/core/ImageFile.h"
#include "search/core/ExportCommands.h"

using namespace oku::search;

TEST(ExportCommands, OnlyTheLastThreeCharactersChooseTheFormat) {
    const struct {
        const char* path;
        SaveKind kind;
    } cases[] = {
        {"/tmp/a.bmp", SaveKind::kBmp}, {"/tmp/a.Bmp", SaveKind::kBmp},   {"/tmp/a.JPG", SaveKind::kJpg},
        {"/tmp/a.avi", SaveKind::kAvi}, {"/tmp/a.jpeg", SaveKind::kRefused}, {"/tmp/a.png", SaveKind::kRefused},
        {"/tmp/xbmp", SaveKind::kBmp},  {"mp", SaveKind::kRefused},          {"", SaveKind::kRefused},
    };
    // Case is ignored and no dot is needed, so "xbmp" passes. "jpeg" is refused because its tail
    // is "peg", and a path shorter than three characters matches nothing.
    for (const auto& c : cases) EXPECT_EQ(SaveKindOf(c.path), c.kind) << c.path;
}

TEST(ExportCommands, NamesFourccsAndDialogTexts) {
    // The third SYSTEMTIME field is the day of the week and the fourth the day of the month, hence
    // 5, then 17.
    const SYSTEMTIME t{2024, 5, 5, 17, 9, 5, 30, 0};
    EXPECT_EQ(DefaultSaveName(0, t), "2024-05-17 09 05 30");
    EXPECT_EQ(DefaultSaveName(2, t), "17-05-2024 09 05 30");
    EXPECT_EQ(PictureFourcc(true), oku::image::kFourccYuy2);
    EXPECT_EQ(PictureFourcc(false), oku::image::kFourccUyvy);
    EXPECT_EQ(ClipCaption("2024-05-17 09:05:30", "CAM01"), "2024-05-17 09:05:30 CAM01");
    EXPECT_EQ(ClipQuality(0), 10000);
    EXPECT_EQ(ClipQuality(1), 8000);
    EXPECT_EQ(ClipQuality(2), 5500);
    // An index outside the list gets the same quality as index 1.
    EXPECT_EQ(ClipQuality(-1), 8000);
    EXPECT_EQ(RateLabel(5), " 5 frame / sec");
    EXPECT_EQ(RateLabel(30), "30 frame / sec");
    // The day takes the low 8 bits, the month the 4 bits above them and the year the rest.
    EXPECT_EQ(PackedDayText(2004 * 4096 + 3 * 256 + 15), "2004-03-15");

    const auto m = GoToMoment("2004-03-15", 13, 14, 15);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wYear, 2004);
    EXPECT_EQ(m->wMonth, 3);
    EXPECT_EQ(m->wDay, 15);
    EXPECT_EQ(m->wHour, 13);
    EXPECT_EQ(m->wSecond, 15);
    // An empty day text, a zero month and a zero year each give no value, so callers must test the
    // result before reading it.
    EXPECT_FALSE(GoToMoment("", 1, 2, 3));
    EXPECT_FALSE(GoToMoment("2004-00-15", 1, 2, 3));
    EXPECT_FALSE(GoToMoment("0000-03-15", 1, 2, 3));
}

TEST(ExportCommands, ThePrintedPageScalesTheScreenPictureToThePrinter) {
    // 600 dpi printer, 96 dpi screen, page 4800 pixels wide.
    const PrintPage small = LayoutPrintPage(4800, 600, 600, 96, 96, kPrintSmall);
    EXPECT_EQ(small.pictureWidth, 2200);  // 352 x 600 / 96
    EXPECT_EQ(small.pictureHeight, 1500);  // 240 x 600 / 96
    EXPECT_EQ(small.pictureX, 1300);
    EXPECT_EQ(small.pictureY, 600);  // one inch
    EXPECT_EQ(small.titleX, 1300);
    EXPECT_EQ(small.titleY, 200);
    EXPECT_EQ(small.lineHeight, 100);
    EXPECT_EQ(small.firstLineY, 600 + 1500 + 100);
    // The two axes have different resolutions here, so mixing them up would show. Integer division
    // cuts the width to 1837, which puts the left edge at (4800 - 1837) / 2 = 1481.
    const PrintPage large = LayoutPrintPage(4800, 300, 600, 96, 120, kPrintLarge);
    EXPECT_EQ(large.pictureWidth, 588 * 300 / 96);
    EXPECT_EQ(large.pictureHeight, 440 * 600 / 120);
    EXPECT_EQ(large.pictureX, (4800 - 588 * 300 / 96) / 2);

    const std::array<std::string, 5> labels = {"Camera's No. & Name", "Time", "Location", "Organization",
                                               "Owner"};
    const auto lines =
        PrintLines(labels, 15, SYSTEMTIME{2024, 5, 5, 17, 9, 5, 30, 0}, {"Gate", "Site 7", "Org", "Me"});
    // The camera index counts from zero and is printed one higher.
    EXPECT_EQ(lines[0], "Camera's No. & Name : 16, Gate");
    EXPECT_EQ(lines[1], "Time : 2024-05-17 09:05:30");
    EXPECT_EQ(lines[2], "Location : Site 7");
    EXPECT_EQ(lines[3], "Organization : Org");
    EXPECT_EQ(lines[4], "Owner : Me");
}
