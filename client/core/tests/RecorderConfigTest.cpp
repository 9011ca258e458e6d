/*
 * Checks the byte layout of a recorder's configuration and the messages that carry it. The four
 * sections lie back to back in one image; a login reply or a refresh loads that image, and a
 * change request sends chosen sections back, each behind a tag. The tests pin the sizes and
 * offsets as literal numbers, then pass patterned bytes through load, build and parse to show that
 * each section lands in its place. Others feed in short or malformed messages and expect a result
 * of 0 with the target unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "client/core/ConfigChangeRequest.h"
#include "client/core/RecorderConfig.h"

using namespace oku;

namespace {

// The (i >> 8) term changes the sequence from one 256-byte block to the next, so data displaced by
// a multiple of 256 does not compare equal: pattern(0) is 1 but pattern(256) is 8. The sequence
// repeats only after 65536 bytes, more than the 57053 of the whole image.
uint8_t pattern(size_t i) {
    return static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + 1) & 0xFF);
}

// A log-in reply as a recorder sends it (from its kind byte): result 2, then the four sections with
// patterned bytes and the three lock bytes.
std::vector<uint8_t> loginReplyFixture() {
    std::vector<uint8_t> m(kLoginReplySize, 0);
    m[0] = 1;
    m[1] = kLoginReplyCode;
    m[3] = 2;
    m[17] = 0x44;
    m[18] = 16;
    for (size_t i = 0; i < kRecorderConfigSize; ++i) m[kLoginReplySectionsAt + i] = pattern(i);
    m[kLoginReplyLocksAt] = 0;
    m[kLoginReplyLocksAt + 1] = 1;
    m[kLoginReplyLocksAt + 2] = 0;
    return m;
}

// Low byte first: 8B 0A 00 00 reads as 2699. The cast keeps the top byte's shift out of the sign
// bit of int.
uint32_t lengthField(const std::vector<uint8_t>& req) {
    return req[0] | req[1] << 8 | req[2] << 16 | static_cast<uint32_t>(req[3]) << 24;
}

}  // namespace

TEST(RecorderConfig, GoldenSectionSizesPositionsAndRequestLengths) {
    struct Row {
        int tag;
        size_t size, image, login, refresh;
        // The length leaves out its own four bytes and counts 3 for kind and code, 2 for the tag,
        // the section, and 9 for tag 5 with the seven flags. For the system section that is 3 + 2
        // + 2685 + 9 = 2699.
        uint32_t lengthAlone;
    } rows[] = {
        {kTagSystem, 2685, 0, 19, 7, 2699},
        {kTagCameras, 23488, 2685, 2704, 2692, 23502},
        {kTagSensors, 8480, 26173, 26192, 26180, 8494},
        {kTagUsers, 22400, 34653, 34672, 34660, 22414},
    };
    RecorderConfig cfg;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tag);
        EXPECT_EQ(configSectionSize(r.tag), r.size);
        EXPECT_EQ(cfg.section(r.tag).size(), r.size);
        EXPECT_EQ(RecorderConfig::imageOffset(r.tag), r.image);
        EXPECT_EQ(RecorderConfig::loginReplyOffset(r.tag), r.login);
        EXPECT_EQ(RecorderConfig::refreshOffset(r.tag), r.refresh);
        // Tags count from 1 and mask bits from 0, so tag 4 is selected by mask 8.
        unsigned mask = 1u << (r.tag - 1);
        EXPECT_EQ(ConfigChangeRequestLength(mask), r.lengthAlone);
        auto req = BuildConfigChangeRequest(cfg, mask, {});
        EXPECT_EQ(lengthField(req), r.lengthAlone);
        EXPECT_EQ(req.size(), r.lengthAlone + 4u);
    }
    EXPECT_EQ(BuildConfigChangeRequest(cfg, kSendSystem, {}).size(), 2703u);
    // One head and one flags block serve all four sections: 3 + 4 * 2 + 57053 + 9 = 57073.
    EXPECT_EQ(ConfigChangeRequestLength(kSendAll), 57073u);
    EXPECT_EQ(kRecorderConfigSize, 57053u);
    // A tag outside 1 to 4 yields an empty span.
    EXPECT_EQ(cfg.section(0).size(), 0u);
    EXPECT_EQ(cfg.section(5).size(), 0u);
    EXPECT_EQ(kCameraRecordSize * 16, kDvrCameraConfigSize);
    EXPECT_EQ(kSensorRecordSize * 16, kDvrSensorConfigSize);
    EXPECT_EQ(kUserRecordSize * 128 + 1024, kDvrUserConfigSize);
}

TEST(RecorderConfig, RequestBytesAreTaggedInOrderWithTheFlagsLast) {
    auto cfg = std::make_unique<RecorderConfig>();
    cfg->system.fill(0x11);
    cfg->users.fill(0x44);
    ConfigChangeFlags flags;
    flags.bytes = {1, 0, 0, 0, 1, 0, 0};
    auto req = BuildConfigChangeRequest(*cfg, kSendUsers | kSendSystem, flags);
    // Asserted, not just expected, because the checks below index into the request by these
    // positions.
    ASSERT_EQ(req.size(), 4u + 3 + 2 + 2685 + 2 + 22400 + 9);
    EXPECT_EQ(std::vector<uint8_t>(req.begin() + 4, req.begin() + 9),
              (std::vector<uint8_t>{1, 170, 0, 1, 0}));
    EXPECT_EQ(req[9], 0x11);
    EXPECT_EQ(req[9 + 2684], 0x11);
    size_t users = 9 + 2685;
    // Users follow system directly, since sections go out by ascending tag and the ones not
    // selected leave no gap.
    EXPECT_EQ(req[users], 4);
    EXPECT_EQ(req[users + 1], 0);
    EXPECT_EQ(req[users + 2], 0x44);
    EXPECT_EQ(std::vector<uint8_t>(req.end() - 9, req.end()),
              (std::vector<uint8_t>{5, 0, 1, 0, 0, 0, 1, 0, 0}));
}

TEST(RecorderConfig, LoginReplyToChangeRequestAndBackIsEqual) {
    auto reply = loginReplyFixture();
    auto cfg = std::make_unique<RecorderConfig>();
    ASSERT_EQ(cfg->LoadFromLoginReply(reply), 1);
    for (int tag = kTagSystem; tag <= kTagUsers; ++tag) {
        auto s = cfg->section(tag);
        ASSERT_EQ(std::memcmp(s.data(), reply.data() + RecorderConfig::loginReplyOffset(tag), s.size()), 0)
            << tag;
    }
    // The user section's tail goes back exactly as received.
    auto tail = cfg->userTail();
    // The tail starts after 128 user records of 167 bytes, at 21376 within the section, and ends
    // where the lock bytes begin: 34672 + 21376 + 1024 = 57072.
    ASSERT_EQ(tail.size(), 1024u);
    EXPECT_EQ(std::memcmp(tail.data(), reply.data() + 34672 + 21376, 1024), 0);

    struct Case {
        unsigned sections;
        ConfigChangeFlags flags;
    } cases[] = {
        {kSendAll, {{1, 1, 1, 1, 1, 1, 0}}},
        {kSendUsers, {{0, 0, 0, 0, 1, 0, 0}}},
        {kSendCameras | kSendSensors, {{0, 0, 0, 7, 0, 0, 0}}},  // the output page's flag in byte 3
        {kSendSystem | kSendCameras, {{0, 0, 0, 0, 0, 3, 0}}},   // the alarm page lives in both
        {kSendSystem, {{1, 0, 0, 0, 0, 0, 1}}},                  // the advanced dialog with its option
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections);
        auto req = BuildConfigChangeRequest(*cfg, c.sections, c.flags);
        ASSERT_EQ(lengthField(req), req.size() - 4);
        auto back = std::make_unique<ConfigChange>();
        // The parser takes the message from its kind byte, so the length field is skipped here.
        ASSERT_EQ(ParseConfigChangeRequest(std::span(req).subspan(4), *back), 1);
        EXPECT_EQ(back->sections, c.sections);
        EXPECT_EQ(back->flags, c.flags);
        for (int tag = kTagSystem; tag <= kTagUsers; ++tag) {
            bool sent = c.sections & (1u << (tag - 1));
            auto got = back->config.section(tag), want = cfg->section(tag);
            bool equal = std::equal(got.begin(), got.end(), want.begin());
            // Checks both directions: a sent section must match, and one not sent must still
            // differ from the patterned source because the fresh target was never written there.
            EXPECT_EQ(equal, sent) << "tag " << tag;
        }
    }
}

TEST(RecorderConfig, RefreshReplacesTheImageAndBadMessagesChangeNothing) {
    std::vector<uint8_t> refresh(kConfigRefreshSize, 0);
    refresh[0] = 1;
    refresh[1] = 230 & 0xFF;
    refresh[2] = 0;
    // Shifted by 5 against the login fixture, so the two images differ from their first byte (144
    // here, 1 there) and a partial load from the wrong message would show.
    for (size_t i = 0; i < kRecorderConfigSize; ++i) refresh[kConfigRefreshSectionsAt + i] = pattern(i + 5);
    auto cfg = std::make_unique<RecorderConfig>();
    ASSERT_EQ(cfg->LoadFromRefresh(refresh), 1);
    EXPECT_EQ(cfg->system[0], pattern(5));
    EXPECT_EQ(cfg->users.back(), pattern(kRecorderConfigSize - 1 + 5));

    auto before = std::make_unique<RecorderConfig>(*cfg);
    auto reply = loginReplyFixture();
    EXPECT_EQ(cfg->LoadFromLoginReply(std::span(reply).first(kLoginReplyLocksAt - 1)), 0);  // one byte short
    EXPECT_EQ(cfg->LoadFromRefresh(reply), 0);  // code 20, not 230
    EXPECT_EQ(cfg->LoadFromLoginReply({}), 0);
    // Compared once after all three failed loads, so none of them may have copied even part of the
    // image.
    EXPECT_TRUE(*cfg == *before);
    EXPECT_EQ(cfg->LoadFromLoginReply(std::span(reply).first(kLoginReplyLocksAt)),
              1);  // the locks are not its part
}

TEST(RecorderConfig, MalformedRequestsAreRefusedAndChangeNothing) {
    auto cfg = std::make_unique<RecorderConfig>();
    cfg->sensors.fill(3);
    auto good = BuildConfigChangeRequest(*cfg, kSendCameras | kSendSensors, {});
    std::vector<uint8_t> payload(good.begin() + 4, good.end());
    // Each edit works on its own copy of the valid payload, so every row below has a single
    // defect.
    auto with = [&](auto edit) {
        auto p = payload;
        edit(p);
        return p;
    };
    // Index of the low byte of the second tag, 3 + 2 + 23488 = 23493, which the last three rows
    // overwrite.
    size_t sensorsTag = 3 + 2 + kDvrCameraConfigSize;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
        {"empty", {}},
        {"kind 2", with([](auto& p) { p[0] = 2; })},
        {"code 171", with([](auto& p) { p[1] = 171; })},
        {"cut in a section", with([](auto& p) { p.resize(100); })},
        {"flags cut", with([](auto& p) { p.pop_back(); })},
        {"byte after the flags", with([](auto& p) { p.push_back(0); })},
        {"no tag 5", with([](auto& p) { p.resize(p.size() - 9); })},
        {"unknown tag", with([&](auto& p) { p[sensorsTag] = 9; })},
        {"tag out of order", with([&](auto& p) { p[sensorsTag] = 1; })},
        {"tag twice", with([&](auto& p) { p[sensorsTag] = 2; })},
    };
    for (auto& [what, p] : bad) {
        auto out = std::make_unique<ConfigChange>();
        // The marker reveals a parser that stores sections as it goes: in the later rows the
        // camera section is intact and the defect comes after it.
        out->config.cameras.fill(0x5A);
        EXPECT_EQ(ParseConfigChangeRequest(p, *out), 0) << what;
        EXPECT_EQ(out->sections, 0u) << what;
        EXPECT_EQ(out->config.cameras[0], 0x5A) << what;
        EXPECT_EQ(out->config.sensors[0], 0) << what;
    }
}

TEST(RecorderConfig, RecordsByIndexAndBoundedFields) {
    auto cfg = std::make_unique<RecorderConfig>();
    auto cam = cfg->camera(15);
    ASSERT_EQ(cam.size(), kCameraRecordSize);
    EXPECT_TRUE(cam.setText(camera_record::kTitle, camera_record::kTitleSize, "Gate"));
    // Comparing five bytes includes the terminating NUL.
    EXPECT_EQ(std::memcmp(&cfg->cameras[15 * 1468 + 2], "Gate", 5), 0);
    EXPECT_TRUE(cfg->camera(16).empty());
    EXPECT_TRUE(cfg->camera(-1).empty());
    EXPECT_TRUE(cfg->user(128).empty());
    // The same address shows that a record is a view into the section, so edits through it change
    // the configuration itself.
    EXPECT_EQ(cfg->user(127).bytes().data(), cfg->users.data() + 127 * 167);
    EXPECT_EQ(cfg->userTail().data(), cfg->users.data() + 21376);

    // A text longer than its field is cut to leave the NUL, never inside a two-byte character.
    auto sys = cfg->systemConfig();
    std::string longName(14, 'a');
    longName += "\xB0\xA1";  // one two-byte character straddling byte 15
    // False reports the cut, yet the 14 bytes that fit are stored.
    EXPECT_FALSE(sys.setText(dvr_system::kSiteLocation, dvr_system::kSiteLocationSize, longName));
    EXPECT_EQ(sys.text(dvr_system::kSiteLocation, dvr_system::kSiteLocationSize), std::string(14, 'a'));
    EXPECT_EQ(cfg->system[dvr_system::kAdminName], 0);  // the next field untouched

    // 5823 is 0x16BF, stored low byte first.
    sys.setU16(dvr_system::kServerPort, 5823);
    EXPECT_EQ(cfg->system[133], 0xBF);
    EXPECT_EQ(cfg->system[134], 0x16);
    EXPECT_EQ(sys.u16(dvr_system::kServerPort), 5823);
    // Offsets past the record read 0 and write nothing.
    sys.setU16(kDvrSystemConfigSize - 1, 0xFFFF);
    EXPECT_EQ(cfg->system.back(), 0);
    EXPECT_EQ(sys.u16(kDvrSystemConfigSize - 1), 0);
    // The field's declared 16 bytes must lie inside the record, even though "x" and its NUL would
    // fit in the four that remain.
    EXPECT_FALSE(sys.setText(kDvrSystemConfigSize - 4, 16, "x"));
}
