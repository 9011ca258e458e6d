// The test recorder's accounts, configuration and messages, in-process.
#include <gtest/gtest.h>

#include "client/core/RecorderConfig.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/link/LinkMessage.h"
#include "tools/oku-recsim/RecorderMessages.h"
#include "tools/oku-recsim/RecorderSim.h"
#include "tools/oku-recsim/SimConfig.h"
#include "tools/oku-recsim/SimOptions.h"
#include "tools/oku-recsim/SimUsers.h"
#include "tools/oku-store/SyntheticFrames.h"

using namespace oku::recsim;
using oku::link::GetU16;
using oku::link::GetU32;

TEST(RecsimUsers, UsersFilesAreReadOrRefusedWithoutShowingPasswords) {
    std::vector<SimUser> users;
    std::string error;
    // The text mixes what the parser must cope with: a comment, an empty line, CRLF and LF line
    // ends, and leading and doubled spaces. Five lines give three accounts.
    ASSERT_TRUE(ParseUsers("# accounts\r\n\nadmin adminpw 0\r\n  power  ppw 1\nuser upw 2\n", users, error))
        << error;
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[1].id, "power");
    EXPECT_EQ(users[1].password, "ppw");
    EXPECT_EQ(users[2].level, kUser);

    struct Case {
        const char* text;
        const char* says;
    };
    const Case bad[] = {
        {"admin hush-secret\n", "line 1: want ID PASSWORD LEVEL"},
        {"admin hush-secret 3\n", "line 1: the level"},
        {"admin hush-secret 0 extra\n", "line 1: want"},
        {"# nothing\nsixteen-bytes-id hush-secret 0\n", "line 2: IDs and passwords hold at most 15 bytes"},
        {"admin x 0\nadmin hush-secret 1\n", "line 2: the ID admin is given twice"},
        {"\n# only comments\n", "no account"},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(ParseUsers(c.text, users, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The first five texts hold this password, so a message that quoted the offending line or
        // field would fail here.
        EXPECT_EQ(error.find("hush-secret"), std::string::npos) << error;
    }
}

TEST(RecsimConfig, LoginsAreCheckedAgainstTheUserRecords) {
    const auto config =
        BuildSimConfig({3, 5823, "site"}, {{"admin", "apw", 0}, {"power", "ppw", 1}, {"user", "upw", 2}});
    struct Case {
        const char* id;
        const char* password;
        uint16_t result;
        int index;
    };
    // An accepted login gives the user's level plus 2: levels 0, 1 and 2 become 2, 3 and 4. A
    // known ID with a wrong password gives 1 and still names the record, here index 2; an unknown
    // ID gives 0 and index -1.
    const Case cases[] = {{"admin", "apw", 2, 0}, {"power", "ppw", 3, 1},   {"user", "upw", 4, 2},
                          {"user", "apw", 1, 2},  {"nobody", "apw", 0, -1}, {"", "", 0, -1}};
    for (const Case& c : cases) {
        const auto check = CheckLogin(config, c.id, c.password);
        EXPECT_EQ(check.result, c.result) << c.id;
        EXPECT_EQ(check.userIndex, c.index) << c.id;
    }
    // Three cameras were asked for, so 2 is the last one in use and 3 the first that is not.
    EXPECT_EQ(config.camera(2).u8(oku::camera_record::kInUse), 1);
    EXPECT_EQ(config.camera(3).u8(oku::camera_record::kInUse), 0);
    EXPECT_EQ(config.systemConfig().u16(oku::dvr_system::kServerPort), 5823);
    EXPECT_EQ(config.systemConfig().text(oku::dvr_system::kSiteLocation, oku::dvr_system::kSiteLocationSize),
              "site");
    // Manual output follows the level: the level 2 account has it off, the level 1 account has it
    // on.
    EXPECT_EQ(config.user(2).u8(oku::user_record::kManualOutput), 0);
    EXPECT_EQ(config.user(1).u8(oku::user_record::kManualOutput), 1);
}

TEST(RecsimConfig, TheCallbackAccountLogsInAsTheFirstAdministratorUnlessTurnedOff) {
    // The administrator is the second record on purpose. Index 1 in the result then shows that the
    // account is matched by level and not simply given the first record.
    const auto config = BuildSimConfig({3, 5823, "site"}, {{"user", "upw", 2}, {"admin", "apw", 0}});
    struct Case {
        const char* password;
        bool taken;
        uint16_t result;
        int index;
    };
    // Turned off, the account is answered like an unknown ID, 0 and -1. Turned on with a wrong
    // password it gives 1, but with index -1, unlike an ordinary user's wrong password, which
    // names the record.
    const Case cases[] = {{"3907716", true, 2, 1}, {"3907716", false, 0, -1}, {"wrong", true, 1, -1}};
    for (const Case& c : cases) {
        const auto check = CheckLogin(config, "korvo", c.password, c.taken);
        EXPECT_EQ(check.result, c.result) << c.password << " " << c.taken;
        EXPECT_EQ(check.userIndex, c.index) << c.password << " " << c.taken;
    }
    // A user record of that ID is the account.
    const auto own = BuildSimConfig({3, 5823, "site"}, {{"korvo", "other", 2}});
    // The record's own password decides even with the callback account turned on: the callback
    // password is now just a wrong one, and the right one gives level 2 + 2 = 4.
    EXPECT_EQ(CheckLogin(own, "korvo", "3907716", true).result, 1);
    EXPECT_EQ(CheckLogin(own, "korvo", "other", true).result, 4);
}

TEST(RecsimConfig, ColourValuesAre32BitValuesOf128) {
    const auto config = BuildSimConfig({4, 5823, "site"}, DefaultUsers());
    // Only four cameras are configured, so camera 15 shows that the values are filled in for
    // cameras not in use as well.
    for (int n : {0, 15})
        for (size_t at : {306u, 310u, 314u, 318u, 326u})
            EXPECT_EQ(config.camera(n).u32(at), 128u) << n << " " << at;
}

TEST(RecsimMessages, TheLoginReplyCarriesTheConfigurationOnlyWhenAccepted) {
    const auto config = BuildSimConfig({4, 5823, "site"}, DefaultUsers());
    LoginReplyFields f;
    f.result = 2;
    f.userIndex = 0;
    f.model = 0x10001100;
    f.cameraMask = 0xF;
    f.capabilityA = 1;
    f.capabilityB = 4;
    f.locks = {0, 1, 0};
    auto m = LoginReplyMessage(f, config);
    // A message is a four-byte length followed by the payload, and the length does not count
    // itself. Offsets on p below are payload offsets, four less than those on m.
    ASSERT_EQ(m.size(), 4 + oku::kLoginReplySize);
    EXPECT_EQ(GetU32(&m[0]), oku::kLoginReplySize);
    const uint8_t* p = &m[4];
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(GetU16(p + 1), 20);
    EXPECT_EQ(GetU16(p + 3), 2);
    EXPECT_EQ(GetU32(p + 9), 0x10001100u);
    EXPECT_EQ(GetU32(p + 13), 0xFu);
    EXPECT_EQ(p[17], 1);
    EXPECT_EQ(p[18], 4);
    EXPECT_EQ(p[57073], 1);
    oku::RecorderConfig back;
    // The client's own reader takes the payload back, so both sides must agree on the whole layout
    // for the two configurations to be equal.
    ASSERT_EQ(back.LoadFromLoginReply({p, oku::kLoginReplySize}), 1);
    EXPECT_EQ(back, config);

    // Only the result changes; model, camera mask and capabilities are still set in f. The refusal
    // must not carry them: after the length (4 bytes) and the type and result fields (5 bytes),
    // the remaining 23 - 9 = 14 bytes are zero.
    f.result = 1;
    m = LoginReplyMessage(f, config);
    ASSERT_EQ(m.size(), 4u + 19);
    EXPECT_EQ(GetU16(&m[7]), 1);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 9, m.end()), std::vector<uint8_t>(14, 0));

    auto refresh = ConfigRefreshMessage(0x5, config);
    ASSERT_EQ(refresh.size(), 4 + oku::kConfigRefreshSize);
    // The refresh is loaded over the configuration that came with the login reply, and the result
    // must still equal the recorder's.
    ASSERT_EQ(back.LoadFromRefresh({&refresh[4], oku::kConfigRefreshSize}), 1);
    EXPECT_EQ(back, config);

    // The reply has a six-byte head, alone or followed by sixteen entries: 16 * 152 = 2432 bytes
    // in the second case and 16 * 4 = 64 in the third.
    EXPECT_EQ(ControlLockReplyMessage(0, 0, config).size(), 4u + 6);
    EXPECT_EQ(ControlLockReplyMessage(0, 1, config).size(), 4u + 6 + 16 * 152);
    EXPECT_EQ(ControlLockReplyMessage(1, 2, config).size(), 4u + 6 + 16 * 4);
}

TEST(RecsimMessages, LiveFramesGoWholeOrInPiecesTheClientTellsApart) {
    std::vector<uint8_t> data(10000);
    // Multiplying by 7 gives a pattern that repeats only every 256 bytes. As 3000 is no multiple
    // of 256, stretches 3000 bytes apart differ (byte 0 is 0, byte 3000 is 8), so swapped or
    // shifted pieces do not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);

    // A piece size of 0 turns splitting off, so the frame is one message of length 10000 + 14 =
    // 10014.
    auto whole = LiveFrameMessages(3, 1, 352, 240, data, 0);
    ASSERT_EQ(whole.size(), 1u);
    const uint8_t* p = &whole[0][4];
    EXPECT_EQ(GetU32(&whole[0][0]), 14u + data.size());  // a whole frame: length = n + 14
    EXPECT_EQ(GetU16(p + 1), 80);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[4], 3);
    EXPECT_EQ(p[5], 1);
    EXPECT_EQ(GetU16(p + 6), 352);
    EXPECT_EQ(GetU16(p + 8), 240);
    EXPECT_EQ(GetU32(p + 10), data.size());
    EXPECT_EQ(std::vector<uint8_t>(p + 14, p + 14 + data.size()), data);

    auto pieces = LiveFrameMessages(3, 1, 352, 240, data, 3000);
    ASSERT_EQ(pieces.size(), 4u);
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto& m = pieces[i];
        // The data size n sits at payload offset 10, in a piece as in a whole frame. A reader
        // tells the two apart by length minus n: 14 for a whole frame, 15 for a piece.
        const uint32_t length = GetU32(&m[0]), n = GetU32(&m[4 + 10]);
        EXPECT_EQ(length, n + 15);  // a piece: length = n + 15, its last byte the last-piece flag
        EXPECT_EQ(m.back(), i + 1 == pieces.size() ? 1 : 0);
        // Drops the length and the 14-byte frame head in front and the flag byte at the end,
        // leaving only picture data to join.
        joined.insert(joined.end(), m.begin() + 4 + 14, m.end() - 1);
    }
    EXPECT_EQ(joined, data);
}

// A live frame's send stamp sits in a JPEG comment: the picture decodes as before and the stamp reads
// back; payloads without a JPEG stay as they are and carry no stamp.
TEST(RecsimMessages, LiveFramesCarryTheirSendTimeInAJpegComment) {
    std::string error;
    auto encoder = oku::storetool::MakeMjpegEncoder(704, 480, 60, error);
    ASSERT_TRUE(encoder) << error;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(encoder->Encode(5, SYSTEMTIME{2024, 5, 5, 17, 10, 4, 0, 250}, payload));
    // The payload opens with a bitmap header, whose width is at offset 4 and height at offset 8.
    EXPECT_EQ(GetU32(&payload[4]), 704u);
    EXPECT_EQ(GetU32(&payload[8]), 480u);

    // All eight bytes of the stamp differ, so a changed byte order or a lost half would show when
    // it is read back.
    const auto stamped = WithSendStamp(payload, 0x0123456789ABCDEFull);
    ASSERT_EQ(stamped.size(), payload.size() + kSendStampSize);
    EXPECT_EQ(GetU32(&stamped[20]), GetU32(&payload[20]) + kSendStampSize);  // biSizeImage
    uint64_t sent = 0;
    ASSERT_TRUE(ReadSendStamp(stamped, sent));
    EXPECT_EQ(sent, 0x0123456789ABCDEFull);
    EXPECT_FALSE(ReadSendStamp(payload, sent));

    ASSERT_TRUE(MJPEG_DecoderInit());
    // Both buffers have the same size, two bytes for each pixel. The stamped and the plain payload
    // are decoded with the same settings and must match byte for byte, since a decoder skips a
    // JPEG comment.
    std::vector<uint8_t> a(704 * 480 * 2), b(a.size());
    EXPECT_EQ(MJPEG_Decoder(payload.data(), payload.size(), a.data(), a.size(), 704, 480, 0, 0), 1);
    EXPECT_EQ(MJPEG_Decoder(stamped.data(), stamped.size(), b.data(), b.size(), 704, 480, 0, 0), 1);
    MJPEG_DecoderDestroy();
    EXPECT_EQ(a, b);

    // Sixty bytes of 7 contain no JPEG start marker (FF D8), so there is no place for a comment
    // and the payload must come back unchanged.
    const std::vector<uint8_t> notJpeg(60, 7);
    EXPECT_EQ(WithSendStamp(notJpeg, 1), notJpeg);
    EXPECT_FALSE(ReadSendStamp(notJpeg, sent));
}

namespace {
// Builds the argument array main would get. The program name goes first because the options start
// at index 1. args is taken by value, so the insertion leaves the caller's list alone and the
// pointers stay valid during the call.
bool ParseArgs(std::vector<const char*> args, SimOptions& o, std::string& error) {
    args.insert(args.begin(), "oku-recsim");
    return ParseSimOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), o, error);
}
}  // namespace

TEST(RecsimOptions, PictureSizeAndQuality) {
    const auto parse = ParseArgs;
    SimOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--port", "0"}, o, error)) << error;
    EXPECT_EQ(o.width, 352);
    EXPECT_EQ(o.height, 240);
    EXPECT_EQ(o.quality, 75);
    // The same SimOptions is parsed into again, so the new values must replace the defaults
    // checked above.
    ASSERT_TRUE(parse({"--port", "0", "--size", "704x480", "--quality", "40"}, o, error)) << error;
    EXPECT_EQ(o.width, 704);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.quality, 40);
    // Some of these are malformed (a missing number, a third one) and others have the right form
    // but a size that is not taken, such as 705 where 704 was accepted. Each gets fresh options,
    // so nothing carries over from the one before.
    for (auto bad : {"705x480", "704", "704x", "x480", "8x8", "704x2000", "704x480x2"}) {
        SimOptions b;
        EXPECT_FALSE(parse({"--port", "0", "--size", bad}, b, error)) << bad;
    }
    for (auto bad : {"0", "101", "high"}) {
        SimOptions b;
        EXPECT_FALSE(parse({"--port", "0", "--quality", bad}, b, error)) << bad;
    }
}

// Play goes at the program's speed unless the command line fixes the pause between frames.
TEST(RecsimOptions, PlayPeriod) {
    SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseArgs({"--port", "0"}, o, error)) << error;
    // -1 marks a period that was not given, which keeps it apart from 0, a real period without a
    // pause. That is why "-1" on the command line is refused below.
    EXPECT_EQ(o.playPeriodMs, -1);
    // 0 and 1000 are the two ends of the range; 1001 below is the first value past it.
    for (auto [text, ms] : {std::pair{"0", 0}, {"1000", 1000}}) {
        SimOptions p;
        ASSERT_TRUE(ParseArgs({"--port", "0", "--play-period", text}, p, error)) << error;
        EXPECT_EQ(p.playPeriodMs, ms);
    }
    for (auto bad : {"-1", "1001", "fast", ""}) {
        SimOptions b;
        EXPECT_FALSE(ParseArgs({"--port", "0", "--play-period", bad}, b, error)) << bad;
    }
}

// A search client's frame request (1019) naming a camera past the recorder's sixteen is answered as
// "no frame" without touching the per-camera state (a sanitized build stops at an index past it).
TEST(RecsimSearch, AFrameRequestForACameraPastSixteenIsRefused) {
    RecorderSim sim(SimOptions{}, DefaultUsers());
    Session session;
    session.peer = 0x0100007F;
    bool accepted = false;
    std::vector<uint8_t> reply;
    const auto login = oku::link::SearchLoginRequest("admin", "admin");
    // The login fills in the session the requests below run under. The handlers take a payload
    // without its length, so the first kLengthSize bytes are cut off here and again for each
    // request.
    ASSERT_TRUE(sim.ModemLogin(std::span(login).subspan(oku::link::kLengthSize), session, accepted, reply));
    ASSERT_TRUE(accepted);
    // The login went in through the modem entry; from here the session counts as a TCP one.
    session.via = Session::Via::kTcp;
    // Cameras count from 0, so 16 is the first past the end, and 255 is the largest the one-byte
    // field can hold.
    for (uint8_t camera : {uint8_t{16}, uint8_t{17}, uint8_t{200}, uint8_t{255}}) {
        const uint8_t body[7] = {8, 0, 10, 0, 3, 0, camera};
        const auto request = oku::link::MakeRequest(1, 1019, body);
        sim.HandleRequest(session, std::span(request).subspan(oku::link::kLengthSize),
                          oku::link::kTypeSearchCommand);
    }
    size_t asked = 0;
    // Adds one for each log line that names the request. Four lines for four requests show that
    // the recorder handled each and went on to the next.
    for (const auto& line : sim.Log().Lines()) asked += line.find(" 1019") != std::string::npos;
    EXPECT_EQ(asked, 4u);
}
