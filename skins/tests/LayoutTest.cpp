// Layout strings: the comma rule, and Get_SPosition over ClientSkin's own table.
#include <gtest/gtest.h>

#include <array>
#include <climits>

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
