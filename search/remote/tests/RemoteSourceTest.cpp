// The remote source against the test recorder: log-in and loading over TCP (whole and fragmented
// responses) and over a modem call, frames that match the recorder's store byte for byte, play,
// steps, go to and bookmarks, refused log-ins, a silent recorder ended by the watchdog, and what a
// recorder that breaks the protocol gets.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/core/ClientRegistryBlocks.h"
#include "libs/link/ModemConfig.h"
#include "libs/store/Search.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "search/remote/RemoteSource.h"
#include "tools/oku-recsim/RecorderSim.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

namespace fs = std::filesystem;
using namespace oku::search;
using oku::recsim::testing::RecsimProcess;
using oku::testing::waitFor;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr char kPassword[] = "s3cret-pw";
constexpr int kPumpMs = 30000;

struct Events : RemoteSourceListener {
    void OnRemoteConnected(const LoginReply& login) override { connected = login; }
    void OnRecorderInfo(const RecorderInfo& info) override { infos.push_back(info); }
    void OnMonthDays(const RemoteMonthDays& days, bool loading) override {
        months.push_back({days, loading});
    }
    void OnReasonMap(bool seconds, uint8_t load) override { maps.push_back({seconds, load}); }
    void OnFrame(RemoteFrame& frame, bool endedLoading) override {
        frames.push_back(std::move(frame));
        endedLoad.push_back(endedLoading);
    }
    void OnFrameResult(uint16_t result, bool) override { frameResults.push_back(result); }
    void OnSearchFailed() override { ++searchFailed; }
    void OnStepEnd() override { ++stepEnds; }
    void OnRecordedDays(const std::vector<uint32_t>& d) override { recordedDays = d; }
    void OnNoData() override { ++noData; }
    void OnBookmarks(const std::vector<RemoteBookmark>& list) override { bookmarks = list; }
    void OnLinkFailed(int text) override { failures.push_back(text); }
    void OnRemoteDisconnected(const RemoteDrop& drop) override { drops.push_back(drop); }

    std::optional<LoginReply> connected;
    std::vector<RecorderInfo> infos;
    std::vector<std::pair<RemoteMonthDays, bool>> months;
    std::vector<std::pair<bool, uint8_t>> maps;
    std::vector<RemoteFrame> frames;
    std::vector<bool> endedLoad;
    std::vector<uint16_t> frameResults;
    int searchFailed = 0, stepEnds = 0, noData = 0;
    std::optional<std::vector<uint32_t>> recordedDays;
    std::optional<std::vector<RemoteBookmark>> bookmarks;
    std::vector<int> failures;
    std::vector<RemoteDrop> drops;
};

RemoteSource::Settings FastLinks() {
    RemoteSource::Settings s;
    s.link.answerTimeoutMs = 15000;  // a loaded sanitized recorder still answers in time
    s.modem.commandTimeoutMs = 10000;
    s.modem.dialTimeoutMs = 15000;
    s.modem.answerTimeoutMs = 15000;
    s.modem.guardMs = 40;
    s.modem.guardMarginMs = 200;
    s.modem.dtrDropMs = 10;
    s.modem.carrierPollMs = 20;
    return s;
}

SYSTEMTIME At(const SYSTEMTIME& day, int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = day.wYear, t.wMonth = day.wMonth, t.wDay = day.wDay;
    t.wHour = static_cast<uint16_t>(hour), t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    return t;
}

// A frame as the store holds it.
struct Stored {
    tagFrameInfo info{};
    Bytes payload;
    Bytes side1, side2;
};

void ExpectSame(const RemoteFrame& got, const Stored& want, const std::string& what) {
    EXPECT_EQ(std::memcmp(&got.info, &want.info, sizeof got.info), 0) << what;
    EXPECT_EQ(got.payload, want.payload) << what;
    EXPECT_EQ(Bytes(got.side1, got.side1 + 16), want.side1) << what;
    EXPECT_EQ(Bytes(got.side2, got.side2 + 16), want.side2) << what;
}

class RemoteSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(root.path() / "users") << "admin " << kPassword << " 0\nguest gpw 2\n";
        disk = root.makeDrive('D');
        yesterday = oku::toSystemTime(std::time(nullptr) - 86400);
        yesterday = At(yesterday, 12, 0, 0);
        // Two minutes of two cameras at two frames a second, recorded yesterday at noon; the recorder
        // adds today's frames of its own cameras while it runs.
        const fs::path tool = fs::path(std::getenv("OKU_BUILD_DIR")) / "bin" / "oku-store";
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin() + 1, disk.string());
            return oku::waitProcess(oku::startProcess(tool, args), 600000);
        };
        ASSERT_EQ(run({"make", "--sets", "3", "--sparse"}), 0);
        ASSERT_EQ(run({"fill", "--start", oku::dateTimeText(yesterday), "--seconds", "120", "--cameras", "2",
                       "--fps", "2"}),
                  0);
    }
    void TearDown() override {
        source.reset();
        if (sim.Running()) {
            EXPECT_EQ(sim.Stop(), 0);
        }
    }

    void StartSim(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--store", disk.string(), "--users", (root.path() / "users").string()});
        std::string error;
        ASSERT_TRUE(sim.Start(args, &error)) << error;
        source = std::make_unique<RemoteSource>(
            events, [] {}, FastLinks());
    }
    // Runs what the link took in until `done` holds.
    bool Pump(const std::function<bool()>& done, int ms = kPumpMs) {
        return waitFor(
            [&] {
                source->Dispatch();
                return done();
            },
            ms);
    }
    // Connects and waits for the end of loading (or of the attempt).
    bool Connect() {
        const size_t failures = events.failures.size();
        return source->ConnectTcp("127.0.0.1", sim.Port(), "admin", kPassword) && Pump([&] {
                   return !events.frames.empty() || !events.frameResults.empty() ||
                          events.failures.size() > failures;
               });
    }
    // The frames of a camera from a time on, as the store reader steps through them, while `more` says.
    std::vector<Stored> StoredFrames(const SYSTEMTIME& from, uint8_t camera, size_t count) {
        CSearch reader;
        reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                           'D' - 'A', 0, 0);
        std::vector<Stored> out;
        if (reader.LoadOkuInformation() != SEARCH_OK ||
            reader.Read_MinuteInfo(from.wYear, from.wMonth, from.wDay) != SEARCH_OK)
            return out;
        tagFrameInfo info{};
        CFrameData frame;
        const std::time_t end = oku::fromSystemTime(At(from, 23, 59, 59));
        for (int r = reader.GetFrameData(&from, camera, &info, &frame); r == SEARCH_OK && out.size() < count;
             r = reader.NextFrameData(1, camera, end, &info, &frame, 0)) {
            Stored s;
            s.info = info;
            s.payload.assign(frame.GetDataBuff(), frame.GetDataBuff() + frame.GetDataLength());
            s.side1.assign(frame.m_SideBlock1, frame.m_SideBlock1 + 16);
            s.side2.assign(frame.m_SideBlock2, frame.m_SideBlock2 + 16);
            out.push_back(std::move(s));
        }
        return out;
    }
    // Opens yesterday's day map.
    void OpenYesterday() {
        const size_t months = events.months.size(), maps = events.maps.size();
        ASSERT_TRUE(source->ReadRecordedDays(yesterday.wYear, yesterday.wMonth));
        ASSERT_TRUE(Pump([&] { return events.months.size() > months; }));
        const auto& [days, loading] = events.months.back();
        EXPECT_FALSE(loading);
        EXPECT_EQ(days.days[yesterday.wDay], 1);
        ASSERT_TRUE(source->ReadMinuteInfo(yesterday.wYear, yesterday.wMonth, yesterday.wDay));
        ASSERT_TRUE(Pump([&] { return events.maps.size() > maps; }));
        EXPECT_EQ(events.maps.back(), std::make_pair(false, uint8_t{0}));
    }
    // Sends a request and waits for the frame it brings.
    RemoteFrame NextFrame(const std::function<bool()>& ask) {
        const size_t before = events.frames.size();
        EXPECT_TRUE(ask());
        EXPECT_TRUE(Pump([&] { return events.frames.size() > before; }));
        return events.frames.size() > before ? events.frames.back() : RemoteFrame{};
    }
    // The loading chain: log-in, recorder information, the start month, its day map, and the frame
    // the program opens with, which is the store's frame at that place.
    void ExpectLoaded() {
        ASSERT_TRUE(events.connected);
        EXPECT_TRUE(source->Remote());
        ASSERT_EQ(events.infos.size(), 1u);
        const RecorderInfo& info = events.infos[0];
        EXPECT_TRUE(info.full);
        EXPECT_EQ(info.status, 1u);
        EXPECT_EQ(info.titles[0], "CAM 01");
        EXPECT_EQ(info.owner, "oku-recsim");
        EXPECT_EQ(std::memcmp(&source->m_LastRecorded, &info.last, sizeof info.last), 0);
        ASSERT_EQ(events.months.size(), 1u);
        EXPECT_TRUE(events.months[0].second);
        EXPECT_EQ(events.months[0].first.day, info.start.wDay);
        ASSERT_EQ(events.maps.size(), 1u);
        EXPECT_EQ(events.maps[0], std::make_pair(false, uint8_t{1}));
        ASSERT_EQ(events.frames.size(), 1u);
        EXPECT_TRUE(events.endedLoad[0]);
        EXPECT_EQ(source->Loading(), 0);
        EXPECT_EQ(source->FileVersion(), 4u);
        const RemoteFrame& first = events.frames[0];
        const SYSTEMTIME t = first.info.time;
        // The recorder records on into its store, so frames of that minute may appear after the load:
        // the frame it opened with is one of them, byte for byte (looked for from its own second, as a
        // minute holds more frames of a camera than the search takes).
        // The first frame of a camera's second carries its milliseconds while that second is being
        // recorded; once it is over, the store keeps the second's frame count in that field.
        const auto stored = StoredFrames(At(t, t.wHour, t.wMinute, t.wSecond), first.info.nCamera, 1000);
        RemoteFrame opened = first;
        const auto same = std::find_if(stored.begin(), stored.end(), [&](const Stored& s) {
            opened.info.time.wMilliseconds = s.info.time.wMilliseconds;
            return std::memcmp(&s.info, &opened.info, sizeof s.info) == 0;
        });
        ASSERT_NE(same, stored.end()) << "the frame the load opens with is not in the store";
        ExpectSame(opened, *same, "the frame the load opens with");
    }

    oku::testing::TempRoot root;
    fs::path disk;
    SYSTEMTIME yesterday{};
    RecsimProcess sim;
    Events events;
    std::unique_ptr<RemoteSource> source;
};

}  // namespace

class RemoteSourcePieces : public RemoteSourceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RemoteSourcePieces, LogsInLoadsAndPlaysAMinuteAsStored) {
    StartSim();
    if (*GetParam()) {
        ASSERT_TRUE(sim.Command(std::string("search-pieces ") + GetParam()));
    }
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(events.failures.empty());
    ExpectLoaded();

    OpenYesterday();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(source->GetRecordedReason(c, 12, 0), 1) << c;
        EXPECT_EQ(source->GetRecordedReason(c, 12, 1), 1) << c;
        EXPECT_EQ(source->GetRecordedReason(c, 12, 2), 0) << c;
    }
    EXPECT_EQ(source->GetRecordedReason(2, 12, 0), 0);

    // The first frame of the minute, then play at the highest speed until the next minute begins.
    ASSERT_TRUE(source->SetSpeed(1));
    const size_t start = events.frames.size();
    EXPECT_EQ(source->RequestFrame(12, 0, 0, 0, 0), RemoteSource::FrameAsk::kSent);
    ASSERT_TRUE(Pump([&] { return events.frames.size() > start; }));
    ASSERT_TRUE(source->SetPlayMode(1));
    ASSERT_TRUE(Pump([&] { return events.frames.back().info.time.wMinute != 0; }, 120000));
    ASSERT_TRUE(source->SetPlayMode(0));

    std::vector<const RemoteFrame*> minute;
    for (size_t i = start; i < events.frames.size() && events.frames[i].info.time.wMinute == 0; ++i)
        minute.push_back(&events.frames[i]);
    const auto stored = StoredFrames(yesterday, 0, 200);
    ASSERT_GE(stored.size(), 120u);
    ASSERT_EQ(minute.size(), 120u);
    for (size_t i = 0; i < minute.size(); ++i)
        ExpectSame(*minute[i], stored[i], "frame " + std::to_string(i));

    // Every frame was acknowledged; the log holds the ID, never the password.
    EXPECT_TRUE(sim.WaitForLog("search login 19 id=admin result=0"));
    EXPECT_TRUE(waitFor([&] { return sim.LogLines("rx 19 1024 3").size() >= events.frames.size(); }));
    for (auto& line : sim.Log()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;

    source->Disconnect();
    ASSERT_TRUE(Pump([&] { return !events.drops.empty(); }));
    EXPECT_TRUE(events.drops[0].wasRemote);
    EXPECT_FALSE(events.drops[0].byWatchdog);
    EXPECT_FALSE(source->Remote());
    EXPECT_EQ(source->KeepAliveCount(), -1);
}

INSTANTIATE_TEST_SUITE_P(Responses, RemoteSourcePieces, ::testing::Values("", "700", "700 5"),
                         [](const auto& info) {
                             const std::string p = info.param;
                             return p.empty() ? "Whole" : p.size() > 3 ? "Kind5Fragments" : "Kind4Fragments";
                         });

TEST_F(RemoteSourceTest, StepsGoToSecondsAndBookmarks) {
    StartSim();
    ASSERT_TRUE(Connect());
    OpenYesterday();

    // A position in minute mode is the first frame of that minute.
    const RemoteFrame cell =
        NextFrame([&] { return source->RequestFrame(12, 0, 30, 1, 0) == RemoteSource::FrameAsk::kSent; });
    EXPECT_EQ(cell.info.nCamera, 1);
    EXPECT_EQ(oku::dateTimeText(cell.info.time), oku::dateTimeText(At(yesterday, 12, 0, 0)));
    // Go to: the camera's first frame from that time on.
    const RemoteFrame a = NextFrame([&] { return source->GoTo(At(yesterday, 12, 0, 30), 1); });
    EXPECT_EQ(a.info.nCamera, 1);
    EXPECT_EQ(oku::dateTimeText(a.info.time), oku::dateTimeText(At(yesterday, 12, 0, 30)));
    const SYSTEMTIME marked = At(yesterday, 12, 0, 30);
    // The camera's second frame in that second, and back to the first.
    const RemoteFrame next = NextFrame([&] { return source->SetPlayMode(4); });
    EXPECT_EQ(next.info.nCamera, 1);
    EXPECT_EQ(oku::dateTimeText(next.info.time), oku::dateTimeText(marked));
    EXPECT_GT(next.info.nOffset, a.info.nOffset);
    const RemoteFrame back = NextFrame([&] { return source->SetPlayMode(3); });
    EXPECT_EQ(std::memcmp(&back.info, &a.info, sizeof a.info), 0);

    // A bookmark on the frame shown, and back to it from elsewhere.
    ASSERT_TRUE(source->AddBookmark());
    ASSERT_TRUE(source->RequestBookmarks());
    ASSERT_TRUE(Pump([&] { return events.bookmarks.has_value(); }));
    ASSERT_EQ(events.bookmarks->size(), 1u);
    EXPECT_EQ((*events.bookmarks)[0].camera, 1);
    EXPECT_EQ(oku::dateTimeText((*events.bookmarks)[0].time), oku::dateTimeText(marked));
    const RemoteFrame there = NextFrame([&] { return source->GoTo(At(yesterday, 12, 1, 10), 0); });
    EXPECT_EQ(oku::dateTimeText(there.info.time), oku::dateTimeText(At(yesterday, 12, 1, 10)));
    EXPECT_EQ(there.info.nCamera, 0);
    const RemoteFrame again = NextFrame([&] { return source->GoToBookmark(0); });
    EXPECT_EQ(std::memcmp(&again.info, &a.info, sizeof a.info), 0);
    ASSERT_TRUE(source->DeleteBookmark(0));
    events.bookmarks.reset();
    ASSERT_TRUE(source->RequestBookmarks());
    ASSERT_TRUE(Pump([&] { return events.bookmarks.has_value(); }));
    EXPECT_TRUE(events.bookmarks->empty());

    // The last frame of the day for the camera; a step beyond it ends stepping.
    const RemoteFrame last = NextFrame([&] { return source->SetPlayMode(6); });
    EXPECT_EQ(oku::dateTimeText(last.info.time), oku::dateTimeText(At(yesterday, 12, 1, 59)));
    ASSERT_TRUE(source->SetPlayMode(4));
    ASSERT_TRUE(Pump([&] { return events.stepEnds == 1; }));

    // The recorded days, and seconds mode around 12:01.
    ASSERT_TRUE(source->ReadRecordedDayAll());
    ASSERT_TRUE(Pump([&] { return events.recordedDays.has_value(); }));
    const uint32_t packed =
        (uint32_t{yesterday.wYear} << 12) | (uint32_t{yesterday.wMonth} << 8) | yesterday.wDay;
    EXPECT_NE(std::find(events.recordedDays->begin(), events.recordedDays->end(), packed),
              events.recordedDays->end());
    const size_t maps = events.maps.size();
    ASSERT_TRUE(source->SetSecondsMode(true, 12, 1));
    ASSERT_TRUE(Pump([&] { return events.maps.size() > maps; }));
    EXPECT_TRUE(events.maps.back().first);
    EXPECT_EQ(source->m_nBaseMinute, 12 * 60 + 1 - 11);
    EXPECT_NE(source->GetRecordedReason(0, 11, 5), 0);
    EXPECT_EQ(source->GetRecordedReason(0, 12, 5), 0);
    const RemoteFrame second =
        NextFrame([&] { return source->RequestFrame(12, 1, 5, 0, 0) == RemoteSource::FrameAsk::kSent; });
    EXPECT_EQ(oku::dateTimeText(second.info.time), oku::dateTimeText(At(yesterday, 12, 1, 5)));
    // Nothing recorded there and no play running: nothing is asked.
    EXPECT_EQ(source->RequestFrame(12, 2, 5, 0, 0), RemoteSource::FrameAsk::kNothingRecorded);
}

TEST_F(RemoteSourceTest, ASilentRecorderIsDroppedByTheWatchdog) {
    StartSim();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(source->KeepAliveCount(), 0);
    // A keep-alive from the recorder is answered at once and starts the count again.
    EXPECT_FALSE(source->WatchdogTick());
    EXPECT_FALSE(source->WatchdogTick());
    EXPECT_GT(source->KeepAliveCount(), 0);
    ASSERT_TRUE(sim.Command("search-keepalive"));
    EXPECT_TRUE(sim.WaitForLog("rx 19 1070 3"));
    EXPECT_TRUE(Pump([&] { return source->KeepAliveCount() == 0; }));

    ASSERT_TRUE(sim.Command("silent on"));
    for (int tick = 1; tick <= RemoteSource::kWatchdogTicks; ++tick)
        EXPECT_FALSE(source->WatchdogTick()) << tick;
    EXPECT_TRUE(source->WatchdogTick());
    ASSERT_TRUE(Pump([&] { return !events.drops.empty(); }));
    EXPECT_TRUE(events.drops[0].wasRemote);
    EXPECT_TRUE(events.drops[0].byWatchdog);
    EXPECT_EQ(events.drops[0].kind, LinkKind::kTcp);
    EXPECT_FALSE(source->Remote());
    EXPECT_FALSE(source->WatchdogTick());
    EXPECT_TRUE(events.failures.empty());
}

TEST_F(RemoteSourceTest, RefusedLogInsAndDroppedLinksEndWithTheirTexts) {
    StartSim();
    struct Case {
        const char* command;
        const char* password;
        int text;
    };
    const Case cases[] = {
        {nullptr, "wrong", kTextAccessDenied},
        {"search-refuse 3", kPassword, kTextServerBusy},
        {"search-refuse 4", kPassword, kTextNotAuthorized},
        {"search-refuse 6", kPassword, kTextNetworkTrouble},
    };
    for (const Case& c : cases) {
        if (c.command) {
            ASSERT_TRUE(sim.Command(c.command));
        }
        const size_t before = events.failures.size();
        ASSERT_TRUE(source->ConnectTcp("127.0.0.1", sim.Port(), "admin", c.password));
        ASSERT_TRUE(Pump([&] { return events.failures.size() > before; }));
        EXPECT_EQ(events.failures.back(), c.text) << (c.command ? c.command : c.password);
        EXPECT_FALSE(source->Remote());
        EXPECT_FALSE(source->Connecting());
    }
    EXPECT_FALSE(events.connected);
    for (auto& d : events.drops) EXPECT_FALSE(d.wasRemote);

    // No recorder on the port.
    const size_t before = events.failures.size();
    ASSERT_TRUE(source->ConnectTcp("127.0.0.1", 1, "admin", kPassword));
    ASSERT_TRUE(Pump([&] { return events.failures.size() > before; }));
    EXPECT_EQ(events.failures.back(), kTextConnectionFailed);

    // Accepted, then the recorder drops the link.
    ASSERT_TRUE(sim.Command("search-refuse off"));
    events.drops.clear();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(events.connected);
    EXPECT_FALSE(source->ConnectTcp("127.0.0.1", sim.Port(), "admin", kPassword));  // already connected
    ASSERT_TRUE(sim.Command("search-drop"));
    ASSERT_TRUE(Pump([&] { return !events.drops.empty(); }));
    EXPECT_TRUE(events.drops[0].wasRemote);
    EXPECT_FALSE(events.drops[0].byWatchdog);
    EXPECT_FALSE(source->SetPlayMode(1));  // nothing goes out any more
}

TEST_F(RemoteSourceTest, AModemCallLogsInShowsAFrameAndKeepsStrictTurns) {
    StartSim({"--modem"});
    ASSERT_FALSE(sim.ModemDevice().empty());
    ASSERT_TRUE(oku::link::SaveModemConfig({sim.ModemDevice(), "ATE0V1"}));
    ASSERT_TRUE(source->ConnectModem("5551234", "admin", kPassword));
    EXPECT_FALSE(source->ConnectTcp("127.0.0.1", sim.Port(), "admin", kPassword));
    ASSERT_TRUE(Pump([&] { return !events.frames.empty() || !events.failures.empty(); }, 60000));
    ASSERT_TRUE(events.failures.empty());
    ExpectLoaded();
    EXPECT_EQ(source->Kind(), LinkKind::kModem);
    EXPECT_TRUE(sim.WaitForLog("rx modem 1001 37 id=admin"));
    EXPECT_TRUE(sim.WaitForLog("rx modem 1024 3"));

    // A step: its frame comes as one of the recorder's turns; every turn was answered once.
    OpenYesterday();
    const RemoteFrame step =
        NextFrame([&] { return source->RequestFrame(12, 0, 0, 1, 0) == RemoteSource::FrameAsk::kSent; });
    EXPECT_EQ(step.info.nCamera, 1);
    std::vector<std::string> counters;
    ASSERT_TRUE(sim.Command("modem", &counters));
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_NE(counters[0].find("violations=0"), std::string::npos) << counters[0];
    for (auto& line : sim.Log()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;

    // Silence on the line: the watchdog hangs up.
    // Turns already on their way may still come: ticks go on until four in a row find nothing.
    ASSERT_TRUE(sim.Command("silent on"));
    ASSERT_TRUE(waitFor([&] { return source->WatchdogTick(); }, 60000, 100));
    ASSERT_TRUE(Pump([&] { return !events.drops.empty(); }, 60000));
    EXPECT_TRUE(events.drops[0].wasRemote);
    EXPECT_TRUE(events.drops[0].byWatchdog);
    EXPECT_EQ(events.drops[0].kind, LinkKind::kModem);
    EXPECT_EQ(source->QueuedModemRequests(), 0u);
}

// ---- a recorder that breaks the protocol (the test recorder in this process, with its answers
// replaced) ----

namespace {

using oku::recsim::RecorderSim;
using oku::recsim::Session;

class BrokenRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        oku::recsim::SimOptions options;
        options.port = 0;
        recorder = std::make_unique<RecorderSim>(options, oku::recsim::DefaultUsers());
        std::string error;
        ASSERT_TRUE(recorder->Open(error)) << error;
        source = std::make_unique<RemoteSource>(
            events, [] {}, FastLinks());
    }
    void TearDown() override {
        source.reset();
        recorder->Shutdown();
    }
    bool Pump(const std::function<bool()>& done) {
        return waitFor([&] {
            source->Dispatch();
            return done();
        });
    }
    static Bytes Message(uint8_t kind, uint16_t code, Bytes body) {
        return oku::link::MakeRequest(kind, code, body);
    }

    oku::testing::TempRoot root;
    std::unique_ptr<RecorderSim> recorder;
    Events events;
    std::unique_ptr<RemoteSource> source;
};

}  // namespace

TEST_F(BrokenRecorder, ALogInReplyOfAnInvalidKindFailsTheAttempt) {
    recorder->SetFirstMessageHandler(oku::link::kTypeSearchCommand,
                                     [](RecorderSim&, const RecorderSim::FirstMessage&) {
                                         RecorderSim::FirstAnswer a;
                                         a.keep = true;
                                         // Read as a whole fragment (its kind is 4 or more), then refused for
                                         // its kind.
                                         a.messages.push_back(Message(6, kRsLoginReply, {0, 1, 0, 0}));
                                         return a;
                                     });
    ASSERT_TRUE(source->ConnectTcp("127.0.0.1", recorder->Port(), "admin", "admin"));
    ASSERT_TRUE(Pump([&] { return !events.failures.empty(); }));
    EXPECT_EQ(events.failures[0], kTextVersionInvalid);
    EXPECT_EQ(source->LoginResult(), kInvalidKindResult);
    EXPECT_FALSE(events.connected);
}

TEST_F(BrokenRecorder, MalformedResponsesAreLeftOutAndAnInvalidKindEndsTheLink) {
    // The load is answered with responses that break their layouts, then one that does not.
    recorder->SetRequestHandler(kRsLoad, [](RecorderSim& sim, Session& s, std::span<const uint8_t>) {
        Bytes shortInfo(4, 0);
        shortInfo[0] = 1;  // status 1, nothing after it
        sim.Reply(s, Message(1, kRsRecorderInfo, shortInfo));
        sim.Reply(s, Message(1, kRsMonthDays, Bytes{0xe8, 0x07, 13, 0, 1, 0}));  // month 13, no days
        Bytes frame(4 + 32 + 33, 0);
        frame[4 + 16] = 16;  // camera 16
        sim.Reply(s, Message(1, kRsPlayFrame, frame));
        Bytes days{0xff, 0xff, 0xff, 0x7f};  // a count far beyond the message
        sim.Reply(s, Message(1, kRsRecordedDayList, days));
        sim.Reply(s, Message(1, kRsNoData, {}));
        return 1;
    });
    recorder->SetRequestHandler(kRsPlayMode, [](RecorderSim& sim, Session& s, std::span<const uint8_t>) {
        sim.Reply(s, Message(9, kRsNoData, {}));
        return 1;
    });
    ASSERT_TRUE(source->ConnectTcp("127.0.0.1", recorder->Port(), "admin", "admin"));
    ASSERT_TRUE(Pump([&] { return events.noData == 1 || !events.failures.empty(); }));
    ASSERT_TRUE(events.connected);
    EXPECT_TRUE(events.infos.empty());
    EXPECT_TRUE(events.months.empty());
    EXPECT_TRUE(events.frames.empty());
    EXPECT_FALSE(events.recordedDays);
    // The frame, though unreadable, was acknowledged; the link stays.
    EXPECT_TRUE(waitFor([&] {
        for (auto& l : recorder->Log().Lines())
            if (l.rfind("rx 19 1024", 0) == 0) return true;
        return false;
    }));
    EXPECT_TRUE(source->Remote());

    ASSERT_TRUE(source->SetPlayMode(1));
    ASSERT_TRUE(Pump([&] { return !events.drops.empty(); }));
    EXPECT_TRUE(events.drops[0].wasRemote);
    EXPECT_EQ(source->LoginResult(), kInvalidKindResult);
}

TEST(RemoteSites, DynamicRowsConnectAsLanRows) {
    EXPECT_EQ(RemoteSource::LinkKindOfSite(oku::kSiteLan), LinkKind::kTcp);
    EXPECT_EQ(RemoteSource::LinkKindOfSite(oku::kSiteDynamic), LinkKind::kTcp);
    EXPECT_EQ(RemoteSource::LinkKindOfSite(oku::kSiteDial), LinkKind::kModem);
    EXPECT_EQ(RemoteSource::LinkKindOfSite(oku::kSiteFree), LinkKind::kNone);
    EXPECT_EQ(RemoteSource::LinkKindOfSite(9), LinkKind::kNone);
}
