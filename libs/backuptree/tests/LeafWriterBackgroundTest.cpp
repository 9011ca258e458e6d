// Leaves whose pieces a background writer writes: the bytes the caller's own writes give, and a piece
// that cannot be written fails the leaf at a later call with only whole frames left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/backuptree/BackupRecords.h"
#include "libs/backuptree/LeafReader.h"
#include "libs/backuptree/LeafWriter.h"
#include "platform/Executor.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;

namespace {

// The input of one WriteFrame call, kept in memory so that what is read back from a leaf can be
// compared with what was handed in.
struct Frame {
    SYSTEMTIME time{};
    uint8_t side1[16] = {}, side2[16] = {};
    std::vector<uint8_t> payload;
    bool counted = true;
};

// Frames of a few hundred bytes to over 9 KB, some uncounted, over several minutes.
std::vector<Frame> Frames(int n) {
    std::vector<Frame> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Frame& f = out[static_cast<size_t>(i)];
        // Twenty frames share a minute and the time never runs backwards: frame 59 is at 10:02:59,
        // frame 60 at 10:03:00, and 150 frames reach minute 7.
        f.time =
            SYSTEMTIME{2003, 1, 0, 5, 10, static_cast<uint16_t>(i / 20), static_cast<uint16_t>(i % 60), 0};
        std::memset(f.side1, 'a' + i % 26, 16);
        std::memset(f.side2, 'A' + i % 26, 16);
        // Every ninth frame is larger than the 4,096-byte buffer of the tests. The others wrap at
        // 3,000: frame 57 gets 100 + 3021 % 3000 = 121 bytes.
        f.payload.resize(static_cast<size_t>(i % 9 == 0 ? 9000 + i : 100 + 53 * i % 3000));
        // Neighbouring frames differ at every offset, so a payload stored under the wrong frame or
        // shifted by a byte does not compare equal.
        for (size_t k = 0; k < f.payload.size(); ++k) f.payload[k] = static_cast<uint8_t>(k * 31 + i);
        f.counted = i % 11 != 3;
    }
    return out;
}

// Writes frames until one is refused; how many went in. Every `startEvery` frames what is gathered
// is given out as a leaf about to be closed gives it.
size_t Write(LeafWriter& w, const std::vector<Frame>& frames, size_t startEvery) {
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (!w.WriteFrame(f.time, 4, f.side1, f.side2, f.payload.data(),
                          static_cast<uint32_t>(f.payload.size()), f.counted))
            return i;
        // Frame i has already been accepted when StartFlush fails, so it is counted: with
        // startEvery 7 the first flush follows frame 6, and a failure there returns 7.
        if (i % startEvery == startEvery - 1 && !w.StartFlush()) return i + 1;
    }
    return frames.size();
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const BackupSavTrailer kTrailer =
    FinishTrailer(MakeTrailerTemplate("Rec", "", ""), 4, "Gate", SYSTEMTIME{2003, 1, 0, 5, 12, 0, 0, 0});

}  // namespace

TEST(LeafWriterBackground, WritesTheBytesTheCallersOwnWritesGive) {
    oku::testing::TempRoot root;
    // Declared ahead of the LeafWriters that are given its address, so it is destroyed after them.
    oku::Executor writer("leaf-writer");
    writer.Start();
    const auto frames = Frames(150);
    // The 17 large frames alone hold 154,224 payload bytes, so even the 64 KB buffer cannot keep
    // the whole leaf in memory.
    for (size_t buffer : {size_t{4096}, size_t{64} << 10}) {
        for (size_t startEvery : {size_t{7}, frames.size()}) {
            SCOPED_TRACE(testing::Message() << buffer << " " << startEvery);
            const fs::path plain = root.path() / "plain", background = root.path() / "background";
            fs::remove_all(plain);
            fs::remove_all(background);
            LeafWriter a(buffer), b(buffer);
            b.SetBackgroundWriter(&writer);
            ASSERT_TRUE(a.Open(plain));
            ASSERT_TRUE(b.Open(background));
            ASSERT_EQ(Write(a, frames, startEvery), frames.size());
            ASSERT_EQ(Write(b, frames, startEvery), frames.size());
            // Compared before Close, while pieces of b may still wait for the writer: the size has
            // to cover what was accepted, not what has reached the file.
            EXPECT_EQ(b.SavSize(), a.SavSize());
            ASSERT_TRUE(a.Close(kTrailer));
            ASSERT_TRUE(b.Close(kTrailer)) << b.ErrorText();
            for (const char* name : {kIndexFileName, kDataFileName, kMinuteFileName})
                EXPECT_EQ(FileBytes(background / name), FileBytes(plain / name)) << name;
        }
    }
}

TEST(LeafWriterBackground, APieceThatCannotBeWrittenFailsALaterCallAndLeavesWholeFrames) {
    oku::testing::TempRoot root;
    oku::Executor writer("leaf-writer");
    writer.Start();
    const auto frames = Frames(150);
    const fs::path folder = root.path() / "leaf";
    LeafWriter w(4096);
    w.SetBackgroundWriter(&writer);
    ASSERT_TRUE(w.Open(folder));
    size_t taken = 0;
    {
        // A file-size limit stands for the full disk: the data file stops at 40,000 bytes.
        void (*handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered, so the old value can be put back. With SIGXFSZ ignored,
        // a write past the limit fails with EFBIG instead of ending the process, on the background
        // thread too.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 40000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The payloads alone pass 40,000 bytes at frame 22 (39,739 before it, 41,005 with it).
        // StartFlush would come only after the last frame, so a count below 150 means WriteFrame
        // itself refused.
        taken = Write(w, frames, frames.size());
        // EXPECT rather than ASSERT, which would return from the test with the limit still
        // lowered.
        EXPECT_FALSE(w.Close(kTrailer));
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, handler);
    }
    EXPECT_LT(taken, frames.size());
    EXPECT_TRUE(w.Failed());
    EXPECT_EQ(w.ErrorNumber(), EFBIG);
    EXPECT_NE(w.ErrorText().find(kDataFileName), std::string::npos) << w.ErrorText();

    LeafReader r;
    // The leaf has to open even though its Close failed.
    ASSERT_EQ(r.Open(folder), LeafOpen::kOk);
    ASSERT_GT(r.FrameCount(), 0u);
    EXPECT_EQ(r.FrameCount(), w.Frames());
    // Frames accepted between the failed write and the call that reported it are not in the leaf,
    // so fewer are readable than were taken.
    EXPECT_LT(r.FrameCount(), taken);
    for (uint32_t i = 0; i < r.FrameCount(); ++i) {
        BackupIndexRecord rec{};
        uint8_t s1[16], s2[16];
        std::vector<uint8_t> p;
        ASSERT_TRUE(r.ReadFrame(i, rec, s1, s2, p)) << i;
        EXPECT_EQ(p, frames[i].payload) << i;
    }
}
