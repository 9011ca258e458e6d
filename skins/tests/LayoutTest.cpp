// Layout strings: the comma rule, and Get_SPosition over ClientSkin's own table.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>

#include "skins/LayoutString.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using oku::skin::parseLayout;

namespace {

using Four = std::array<int, 4>;

TEST(LayoutString, ReadsFieldsLikeAtoiBetweenCommas) {
    struct Case {
        const char* text;
        Four want;
    } cases[] = {
        {"35,35,720,576", {35, 35, 720, 576}},
        {"157,30 ,30,19", {157, 30, 30, 19}},      // blank after the digits
        {"131,114-32,52,24", {131, 114, 52, 24}},  // the field stops at the first non-digit
        {"852,177,0,0", {852, 177, 0, 0}},
        {" -3,+4,x,7", {-3, 4, 0, 7}},
        {"1,2,,4", {1, 2, 0, 4}},  // an empty field reads 0 and shifts nothing
        {",,,9", {0, 0, 0, 9}},
        {"5,6", {5, 6, 0, 0}},  // missing fields
        {"", {0, 0, 0, 0}},
        {"1,2,3,4,5", {1, 2, 3, 4}},  // text after a fourth comma is not read
        {"99999999999,-99999999999,2147483647,-2147483648", {INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLayout(c.text), c.want) << '"' << c.text << '"';
}

TEST(GetSPosition, ReadsClientSkinStrings) {
    struct Case {
        unsigned id;
        Four want;
    } cases[] = {
        {201, {35, 35, 720, 576}},   // the live video area
        {1141, {157, 30, 30, 19}},   // "157,30 ,30,19"
        {1212, {131, 114, 52, 24}},  // "131,114-32,52,24"
        {208, {845, 80, 941, 112}},  // left, top, right, bottom of the clock
        {213, {0, 30, 0, 28}},       // left, right, top, bottom
        {224, {852, 205, 0, 0}},     // a point
        {328, {783, 659, 30, 30}},   // camera button 8
        {345, {783, 735, 31, 10}},   // slot button 8
        {1126, {762, 75, 26, 31}},   // top relay button
        {506, {59, 169, 120, 15}},   // colour slider E
        {999, {0, 0, 0, 0}},         // no such string
        {1, {0, 0, 0, 0}},           // a message text reads as zeros
        {0xFFFFFFFFu, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Four got{-1, -1, -1, -1};
        Get_SPosition(c.id, got.data());
        EXPECT_EQ(got, c.want) << c.id;
    }
    Get_SPosition(201, nullptr);  // no place to write: nothing happens
}

TEST(GetSPosition, AgreesWithTheLoadersLayoutLookup) {
    std::string error;
    const auto* skin = oku::skin::Skin::load("ClientSkin", &error);
    ASSERT_NE(skin, nullptr) << error;
    for (int id : skin->stringIds()) {
        Four direct{};
        Get_SPosition(unsigned(id), direct.data());
        EXPECT_EQ(skin->layoutRect(id), direct) << id;
    }
}

}  // namespace

namespace {

Four RectOf(const int* table, int k) {
    return {table[4 * k], table[4 * k + 1], table[4 * k + 2], table[4 * k + 3]};
}

TEST(SetupControlPosition, GivesEachPageItsTable) {
    struct Case {
        unsigned selector;
        int variant;
        int rect;
        Four want;
    } cases[] = {
        {0, 6, 0, {5, 10, 440, 120}},      // camera frame
        {0, 6, 1, {18, 32, 50, 40}},       // camera button 1
        {0, 6, 16, {382, 74, 50, 40}},     // camera button 16
        {0, 6, 17, {475, 50, 187, 43}},    // title picture
        {0, 6, 21, {5, 135, 338, 110}},    // site frame
        {0, 6, 71, {348, 135, 338, 64}},   //
        {0, 6, 101, {348, 385, 338, 90}},  // spot-out frame
        {0, 6, 102, {359, 405, 38, 30}},   // spot-out grid, first and last cell
        {0, 6, 117, {639, 437, 38, 30}},   //
        {1, 5, 21, {5, 135, 680, 369}},    // camera page
        {1, 5, 81, {10, 250, 670, 225}},   //
        {3, 0, 52, {458, 210, 50, 40}},    // sensor grid
        {3, 0, 67, {614, 345, 50, 40}},    //
        {30, 0, 22, {475, 50, 187, 43}},   // digital-output title
        {30, 0, 17, {0, 0, 0, 0}},         //   and its zeroed rectangles
        {30, 0, 44, {470, 200, 48, 38}},   // digital-output grid
        {30, 0, 59, {620, 329, 48, 38}},   //
        {4, 0, 0, {5, 100, 680, 320}},     // user page in full
        {4, 0, 3, {5, 45, 440, 50}},       //
        {4, 0, 13, {400, 440, 100, 30}},   //
        {31, 0, 4, {25, 150, 650, 270}},   // scheduled connection
        {31, 0, 8, {0, 0, 0, 0}},          //
        {256, 6, 21, {5, 135, 338, 110}},  // only the low byte selects
        {6, 0, 0, {42, 51, 0, 0}},         // base frame
        {6, 0, 1, {720, 576, 0, 0}},       //
        {6, 0, 5, {0, 5, 0, 5}},           //
    };
    for (const auto& c : cases) {
        const int* table = Get_SetupControl_Position(c.selector, c.variant);
        EXPECT_EQ(RectOf(table, c.rect), c.want) << c.selector << "/" << c.variant << " rect " << c.rect;
    }
}

TEST(SetupControlPosition, PagesKeepTheirTablesAndVariantsChooseGroups) {
    // No table: the variant comes back as the pointer's value.
    EXPECT_EQ(reinterpret_cast<intptr_t>(Get_SetupControl_Position(7, 1234)), 1234);
    EXPECT_EQ(Get_SetupControl_Position(256, 6), Get_SetupControl_Position(0, 6));

    const int* system = Get_SetupControl_Position(0, 6);
    const int* camera = Get_SetupControl_Position(1, 8);
    const int* sensor = Get_SetupControl_Position(3, 0);
    EXPECT_NE(system, camera);
    EXPECT_EQ(RectOf(system, 21), (Four{5, 135, 338, 110}));
    EXPECT_EQ(RectOf(camera, 21), (Four{5, 135, 680, 369}));
    EXPECT_EQ(RectOf(sensor, 52), (Four{458, 210, 50, 40}));

    // Variant 5 writes no site group: what variant 6 wrote there stays.
    Get_SetupControl_Position(0, 5);
    EXPECT_EQ(RectOf(system, 21), (Four{5, 135, 338, 110}));
    // Variant 7 writes the groups 51-56 that variant 6 leaves as they were.
    EXPECT_EQ(RectOf(system, 51), (Four{0, 0, 0, 0}));
    Get_SetupControl_Position(0, 7);
    EXPECT_NE(RectOf(system, 51), (Four{0, 0, 0, 0}));
    EXPECT_NE(RectOf(system, 21), (Four{5, 135, 338, 110}));  // the full variant's site group sits lower
}

}  // namespace
