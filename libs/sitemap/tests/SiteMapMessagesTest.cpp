// The recorder messages that carry maps, and which items alarms and relay outputs light.
#include <gtest/gtest.h>

#include <cstring>

#include "libs/sitemap/SiteMapMessages.h"

namespace sm = oku::sitemap;

// The first four bytes, low byte first, count what follows them: 3 for the plain request, 4 when a
// map number is added. The message number is also stored low byte first, so 72 01 is 0x0172.
TEST(SiteMapMessages, Requests) {
    EXPECT_EQ(sm::BuildSiteMapRequest(), (std::array<uint8_t, 7>{3, 0, 0, 0, 1, 0x72, 0x01}));
    EXPECT_EQ(sm::BuildMapPictureRequest(9), (std::array<uint8_t, 8>{4, 0, 0, 0, 1, 0x86, 0x01, 9}));
}

TEST(SiteMapMessages, RepliesAreCheckedAgainstTheirLength) {
    std::vector<uint8_t> setting(3 + 401, 0);
    setting[0] = 1, setting[1] = 0x7c, setting[2] = 0x01;  // 380
    setting[3] = 12;                                       // 12 maps: made 10
    auto block = sm::ReadSiteMapSetting(setting);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->mapCount, 10);
    // One byte short of the 3 + 401 that a full reply needs.
    EXPECT_FALSE(sm::ReadSiteMapSetting(std::span(setting).first(403)));
    // Makes the message number 381, which is not this reply.
    setting[1] = 0x7d;
    EXPECT_FALSE(sm::ReadSiteMapSetting(setting));

    // The length 5 covers ff to 00; the last byte, 0xaa, lies beyond it and is left out. Six bytes
    // follow the seven-byte header, so a length of 7 is too long.
    std::vector<uint8_t> picture = {1, 0x90, 0x01, 5, 0, 0, 0, 0xff, 0xd8, 0xff, 0xe0, 0x00, 0xaa};
    auto jpeg = sm::ReadMapPicture(picture);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), 5u);
    EXPECT_EQ((*jpeg)[0], 0xff);
    picture[3] = 7;  // passes the message's end
    EXPECT_FALSE(sm::ReadMapPicture(picture));
    picture[3] = 0xff, picture[6] = 0xff;  // a length near 4 GiB
    EXPECT_FALSE(sm::ReadMapPicture(picture));
    // A picture of no bytes is refused, and so is a message that ends inside the length field.
    picture[3] = 0, picture[6] = 0;
    EXPECT_FALSE(sm::ReadMapPicture(picture));
    EXPECT_FALSE(sm::ReadMapPicture(std::span(picture).first(6)));
}

// Alarm kinds 0 and 3 light the sensor along with the camera, the others tested only the camera.
// Index 16 is past the last item and lights nothing.
TEST(SiteMapMessages, AlarmsAndRelaysLightItems) {
    using A = sm::Activation;
    EXPECT_EQ(sm::ActivationsForAlarm(3, 0, 5), (std::vector<A>{{sm::kCamera, 3}, {sm::kSensor, 5}}));
    EXPECT_EQ(sm::ActivationsForAlarm(3, 3, 5), (std::vector<A>{{sm::kCamera, 3}, {sm::kSensor, 5}}));
    for (uint8_t kind : {1, 2, 4, 5})
        EXPECT_EQ(sm::ActivationsForAlarm(7, kind, 5), (std::vector<A>{{sm::kCamera, 7}}));
    EXPECT_EQ(sm::ActivationsForAlarm(16, 0, 16), (std::vector<A>{}));
    // Relays are passed on as a bit mask: output 2 becomes 1 << 2 = 4. An output that switches off
    // gives no activation.
    EXPECT_EQ(sm::ActivationForRelay(2, 1), (A{sm::kRelay, 0x4}));
    EXPECT_FALSE(sm::ActivationForRelay(2, 0));
    EXPECT_FALSE(sm::ActivationForRelay(16, 1));
}
