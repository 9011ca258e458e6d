/*
 * Checks how a byte stream is cut back into messages, each a four-byte little-endian payload
 * length followed by the payload. Bytes go in through Append or through Reserve and Commit, and
 * Next is then called until it stops returning Message. A length over the limit breaks the stream,
 * and it stays broken until Clear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/link/LinkMessage.h"
#include "libs/link/LinkReassembler.h"

using oku::link::LinkReassembler;

namespace {

std::vector<uint8_t> Payload(size_t n, uint8_t seed) {
    std::vector<uint8_t> p(n);
    // The values wrap at 256 and neighbouring bytes always differ, so shifted or repeated bytes
    // show up in a comparison.
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
    return p;
}

}  // namespace

// Hands `n` bytes to the reassembler, through Append or straight into its buffer (Reserve/Commit,
// at most the room it offers); the bytes taken, 0 when it refused them.
size_t Feed(LinkReassembler& r, const uint8_t* data, size_t n, bool direct) {
    if (!direct) return r.Append(data, n) ? n : 0;
    size_t room = 0;
    uint8_t* dst = r.Reserve(&room);
    if (!dst) return 0;
    // Reserve may offer less room than asked for, so callers must advance by the returned count,
    // not by the size they requested.
    n = std::min(n, room);
    std::memcpy(dst, data, n);
    r.Commit(n);
    return n;
}

TEST(LinkReassembler, MessagesComeOutWholeHoweverTheStreamIsCut) {
    // Empty payloads stand first and between others because a bare prefix must still come out as a
    // message. The 70000-byte one spans many pieces at every chunk size except the whole stream,
    // where all six messages arrive in one feed.
    std::vector<std::vector<uint8_t>> payloads = {Payload(0, 1),     Payload(1, 2), Payload(5, 3),
                                                  Payload(70000, 4), Payload(0, 5), Payload(300, 6)};
    std::vector<uint8_t> stream;
    for (auto& p : payloads) {
        auto m = oku::link::MakeLinkMessage(p);
        stream.insert(stream.end(), m.begin(), m.end());
    }
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{4099}, stream.size()}) {
        for (bool direct : {false, true}) {
            LinkReassembler r(1 << 20);
            std::vector<std::vector<uint8_t>> got;
            for (size_t at = 0; at < stream.size();) {
                size_t n = std::min(chunk, stream.size() - at);
                n = Feed(r, stream.data() + at, n, direct);
                // A refused feed would leave the position unchanged and loop forever.
                ASSERT_GT(n, 0u);
                at += n;
                const uint8_t* p = nullptr;
                uint32_t len = 0;
                while (r.Next(&p, &len) == LinkReassembler::Result::Message) got.emplace_back(p, p + len);
            }
            EXPECT_EQ(got, payloads) << "chunk " << chunk << (direct ? " direct" : " appended");
            EXPECT_EQ(r.Pending(), 0u);
        }
    }
}

TEST(LinkReassembler, LengthAboveTheLimitBreaksTheStream) {
    // The limit counts payload bytes and is inclusive: 100 passes although the message with its
    // prefix is 104 bytes long, and 101 is refused.
    LinkReassembler r(100);
    auto ok = oku::link::MakeLinkMessage(Payload(100, 0));
    auto big = oku::link::MakeLinkMessage(Payload(101, 0));
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(r.Append(ok.data(), ok.size()));
    EXPECT_EQ(r.Next(&p, &len), LinkReassembler::Result::Message);
    EXPECT_EQ(len, 100u);
    // Only the prefix is needed to refuse it, and nothing after it is trusted.
    ASSERT_TRUE(r.Append(big.data(), 4));
    EXPECT_EQ(r.Next(&p, &len), LinkReassembler::Result::TooLarge);
    // Append still accepts bytes on a broken stream, but Next keeps reporting TooLarge even though
    // a valid message was added; Reserve refuses outright.
    ASSERT_TRUE(r.Append(ok.data(), ok.size()));
    EXPECT_EQ(r.Next(&p, &len), LinkReassembler::Result::TooLarge);
    size_t room = 0;
    EXPECT_EQ(r.Reserve(&room), nullptr);
    r.Clear();
    EXPECT_EQ(r.Next(&p, &len), LinkReassembler::Result::NeedMore);
}

TEST(LinkReassembler, PartialPrefixWaits) {
    LinkReassembler r;
    const uint8_t idle[] = {1, 0, 0, 0, 0};
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    // Two bytes are only half a prefix. The next three complete the length 1 and bring its single
    // payload byte.
    ASSERT_TRUE(r.Append(idle, 2));
    EXPECT_EQ(r.Next(&p, &len), LinkReassembler::Result::NeedMore);
    ASSERT_TRUE(r.Append(idle + 2, 3));
    ASSERT_EQ(r.Next(&p, &len), LinkReassembler::Result::Message);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(r.Next(&p, &len), LinkReassembler::Result::NeedMore);
}

namespace {
// Frames (kind 1, code 10) may be large; every other message stays small.
uint32_t SmallUnlessFrame(uint8_t, uint16_t code) {
    return code == 10 ? 16u << 20 : 1000;
}
// Builds a message whose payload starts with kind 1 and the code, low byte first; n must be at
// least 3 because those bytes are overwritten without a check.
std::vector<uint8_t> Coded(uint16_t code, size_t n) {
    auto p = Payload(n, 9);
    p[0] = 1;
    p[1] = uint8_t(code);
    p[2] = uint8_t(code >> 8);
    return oku::link::MakeLinkMessage(p);
}
}  // namespace

TEST(LinkReassembler, AMessageOverItsCodesLimitBreaksTheStreamFromItsHead) {
    for (bool direct : {false, true}) {
        // The overall limit is far above every size used here, so only the limit per code can
        // refuse the 1001-byte message.
        LinkReassembler r(16u << 20);
        r.SetMessageLimit(SmallUnlessFrame);
        const uint8_t* p = nullptr;
        uint32_t len = 0;
        // The frame is larger than the refused message yet passes, because code 10 has the higher
        // limit; 1000 sits exactly on the limit for code 20.
        const auto frame = Coded(10, 5000), small = Coded(20, 1000), big = Coded(20, 1001);
        for (const auto* m : {&frame, &small}) {
            ASSERT_TRUE(r.Append(m->data(), m->size()));
            ASSERT_EQ(r.Next(&p, &len), LinkReassembler::Result::Message);
        }
        // The prefix and the code are enough to refuse it.
        if (direct) {
            size_t room = 0;
            uint8_t* dst = r.Reserve(&room);
            ASSERT_NE(dst, nullptr);
            // Seven bytes are the four of the prefix, the kind and the two of the code.
            std::memcpy(dst, big.data(), 7);
            r.Commit(7);
            // On the direct path the refusal shows before Next has run: once the head is
            // committed, no more room is given for the rest of the message.
            EXPECT_EQ(r.Reserve(&room), nullptr);
        } else {
            ASSERT_TRUE(r.Append(big.data(), 7));
        }
        EXPECT_EQ(r.Next(&p, &len), LinkReassembler::Result::TooLarge);
        EXPECT_TRUE(r.Broken());
    }
}

TEST(LinkReassembler, TheBufferShrinksAfterALargeMessage) {
    for (bool direct : {false, true}) {
        LinkReassembler r(16u << 20);
        const auto big = oku::link::MakeLinkMessage(Payload(8u << 20, 1));
        const auto small = oku::link::MakeLinkMessage(Payload(300, 2));
        std::vector<uint8_t> stream(big);
        stream.insert(stream.end(), small.begin(), small.end());
        std::vector<size_t> lengths;
        for (size_t at = 0; at < stream.size();) {
            // The large message takes 8388612 bytes with its prefix, so its end falls inside a
            // 100000-byte piece. When that piece is taken whole, the small message arrives with it
            // and must survive the handling of the large buffer.
            size_t n = std::min<size_t>(100000, stream.size() - at);
            n = Feed(r, stream.data() + at, n, direct);
            ASSERT_GT(n, 0u);
            at += n;
            const uint8_t* p = nullptr;
            uint32_t len = 0;
            while (r.Next(&p, &len) == LinkReassembler::Result::Message) {
                lengths.push_back(len);
                if (len == 300) {
                    // The bytes are compared inside the loop, while the pointer from this Next
                    // call is still current.
                    EXPECT_EQ(std::vector<uint8_t>(p, p + len), Payload(300, 2));
                }
            }
        }
        EXPECT_EQ(lengths, (std::vector<size_t>{8u << 20, 300}));
        // The next read gives the large buffer back.
        size_t room = 0;
        // Reserve is called in both modes, even when the data went in through Append, and the
        // capacity is measured only after it.
        ASSERT_NE(r.Reserve(&room), nullptr);
        EXPECT_LE(r.Capacity(), LinkReassembler::kKeepCapacity) << direct;
    }
}
