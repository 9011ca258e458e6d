// SearchSkin's coordinate table, read by position as the search program reads it.
#include <gtest/gtest.h>

#include <memory>

#include "skins/Skin.h"
#include "skins/search/CCoordinates.h"

namespace {

TEST(SearchCoordinates, PositionsTheSearchProgramReads) {
    CCoordinates c;
    struct Case {
        int position;
        int value;
    } cases[] = {
        {0, 825},         {1, 278},         {2, 42},          {3, 26},     // single split button
        {152, 817},       {153, 635},       {154, 140},       {155, 120},  // calendar
        {158, 600},                                                        // time bar width
        {602, 1024},      {603, 768},                                      // window size
        {604, 0},         {605, 0},         {606, 35},        {607, 611},  // left bar
        {616, 0},         {617, 611},       {618, 1024},      {619, 157},  // bottom panel
        {620, 14},        {621, 18},        {622, 19},        {623, 8},    // time bar geometry
        {636, 840},       {637, 100},       {638, 4},                      // lamp row
        {644, 35},        {645, 35},                                       // overlay position
        {1000, 768},      {1003, 182},                                     // bookmark window
        {1012, 777},      {1019, 715},  // go-to and advanced search windows
        {1022, 380},      {1023, 70},   // loading window size
        {1204, 10},       {1205, 640},      {1206, 630},      {1207, 33},  // time table window
        {1208, 650},      {1212, 715},                                     // Save and Cancel
        {1220, 12},       {1223, 77},                                      // motion detection group
        {1384, 35},       {1467, 30},                                      // event kinds
        {1468, 149},      {1469, 18},       {1470, 20},       {1471, 8},   // time table grid
        {1520, 10},       {1527, 50},                                      // loading window layout
        {2400, 0xFFFFFF}, {2401, 0x000000}, {2405, 0x93989B}, {2408, 0x94999C}, {2411, 0xFFFFFF},
    };
    for (const auto& k : cases) EXPECT_EQ(c.Value(k.position), k.value) << k.position;
}

TEST(SearchCoordinates, UnsetEntriesAreZeroAndCopiesAreWhole) {
    auto c = std::make_unique<CCoordinates>();
    for (int position : {160, 599, 648, 999, 1024, 1199, 1480, 1519, 1528, 2399, 2412, 2449})
        EXPECT_EQ(c->Value(position), 0) << position;
    EXPECT_EQ(c->Value(-1), 0);
    EXPECT_EQ(c->Value(CCoordinates::kCount), 0);

    c->m_Dialogs[1000] = 77;  // an unset entry that a copy must carry too
    CCoordinates copy(*c);
    CCoordinates assigned;
    assigned = *c;
    for (int i = 0; i < CCoordinates::kCount; ++i) {
        ASSERT_EQ(copy.Value(i), c->Value(i)) << i;
        ASSERT_EQ(assigned.Value(i), c->Value(i)) << i;
    }
    // The table reads straight through the members, in order.
    EXPECT_EQ(c->Value(600 + 600 + 1000), 77);
}

TEST(SearchCoordinates, RectanglesLieInTheWindowAndFitTheirBitmaps) {
    std::string error;
    const auto* skin = oku::skin::Skin::load("SearchSkin", &error);
    ASSERT_NE(skin, nullptr) << error;
    auto all = skin->coordinates();
    ASSERT_EQ(all.size(), size_t(CCoordinates::kCount));
    CCoordinates c;
    for (int i = 0; i < CCoordinates::kCount; ++i) ASSERT_EQ(all[size_t(i)], c.Value(i)) << i;

    auto rect = [&](int position) {
        return std::array<int, 4>{c.Value(position), c.Value(position + 1), c.Value(position + 2),
                                  c.Value(position + 3)};
    };
    // Controls 0-39, areas 0-4, 6, 7, 10, 11 and the pop-ups 100-105 are window rectangles.
    std::vector<int> windowRects;
    for (int k = 0; k < 40; ++k) windowRects.push_back(4 * k);
    for (int k : {0, 1, 2, 3, 4, 6, 7, 10, 11, 100, 101, 102, 103, 104, 105})
        windowRects.push_back(600 + 4 * k);
    for (int p : windowRects) {
        auto r = rect(p);
        EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[2] > 0 && r[3] > 0 && r[0] + r[2] <= 1024 &&
                    r[1] + r[3] <= 768)
            << "position " << p << ": " << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    }
    // Dialog controls lie on the screen of the search program.
    for (int k = 0; k < 82; ++k) {
        if (k >= 70 && k < 80) continue;
        auto r = rect(1200 + 4 * k);
        EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[2] >= 0 && r[3] >= 0 && r[0] + r[2] <= 1024 &&
                    r[1] + r[3] <= 768)
            << "dialog rectangle " << k;
    }

    // Each bitmap has the size of the rectangle that places it.
    struct Placed {
        int position;
        int bitmap;
    } placed[] = {
        {0, 107},   {4, 109},   {8, 111},   {12, 113},  {16, 115},  {20, 117},  {24, 119},  {28, 121},
        {32, 123},  {36, 125},  {40, 127},  {44, 129},  {48, 131},  {52, 133},  {56, 135},  {60, 137},
        {64, 140},  {68, 141},  {72, 141},  {76, 143},  {80, 143},  {84, 145},  {88, 147},  {92, 149},
        {96, 151},  {100, 153}, {104, 155}, {108, 157}, {112, 159}, {116, 161}, {120, 163}, {124, 165},
        {128, 167}, {132, 169}, {136, 252}, {140, 248}, {144, 250}, {148, 244}, {152, 243}, {604, 102},
        {608, 103}, {612, 104}, {616, 105}, {624, 245}, {640, 247},
    };
    for (const auto& p : placed) {
        QImage img = skin->image(p.bitmap);
        ASSERT_FALSE(img.isNull()) << p.bitmap;
        auto r = rect(p.position);
        // The advanced and seconds faces are 59 wide on places 58 wide; the button clips one column.
        const int wider = p.bitmap == 157 || p.bitmap == 167 ? 1 : 0;
        EXPECT_EQ(img.width(), r[2] + wider) << "bitmap " << p.bitmap << " at position " << p.position;
        EXPECT_EQ(img.height(), r[3]) << "bitmap " << p.bitmap << " at position " << p.position;
    }
}

}  // namespace
