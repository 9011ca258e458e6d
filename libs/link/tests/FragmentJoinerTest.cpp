// The joining of fragmented responses that the search and backup programs share.
#include <gtest/gtest.h>

#include <vector>

#include "libs/link/FragmentJoiner.h"

using oku::link::FragmentJoiner;
using Bytes = std::vector<uint8_t>;
using Step = FragmentJoiner::Step;

namespace {

// Builds a three-byte head, the piece, then the trailer: the last flag and a closing byte. The
// flag takes one byte for kind 4 and two, low byte first, for other kinds, so the trailer is 2 or
// 3 bytes long.
Bytes Fragment(uint8_t kind, const Bytes& piece, bool last) {
    Bytes m;
    m.reserve(piece.size() + 6);
    m.push_back(kind);
    m.push_back(0x1f);
    m.push_back(0x04);
    for (uint8_t b : piece) m.push_back(b);
    m.push_back(last ? 1 : 0);
    if (kind != 4) m.push_back(0);  // a u16 flag
    m.push_back(0x5a);
    return m;
}

}  // namespace

TEST(FragmentJoiner, JoinsByEachFragmentsTrailerAndRefusesShortOnes) {
    FragmentJoiner j(1 << 20);
    EXPECT_EQ(j.Add(Fragment(4, {1, 2}, false), 4), Step::kWaiting);
    EXPECT_EQ(j.Add(Fragment(5, {3}, false), 5), Step::kWaiting);
    ASSERT_EQ(j.Add(Fragment(4, {4}, true), 4), Step::kWhole);
    // The head is kept once and the trailers are dropped, which gives 3 + 2 + 1 + 1 = 7 bytes.
    EXPECT_EQ(Bytes(j.Whole().begin(), j.Whole().end()), (Bytes{4, 0x1f, 0x04, 1, 2, 3, 4}));
    EXPECT_EQ(j.Held(), 0u);
    EXPECT_EQ(j.Pieces(), 0u);

    // The trailer follows the kind the caller names, whatever the fragment's own byte (the backup
    // link reads other kinds by its mode).
    Bytes other = Fragment(4, {9}, true);
    other[0] = 1;
    ASSERT_EQ(j.Add(other, 4), Step::kWhole);
    EXPECT_EQ(Bytes(j.Whole().begin(), j.Whole().end()), (Bytes{1, 0x1f, 0x04, 9}));

    EXPECT_EQ(j.Add(Fragment(4, {1}, false), 4), Step::kWaiting);
    // Kind 4 needs at least 3 + 2 = 5 bytes, so these 4 are short. The piece that was waiting is
    // dropped with them.
    EXPECT_EQ(j.Add(Bytes{4, 0x1f, 0x04, 0}, 4), Step::kShort);
    EXPECT_EQ(j.Held(), 0u);
    EXPECT_EQ(j.Add(Bytes{5, 0x1f, 0x04, 0}, 5), Step::kShort);
}

TEST(FragmentJoiner, TheBufferGrowsInStepsThenDoubles) {
    const size_t limit = 8u << 20;
    const struct {
        // 102401 over 102400 adds a step of 51200, while 153601 over 153600 doubles to 307200. A
        // need beyond the double, 1000000, is taken as it is, and the last row is cut to the
        // limit.
        size_t capacity, needed, to;
    } rows[] = {{0, 10, 102400},
                {102400, 102400, 102400},
                {102400, 102401, 153600},
                {153600, 153601, 307200},
                {102400, 200000, 204800},
                {153600, 1000000, 1000000},
                {limit - 10, limit - 5, limit}};
    for (const auto& r : rows)
        EXPECT_EQ(FragmentJoiner::GrowTo(r.capacity, r.needed, limit), r.to) << r.needed;

    // A large response in small pieces is copied a handful of times, not once per piece.
    FragmentJoiner j(limit);
    const Bytes piece(256, 1);
    size_t capacity = j.Capacity(), grown = 0;
    for (int i = 0; i < 16000; ++i) {
        ASSERT_EQ(j.Add(Fragment(4, piece, false), 4), Step::kWaiting);
        if (j.Capacity() != capacity) ++grown, capacity = j.Capacity();
    }
    ASSERT_EQ(j.Add(Fragment(4, piece, true), 4), Step::kWhole);
    EXPECT_EQ(j.Whole().size(), 3 + 16001u * 256);
    // The response is 4096259 bytes. Going by the table, 102400, 153600 and then doublings up to
    // 4915200 hold it after seven growths.
    EXPECT_LE(grown, 8u);
}

TEST(FragmentJoiner, BytesAndPiecesAreBounded) {
    FragmentJoiner bytes(1000);
    EXPECT_EQ(bytes.Add(Fragment(4, Bytes(900, 0), false), 4), Step::kWaiting);
    // The head counts towards the limit: 3 + 900 + 98 = 1001, one over 1000.
    EXPECT_EQ(bytes.Add(Fragment(4, Bytes(98, 0), false), 4), Step::kTooLarge);
    EXPECT_EQ(bytes.Held(), 0u);
    EXPECT_LE(bytes.Capacity(), 1000u);
    // After a refusal the next response starts afresh.
    EXPECT_EQ(bytes.Add(Fragment(4, Bytes(10, 0), true), 4), Step::kWhole);

    FragmentJoiner pieces(1 << 20, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pieces.Add(Fragment(4, {1}, i == 2), 4), i == 2 ? Step::kWhole : Step::kWaiting);
    // A finished response resets the count, so three more pieces are taken. The fourth is refused
    // even though it is marked as the last.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pieces.Add(Fragment(4, {1}, false), 4), Step::kWaiting);
    EXPECT_EQ(pieces.Add(Fragment(4, {1}, true), 4), Step::kTooLarge);
    EXPECT_EQ(pieces.Pieces(), 0u);
}
