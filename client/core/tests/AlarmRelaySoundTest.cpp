// The alarm reception's rules, the relay outputs, the live sound's messages and texts, and the golden
// bytes of the requests the client sends for relays and audio.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "client/core/AlarmRules.h"
#include "client/core/CAudioLink.h"
#include "client/core/RelayOutputs.h"
#include "common/core/SiteTable.h"
#include "libs/link/LinkMessage.h"
#include "platform/Cp949.h"

using namespace oku::client;

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", v);
        out += b;
    }
    return out;
}

uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

void SetSite(oku::SiteTable& t, int row, uint8_t type, const char* address) {
    oku::SiteRecord* r = t.row(row);
    r->type = type;
    oku::copyToField(r->address, sizeof r->address, address);
}

}  // namespace

TEST(ClientRequests, GoldenBytesOfRelayAndAudioMessages) {
    const struct {
        const char* what;
        std::vector<uint8_t> message;
        const char* bytes;
    } cases[] = {
        {"152 output 3 on", RelayRequest(3, 1), "05 00 00 00 01 98 00 03 01"},
        {"152 output 15 off", RelayRequest(15, 0), "05 00 00 00 01 98 00 0F 00"},
        {"310 sound command connection", oku::link::AudioCommandConnectRequest(),
         "05 00 00 00 01 36 01 19 00"},
        {"330 sound data connection", oku::link::AudioDataConnectRequest(), "05 00 00 00 01 4A 01 18 00"},
        {"350 captured sound", AudioBlockRequest(std::vector<uint8_t>{0xAA, 0xBB, 0xCC}),
         "0A 00 00 00 01 5E 01 AA BB CC 00 00 00 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(c.message), c.bytes) << c.what;

    // A second of captured sound: 1,636 bytes whose length field says 1,632.
    const auto block = AudioBlockRequest(std::vector<uint8_t>(1625, 0x55));
    ASSERT_EQ(block.size(), 1636u);
    EXPECT_EQ(Hex({block.begin(), block.begin() + 7}), "60 06 00 00 01 5E 01");
}

TEST(RelayOutputs, CountPlacementAndShownState) {
    const struct {
        uint32_t model;
        int count;
    } counts[] = {{0x30000100, 8}, {0x30000200, 16}, {0x50009480, 16}, {0x20000000, 16},
                  {0x30000000, 4}, {0x10001100, 4},  {0xFFFFFFFF, 4}};
    for (const auto& c : counts) EXPECT_EQ(RelayCount(c.model), c.count) << std::hex << c.model;

    // Outputs 0, 2, 5 and 9 in use: the 8-output model places three, in the column's order; output 9
    // is beyond its outputs and left alone.
    oku::RecorderConfig config;
    for (int n : {0, 2, 5, 9}) config.sensor(n).setU8(oku::sensor_record::kOutputUse, 1);
    const auto rects = RelayRects(0x30000100, config);
    const std::array<int, 16> want = {1111, 0, 1112, 0, 0, 1113, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(rects, want);
    EXPECT_EQ(RelayRects(0x99999999, config)[5], -1);  // at most four outputs

    // The configuration's state stands until the recorder reports one; then the report holds.
    config.sensor(2).setU8(oku::sensor_record::kOutputState, 1);
    std::array<uint8_t, 16> states{};
    EXPECT_TRUE(RelayOn(config, states, 0, 2));
    EXPECT_FALSE(RelayOn(config, states, 1u << 2, 2));  // reported off
    states[3] = 1;
    EXPECT_TRUE(RelayOn(config, states, 1u << 3, 3));
    EXPECT_FALSE(RelayOn(config, states, 0, 3));
    EXPECT_FALSE(RelayOn(config, states, 0xFFFF, 16));
    EXPECT_EQ(RelayFaces(3, true), (ButtonFaces{3216, 3216}));
    EXPECT_EQ(RelayFaces(3, false), (ButtonFaces{3217, 3217}));
}

TEST(AlarmRules, ListedAddressesGateAndSlotChoice) {
    oku::SiteTable sites;
    SetSite(sites, 4, oku::kSiteDial, "127.0.0.1");  // a telephone row names no address
    SetSite(sites, 7, oku::kSiteLan, "10.1.2.3");
    SetSite(sites, 42, oku::kSiteLan, "127.0.0.1");
    EXPECT_EQ(ListedSiteRow(sites, Ip("127.0.0.1")), 42);
    EXPECT_EQ(ListedSiteRow(sites, Ip("10.1.2.3")), 7);
    EXPECT_EQ(ListedSiteRow(sites, Ip("10.1.2.4")), std::nullopt);

    // One report per recorder in 3 s, one of all in 1 s.
    AlarmGate gate;
    const uint32_t a = Ip("10.0.0.1"), b = Ip("10.0.0.2");
    EXPECT_TRUE(gate.Admit(a, 0));
    EXPECT_FALSE(gate.Admit(b, 500));
    EXPECT_TRUE(gate.Admit(b, 1000));
    EXPECT_FALSE(gate.Admit(a, 2500));
    EXPECT_TRUE(gate.Admit(a, 3000));
    for (int64_t t = 3001; t < 4000; t += 10) EXPECT_FALSE(gate.Admit(Ip("10.0.0.9"), t));

    // The camera: the notice's when the report carries the server port or no camera.
    EXPECT_EQ(AlarmCamera(5824, 5824, 3), 3);
    EXPECT_EQ(AlarmCamera(7, 5824, 3), 7);
    EXPECT_EQ(AlarmCamera(9000, 5824, 3), 3);
    EXPECT_EQ(AlarmCamera(-1, 5824, 20), 0);

    std::array<int32_t, kSlots> single, times;
    single.fill(2);
    times.fill(-1);
    single[3] = -1;
    single[5] = -1;
    EXPECT_EQ(ChooseAlarmSlot(single, times), 3);
    single.fill(2);
    EXPECT_EQ(ChooseAlarmSlot(single, times), 0);  // no alarm view has a time
    times = {500, 300, -1, 400, 900, 301, 302, 303};
    EXPECT_EQ(ChooseAlarmSlot(single, times), 1);
}

TEST(LiveSound, StateTexts) {
    const struct {
        uint8_t state;
        int stringId;
        const char* text;
        bool shown;
    } cases[] = {
        {0, 1106, "", true},
        {1, 1107, "", true},
        {2, 1108, "", true},
        {3, 0, "no capture device", true},
        {4, 0, "", false},
        {5, 0, "Sound Quit ERR!", true},
        {6, 0, "Can't execute this Client'sound!!  Because of already execution of another Client'Sound.",
         true},
    };
    for (const auto& c : cases) {
        const SoundStateReport r = SoundStateText(c.state, "no capture device");
        EXPECT_EQ(r.stringId, c.stringId) << int(c.state);
        EXPECT_EQ(r.text, c.text) << int(c.state);
        EXPECT_EQ(r.shown, c.shown) << int(c.state);
    }
}
