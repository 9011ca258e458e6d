// Questions and answers byte for byte, the receive state machine over any split of an answer, the
// recent-ID lists and the server setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "libs/lookup/LookupProtocol.h"
#include "libs/lookup/LookupReply.h"
#include "libs/lookup/LookupSettings.h"
#include "libs/lookup/tests/ReplyLog.h"
#include "platform/Bytes.h"
#include "platform/KeyStore.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

namespace lk = oku::lookup;
using lk::testing::ReplyLog;

namespace {

// Reads two hex digits per byte and skips spaces between pairs, so "02 01" gives 2 and 1. Digits
// must come in complete pairs because the index moves by two. Empty text gives an empty vector,
// which the request table uses for "no question is built".
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "<count LE32> <page LE32>" and `count` records made by `record(i)`.
std::vector<uint8_t> ListAnswer(uint8_t type, uint32_t count, uint32_t page,
                                const std::function<std::vector<uint8_t>(uint32_t)>& record) {
    // The nine header bytes go in first as zeros so that both numbers can be stored in place. Type
    // 5 with count 2 and page 3 starts 05 02 00 00 00 03 00 00 00.
    std::vector<uint8_t> out{type, 0, 0, 0, 0, 0, 0, 0, 0};
    oku::bytes::storeLe32(out.data() + 1, count);
    oku::bytes::storeLe32(out.data() + 5, page);
    for (uint32_t i = 0; i < count; ++i) out = Concat(out, record(i));
    return out;
}

// Feeds one answer to a fresh parser in pieces and returns what the handler was told. The cuts are
// offsets into the answer, ascending and no larger than its size, since cut - at is unsigned and
// would wrap. Cuts {5, 1700} of a 3409-byte answer give pieces of 5, 1695 and 1709 bytes.
std::vector<std::string> Parse(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts = {}) {
    ReplyLog log;
    lk::ReplyParser parser(log);
    size_t at = 0;
    for (size_t cut : cuts) {
        parser.Feed({bytes.data() + at, cut - at});
        at = cut;
    }
    // The rest after the last cut, or the whole answer when there are no cuts.
    parser.Feed({bytes.data() + at, bytes.size() - at});
    return log.lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(LookupRequest, GoldenBytes) {
    // The page goes out low byte first, so 0x0102 becomes 02 01, and the ID follows with neither a
    // length nor a terminator. IDs of 4 and 12 characters test the limits from inside, 3 and 13
    // from outside. The ID with a NUL is built with an explicit length; as a plain literal it
    // would end at "ab" and fail for being short instead.
    const struct {
        lk::Command command;
        std::string id;
        uint16_t page;
        std::string bytes;
    } cases[] = {
        {lk::kAskAddress, "recsim01", 0, "01 72 65 63 73 69 6d 30 31"},
        {lk::kAskAddressSecond, "ABCD", 0, "0a 41 42 43 44"},
        {lk::kAskAddress, "ABCDEFGHIJKL", 0, "01 41 42 43 44 45 46 47 48 49 4a 4b 4c"},
        {lk::kAskMembers, "grp1", 0x0102, "02 02 01 67 72 70 31"},
        {lk::kAskGroups, "", 0, "03 00 00"},
        {lk::kAskDynamicList, "", 1, "04 01 00"},
        {lk::kAskStaticList, "", 0xFFFF, "05 ff ff"},
        // IDs outside 4-12 bytes (or with a NUL) make no question.
        {lk::kAskAddress, "abc", 0, ""},
        {lk::kAskAddress, "ABCDEFGHIJKLM", 0, ""},
        {lk::kAskAddressSecond, "", 0, ""},
        {lk::kAskMembers, std::string("ab\0d", 4), 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lk::buildRequest(c.command, c.id, c.page), Hex(c.bytes)) << int(c.command) << " " << c.id;
}

TEST(LookupReply, GoldenAnswers) {
    // A 16-byte list record: the ID padded with NULs to 12 bytes, then the address. Index 1 gives
    // "dvr2" at 10.0.0.2.
    const auto entry = [](uint32_t i) {
        std::vector<uint8_t> r(16, 0);
        const std::string id = "dvr" + std::to_string(i + 1);
        std::copy(id.begin(), id.end(), r.begin());
        r[12] = 10, r[13] = 0, r[14] = 0, r[15] = static_cast<uint8_t>(i + 1);
        return r;
    };
    // The expected lines show types in decimal, so answer 0d reads "refused 13". An answer cut
    // short adds no line for its unfinished part, because the parser is never told that the input
    // has ended. Type 0c is the case where parsing goes on with a new answer; after 03 or 63 the
    // same following bytes are ignored. A bad list header still comes after its "list" line, as
    // the type byte is reported before the header is complete. Hex c9 is 201, one record too many,
    // and page bytes 00 00 01 00 are 65536, one past the limit.
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
        Lines lines;
    } cases[] = {
        {"dynamic address", Hex("01 c0 a8 01 14"), {"address 1 192.168.1.20"}},
        {"static address", Hex("02 0a 00 00 07"), {"address 2 10.0.0.7"}},
        {"no address", Hex("0b"), {"no address"}},
        {"invalid ID", Hex("0d"), {"refused 13"}},
        {"log queue failed", Hex("15"), {"refused 21"}},
        {"log queue full, rest ignored", Hex("fa 01 02 03 04 05"), {"log queue full"}},
        {"nothing to report, then an answer", Hex("0c 01 01 02 03 04"), {"address 1 1.2.3.4"}},
        {"no meaning: the rest is ignored", Hex("03 01 01 02 03 04"), {}},
        {"unknown type: the rest is ignored", Hex("63 01 01 02 03 04"), {}},
        {"address cut short", Hex("01 01 02"), {}},
        {"dynamic list, 12-byte ID fills its field",
         Hex("04 01 00 00 00 ff ff 00 00 41 42 43 44 45 46 47 48 49 4a 4b 4c 7f 00 00 01"),
         {"list 4", "header 1 65535", "record ABCDEFGHIJKL 127.0.0.1 dynamic", "end 4"}},
        {"static list of two",
         ListAnswer(5, 2, 3, entry),
         {"list 5", "header 2 3", "record dvr1 10.0.0.1 static", "record dvr2 10.0.0.2 static", "end 5"}},
        {"member list, mode per record",
         Hex("06 02 00 00 00 00 00 00 00"
             " 01 6d 31 00 00 00 00 00 00 00 00 00 00 01 02 03 04"
             " 00 6d 32 00 00 00 00 00 00 00 00 00 00 05 06 07 08"),
         {"list 6", "header 2 0", "record m1 1.2.3.4 dynamic", "record m2 5.6.7.8 static", "end 6"}},
        {"group list",
         Hex("07 01 00 00 00 00 00 00 00 67 72 6f 75 70 41 00 00 00 00 00 00"),
         {"list 7", "header 1 0", "record groupA 0.0.0.0 static", "end 7"}},
        {"empty list ends at its header",
         Hex("05 00 00 00 00 04 00 00 00"),
         {"list 5", "header 0 4", "end 5"}},
        {"list cut short",
         Concat(Hex("04 02 00 00 00 00 00 00 00"), entry(0)),
         {"list 4", "header 2 0", "record dvr1 10.0.0.1 dynamic"}},
        {"more than 200 records",
         Hex("04 c9 00 00 00 00 00 00 00 00 00"),
         {"list 4", "bad list page holds more than 200 records"}},
        {"page beyond 16 bits",
         Hex("05 01 00 00 00 00 00 01 00 00"),
         {"list 5", "bad list page number beyond 65535"}},
    };
    for (const auto& c : cases) {
        const Lines whole = Parse(c.bytes);
        EXPECT_EQ(whole, c.lines) << c.name;
        // Any split gives the same: byte by byte, and at every single cut.
        std::vector<size_t> everyByte;
        // Starts at 1, since a cut at 0 would only add an empty piece. A one-byte answer gets no
        // cuts and is simply parsed whole again.
        for (size_t i = 1; i < c.bytes.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(Parse(c.bytes, everyByte), c.lines) << c.name << " byte by byte";
        // Each cut leaves two non-empty pieces, so every boundary inside a type, header, ID or
        // address is tried on its own.
        for (size_t i = 1; i < c.bytes.size(); ++i)
            EXPECT_EQ(Parse(c.bytes, {i}), c.lines) << c.name << " cut at " << i;
    }
}

TEST(LookupReply, FullMemberPageInThreePieces) {
    // The largest list allowed, with 17-byte records: mode, 12-byte ID, 4-byte address. Mode 1 is
    // dynamic; the value 2 used here must read as static, just as 0 does in the golden member
    // list.
    const std::vector<uint8_t> page = ListAnswer(6, 200, 0, [](uint32_t i) {
        std::vector<uint8_t> r(17, 0);
        r[0] = i % 3 == 0 ? 1 : 2;
        const std::string id = "m" + std::to_string(i);
        std::copy(id.begin(), id.end(), r.begin() + 1);
        // The last address byte carries the index, which fits because it ends at 199.
        r[13] = 10, r[16] = static_cast<uint8_t>(i);
        return r;
    });
    ASSERT_EQ(page.size(), 1 + 8 + 200 * 17u);
    // The first cut falls between the count and the page number. The second falls inside a record:
    // 1700 - 9 = 1691 = 99 * 17 + 8, so record 99 is split after its mode and seven bytes of its
    // ID.
    const Lines lines = Parse(page, {5, 1700});
    // One "list" line, one "header" line, 200 records and one "end" line, so record i stands at
    // index i + 2.
    ASSERT_EQ(lines.size(), 2 + 200 + 1u);
    EXPECT_EQ(lines[2], "record m0 10.0.0.0 dynamic");
    EXPECT_EQ(lines[3], "record m1 10.0.0.1 static");
    EXPECT_EQ(lines[201], "record m199 10.0.0.199 static");
    EXPECT_EQ(lines.back(), "end 6");
    // The uncut page must give the same lines, which ties the spot checks above to the whole
    // result.
    EXPECT_EQ(Parse(page), lines);
}

TEST(LookupReply, RandomSplitsOfAFullDynamicPage) {
    const std::vector<uint8_t> page = ListAnswer(4, 200, 7, [](uint32_t i) {
        std::vector<uint8_t> r(16, 0);
        // The letters repeat after 26 records, so the first address byte tells records apart; a
        // lost or doubled record would change the lines.
        r[0] = 'a' + i % 26, r[12] = static_cast<uint8_t>(i);
        return r;
    });
    const Lines whole = Parse(page);
    ASSERT_EQ(whole.size(), 203u);
    // A fixed seed gives the same splits on every run, so a failing round can be repeated.
    std::mt19937 random(52);
    for (int round = 0; round < 50; ++round) {
        std::vector<size_t> cuts;
        for (size_t at = 0;;) {
            // Pieces are 1 to 40 bytes long. With 16-byte records, some end inside a record and
            // others span more than one.
            at += 1 + random() % 40;
            // A cut at or past the end is dropped; Parse feeds what remains as the last piece.
            if (at >= page.size()) break;
            cuts.push_back(at);
        }
        ASSERT_EQ(Parse(page, cuts), whole) << "round " << round;
    }
}

TEST(LookupAddressText, FormatsAndParses) {
    EXPECT_EQ(lk::addressText({255, 255, 255, 255}), "255.255.255.255");
    EXPECT_EQ(lk::addressText({0, 0, 0, 0}), "0.0.0.0");
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"127.0.0.1", true},  {"255.255.255.255", true}, {"1.2.3", false},
                 {"1.2.3.4.5", false}, {"256.1.1.1", false},      {"1.2.3.-4", false},
                 {" 1.2.3.4", false},  {"1.2.3.0004", false},     {"1..3.4", false},
                 {"", false},          {"a.b.c.d", false}};
    for (const auto& c : cases) {
        // Filled with 9s so that a parse which reports success without writing the address fails
        // the round trip below.
        lk::Address a{9, 9, 9, 9};
        EXPECT_EQ(lk::parseAddressText(c.text, a), c.ok) << c.text;
        // Only accepted texts are compared, so the test says nothing about what a refused one
        // leaves in the address.
        if (c.ok) {
            EXPECT_EQ(lk::addressText(a), c.text);
        }
    }
}

TEST(RecentIds, PromoteKeepsOrderAndDropsTheOldest) {
    lk::RecentIds list;
    EXPECT_TRUE(list.ids().empty());
    // Fills the list exactly to its ten entries, newest first, without dropping one.
    for (int i = 1; i <= 10; ++i) list.promote("id" + std::to_string(i * 1000));
    EXPECT_EQ(list.ids().size(), 10u);
    EXPECT_EQ(list.newest(), "id10000");
    EXPECT_EQ(list.ids().back(), "id1000");

    // Looking up one again moves it to the front without a duplicate.
    list.promote("id5000");
    // id5000 moves from sixth place to the front; the five newer ones each shift back by one and
    // the older four stay put.
    std::vector<std::string> expected = {"id5000", "id10000", "id9000", "id8000", "id7000",
                                         "id6000", "id4000",  "id3000", "id2000", "id1000"};
    EXPECT_EQ(list.ids(), expected);

    // An eleventh distinct ID drops the oldest.
    list.promote("ABCDEFGHIJKL");
    // The same change made by hand: the new ID goes in front and id1000, the last, falls off.
    expected.insert(expected.begin(), "ABCDEFGHIJKL");
    expected.pop_back();
    EXPECT_EQ(list.ids(), expected);
    // A 12-byte ID fills its slot with no NUL and reads back whole.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.block.data()), 12), "ABCDEFGHIJKL");
    // The next slot starts right after the twelfth byte, with the first letter of id5000.
    EXPECT_EQ(list.block[12], 'i');
    // Promoting the ID that is already newest changes nothing.
    list.promote("ABCDEFGHIJKL");
    EXPECT_EQ(list.ids(), expected);
}

TEST(RecentIds, StoredAsTheKeysBinaryDefaultValue) {
    oku::testing::TempRoot root;
    oku::KeyStore store(root.path() / "registry.db");
    EXPECT_TRUE(lk::RecentIds::load(store, lk::kPrivateKey).ids().empty());

    lk::RecentIds list;
    list.promote("recsim01");
    list.promote("second");
    ASSERT_TRUE(list.save(store, lk::kPrivateKey));
    // Read through the literal path, not the constant, so a change of kPrivateKey that would
    // orphan stored lists fails here.
    const auto value = store.read("software\\ipfinder\\private", "");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, REG_BINARY);
    // Ten slots of 12 bytes, stored in full even though two are used.
    ASSERT_EQ(value->data.size(), 120u);
    // Reading these as C strings relies on the NUL padding of IDs shorter than 12 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->data.data())), "second");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->data.data() + 12)), "recsim01");
    // The member list has a key of its own, so saving the private list leaves it empty.
    EXPECT_TRUE(lk::RecentIds::load(store, lk::kMemberKey).ids().empty());

    // A short or damaged value reads as what it holds; empty slots in between are skipped.
    std::vector<uint8_t> odd(30, 0);
    std::copy_n("abcd", 4, odd.begin() + 12);
    ASSERT_TRUE(store.write(lk::kMemberKey, "", REG_BINARY, odd));
    EXPECT_EQ(lk::RecentIds::load(store, lk::kMemberKey).ids(), std::vector<std::string>{"abcd"});
    // newest() looks at the first slot itself, while ids() skips empty slots, so here the two
    // differ.
    EXPECT_EQ(lk::RecentIds::load(store, lk::kMemberKey).newest(), "");
}

TEST(LookupSettings, ServerTextAndDefault) {
    // Text without a port gets 6611. Refused rows leave host null and port 0, which is why those
    // are compared only when the row is accepted.
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {{"lookup.example.net", true, "lookup.example.net", 6611},
                 {"127.0.0.1:7000", true, "127.0.0.1", 7000},
                 {"host:0", false},
                 {"host:65536", false},
                 {"host:", false},
                 {":6611", false},
                 {"bad host", false},
                 {"h;rm -rf", false},
                 {"", false}};
    for (const auto& c : cases) {
        lk::LookupServer s;
        EXPECT_EQ(lk::parseServerText(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s.host, c.host);
            EXPECT_EQ(s.port, c.port);
        }
    }

    oku::testing::TempRoot root;
    oku::KeyStore store(root.path() / "registry.db");
    // Nothing is stored yet, so the default host and port apply.
    EXPECT_EQ(lk::lookupServer(store).host, lk::kDefaultServer);
    EXPECT_EQ(lk::lookupServer(store).port, 6611);
    ASSERT_TRUE(lk::setLookupServer(store, "10.1.2.3:6700"));
    EXPECT_EQ(lk::lookupServer(store).host, "10.1.2.3");
    EXPECT_EQ(lk::lookupServer(store).port, 6700);
    EXPECT_FALSE(lk::setLookupServer(store, "x y"));
    // A damaged setting falls back to the default.
    const std::string bad = "no such:host:";
    // Written straight to the store, because setLookupServer refuses text that does not parse.
    ASSERT_TRUE(store.write(lk::kSettingsKey, lk::kServerValue, REG_SZ,
                            {reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}));
    EXPECT_EQ(lk::lookupServer(store).host, lk::kDefaultServer);
}
