// The advanced search over the test recorder (oku-recsim): the same store as the local searches,
// searched by the recorder through requests 1039-1065, gives the same hits and rows as the local
// searcher; the response readers refuse what does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>

#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "search/core/AdvancedRemote.h"
#include "search/core/AdvancedSearcher.h"
#include "search/core/tests/MadeStore.h"
#include "search/remote/RemoteSource.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace oku::search;
using oku::recsim::testing::RecsimProcess;

namespace {

constexpr char kPassword[] = "s3cret-pw";
const RECT kFrame{0, 0, 354, 242};
const RECT kPlace8{258, 110, 270, 120};

struct Answers : RemoteSourceListener {
    void OnRemoteConnected(const LoginReply&) override { connected = true; }
    void OnFrame(RemoteFrame&, bool) override { ++frames; }
    void OnFrameResult(uint16_t, bool) override { ++frames; }
    void OnAdvancedResponse(std::span<const uint8_t> payload) override {
        uint8_t kind = 0;
        uint16_t code = 0;
        if (ReadHead(payload, &kind, &code)) responses.push_back({code, {payload.begin(), payload.end()}});
    }
    void OnLinkFailed(int) override { failed = true; }
    bool connected = false, failed = false;
    int frames = 0;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> responses;
};

class AdvancedRemote : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(root.path() / "users") << "admin " << kPassword << " 0\n";
        ASSERT_TRUE(
            oku::testing::MakeStore(root, 'D', "OkuDat", 2,
                                    {{"2024-05-16 10:00:00",
                                      600,
                                      2,
                                      2,
                                      "mjpeg",
                                      {"--moving-block", "1", "--reasons", "4,4,2,0x30,4,0x40,2,2,4,4"}}}));
        std::string error;
        ASSERT_TRUE(sim.Start(
            {"--store", (root.path() / "drives" / "D").string(), "--users", (root.path() / "users").string()},
            &error))
            << error;
        RemoteSource::Settings settings;
        settings.link.answerTimeoutMs = 15000;
        source = std::make_unique<RemoteSource>(
            answers, [] {}, settings);
        ASSERT_TRUE(source->ConnectTcp("127.0.0.1", sim.Port(), "admin", kPassword));
        ASSERT_TRUE(Pump([&] { return answers.frames > 0 || answers.failed; }));
        ASSERT_TRUE(answers.connected);
        reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                           'D' - 'A', 0, 0);
        ASSERT_EQ(reader.LoadOkuInformation(), SEARCH_OK);
        ASSERT_EQ(decoder.Open(), 1);
    }
    void TearDown() override {
        source.reset();
        if (sim.Running()) {
            EXPECT_EQ(sim.Stop(), 0);
        }
    }
    bool Pump(const std::function<bool()>& done) {
        return oku::testing::waitFor(
            [&] {
                source->Dispatch();
                return done();
            },
            60000);
    }
    // Sends a request and collects the responses up to and including one with the code `last`.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Ask(uint16_t code, uint16_t a, uint16_t b,
                                                               uint16_t c, uint8_t d,
                                                               std::span<const uint8_t> block, uint16_t last,
                                                               int lastCount = 1) {
        answers.responses.clear();
        EXPECT_TRUE(source->SendAdvanced(code, a, b, c, d, block));
        auto count = [&] {
            int n = 0;
            for (auto& r : answers.responses) n += r.first == last;
            return n;
        };
        EXPECT_TRUE(Pump([&] { return count() >= lastCount; })) << code;
        return answers.responses;
    }
    std::vector<FoundSpan> LocalEvents(uint8_t camera, uint8_t wanted) {
        AdvancedSearcher searcher(reader, decoder);
        FoundItemList list;
        const std::atomic<bool> stop{false};
        searcher.FindEvents({day, camera, 600, 609}, wanted, true, "Cam", list, stop);
        std::vector<FoundSpan> out;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list.At(i)->span);
        return out;
    }
    std::vector<FoundSpan> RemoteRows(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& got,
                                      uint8_t camera) {
        std::vector<FoundSpan> out;
        for (auto& [code, payload] : got)
            if (code == kRaRow) {
                const auto row = ParseAdvancedRow(payload, true, camera);
                EXPECT_TRUE(row);
                if (row) out.push_back(row->span);
            }
        return out;
    }

    oku::testing::TempRoot root;
    RecsimProcess sim;
    Answers answers;
    std::unique_ptr<RemoteSource> source;
    CSearch reader;
    CVideoDecoder decoder;
    SYSTEMTIME day = oku::testing::At(2024, 5, 16, 0, 0, 0);
};

}  // namespace

TEST_F(AdvancedRemote, TheRecordersMotionAndEventSearchesGiveTheLocalHits) {
    // The day tree of the motion kind: the made day with both cameras.
    auto got = Ask(kRaDayTree, 0, 0, 0, 1, {}, kRaDays);
    ASSERT_FALSE(got.empty());
    const auto days = ParseAdvancedDays(got.back().second);
    ASSERT_TRUE(days);
    bool found = false;
    for (const AdvancedDay& d : *days)
        if (d.year == 2024 && d.month == 5 && d.day == 16) {
            found = true;
            EXPECT_EQ(d.cameras[0] + d.cameras[1] + d.cameras[2], 2);
        }
    EXPECT_TRUE(found);

    // Camera 2 chosen: its map, then the first frame of its range.
    got = Ask(kRaSelect, 2024, 5, 16, 1, {}, kRaFrame);
    ASSERT_EQ(got.front().first, kRaDayMap);
    const auto map = ParseAdvancedDayMap(got.front().second);
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)[1440 + 600], 4);
    EXPECT_EQ((*map)[1440 + 602], 2);
    const auto first = ParseAdvancedFrame(got.back().second, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->info.time.wHour * 60 + first->info.time.wMinute, 600);

    // Find All over place 8: the hits the local searcher finds, with their places.
    const RECT areas[] = {kPlace8};
    const auto block = MotionSearchBlock(20, 10, 0, 10, 9, kFrame, areas);
    got = Ask(kRaMotionSearch, 0, 0, 0, kAdvFindAll, block, kRaPlayState);
    std::vector<MotionHit> local;
    {
        AdvancedSearcher searcher(reader, decoder);
        const std::atomic<bool> stop{false};
        searcher.FindMotion(
            {day, 1, 600, 609}, MotionAreas(kFrame, areas), 20,
            [&](const MotionHit& h) { return local.push_back(h), true; }, stop);
    }
    std::vector<AdvancedFrame> hits;
    for (auto& [code, payload] : got)
        if (code == kRaFrame) {
            const auto f = ParseAdvancedFrame(payload, true);
            ASSERT_TRUE(f);
            hits.push_back(*f);
        }
    ASSERT_EQ(local.size(), 2u);
    ASSERT_EQ(hits.size(), local.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(std::memcmp(&hits[i].info.time, &local[i].info.time, sizeof(SYSTEMTIME)), 0) << i;
        EXPECT_EQ(hits[i].position, local[i].position) << i;
        EXPECT_EQ(hits[i].hits, 1) << i;
    }
    EXPECT_TRUE(sim.WaitForLog("advanced motion search: 2 hits"));

    // The event kind, motion reason, periodic, time select over 10:00-10:09: the local periods.
    Ask(kRaDayTree, 0, 0, 0, 2, {}, kRaDays);
    const auto select = SelectEventBlock(0, 1, 10, 0, 10, 9);
    got = Ask(kRaSelect, 2024, 5, 16, 0, select, kRaSearchState, 2);
    EXPECT_EQ(ParseAdvancedU16(got.back().second), 1);
    EXPECT_EQ(RemoteRows(got, 0), LocalEvents(0, 4));
    EXPECT_EQ(RemoteRows(got, 0).size(), 3u);

    // "Sensor", then an event search of camera 0 over the same window.
    Ask(kRaReasonRadio, 1, 0, 0, 0, {}, kRaDays);
    const auto window = EventSearchBlock(10, 0, 10, 9);
    got = Ask(kRaEventSearch, 0, 0, 0, 0, window, kRaSearchState, 2);
    EXPECT_EQ(RemoteRows(got, 0), LocalEvents(0, 2));
    EXPECT_EQ(RemoteRows(got, 0).size(), 2u);

    // A found row's frame.
    const auto rows = RemoteRows(got, 0);
    const auto row = ParseAdvancedRow(got[1].second, true, 0);
    ASSERT_TRUE(row);
    // A set beyond the reader's 16-bit numbers names no place (it is not cut down to one).
    FoundItemPosition wide = row->position;
    wide.set += 0x10000;
    got = Ask(kRaFoundItem, 0, 0, 0, 0, FoundItemBlock(2, row->span, wide), kRaFoundItemDone);
    EXPECT_EQ(got.size(), 1u);
    const auto item = FoundItemBlock(2, row->span, row->position);
    got = Ask(kRaFoundItem, 0, 0, 0, 0, item, kRaFoundItemDone);
    ASSERT_EQ(got.size(), 2u);
    const auto shown = ParseAdvancedFrame(got.front().second, false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->info.time.wHour * 3600 + shown->info.time.wMinute * 60 + shown->info.time.wSecond,
              rows[0].start);
}

// The recorder's player for the page: go to a minute (with the time it stands at, or status 1 on an
// empty one), reset to the camera's first frame, single steps, and play within the window sent, paced by
// the page's acknowledgements and ending with 1052 at the window's edge. Requests whose bodies do not
// hold their fields get no answer.
TEST_F(AdvancedRemote, TheRecordersPlayerStaysInTheWindowAndIgnoresShortRequests) {
    auto second = [](const AdvancedFrame& f) {
        return f.info.time.wHour * 3600 + f.info.time.wMinute * 60 + f.info.time.wSecond;
    };
    auto frameOf = [](const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& got) {
        for (auto& [code, payload] : got)
            if (code == kRaFrame) return ParseAdvancedFrame(payload, false);
        return std::optional<AdvancedFrame>();
    };
    Ask(kRaDayTree, 0, 0, 0, 1, {}, kRaDays);
    Ask(kRaSelect, 2024, 5, 16, 1, {}, kRaFrame);

    auto got = Ask(kRaGoto, 10, 2, 0, 0, {}, kRaFrame);
    ASSERT_EQ(got.front().first, kRaPosition);
    EXPECT_EQ(ParseAdvancedPosition(got.front().second), 10 * 3600 + 2 * 60);
    ASSERT_TRUE(frameOf(got));
    EXPECT_EQ(second(*frameOf(got)), 10 * 3600 + 2 * 60);
    got = Ask(kRaGoto, 11, 0, 0, 0, {}, kRaPosition);
    EXPECT_EQ(ParseAdvancedU16(got.front().second), 1);
    EXPECT_FALSE(ParseAdvancedPosition(got.front().second));

    // Short bodies: a window cut off, a speed without its value, an hour beyond the day. Each is
    // ignored: the next answer is the reset's.
    const uint8_t cut[3] = {10, 0, 2};
    EXPECT_TRUE(source->SendAdvanced(kRaPlay, 0, 0, 0, kAdvPlay, cut));
    EXPECT_TRUE(source->SendAdvanced(kRaSpeed, 0, 0, 0, 0, {}));
    EXPECT_TRUE(source->SendAdvanced(kRaGoto, 24, 0, 0, 0, {}));
    got = Ask(kRaReset, 0, 0, 0, 0, {}, kRaFrame);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(ParseAdvancedPosition(got.front().second), 10 * 3600);
    EXPECT_EQ(second(*frameOf(got)), 10 * 3600);

    // Single steps in the window 10:00 - 10:00 from the frame shown: forward, back, and back again past
    // the window's start, which 1052 answers.
    const auto window = EventSearchBlock(10, 0, 10, 0);
    got = Ask(kRaPlay, 0, 0, 0, kAdvStepForward, window, kRaFrame);
    EXPECT_EQ(frameOf(got)->info.time.wMilliseconds, 500);
    got = Ask(kRaPlay, 0, 0, 0, kAdvStepBack, window, kRaFrame);
    EXPECT_EQ(second(*frameOf(got)), 10 * 3600);
    got = Ask(kRaPlay, 0, 0, 0, kAdvStepBack, window, kRaPlayState);
    EXPECT_EQ(ParseAdvancedU8(got.back().second), 0);

    // Play of 10:00 at 1 ms a frame: each frame acknowledged, the window's 119 frames after the first,
    // then 1052.
    const uint8_t fast[4] = {1, 0, 0, 0};
    EXPECT_TRUE(source->SendAdvanced(kRaSpeed, 0, 0, 0, 0, fast));
    answers.responses.clear();
    EXPECT_TRUE(source->SendAdvanced(kRaPlay, 0, 0, 0, kAdvPlay, window));
    size_t acked = 0;
    std::vector<int> played;
    EXPECT_TRUE(Pump([&] {
        for (; acked < answers.responses.size(); ++acked) {
            const auto& [code, payload] = answers.responses[acked];
            if (code == kRaPlayState) return true;
            if (code != kRaFrame) continue;
            const auto f = ParseAdvancedFrame(payload, false);
            played.push_back(f ? second(*f) * 1000 + f->info.time.wMilliseconds % 1000 : -1);
            source->SendAdvanced(kRaFrameAck, 0, 0, 0, 0, {});
        }
        return false;
    }));
    ASSERT_EQ(played.size(), 119u);
    EXPECT_EQ(played.front(), 36000 * 1000 + 500);
    EXPECT_EQ(played.back(), 36059 * 1000 + 500);
    EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
}

// 1045 with four area flags is dropped; short bodies and counts beyond the message are refused;
// a periodic 1047 whose end equals its start is a single row.
TEST(AdvancedRemoteReaders, WhatDoesNotFitIsRefused) {
    std::vector<uint8_t> frame(3 + 4 + sizeof(tagFrameInfo) + 32, 0);
    auto searching = [&](uint32_t flags) {
        std::vector<uint8_t> p = frame;
        p.resize(p.size() + 4);
        oku::bytes::storeLe32(p.data() + p.size() - 4, flags);
        p.resize(p.size() + flags + 9, 1);
        return p;
    };
    EXPECT_TRUE(ParseAdvancedFrame(frame, false));
    EXPECT_FALSE(ParseAdvancedFrame(frame, true));
    EXPECT_EQ(ParseAdvancedFrame(searching(3), true)->hits, 7);
    EXPECT_FALSE(ParseAdvancedFrame(searching(4), true));
    auto longer = frame;
    oku::bytes::storeLe32(longer.data() + 3 + 4 + offsetof(tagFrameInfo, nLength), 1);
    EXPECT_FALSE(ParseAdvancedFrame(longer, false));
    // A camera beyond 16 or an hour beyond the day.
    for (size_t at :
         {offsetof(tagFrameInfo, nCamera), offsetof(tagFrameInfo, time) + offsetof(SYSTEMTIME, wHour)}) {
        auto wrong = frame;
        wrong[3 + 4 + at] = 24;
        EXPECT_FALSE(ParseAdvancedFrame(wrong, false)) << at;
    }

    // 1050: status 0 and a time of the day, else nothing.
    const struct {
        uint16_t status, hour, minute, second;
        size_t size;
        std::optional<int> at;
    } positions[] = {{0, 10, 2, 5, 11, 36125},
                     {1, 10, 2, 5, 11, {}},
                     {0, 24, 0, 0, 11, {}},
                     {0, 10, 60, 0, 11, {}},
                     {0, 10, 2, 5, 10, {}}};
    for (const auto& c : positions) {
        std::vector<uint8_t> p(11, 0);
        for (int i = 0; i < 4; ++i)
            oku::bytes::storeLe16(p.data() + 3 + 2 * i,
                                  std::array{c.status, c.hour, c.minute, c.second}[size_t(i)]);
        p.resize(c.size);
        EXPECT_EQ(ParseAdvancedPosition(p), c.at) << c.status << " " << c.hour << " " << c.size;
    }

    std::vector<uint8_t> days(3 + 4 + 20, 0);
    oku::bytes::storeLe32(days.data() + 3, 2);
    EXPECT_FALSE(ParseAdvancedDays(days));
    oku::bytes::storeLe32(days.data() + 3, 1);
    oku::bytes::storeLe32(days.data() + 7, 2024u << 12 | 5u << 8 | 16u);
    ASSERT_TRUE(ParseAdvancedDays(days));
    EXPECT_EQ(ParseAdvancedDays(days)->front().month, 5);

    std::vector<uint8_t> row(3 + 21, 0);
    for (int i = 0; i < 6; ++i) oku::bytes::storeLe16(row.data() + 3 + 9 + 2 * i, uint16_t(i < 3 ? 10 : 10));
    EXPECT_FALSE(ParseAdvancedRow(row, true, 0)->span.IsPeriod());
    oku::bytes::storeLe16(row.data() + 3 + 9 + 10, 12);
    EXPECT_TRUE(ParseAdvancedRow(row, true, 0)->span.IsPeriod());
    EXPECT_FALSE(ParseAdvancedRow(row, false, 0)->span.IsPeriod());
    oku::bytes::storeLe16(row.data() + 3 + 9, 24);
    EXPECT_FALSE(ParseAdvancedRow(row, true, 0));
    EXPECT_FALSE(ParseAdvancedRow(std::span<const uint8_t>(row.data(), 20), true, 0));
}
