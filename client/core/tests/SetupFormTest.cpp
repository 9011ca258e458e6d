// The set-up pages' form layer: a table of bindings loads a block into control values, stores them
// back all or nothing, and tells which controls changed; strict numbers and code page 949 texts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "client/core/ClientPageModels.h"
#include "client/core/SetupForm.h"
#include "platform/Cp949.h"

using namespace oku::client::setup;

namespace {

TEST(SetupForm, PortsAreParsedStrictly) {
    struct Case {
        const char* text;
        std::optional<uint16_t> want;
    } cases[] = {
        {"", std::nullopt},      {"abc", std::nullopt},
        {"999", std::nullopt},   {"1000", 1000},
        {"65535", 65535},        {"70000", std::nullopt},
        {"6000x", std::nullopt}, {" 6000", std::nullopt},
        {"+6000", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParsePort(c.text), c.want) << '"' << c.text << '"';

    // The client page's alarm port: refused values leave the stored port as it was, with "Port is Fail".
    for (const auto& c : cases) {
        oku::ClientSystemSettings s{};
        s.alarmPort = 5824;
        std::span<uint8_t> block(reinterpret_cast<uint8_t*>(&s), sizeof s);
        const std::array blocks{block};
        FormValues v{{kIdcAlarmPort, {0, c.text}}};
        FormRefusal r = ClientSettingsForm().Store(v, blocks);
        if (c.want) {
            EXPECT_FALSE(r) << c.text;
            EXPECT_EQ(s.alarmPort, *c.want);
        } else {
            EXPECT_EQ(r.control, kIdcAlarmPort) << c.text;
            EXPECT_EQ(r.stringId, 36);
            EXPECT_EQ(s.alarmPort, 5824);
        }
    }
}

struct Record {
    uint8_t flag;
    uint8_t mode;
    uint16_t port;
    char name[8];
    char password[16];
};

const Form& TestForm() {
    static const Form f({
        {1, 0, 0, 1, FieldKind::kCheck},
        {2, 0, 1, 1, FieldKind::kChoice, 0, 0, {0, 1, 2, 4, 5, 7}},
        {3, 0, 2, 2, FieldKind::kNumber, 1000, 9999, {}, 0, 7, "Port"},
        {4, 0, 4, 8, FieldKind::kText, 0, 0, {}, 0, 0, "Name"},
        {5, 0, 12, 16, FieldKind::kPassword, 0, 0, {}, 0, 0, "Password"},
        {6, 1, 0, 2, FieldKind::kNumber, 0, 65535},  // in the second block
        {7, 1, 100, 2, FieldKind::kNumber, 0, 9},    // past its block: never read or written
    });
    return f;
}

TEST(SetupForm, LoadsStoresAndTellsWhatChanged) {
    Record rec{};
    rec.flag = 7;  // any non-zero shows checked
    rec.mode = 3;  // no item holds 3: the fallback item
    rec.port = 5823;
    std::memcpy(rec.name, "abc", 3);
    std::array<uint8_t, 2> second{0x34, 0x12};
    std::span<uint8_t> b0(reinterpret_cast<uint8_t*>(&rec), sizeof rec);
    const std::array<std::span<uint8_t>, 2> blocks{b0, std::span<uint8_t>(second)};
    const std::array<std::span<const uint8_t>, 2> cblocks{b0, std::span<const uint8_t>(second)};

    FormValues v = TestForm().Load(cblocks);
    EXPECT_EQ(v[1].number, 1);
    EXPECT_EQ(v[2].number, 0);
    EXPECT_EQ(v[3].text, "5823");
    EXPECT_EQ(v[4].text, "abc");
    EXPECT_EQ(v[5].text, "");
    EXPECT_EQ(v[6].text, "4660");
    EXPECT_EQ(v[7].text, "0");

    const Record before = rec;
    const auto beforeSecond = second;
    std::array<std::span<const uint8_t>, 2> beforeBlocks{
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&before), sizeof before),
        std::span<const uint8_t>(beforeSecond)};
    // Stored as shown, nothing moves: the check's 7 and the choice's unknown 3 stay.
    ASSERT_FALSE(TestForm().Store(v, blocks));
    EXPECT_EQ(std::memcmp(&before, &rec, sizeof rec), 0);
    EXPECT_TRUE(TestForm().Changed(beforeBlocks, cblocks).empty());
    // A check cleared and set again is stored as 1.
    v[1].number = 0;
    ASSERT_FALSE(TestForm().Store(v, blocks));
    v[1].number = 1;
    ASSERT_FALSE(TestForm().Store(v, blocks));
    EXPECT_EQ(rec.flag, 1);
    EXPECT_EQ(TestForm().Changed(beforeBlocks, cblocks), (std::vector<int>{1}));

    // One refused value: nothing at all is written.
    v[2].number = 5;
    v[4].text = "xyz";
    v[3].text = "12a";
    const Record held = rec;
    FormRefusal r = TestForm().Store(v, blocks);
    EXPECT_EQ(r.control, 3);
    EXPECT_EQ(r.stringId, 7);
    EXPECT_EQ(std::memcmp(&held, &rec, sizeof rec), 0);

    v[3].text = "9999";
    ASSERT_FALSE(TestForm().Store(v, blocks));
    EXPECT_EQ(rec.mode, 7);
    EXPECT_EQ(rec.port, 9999);
    EXPECT_STREQ(rec.name, "xyz");
}

TEST(SetupForm, TextsAreKeptInCodePage949AndCutOnCharacters) {
    Record rec{};
    std::span<uint8_t> b0(reinterpret_cast<uint8_t*>(&rec), sizeof rec);
    const std::array<std::span<uint8_t>, 1> blocks{b0};
    struct Case {
        const char* typed;
        const char* stored;  // UTF-8 of what the 8-byte field keeps; null: refused
    } cases[] = {
        {"abcdefg", "abcdefg"},
        {"abcdefgh", "abcdefg"},                                         // 7 bytes and the NUL
        {"abc\xEA\xB0\x80\xEA\xB0\x80", "abc\xEA\xB0\x80\xEA\xB0\x80"},  // "abc" and two Hangul: 7 bytes
        {"abcd\xEA\xB0\x80\xEA\xB0\x80", "abcd\xEA\xB0\x80"},            // the second would split: dropped
        {"\xF0\x9F\x98\x80", nullptr},                                   // no such character in code page 949
    };
    for (const auto& c : cases) {
        std::memset(rec.name, 'Z', sizeof rec.name);
        FormValues v{{4, {0, c.typed}}};
        FormRefusal r = TestForm().Store(v, blocks);
        if (!c.stored) {
            EXPECT_TRUE(r) << c.typed;
            EXPECT_FALSE(r.text.empty());
            continue;
        }
        ASSERT_FALSE(r) << c.typed;
        EXPECT_EQ(oku::cp949ToUtf8(oku::fieldText(rec.name, sizeof rec.name)), c.stored);
        EXPECT_EQ(rec.name[7], 0);
    }
    // Passwords: at most 15 bytes a stored password can hold.
    for (auto [typed, ok] : {std::pair{"secret", true},
                             {"123456789012345", true},
                             {"1234567890123456", false},
                             {"tab\there", false}}) {
        FormValues v{{5, {0, typed}}};
        EXPECT_EQ(!TestForm().Store(v, blocks), ok) << typed;
    }
}

}  // namespace
