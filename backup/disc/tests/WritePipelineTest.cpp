// The write pipeline against the simulated drive: sessions on each medium, the pre-buffer, the fault
// table, failures and aborts, and later writes after a failed one.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "backup/disc/tests/DiscTestSupport.h"
#include "platform/Log.h"

using namespace oku::disc;
using namespace oku::disc::testing;

namespace {

Files merged(Files a, const Files& b) {
    a.insert(b.begin(), b.end());
    return a;
}

size_t count(const std::vector<uint8_t>& opcodes, uint8_t op) {
    return static_cast<size_t>(std::count(opcodes.begin(), opcodes.end(), op));
}

const Files kFirst = {{"2024-05-01/Cam 1/10Hour/BackUpFile.sav", pattern(70000, 1)},
                      {"2024-05-01/Cam 1/10Hour/Minute.inx", pattern(64, 2)},
                      {"AUTORUN.inf", "[Autorun]\r\nOPEN=Viewer\\OkuViewer.exe"},
                      {"README", pattern(10, 3)}};
const Files kSecond = {{"2024-05-02/Cam 3/ 8Hour/BackUpFile.sav", pattern(5000, 4)},
                       {"2024-05-02/Cam 3/ 8Hour/Empty.idx", ""}};

TEST(WritePipeline, SessionsOnWriteOnceMedia) {
    for (SimProfile p : {SimProfile::CdR, SimProfile::CdRw, SimProfile::DvdPlusR}) {
        SCOPED_TRACE(simProfileName(p));
        Rig rig(p);
        ASSERT_EQ(rig.prepare(kFirst), ImportStatus::Nothing);
        ASSERT_EQ(rig.write(), 0);
        EXPECT_EQ(rig.s.startSector, 0u);
        EXPECT_EQ(IsoGetWrittenSectors(rig.s), IsoGetTotalSectors(rig.s));
        EXPECT_EQ(rig.s.engineState, ISO_STATE_IDLE);
        SimMedium m = rig.drive->medium();
        ASSERT_EQ(m.tracks.size(), 1u);
        EXPECT_EQ(m.tracks[0].written, IsoGetTotalSectors(rig.s));
        EXPECT_EQ(m.closedSessions, 1);
        EXPECT_FALSE(m.discClosed);  // left open for the next session
        EXPECT_EQ(readBack(rig.medium, 0), kFirst);
        auto ops = rig.opcodes();
        EXPECT_EQ(rig.drive->exclusiveOpens(), 1);  // one open, kept for the whole write
        if (p == SimProfile::DvdPlusR) {
            EXPECT_EQ(count(ops, 0x5B), 2u);  // track, then session
        } else {
            EXPECT_EQ(count(ops, 0x5B), 1u);  // the session, with its track
            EXPECT_EQ(rig.drive->multiSession(), 3);
        }
        EXPECT_EQ(count(ops, 0x53), 0u);

        // The second session lists the first one's files at their old extents, and its own.
        ASSERT_EQ(rig.prepare(kSecond), ImportStatus::Imported);
        ASSERT_EQ(rig.write(), 0);
        uint32_t second = rig.s.startSector;
        EXPECT_GT(second, m.tracks[0].written);
        EXPECT_EQ(second % 32, 0u);
        EXPECT_EQ(readBack(rig.medium, second), merged(kFirst, kSecond));
        EXPECT_EQ(readBack(rig.medium, 0), kFirst);
        for (auto& e : rig.s.files) {
            if (e->imported && e->size) {
                EXPECT_LT(e->extent, m.tracks[0].written);
            }
        }
        EXPECT_EQ(rig.drive->medium().closedSessions, 2);
    }
}

TEST(WritePipeline, DvdDashRIsWrittenSessionAtOnceWithItsReservation) {
    Rig rig(SimProfile::DvdR);
    rig.prepare(kFirst);
    ASSERT_EQ(rig.write(), 0);
    uint32_t total = IsoGetTotalSectors(rig.s);
    bool reserved = false;
    for (auto& c : rig.drive->commands()) {
        if (c[0] == 0x53) {
            reserved = true;
            EXPECT_EQ(loadBe32(c.data() + 5), total);
        }
    }
    EXPECT_TRUE(reserved);
    auto ops = rig.opcodes();
    EXPECT_EQ(count(ops, 0xB6), 1u);  // streaming
    EXPECT_EQ(count(ops, 0xBF), 1u);  // time stamp
    EXPECT_EQ(count(ops, 0x5B), 0u);  // no closing commands
    EXPECT_EQ(rig.drive->writeType(), 2);
    SimMedium m = rig.drive->medium();
    ASSERT_EQ(m.tracks.size(), 1u);
    EXPECT_EQ(m.tracks[0].reserved, total);
    EXPECT_EQ(m.tracks[0].written, total);
    EXPECT_TRUE(m.discClosed);
    EXPECT_EQ(readBack(rig.medium, 0), kFirst);

    // The closed disc is not writable; a write tried anyway fails and is reported.
    EXPECT_EQ(ScsiIsWritable(*rig.dev), 0);
    rig.prepare(kSecond);
    EXPECT_EQ(rig.write(), 1);
    EXPECT_EQ(readBack(rig.medium, 0), kFirst);
}

TEST(WritePipeline, LargeImageWaitsForThePreBufferAndReportsProgress) {
    Rig rig(SimProfile::DvdPlusR);
    rig.drive->setWriteDelay(std::chrono::milliseconds(1));
    IsoSetVolumeId(rig.s, u"dvr-backup");
    struct Feed : CallbackFeed {
        std::atomic<uint64_t> bytes{0};
        static bool read(IsoFileEntry* e, uint32_t offset, uint8_t* dest, uint32_t* count, void* ctx) {
            static_cast<Feed*>(ctx)->bytes += *count;
            return CallbackFeed::read(e, offset, dest, count, ctx);
        }
    } feed;
    FindData f;
    f.name = u"BackUpFile.sav";
    f.size = 12u << 20;
    IsoFileEntry* e = addCallbackFile(rig.s, *rig.s.root, f, &Feed::read, &feed);
    ASSERT_NE(e, nullptr);
    feed.data[e] = pattern(f.size, 9);
    ASSERT_EQ(IsoBuildImage(rig.s), 1);

    Rig::Done done;
    ASSERT_EQ(IsoStartWrite(rig.s, &Rig::Done::callback, &done), 1);
    // The writer starts once 128 chunks were queued: all but the metadata's five came from the file.
    EXPECT_GE(feed.bytes.load(), (128u - 5) * 65536u);
    uint32_t seen = 0;
    while (IsoGetWrittenSectors(rig.s) < IsoGetTotalSectors(rig.s)) {
        uint32_t now = IsoGetWrittenSectors(rig.s);
        EXPECT_GE(now, seen);
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    waitWrite(rig.s.job);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, 0);
    // Pieces asked for on the reader thread never cross a chunk and follow each other in it.
    uint64_t at = 0;
    for (auto& [entry, offset, size] : feed.calls) {
        EXPECT_EQ(offset, at % 65536);
        EXPECT_LE(offset + size, 65536u);
        at += size;
    }
    EXPECT_EQ(readBack(rig.medium, 0), (Files{{"BackUpFile.sav", feed.data[e]}}));
}

TEST(WritePipeline, FaultTable) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> inject;
        int result;
        uint16_t closedSessions;
        size_t extraWrites;
    };
    const Row rows[] = {
        {"not ready three times on WRITE", [](Rig& r) { r.drive->failNotReady(3, 0x2A); }, 0, 1, 3},
        {"long write in progress while finishing", [](Rig& r) { r.drive->setBusyAfterImmediate(4); }, 0, 1,
         0},
        {"unit attention once", [](Rig& r) { r.drive->failUnitAttentionOnce(); }, 0, 1, 0},
        {"not ready for good",
         [](Rig& r) {
             r.s.job.timings.writeAttempts = 5;
             r.drive->failNotReady(1000, 0x2A);
         },
         1, 0, 4},
        {"medium error mid-write", [](Rig& r) { r.drive->failMediumErrorAt(160); }, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig(SimProfile::CdR);
        rig.prepare(kFirst);
        rig.opcodes();
        r.inject(rig);
        EXPECT_EQ(rig.write(), r.result);
        auto ops = rig.opcodes();
        // Metadata and file data are written in chunks of their own.
        uint32_t chunks = (rig.s.layout.metadataSectors + 31) / 32 + (rig.s.layout.fileSectors + 31) / 32;
        SimMedium m = rig.drive->medium();
        EXPECT_EQ(m.closedSessions, r.closedSessions);
        EXPECT_FALSE(m.discClosed);
        EXPECT_EQ(rig.s.engineState, ISO_STATE_IDLE);
        if (r.result == 0) {
            EXPECT_EQ(count(ops, 0x2A), chunks + r.extraWrites);
            EXPECT_EQ(readBack(rig.medium, 0), kFirst);
        } else {
            // At most the track is closed: the session is not closed as if it were whole.
            for (const SimTrack& t : m.tracks) {
                EXPECT_TRUE(t.closed);
                EXPECT_LT(t.written, IsoGetTotalSectors(rig.s));
            }
            EXPECT_LT(IsoGetWrittenSectors(rig.s), IsoGetTotalSectors(rig.s));
            for (auto& c : rig.drive->commands()) EXPECT_FALSE(c[0] == 0x5B && c[2] == 2);
            if (r.extraWrites) {
                EXPECT_EQ(count(ops, 0x2A), r.extraWrites + 1);
            }
        }
    }
}

TEST(WritePipeline, LaterWritesAfterAFailedOneKeepTheCompleteSessions) {
    Rig rig(SimProfile::CdR);
    ASSERT_EQ(rig.burn(kFirst), 0);
    // The second write fails half way: its track holds half a session that no import may take.
    const Files broken = {{"broken/BackUpFile.sav", pattern(400000, 5)}};
    rig.prepare(broken);
    ASSERT_EQ(ScsiReadTrackInfo(*rig.dev, 255), 1);
    rig.drive->failMediumErrorAt(rig.dev->track.trackStart + 200);
    ASSERT_EQ(rig.write(), 1);
    EXPECT_EQ(rig.drive->medium().tracks.size(), 2u);
    EXPECT_EQ(rig.drive->medium().closedSessions, 1);
    EXPECT_EQ(ScsiIsWritable(*rig.dev), 1);

    // The next write imports session 1, closes session 2 with the failed track alone and writes
    // session 3.
    ASSERT_EQ(rig.prepare(kSecond), ImportStatus::Imported);
    ASSERT_EQ(rig.write(), 0);
    uint32_t third = rig.s.startSector;
    EXPECT_EQ(readBack(rig.medium, third), merged(kFirst, kSecond));
    SimMedium m = rig.drive->medium();
    ASSERT_EQ(m.tracks.size(), 3u);
    EXPECT_EQ(m.tracks[1].session, 2);
    EXPECT_EQ(m.tracks[2].session, 3);
    EXPECT_EQ(m.closedSessions, 3);
    EXPECT_FALSE(m.discClosed);

    // The one after that imports session 3.
    const Files fourth = {{"2024-05-03/Minute.inx", pattern(96, 6)}};
    ASSERT_EQ(rig.prepare(fourth), ImportStatus::Imported);
    ASSERT_EQ(rig.write(), 0);
    EXPECT_EQ(readBack(rig.medium, rig.s.startSector), merged(merged(kFirst, kSecond), fourth));

    // A write that stops before its writer starts, after the session of a failed write was closed,
    // leaves that session last: the next import passes over it to the session before.
    rig.prepare(broken);
    ASSERT_EQ(ScsiReadTrackInfo(*rig.dev, 255), 1);
    rig.drive->failMediumErrorAt(rig.dev->track.trackStart + 200);
    ASSERT_EQ(rig.write(), 1);
    rig.prepare({{"gone.bin", "bytes"}});
    std::filesystem::remove(rig.root.path() / ("src" + std::to_string(rig.burns)) / "gone.bin");
    ASSERT_EQ(rig.write(), -1);
    EXPECT_EQ(ScsiLastCompleteSession(*rig.dev), 5);
    const Files fifth = {{"2024-05-04/Minute.inx", pattern(96, 7)}};
    ASSERT_EQ(rig.prepare(fifth), ImportStatus::Imported);
    ASSERT_EQ(rig.write(), 0);
    EXPECT_EQ(readBack(rig.medium, rig.s.startSector),
              merged(merged(merged(kFirst, kSecond), fourth), fifth));
}

TEST(WritePipeline, AbortDuringTheWrite) {
    Rig rig(SimProfile::CdR);
    rig.drive->setWriteDelay(std::chrono::milliseconds(2));
    rig.prepare({{"big.bin", pattern(3 << 20, 7)}});
    Rig::Done done;
    ASSERT_EQ(IsoStartWrite(rig.s, &Rig::Done::callback, &done), 1);
    while (IsoGetWrittenSectors(rig.s) < 64) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    IsoAbort(rig.s);
    waitWrite(rig.s.job);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, 1);
    EXPECT_EQ(rig.s.job.errorState, ISO_ERROR_ABORTED);
    EXPECT_LT(IsoGetWrittenSectors(rig.s), IsoGetTotalSectors(rig.s));
    EXPECT_EQ(rig.drive->medium().closedSessions, 0);
}

TEST(WritePipeline, WritesThatStopBeforeTheWriterStarts) {
    // A callback that refuses at once: the reader stops within the metadata's first chunks.
    {
        Rig rig(SimProfile::CdR);
        CallbackFeed feed;
        feed.refuse = true;
        FindData f;
        f.name = u"refused.sav";
        f.size = 4096;
        ASSERT_NE(addCallbackFile(rig.s, *rig.s.root, f, &CallbackFeed::read, &feed), nullptr);
        ASSERT_EQ(IsoBuildImage(rig.s), 1);
        rig.opcodes();
        EXPECT_EQ(rig.write(), -1);
        EXPECT_EQ(rig.s.job.errorState, ISO_ERROR_ABORTED);
        EXPECT_EQ(count(rig.opcodes(), 0x2A), 0u);
        EXPECT_TRUE(rig.drive->medium().tracks.empty());
    }
    // A disk file gone since it was added.
    {
        Rig rig(SimProfile::CdR);
        rig.prepare({{"gone.bin", "bytes"}});
        std::filesystem::remove(rig.root.path() / "src1" / "gone.bin");
        EXPECT_EQ(rig.write(), -1);
        EXPECT_EQ(rig.s.job.errorState, ISO_ERROR_DISK_FILE);
    }
    // A tree changed after the build, and a session without a recorder.
    {
        Rig rig(SimProfile::CdR);
        rig.prepare(kFirst);
        addFolder(rig.s, *rig.s.root, u"late");
        EXPECT_EQ(rig.write(), -1);
        EXPECT_EQ(rig.s.job.errorState, ISO_ERROR_NOT_BUILT);
        IsoSession alone;
        EXPECT_EQ(IsoStartWrite(alone, nullptr, nullptr), 0);
    }
}

TEST(WritePipeline, FailuresAreLoggedByTheNamedThreadThatMeetsThem) {
    struct Line {
        oku::log::Level level;
        std::string tag, message, thread;
    };
    std::mutex m;
    std::vector<Line> lines;
    auto previous =
        oku::log::setSink([&](oku::log::Level level, std::string_view tag, std::string_view text) {
            char thread[16] = "?";
            pthread_getname_np(pthread_self(), thread, sizeof thread);
            std::lock_guard lock(m);
            lines.push_back({level, std::string(tag), std::string(text), thread});
        });
    auto logged = [&](const std::string& thread, const std::string& part) {
        std::lock_guard lock(m);
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
            return l.level == oku::log::Level::Error && l.tag == "disc" && l.thread == thread &&
                   l.message.find(part) != std::string::npos;
        });
    };
    {
        // The drive's medium error, with its sense, from the writer.
        Rig rig(SimProfile::CdR);
        rig.prepare(kFirst);
        rig.drive->failMediumErrorAt(160);
        EXPECT_EQ(rig.write(), 1);
        EXPECT_TRUE(logged("disc-writer", "sense 3/0C/00"));
    }
    {
        // A source file gone before it is read, from the reader.
        Rig rig(SimProfile::CdR);
        rig.prepare({{"gone.bin", "bytes"}});
        std::filesystem::remove(rig.root.path() / "src1" / "gone.bin");
        EXPECT_EQ(rig.write(), -1);
        EXPECT_TRUE(logged("disc-reader", "gone.bin"));
    }
    oku::log::setSink(previous);
}

TEST(WritePipeline, ReaderPriorityFollowsTheQueue) {
    const std::pair<size_t, int> rows[] = {{0, 2},   {31, 2},   {32, 0},    {63, 0},
                                           {64, -2}, {126, -2}, {127, -15}, {128, -15}};
    for (auto [queued, level] : rows) EXPECT_EQ(readerPriority(queued, 128), level) << queued;
}

}  // namespace
