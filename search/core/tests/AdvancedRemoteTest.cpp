// The advanced search over the test recorder (oku-recsim): the same store as the local searches,
// searched by the recorder through requests 1039-1065, gives the same hits and rows as the local
// searcher; the response readers refuse what does not fit.
#include <gtest/gtest.h>

#include <fstream>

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
        if (sim.Running()) EXPECT_EQ(sim.Stop(), 0);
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
    const auto item = FoundItemBlock(2, row->span, row->position);
    got = Ask(kRaFoundItem, 0, 0, 0, 0, item, kRaFoundItemDone);
    ASSERT_EQ(got.size(), 2u);
    const auto shown = ParseAdvancedFrame(got.front().second, false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->info.time.wHour * 3600 + shown->info.time.wMinute * 60 + shown->info.time.wSecond,
              rows[0].start);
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
