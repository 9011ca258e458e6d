// Speed of the advanced search's motion search.
//
// BM_FindAll: Find All over one hour of one camera recorded at 720 x 576, one MJPEG frame a second,
// with one area over the whole picture: every frame is read, decoded to the work image, measured in
// 16 x 16 blocks against the frame before and tested. The peer, in the same run: the store reader
// stepping through the same frames and the decoder front end decoding each one alone. Both read from a
// warm page cache; they take turns at going first; the fastest of four runs of each counts. Reports
// frames/s of both and search/peer (goal 0.8 or more).
//
// The store goes to $OKU_BENCH_DIR (default /var/tmp) and is removed afterwards (about 200 MB).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench/BenchGoal.h"
#include "bench/StoreBenchPlace.h"
#include "libs/store/Save.h"
#include "libs/store/Search.h"
#include "platform/LocalTime.h"
#include "search/core/AdvancedSearcher.h"
#include "tools/oku-store/SyntheticFrames.h"

using namespace oku::search;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeconds = 3600;
constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kSets = 6;
const SYSTEMTIME kStart{2003, 1, 0, 5, 10, 0, 0, 0};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int64_t FillStore() {
    std::string error;
    auto encoder = oku::storetool::MakeMjpegEncoder(kWidth, kHeight, 80, error);
    CSave save;
    save.SetBaseInfo({}, "OkuDat", 1, 99, 2, {});
    if (!encoder || save.Save_RUN() != SAVE_DONE) return -1;
    uint8_t side1[kSideBlockSize] = {}, side2[kSideBlockSize] = {};
    std::vector<uint8_t> payload;
    const std::time_t start = oku::fromSystemTime(kStart);
    int64_t frames = 0;
    for (int s = 0; s < kSeconds; ++s) {
        tagFrameInfo info{};
        info.time = oku::toSystemTime(start + s);
        if (!encoder->Encode(0, info.time, payload)) return -1;
        info.nFlags = 1;
        info.nLength = int32_t(payload.size());
        oku::storetool::SideBlocks(0, info.time, side1, side2);
        if (save.SaveCurImage(&info, side1, side2, payload.data(), 4) != SAVE_DONE) return -1;
        ++frames;
    }
    return save.Save_STP() == SAVE_DONE ? frames : -1;
}

SearchWindow Hour() {
    SearchWindow w;
    w.day = kStart;
    w.camera = 0;
    w.startMinute = kStart.wHour * 60;
    w.endMinute = w.startMinute + 59;
    return w;
}

bool Open(CSearch& reader) {
    reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE, nullptr, "OkuDat", 2, 0, 0);
    return reader.LoadOkuInformation() == SEARCH_OK &&
           reader.Read_MinuteInfo(kStart.wYear, kStart.wMonth, kStart.wDay) == SEARCH_OK;
}

// The searcher over the hour: the frames it measured.
int64_t SearchPass(CVideoDecoder& decoder) {
    CSearch reader;
    if (!Open(reader)) return -1;
    AdvancedSearcher searcher(reader, decoder);
    AreaEditor view;
    view.SetFrame({0, 0, 354, 242});
    view.CoverAll();
    const std::atomic<bool> stop{false};
    searcher.FindMotion(
        Hour(), view.Snapshot(), 20, [](const MotionHit&) { return true; }, stop);
    return searcher.FramesMeasured();
}

// The peer: the reader steps through the same frames and the decoder decodes each alone.
int64_t PeerPass(CVideoDecoder& decoder) {
    CSearch reader;
    if (!Open(reader)) return -1;
    const SearchWindow w = Hour();
    SYSTEMTIME at = kStart;
    SYSTEMTIME end = kStart;
    end.wMinute = 59;
    end.wSecond = 59;
    const std::time_t limit = oku::fromSystemTime(end);
    tagFrameInfo info{};
    CFrameData frame;
    int64_t frames = 0;
    for (int r = reader.PlayFrameData(1, &at, limit, w.camera, &info, &frame); r == SEARCH_OK;
         r = reader.NextFrameData(1, w.camera, limit, &info, &frame, 0)) {
        int width = 0, height = 0;
        frame.GetResolution(width, height);
        if (decoder.DecodeFrame(frame.GetDataBuff(), frame.GetDataLength(), decoder.WorkImage(),
                                CVideoDecoder::kImageSize, &width, &height, 0, frame.GetCodecType(), 0, 0))
            ++frames;
    }
    return frames;
}

void BM_FindAll(benchmark::State& state) {
    storebench::Place place;
    if (!storebench::MakeStore(kSets, true)) {
        state.SkipWithError("could not make the store");
        return;
    }
    const int64_t written = FillStore();
    CVideoDecoder decoder;
    if (written < 0 || decoder.Open() != 1 || decoder.Prepare(1, 0) != 1) {
        state.SkipWithError("could not fill the store or open the decoder");
        return;
    }
    double searchSeconds = 1e9, peerSeconds = 1e9;
    int64_t searchFrames = 0, peerFrames = 0;
    bool peerFirst = false;
    PeerPass(decoder);  // a warm page cache
    const auto peer = [&]() {
        const auto t0 = Clock::now();
        peerFrames = PeerPass(decoder);
        peerSeconds = std::min(peerSeconds, Seconds(t0));
    };
    for (auto _ : state) {
        if (peerFirst) peer();
        const auto t0 = Clock::now();
        searchFrames = SearchPass(decoder);
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        searchSeconds = std::min(searchSeconds, s);
        if (!peerFirst) peer();
        peerFirst = !peerFirst;
        if (searchFrames != written || peerFrames != written) {
            state.SkipWithError("the search or the peer did not go through every frame");
            break;
        }
    }
    if (searchFrames > 0 && peerFrames > 0) {
        state.counters["search_fps"] = double(searchFrames) / searchSeconds;
        state.counters["peer_fps"] = double(peerFrames) / peerSeconds;
        state.counters["search/peer"] =
            (double(searchFrames) / searchSeconds) / (double(peerFrames) / peerSeconds);
        state.counters["frames"] = double(written);
        benchgoal::Report("motion search, search/peer", (double(searchFrames) / searchSeconds) /
                                                            (double(peerFrames) / peerSeconds),
                          0.8);
    }
}

}  // namespace

BENCHMARK(BM_FindAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_MAIN();
