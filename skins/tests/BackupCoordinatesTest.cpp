// BackupSkin's coordinate table, read by position as the backup program reads it.
#include <gtest/gtest.h>

#include "skins/Skin.h"
#include "skins/backup/CCoordinates.h"

namespace {

// A position is four times the rectangle number plus 0 to 3 for x, y, width and height. Quit at 76
// and 77 is thus the x and y of rectangle 19, and Hide at 92 to 95 is the whole of rectangle 23.
TEST(BackupCoordinates, PositionsTheBackupProgramReads) {
    CCoordinates c;
    struct Case {
        int position;
        int value;
    } cases[] = {
        {0, 29},    {1, 37},    {2, 79},    {3, 12},     // tree-mode button
        {8, 27},    {11, 242},                           // tree
        {76, 444},  {77, 471},                           // Quit
        {92, 347},  {93, 471},  {94, 81},   {95, 24},    // Hide
        {122, 542}, {123, 510},                          // window width and height
        {124, 7},   {125, 7},   {126, 542}, {127, 510},  // the schedule set-up dialog's rectangle
        {129, 11},  {131, 12},                           // the grid's two font heights
    };
    for (const auto& k : cases) EXPECT_EQ(c.Value(k.position), k.value) << k.position;
    // These must read as 0. The -1 makes sure that a negative position is caught before it indexes
    // an array.
    for (int position : {96, 119, 120, 121, 128, 130, 132, 239, -1, 240})
        EXPECT_EQ(c.Value(position), 0) << position;

    // Copy construction and assignment are separate functions, so the chain goes through both.
    CCoordinates copy(c), assigned;
    assigned = copy;
    for (int i = 0; i < CCoordinates::kCount; ++i) ASSERT_EQ(assigned.Value(i), c.Value(i));
}

TEST(BackupCoordinates, ControlsLieInTheWindowAndFitTheirBitmaps) {
    std::string error;
    const auto* skin = oku::skin::Skin::load("BackupSkin", &error);
    // Must be an ASSERT: the lines below dereference skin.
    ASSERT_NE(skin, nullptr) << error;
    auto all = skin->coordinates();
    ASSERT_EQ(all.size(), size_t(CCoordinates::kCount));

    CCoordinates c;
    const int width = c.Value(122), height = c.Value(123);
    // The 24 rectangles take up positions 0 to 95. Touching the window's edge is allowed. Hide
    // ends at 347 + 81 = 428 of 542 and 471 + 24 = 495 of 510.
    for (int k = 0; k < 24; ++k) {
        int x = c.Value(4 * k), y = c.Value(4 * k + 1), w = c.Value(4 * k + 2), h = c.Value(4 * k + 3);
        EXPECT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height)
            << "control " << k;
    }
    struct Placed {
        int control;
        int bitmap;
    } placed[] = {{0, 136},  {1, 138},  {8, 114},  {11, 116}, {12, 104}, {13, 106}, {14, 108},
                  {15, 110}, {16, 112}, {17, 119}, {18, 120}, {19, 122}, {23, 145}};
    // Control 23 has its width at position 94 and its height at 95, so bitmap 145 must measure 81
    // x 24.
    for (const auto& p : placed) {
        QImage img = skin->image(p.bitmap);
        ASSERT_FALSE(img.isNull()) << p.bitmap;
        EXPECT_EQ(img.width(), c.Value(4 * p.control + 2)) << p.bitmap;
        EXPECT_EQ(img.height(), c.Value(4 * p.control + 3)) << p.bitmap;
    }
    QImage background = skin->image(132);
    EXPECT_EQ(background.size(), QSize(width, height));
}

}  // namespace
