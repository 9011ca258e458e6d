// The remote search messages byte for byte, the readers' checks on what a recorder sends, and the
// joining of fragmented responses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/link/FragmentJoiner.h"
#include "libs/link/LinkTypes.h"
#include "platform/Bytes.h"
#include "search/remote/CSearchClient.h"
#include "search/remote/RemoteSearchProtocol.h"
#include "search/remote/SearchLinkOwner.h"

using namespace oku::search;
using Bytes = std::vector<uint8_t>;

namespace {

// Turns spaced hex text into bytes. Spaces may stand only between whole pairs, because each step
// reads two digits and moves on by two.
Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// A response payload: kind, code, then `size` body bytes of zero.
Bytes Response(uint16_t code, size_t size, uint8_t kind = 1) {
    // The head is the kind byte followed by the code, low byte first, so a body offset n in a
    // message description is index 3 + n here.
    Bytes p(kHead + size, 0);
    p[0] = kind;
    oku::bytes::storeLe16(p.data() + 1, code);
    return p;
}

// The day of the week and the milliseconds stay zero, which is why expected bytes with a whole
// SYSTEMTIME show 0000 after the month and at the end.
SYSTEMTIME Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
    SYSTEMTIME t{};
    t.wYear = y, t.wMonth = mo, t.wDay = d, t.wHour = h, t.wMinute = mi, t.wSecond = s;
    return t;
}

// Copies bytes because the offsets used, such as 2439, are odd and not aligned for a SYSTEMTIME.
void PutTime(Bytes& p, size_t at, const SYSTEMTIME& t) {
    std::memcpy(p.data() + at, &t, sizeof t);
}

// A 1023 with a frame of camera `camera` and `length` payload bytes (descriptor length `said`).
Bytes PlayFrame(uint8_t camera, int32_t length, int32_t said) {
    // The body is a 4-byte version, the 32-byte descriptor, the payload, two 16-byte side blocks
    // and one action byte. The payload therefore starts at 39, and 40 payload bytes make a message
    // of 112.
    Bytes p = Response(kRsPlayFrame, 4 + 32 + static_cast<size_t>(length) + 33);
    oku::bytes::storeLe32(p.data() + 3, 4);
    tagFrameInfo info{};
    info.time = Time(2024, 5, 17, 8, 10, 3);
    info.nCamera = camera;
    info.nFlags = 1;
    // The descriptor's length is set apart from the real one so that a test can make the two
    // disagree.
    info.nLength = said;
    info.nOffset = 96;
    std::memcpy(p.data() + 7, &info, sizeof info);
    // The pattern makes a shifted copy visible: byte 39 holds 273 cut to 8 bits, which is 17.
    for (int32_t i = 0; i < length; ++i) p[39 + static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    std::memset(p.data() + 39 + length, 'T', 16);
    std::memset(p.data() + 55 + length, 'S', 16);
    p[71 + static_cast<size_t>(length)] = 2;
    return p;
}

}  // namespace

// Compares each builder's output with literal bytes, so a change of field order, width or byte
// order shows up here.
TEST(RemoteSearchRequests, EveryRequestHasItsBytes) {
    const SYSTEMTIME t = Time(2024, 5, 17, 8, 10, 3);
    struct Case {
        const char* what;
        Bytes built;
        const char* bytes;
    };
    // The first four bytes are a little-endian count of what follows them, not counting
    // themselves. For the load request that is 5: one byte of kind, two of code (f103 is 1009) and
    // two of argument. AdvancedRequest is given non-zero arguments that some codes do not carry,
    // as in 1039, 1044 and 1059, to show that they are left out of the message.
    const Case cases[] = {
        {"load after log-in", LoadRequest(1), "05000000 01 f103 0100"},
        {"month", MonthRequest(2024, 5), "07000000 01 f303 e807 0500"},
        {"day", DayRequest(2024, 5, 17), "09000000 01 f703 e807 0500 1100"},
        {"frame", FrameRequest(8, 10, 3, 2), "0a000000 01 fb03 0800 0a00 0300 02"},
        {"ack", FrameAck(), "03000000 01 0004"},
        {"speed", SpeedRequest(1000), "07000000 01 0104 e8030000"},
        {"seconds", SecondsRequest(1, 8, 10), "08000000 01 0304 01 0800 0a00"},
        {"play mode", PlayModeRequest(4), "04000000 01 0504 04"},
        {"cameras shown", CameraCountRequest(9), "07000000 01 0904 09000000"},
        {"recorded days", RecordedDaysRequest(), "03000000 01 0b04"},
        {"go to", GoToTimeRequest(t, 5), "14000000 01 0d04 e807 0500 0000 1100 0800 0a00 0300 0000 05"},
        {"advanced closed", AdvancedClosedRequest(5, t, 33),
         "18000000 01 1f04 05 e807 0500 0000 1100 0800 0a00 0300 0000 21000000"},
        {"keep-alive answer", KeepAliveAnswer(), "03000000 01 2e04"},
        {"bookmarks", BookmarksRequest(), "03000000 01 3104"},
        {"bookmark add", BookmarkAddRequest(), "03000000 01 3304"},
        {"bookmark delete", BookmarkDeleteRequest(3), "05000000 01 3504 0300"},
        {"bookmark go to", BookmarkGoToRequest(3), "05000000 01 3704 0300"},
        {"advanced tree", AdvancedRequest(1039, 9, 9, 9, 2), "04000000 01 0f04 02"},
        {"advanced day", AdvancedRequest(1041, 2024, 5, 17, 3, Hex("aabb")),
         "0c000000 01 1104 e807 0500 1100 03 aabb"},
        {"advanced play", AdvancedRequest(1051, 0, 0, 0, 1, Hex("0102")), "07000000 01 1b04 01 01 0102"},
        {"advanced stop", AdvancedRequest(1051, 0, 0, 0, 0), "05000000 01 1b04 00 00"},
        {"advanced go to", AdvancedRequest(1059, 8, 10, 7, 7), "07000000 01 2304 0800 0a00"},
        {"advanced ack", AdvancedRequest(1044, 1, 2, 3, 4), "03000000 01 1404"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, Hex(c.bytes)) << c.what;

    // No body shape, or more than the request buffer holds: nothing to send.
    EXPECT_TRUE(AdvancedRequest(1040, 0, 0, 0, 0).empty());
    EXPECT_TRUE(AdvancedRequest(1009, 0, 0, 0, 0).empty());
    // 4 bytes of count, 3 of head and a block of 505 make exactly 512; one more byte gives an
    // empty result instead of a cut message.
    EXPECT_EQ(AdvancedRequest(1053, 0, 0, 0, 0, Bytes(505)).size(), 512u);
    EXPECT_TRUE(AdvancedRequest(1053, 0, 0, 0, 0, Bytes(506)).empty());
}

TEST(RemoteSearchResponses, LoginReplyTakesOnlyTheBytesItHas) {
    struct Case {
        const char* payload;
        bool read;
        int result, uvv, dayLimit;  // -1: absent
    };
    // After the head come the result, an optional uvv byte, an optional flag and the day limit.
    // The limit counts only when the flag is non-zero and the byte is there: 00 00 00 07 leaves it
    // absent, 00 00 01 07 gives 7. A head without a result is the one case refused.
    const Case cases[] = {
        {"01 ea03", false, 0, -1, -1},           {"01 ea03 00", true, 0, -1, -1},
        {"01 ea03 03", true, 3, -1, -1},         {"01 ea03 00 01", true, 0, 1, -1},
        {"01 ea03 00 01 01", true, 0, 1, -1},  // the day limit is announced but missing
        {"01 ea03 00 00 00 07", true, 0, 0, -1}, {"01 ea03 00 00 01 07", true, 0, 0, 7},
    };
    for (const Case& c : cases) {
        LoginReply r;
        ASSERT_EQ(ParseLoginReply(Hex(c.payload), &r), c.read) << c.payload;
        if (!c.read) continue;
        EXPECT_EQ(r.result, c.result) << c.payload;
        EXPECT_EQ(r.uvv ? *r.uvv : -1, c.uvv) << c.payload;
        EXPECT_EQ(r.dayLimit ? *r.dayLimit : -1, c.dayLimit) << c.payload;
    }
}

// Builds a complete 1010 by hand, then cuts or damages copies of it, so each refusal has a single
// cause.
TEST(RemoteSearchResponses, RecorderInformationSitsAtItsOffsets) {
    Bytes p = Response(kRsRecorderInfo, 2485);
    ASSERT_EQ(p.size(), 2488u);
    p[3] = 1;
    // Sixteen titles of 128 bytes run from 7 to 2055, three more texts of 128 bytes follow up to
    // 2439, then three 16-byte times, and the camera is the last byte, at 2487.
    std::memcpy(p.data() + 7, "Gate", 4);
    std::memset(p.data() + 7 + 15 * 128, 'x', 128);  // camera 16's title fills its field, no NUL
    std::memcpy(p.data() + 2055, "Site", 4);
    std::memcpy(p.data() + 2183, "Org", 3);
    std::memcpy(p.data() + 2311, "Owner", 5);
    PutTime(p, 2439, Time(2024, 4, 28, 18, 0, 0));
    PutTime(p, 2455, Time(2024, 5, 17, 11, 19, 59));
    PutTime(p, 2471, Time(2024, 5, 17, 11, 19, 0));
    p[2487] = 3;
    RecorderInfo info;
    ASSERT_TRUE(ParseRecorderInfo(p, &info));
    EXPECT_TRUE(info.full);
    EXPECT_EQ(info.status, 1u);
    EXPECT_EQ(info.titles[0], "Gate");
    // The title must end at its field's 128 bytes; reading on to a NUL would run into the site
    // text at 2055.
    EXPECT_EQ(info.titles[15], std::string(128, 'x'));
    EXPECT_EQ(info.site, "Site");
    EXPECT_EQ(info.organisation, "Org");
    EXPECT_EQ(info.owner, "Owner");
    EXPECT_EQ(info.first.wDay, 28);
    EXPECT_EQ(info.last.wSecond, 59);
    EXPECT_EQ(info.start.wMinute, 19);
    EXPECT_EQ(info.camera, 3);

    // The same texts four bytes earlier, without status, start and camera.
    Bytes texts = Response(kRsRecorderTexts, 2464);
    // The copied range is 2464 bytes: 2048 of titles, 384 of the other texts and 32 for the first
    // and last times, which fills the body exactly.
    std::copy(p.begin() + 7, p.begin() + 2471, texts.begin() + 3);
    RecorderInfo partial;
    ASSERT_TRUE(ParseRecorderInfo(texts, &partial));
    EXPECT_FALSE(partial.full);
    EXPECT_EQ(partial.titles[0], "Gate");
    EXPECT_EQ(partial.last.wMinute, 19);

    Bytes bad = p;
    bad[2487] = 16;  // no such camera
    EXPECT_FALSE(ParseRecorderInfo(bad, &info));
    // Starts again from the good message, since the camera set to 16 above would otherwise cause
    // the refusal by itself. The month is the second u16 of the start time, hence the offset of 2.
    bad = p;
    bad[2471 + 2] = 13;  // month 13
    EXPECT_FALSE(ParseRecorderInfo(bad, &info));
    // Both forms need their full size, so a single missing byte at the end is enough to refuse
    // them.
    EXPECT_FALSE(ParseRecorderInfo(Bytes(p.begin(), p.end() - 1), &info));
    EXPECT_FALSE(ParseRecorderInfo(Bytes(texts.begin(), texts.end() - 1), &info));
    // Without recordings only the status counts.
    Bytes empty = Response(kRsRecorderInfo, 4);
    ASSERT_TRUE(ParseRecorderInfo(empty, &info));
    EXPECT_EQ(info.status, 0u);
}

// The length in the descriptor comes from the recorder, so the parser has to hold it against the
// bytes that really arrived before the payload is used.
TEST(RemoteSearchResponses, FramesAreCheckedAgainstTheirMessage) {
    RemoteFrame f;
    ASSERT_TRUE(ParsePlayFrame(PlayFrame(2, 40, 40), &f));
    EXPECT_EQ(f.version, 4u);
    EXPECT_EQ(f.info.nCamera, 2);
    EXPECT_EQ(f.info.nOffset, 96);
    ASSERT_EQ(f.payload.size(), 40u);
    EXPECT_EQ(f.payload[39], static_cast<uint8_t>(39 * 7));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.side1), 16), std::string(16, 'T'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.side2), 16), std::string(16, 'S'));
    EXPECT_EQ(f.action, 2);
    CFrameData buffer;
    ASSERT_TRUE(FillFrameData(f, &buffer));
    EXPECT_EQ(buffer.GetDataLength(), 40u);
    EXPECT_EQ(buffer.GetDataBuff()[39], static_cast<uint8_t>(39 * 7));
    // No length is given here, unlike for the parsed frame above, so this also requires a NUL
    // after the 16 bytes in the buffer's side block.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.m_SideBlock1)), std::string(16, 'T'));

    struct Case {
        const char* what;
        Bytes payload;
    };
    Bytes badTime = PlayFrame(0, 8, 8);
    // The descriptor starts at 7 and the hour is at byte 8 of its time.
    badTime[7 + 8] = 24;  // hour 24
    Bytes noTail = PlayFrame(0, 8, 8);
    noTail.pop_back();
    // Each entry breaks one rule. With 8 payload bytes the message has 80, so a stated length of 9
    // would need 81. The huge length would overflow a signed 32-bit sum once the fixed parts were
    // added, and -1 would turn into a very large size if converted to unsigned.
    const Case bad[] = {
        {"camera 16", PlayFrame(16, 8, 8)},
        {"a length beyond the message", PlayFrame(0, 8, 9)},
        {"a huge length", PlayFrame(0, 8, 0x7fffffff)},
        {"a negative length", PlayFrame(0, 8, -1)},
        {"no room for the side blocks and action", noTail},
        {"no descriptor", Response(kRsPlayFrame, 20)},
        {"a time that does not exist", badTime},
    };
    for (const Case& c : bad) EXPECT_FALSE(ParsePlayFrame(c.payload, &f)) << c.what;

    // 1021: the descriptor right after the head, then the payload.
    Bytes key = Response(kRsKeyFrame, 32 + 5);
    Bytes frame = PlayFrame(1, 5, 5);
    // Skips the 7 bytes of head and version of the 1023; a 1021 has neither a version nor side
    // blocks, so 32 + 5 bytes fill its body.
    std::copy(frame.begin() + 7, frame.begin() + 7 + 32 + 5, key.begin() + 3);
    ASSERT_TRUE(ParseKeyFrame(key, &f));
    EXPECT_EQ(f.info.nCamera, 1);
    EXPECT_EQ(f.payload.size(), 5u);
    // One byte less leaves 4 payload bytes against a stated length of 5.
    EXPECT_FALSE(ParseKeyFrame(Bytes(key.begin(), key.end() - 1), &f));
}

// Every count here is tried at the number of records the body has room for and again above it,
// where the whole message must be refused.
TEST(RemoteSearchResponses, CountsMustFitTheirMessage) {
    // 1036: count, then packed dates.
    Bytes days = Response(kRsRecordedDayList, 4 + 8);
    oku::bytes::storeLe32(days.data() + 3, 2);
    // A packed date has the year from bit 12 up, the month from bit 8 and the day in the low bits.
    // The second entry stays zero and is still listed, so the reader does not filter dates.
    oku::bytes::storeLe32(days.data() + 7, (2024u << 12) | (5u << 8) | 17u);
    std::vector<uint32_t> list;
    ASSERT_TRUE(ParseRecordedDays(days, &list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0] >> 12, 2024u);
    oku::bytes::storeLe32(days.data() + 3, 3);
    EXPECT_FALSE(ParseRecordedDays(days, &list));
    // Four bytes for each of 0xFFFFFFFF entries plus the 4-byte count wraps to 0 in 32-bit
    // arithmetic, so a size check done in 32 bits would let this pass.
    oku::bytes::storeLe32(days.data() + 3, 0xFFFFFFFF);
    EXPECT_FALSE(ParseRecordedDays(days, &list));

    // 1074: count, then 22-byte records; unused ones and impossible cameras are left out.
    Bytes marks = Response(kRsBookmarkList, 2 + 3 * 22);
    oku::bytes::storeLe16(marks.data() + 3, 3);
    auto mark = [&](int i, uint8_t used, uint8_t camera) {
        uint8_t* r = marks.data() + 5 + i * 22;
        r[0] = used;
        oku::bytes::storeLe16(r + 1, 2024);
        oku::bytes::storeLe16(r + 3, 5);
        oku::bytes::storeLe16(r + 5, 17);
        oku::bytes::storeLe16(r + 7, 8);
        oku::bytes::storeLe16(r + 9, 10);
        // The seconds differ by record, so the 3 expected below identifies record 0 as the one
        // kept.
        oku::bytes::storeLe16(r + 11, 3 + i);
        r[13] = camera;
    };
    // Record 0 has the highest valid camera, record 1 is unused and record 2 names camera 16, one
    // past the end.
    mark(0, 1, 15), mark(1, 0, 1), mark(2, 1, 16);
    std::vector<RemoteBookmark> bookmarks;
    ASSERT_TRUE(ParseBookmarks(marks, &bookmarks));
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].camera, 15);
    EXPECT_EQ(bookmarks[0].time.wSecond, 3);
    // Four records would need 88 bytes after the count, and there are 66. Unlike a bad record,
    // which is only skipped, this refuses the list.
    oku::bytes::storeLe16(marks.data() + 3, 4);
    EXPECT_FALSE(ParseBookmarks(marks, &bookmarks));

    // 1040: count, then 20-byte day records.
    Bytes tree = Response(kRsAdvancedDays, 4 + 40);
    // Two records of 20 bytes fill the 40 after the count; a third would need 60.
    oku::bytes::storeLe32(tree.data() + 3, 2);
    EXPECT_TRUE(CheckAdvancedDays(tree));
    oku::bytes::storeLe32(tree.data() + 3, 3);
    EXPECT_FALSE(CheckAdvancedDays(tree));

    // 1013 names a day that exists; 1017 holds the whole map and its flag.
    Bytes month = Response(kRsMonthDays, 6 + 32);
    oku::bytes::storeLe16(month.data() + 3, 2024);
    oku::bytes::storeLe16(month.data() + 5, 2);
    // 2024 is a leap year, so 29 February exists and the 30th does not: the check needs the
    // calendar and not just a limit of 31.
    oku::bytes::storeLe16(month.data() + 7, 29);
    RemoteMonthDays md;
    EXPECT_TRUE(ParseMonthDays(month, &md));
    oku::bytes::storeLe16(month.data() + 7, 30);
    EXPECT_FALSE(ParseMonthDays(month, &md));
    Bytes map = Response(kRsReasonMap, kReasonMapBytes + 1);
    // The map has 1440 entries per camera, so this is camera 5 at minute 601, or 10:01. The 3
    // steps over the head, and the load flag is the byte after the map.
    map[3 + 5 * 1440 + 601] = 4;
    map.back() = 1;
    std::vector<uint8_t> reasons(kReasonMapBytes);
    uint8_t load = 0;
    ASSERT_TRUE(ParseReasonMap(map, reasons.data(), &load));
    EXPECT_EQ(reasons[5 * 1440 + 601], 4);
    EXPECT_EQ(load, 1);
    EXPECT_FALSE(ParseReasonMap(Bytes(map.begin(), map.end() - 1), reasons.data(), &load));
}

// Codes 1 and 2 share a text, and the values on either side of the range 1 to 6 both fall back to
// text 21.
TEST(RemoteSearchResponses, FailureCodesHaveTheirTexts) {
    const std::pair<int, int> cases[] = {{1, 9},  {2, 9},  {3, 10}, {4, 11},
                                         {5, 12}, {6, 13}, {0, 21}, {7, 21}};
    for (auto [code, text] : cases) EXPECT_EQ(LinkFailureText(code), text) << code;
}

namespace {

// A fragment: head, piece, trailer (kind 4: flag byte and a spare one; else u16 flag and a spare byte).
Bytes Fragment(uint8_t kind, uint16_t code, const Bytes& piece, bool last) {
    Bytes m = {kind, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    m.insert(m.end(), piece.begin(), piece.end());
    if (kind == kKindFragment) {
        m.push_back(last ? 1 : 0);
        // The spare byte is non-zero on purpose: a reader that took it for the flag would end a
        // response too early.
        m.push_back(0x5a);
    } else {
        // The flag is 2 here and 1 for kind 4, since any non-zero value marks the last fragment.
        m.push_back(last ? 2 : 0);
        m.push_back(0);
        m.push_back(0x5a);
    }
    return m;
}

}  // namespace

// The link's receive path with an owner that records what it is told.
struct JoinOwner : SearchLinkOwner {
    int heard = 0;
    std::vector<Bytes> responses;
    std::vector<std::string> broken;
    void LinkHeard() override { ++heard; }
    int LinkResponse(LinkKind, const uint8_t* data, size_t length) override {
        // The data is valid only during the call, so it is copied. Returning 0 instead of 1 would
        // fail the link.
        responses.emplace_back(data, data + length);
        return 1;
    }
    void LinkBroken(LinkKind, const char* why) override { broken.emplace_back(why); }
    void LinkDropped(LinkKind) override {}
};

// Takes its own copy of the message, so a fragment such as f1 can be sent again unchanged.
int Receive(CSearchClient& link, Bytes m, short type = oku::link::kTypeSearchData) {
    return link.Receive(m.data(), static_cast<unsigned long>(m.size()), type, 0);
}

// Runs the joining through the link's Receive, which returns 1 while the link goes on and 0 when
// the message breaks it.
TEST(RemoteSearchReassembly, FragmentsJoinIntoOneResponse) {
    JoinOwner owner;
    CSearchClient link(owner);
    const Bytes a(100, 'a'), b(50, 'b'), c(7, 'c');
    const Bytes f1 = Fragment(4, kRsPlayFrame, a, false), f2 = Fragment(4, kRsPlayFrame, b, false),
                f3 = Fragment(4, kRsPlayFrame, c, true);
    EXPECT_EQ(Receive(link, f1), 1);
    EXPECT_EQ(Receive(link, f2), 1);
    EXPECT_EQ(owner.heard, 0) << "fragments alone do not count as heard";
    EXPECT_EQ(Receive(link, f3), 1);
    EXPECT_EQ(owner.heard, 1);
    ASSERT_EQ(owner.responses.size(), 1u);
    const Bytes& whole = owner.responses[0];
    // The first fragment loses just its 2-byte trailer, the later ones their 3-byte head too: 103
    // + 50 + 7 gives 160 bytes.
    ASSERT_EQ(whole.size(), (f1.size() - 2) + (f2.size() - 5) + (f3.size() - 5));
    Bytes expected = {4, static_cast<uint8_t>(kRsPlayFrame & 0xFF), static_cast<uint8_t>(kRsPlayFrame >> 8)};
    expected.insert(expected.end(), a.begin(), a.end());
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(whole, expected);

    // Kind 5's flag is a u16; a single fragment with its flag set is whole at once.
    Receive(link, Fragment(5, kRsNoData, Bytes{9, 8}, true));
    EXPECT_EQ(owner.responses.back(), (Bytes{5, 0x0e, 0x04, 9, 8}));
    Bytes highFlag = Fragment(5, kRsNoData, Bytes{1}, false);
    // Sets the high byte of the flag while the low byte stays 0. A reader of the low byte alone
    // would go on waiting and the third response would not arrive.
    highFlag[highFlag.size() - 2] = 1;  // flag 0x0100
    Receive(link, highFlag);
    EXPECT_EQ(owner.responses.size(), 3u);

    // A fragment too short for its head and trailer breaks the link, and so does an empty one.
    EXPECT_EQ(Receive(link, f1), 1);
    EXPECT_EQ(Receive(link, Bytes{4, 0x1f, 0x04, 0}), 0);
    EXPECT_EQ(Receive(link, Bytes{}), 0);
    EXPECT_EQ(owner.broken.size(), 2u);
    EXPECT_EQ(owner.responses.size(), 3u);
}

// A response that never ends is cut at the piece limit, however small its pieces: the link fails
// instead of holding off the watchdog with fragments.
TEST(RemoteSearchReassembly, AnEndlessResponseIsCutAtThePieceLimit) {
    JoinOwner owner;
    CSearchClient link(owner);
    const Bytes piece(8, 7);
    size_t sent = 0;
    // The second condition ends the loop even if the link never fails.
    while (owner.broken.empty() && sent <= oku::link::FragmentJoiner::kDefaultMaxPieces) {
        Receive(link, Fragment(4, kRsPlayFrame, piece, false));
        ++sent;
    }
    // The limit itself is still accepted; it is the piece after it that breaks the link.
    EXPECT_EQ(sent, oku::link::FragmentJoiner::kDefaultMaxPieces + 1);
    // The loop also stops at that count when nothing breaks, so this check is the one that proves
    // the failure.
    ASSERT_EQ(owner.broken.size(), 1u);
    EXPECT_EQ(owner.heard, 0);
    EXPECT_TRUE(owner.responses.empty());
}
