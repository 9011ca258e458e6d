/*
 * Pins the wire format and the type rules of the link protocol without opening a connection. Built
 * messages are turned into hex and compared with hand-written bytes, the readers are run on
 * buffers at and just below the length they need, and the connection-type functions are checked
 * against a table. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/link/LinkMessage.h"
#include "libs/link/LinkTypes.h"

using namespace oku::link;

namespace {

// Two lowercase digits per byte and no separators, so expected strings must lose their spaces
// before they are compared.
std::string Hex(const std::vector<uint8_t>& b) {
    std::string s;
    char t[4];
    for (uint8_t v : b) {
        std::snprintf(t, sizeof t, "%02x", v);
        s += t;
    }
    return s;
}

// A 16-byte text field in hex: the text, then zeros.
std::string Field(const std::string& text) {
    // The copy below has no bound of its own, so text must not exceed 16 characters.
    std::vector<uint8_t> f(16, 0);
    std::copy(text.begin(), text.end(), f.begin());
    return Hex(f);
}

}  // namespace

// The first four bytes hold the count of bytes after them, lowest byte first. For the login that
// is 1 kind + 2 code + 2 type + 16 + 16 + 4 address = 41, or 0x29.
TEST(LinkMessage, FixedMessagesHaveTheirBytes) {
    // Hex with spaces between fields: length, kind, code, then the body.
    const std::string id = Field("admin"), pw = Field("1234");
    // Numbers in the body are lowest byte first too: port 5823 is 0x16bf and appears as bf16, mask
    // 0x8001 as 01800000.
    struct Case {
        const char* what;
        std::vector<uint8_t> built;
        std::string hex;
    } cases[] = {
        {"camera 3 (code 30)", CameraConnectRequest(3), "05000000 01 1e00 0300"},
        {"camera 15", CameraConnectRequest(15), "05000000 01 1e00 0f00"},
        {"main data 16 (code 50)", MainDataConnectRequest(1, 2, 0x000F),
         "0c000000 01 3200 1000 0100 02 0f000000"},
        {"main data, multi", MainDataConnectRequest(3, 1, 0x8001), "0c000000 01 3200 1000 0300 01 01800000"},
        {"login 17 (code 10)", LoginRequest("admin", "1234", 0x0A00A8C0),
         "29000000 01 0a00 1100" + id + pw + "c0a8000a"},
        {"modem login", LoginRequest("admin", "1234", 0, 0), "29000000 01 0a00 0000" + id + pw + "00000000"},
        {"search data 18 (code 1003)", SearchDataConnectRequest(), "05000000 01 eb03 1200"},
        {"search login 19 (code 1001)", SearchLoginRequest("admin", "1234"),
         "25000000 01 e903 1300" + id + pw},
        {"backup data 20 (code 2003)", BackupDataConnectRequest(), "05000000 01 d307 1400"},
        {"backup login 21 (code 2001)", BackupLoginRequest("admin", "1234", 1),
         "26000000 01 d107 1500" + id + pw + "01"},
        {"audio data 24 (code 330)", AudioDataConnectRequest(), "05000000 01 4a01 1800"},
        {"audio command 25 (code 310)", AudioCommandConnectRequest(), "05000000 01 3601 1900"},
        {"keep-alive (code 70)", KeepAliveRequest(), "03000000 01 4600"},
        {"modem idle", ModemIdleMessage(), "01000000 00"},
        {"alarm notice (code 250)", AlarmNoticeMessage({5, 5823, 1, 3}), "08000000 01 fa00 05 bf16 01 03"},
        {"empty message", MakeLinkMessage({}), "00000000"},
    };
    for (auto& c : cases) {
        std::string want = c.hex;
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        EXPECT_EQ(Hex(c.built), want) << c.what;
    }

    // Totals as the protocol lists them.
    EXPECT_EQ(LoginRequest("a", "b", 0).size(), 45u);
    // Text fields have a fixed width, so short names do not shrink the message: 45 less the 4-byte
    // address is 41, and the backup login adds one byte.
    EXPECT_EQ(SearchLoginRequest("a", "b").size(), 41u);
    EXPECT_EQ(BackupLoginRequest("a", "b", 0).size(), 42u);
    EXPECT_EQ(MainDataConnectRequest(1, 0, 0).size(), 16u);
}

TEST(LinkMessage, LoginFieldsAreCutAndAlwaysTerminated) {
    auto m = LoginRequest("0123456789abcdefXYZ", "pw", 0);
    // The first text field starts after 4 length, 1 kind, 2 code and 2 type bytes.
    const uint8_t* id = m.data() + 9;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id)), "0123456789abcde");
    EXPECT_EQ(id[15], 0);
    // A two-byte character that would not leave room for the terminator is left out whole.
    auto k = SearchLoginRequest(std::string(14, 'a') + "\xb0\xa1", "");
    // The 14 letters fill bytes 0 to 13; the pair would take 14 and 15 and leave no zero, so byte
    // 14 must already be the terminator.
    EXPECT_EQ(k[9 + 13], 'a');
    EXPECT_EQ(k[9 + 14], 0);
}

TEST(LinkMessage, ReadersCheckLengthBeforeReading) {
    // Readers take the payload without its length prefix: kind 1, code 10, type 17.
    const uint8_t first[] = {1, 0x0a, 0x00, 0x11, 0x00};
    uint16_t type = 0;
    EXPECT_TRUE(ReadConnectionType(first, 5, &type));
    EXPECT_EQ(type, 17);
    // The type occupies bytes 3 and 4, so four bytes cut it in half.
    EXPECT_FALSE(ReadConnectionType(first, 4, &type));
    EXPECT_FALSE(ReadConnectionType(nullptr, 5, &type));
    uint8_t kind = 0;
    uint16_t code = 0;
    EXPECT_TRUE(ReadRequestHeader(first, 3, &kind, &code));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(code, 10);
    EXPECT_FALSE(ReadRequestHeader(first, 2, &kind, &code));

    auto alarm = AlarmNoticeMessage({7, 5823, 2, 9});
    AlarmNotice n;
    // Adding 4 skips the length prefix. ASSERT stops the test here, as the fields of n mean
    // nothing after a failed parse.
    ASSERT_TRUE(ParseAlarmNotice(alarm.data() + 4, 8, &n));
    EXPECT_EQ(n.camera, 7);
    EXPECT_EQ(n.port, 5823);
    EXPECT_EQ(n.kind, 2);
    EXPECT_EQ(n.sensor, 9);
    EXPECT_FALSE(ParseAlarmNotice(alarm.data() + 4, 7, &n));  // too short for its reader
    // Right code and right length (3 + 5 = 8), so only the kind can cause the refusal; the next
    // case varies only the code.
    auto other = MakeRequest(2, 250, std::vector<uint8_t>(5));
    EXPECT_FALSE(ParseAlarmNotice(other.data() + 4, 8, &n));
    auto code70 = MakeRequest(1, 70, std::vector<uint8_t>(5));
    EXPECT_FALSE(ParseAlarmNotice(code70.data() + 4, 8, &n));
}

TEST(LinkTypes, CommandTypesGroupsAndSessionEnders) {
    // From 16 to 27, even types end the session and belong to the odd command type one above.
    // Types 0 to 15 share 17 but do not end it, and values outside the range fall back to 17.
    struct Case {
        int type;
        bool command;
        int group;
        bool endsSession;
    } cases[] = {
        {0, false, 17, false}, {15, false, 17, false}, {16, false, 17, true},  {17, true, 17, false},
        {18, false, 19, true}, {19, true, 19, false},  {20, false, 21, true},  {21, true, 21, false},
        {22, false, 23, true}, {23, true, 23, false},  {24, false, 25, true},  {25, true, 25, false},
        {26, false, 27, true}, {27, true, 27, false},  {28, false, 17, false}, {-1, false, 17, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IsCommandType(c.type), c.command) << c.type;
        EXPECT_EQ(GroupCommandType(c.type), c.group) << c.type;
        EXPECT_EQ(EndsSession(c.type), c.endsSession) << c.type;
    }
    EXPECT_TRUE(InSameGroup(3, 17));
    // 18 maps to 19, not 17.
    EXPECT_FALSE(InSameGroup(18, 17));
    EXPECT_TRUE(InSameGroup(18, 19));
}
