#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "libs/store/tests/SearchTestUtil.h"

using namespace oku::store;
using namespace storetest;

namespace {

const SYSTEMTIME t0 = Time(2003, 1, 5, 10, 0, 0);

// Counting the file lookups (the stat family and opens) a piece of code makes, without strace: a
// child process refuses them through a seccomp filter and counts them in its SIGSYS handler.
volatile sig_atomic_t g_lookups = 0;

void CountLookup(int, siginfo_t*, void* context) {
    g_lookups = g_lookups + 1;
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    uc->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
#elif defined(__aarch64__)
    uc->uc_mcontext.regs[0] = static_cast<uint64_t>(-ENOSYS);
#endif
}

// `prepare` runs first, unwatched; then the lookups `fn` makes are counted. -1 when this system
// cannot watch them (another architecture, no seccomp), -2 when either returned false.
int CountFileLookups(const std::function<bool()>& prepare, const std::function<bool()>& fn) {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return -1;
#endif
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const bool prepared = prepare();
        struct sigaction sa {};
        sa.sa_sigaction = CountLookup;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGSYS, &sa, nullptr);
        const uint32_t watched[] = {
#ifdef __NR_stat
            __NR_stat,       __NR_lstat, __NR_fstat,  __NR_open,
#endif
            __NR_newfstatat, __NR_statx, __NR_openat,
        };
        std::vector<sock_filter> filter = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        const auto n = static_cast<uint8_t>(std::size(watched));
        for (uint8_t i = 0; i < n; ++i)
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, watched[i], static_cast<uint8_t>(n - i), 0));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
        sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        int count = -1;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) {
            const bool ran = prepared && fn();
            count = ran ? g_lookups : -2;
        }
        (void)!::write(pipeFds[1], &count, sizeof count);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int count = -1;
    if (pid < 0 || ::read(pipeFds[0], &count, sizeof count) != sizeof count) count = -1;
    ::close(pipeFds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return count;
}

class SearchFramesTest : public ::testing::Test {
protected:
    // Two drives of two sets each, 24 frames of three cameras, one second apart: C:0 (version 4, with
    // sound on camera 0), C:1 (version 2: no side blocks), D:0 (4), D:1 (3). A change of version makes
    // the writer begin the next set.
    void RecordFourSets() {
        MakeStore(root, 'C', 2);
        MakeStore(root, 'D', 2);
        rec.Start();
        const uint32_t versions[] = {4, 2, 4, 3};
        for (int i = 0; i < 24; ++i) {
            const uint32_t v = versions[i / 6];
            const bool sound = v == 4 && i % 3 == 0;
            rec.Add(i % 3, Plus(t0, i), Mjpeg(200 + 37 * i, i), v, sound);
        }
        rec.Stop();
        Open();
    }
    void Open(uint8_t soundMode = 2) {
        search = std::make_unique<CSearch>();
        search->SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat", -1,
                            soundMode, 0);
        ASSERT_EQ(search->LoadOkuInformation(), SEARCH_OK);
    }
    SYSTEMTIME Last() const { return rec.shots.back().time; }

    oku::testing::TempRoot root;
    Recording rec;
    std::unique_ptr<CSearch> search;
    const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    CFrameData frames[16];
    tagFrameInfo info{};
};

TEST_F(SearchFramesTest, EveryFrameComesBackByteExactForwardAndBack) {
    RecordFourSets();
    const SYSTEMTIME from = t0, to = Last();
    ASSERT_EQ(search->FindFrameData(&from, &to, &info, &frames[0]), 1);
    ExpectShot(rec.shots[0], info, frames[0]);
    const auto& shots = rec.shots;
    for (size_t i = 1; i < shots.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(search->NextFrameData(1, all, At(to), &info, frames, 2), SEARCH_OK);
        ExpectShot(shots[i], info, frames[shots[i].camera]);
        uint32_t version = 0;
        ASSERT_EQ(search->GetFileVersion(version), 1);
        EXPECT_EQ(version, shots[i].version);
    }
    EXPECT_EQ(search->NextFrameData(1, all, At(to), &info, frames, 2), SEARCH_END);
    for (size_t i = shots.size() - 1; i-- > 0;) {
        SCOPED_TRACE(i);
        ASSERT_EQ(search->NextFrameData(0, all, At(from), &info, frames, 2), SEARCH_OK);
        ExpectShot(shots[i], info, frames[shots[i].camera]);
    }
    EXPECT_EQ(search->NextFrameData(0, all, At(from), &info, frames, 2), SEARCH_END);

    // One camera, across every set boundary, both ways.
    auto cam1 = rec.Of(1);
    ASSERT_EQ(search->GetFrameData(1, 2, 0, 1, &info, &frames[1], nullptr), SEARCH_OK);  // C:, set 0, entry 1
    ExpectShot(*cam1[0], info, frames[1]);
    for (size_t i = 1; i < cam1.size(); ++i) {
        ASSERT_EQ(search->NextFrameData(1, 1, At(to), &info, &frames[1], 2), SEARCH_OK) << i;
        ExpectShot(*cam1[i], info, frames[1]);
    }
    EXPECT_EQ(search->NextFrameData(1, 1, At(to), &info, &frames[1], 2), SEARCH_END);
    for (size_t i = cam1.size() - 1; i-- > 0;) {
        ASSERT_EQ(search->NextFrameData(0, 1, At(from), &info, &frames[1], 2), SEARCH_OK) << i;
        ExpectShot(*cam1[i], info, frames[1]);
    }
}

TEST_F(SearchFramesTest, SoundModesReadOnlyWhatTheyAskFor) {
    RecordFourSets();
    const Shot& s = rec.shots[3];  // camera 0 with sound
    ASSERT_TRUE(s.sound);
    ASSERT_EQ(search->GetFrameData(1, 2, 0, 3, &info, nullptr, nullptr), SEARCH_OK);
    CFrameData f;
    ASSERT_EQ(f.AllocBuffer(8), 1);
    std::memset(f.m_pData, 0xEE, 8);
    ASSERT_EQ(search->ReadFrameData(&info, &f, 1), SEARCH_OK);
    EXPECT_EQ(f.m_pData[0], 0xEE);  // the payload untouched
    EXPECT_EQ(std::memcmp(f.m_Sound, s.soundBlock.data(), kSoundBlockSize), 0);

    CFrameData g;
    ASSERT_EQ(search->ReadFrameData(&info, &g, 0), SEARCH_OK);
    ExpectShot(s, info, g, 0);
    EXPECT_EQ(g.m_Sound[0] | g.m_Sound[1] | g.m_Sound[2], 0);

    uint8_t block[kSoundBlockSize] = {};
    EXPECT_EQ(search->GetFrameSound(1, &info, block), SEARCH_OK);
    EXPECT_EQ(std::memcmp(block, s.soundBlock.data(), kSoundBlockSize), 0);
    // A frame without sound reads none.
    ASSERT_EQ(search->GetFrameData(1, 2, 0, 4, &info, nullptr, nullptr), SEARCH_OK);
    std::memset(block, 0x11, sizeof block);
    EXPECT_EQ(search->GetFrameSound(1, &info, block), SEARCH_OK);
    EXPECT_EQ(block[0], 0x11);
}

TEST_F(SearchFramesTest, ALimitStopsTheStepAndTheNextStepTurnsBack) {
    RecordFourSets();
    const auto& shots = rec.shots;
    // Frame 5 is the last of C:0; the next one opens C:1, which begins after the limit.
    ASSERT_EQ(search->GetFrameData(1, 2, 0, 5, &info, &frames[0], nullptr), SEARCH_OK);
    ExpectShot(shots[5], info, frames[0]);
    EXPECT_EQ(search->NextFrameData(1, all, At(shots[5].time), &info, frames, 2), SEARCH_END);
    ExpectShot(shots[5], info, frames[0]);
    ASSERT_EQ(search->NextFrameData(0, all, At(t0), &info, frames, 2), SEARCH_OK);
    ExpectShot(shots[4], info, frames[shots[4].camera]);
    ASSERT_EQ(search->NextFrameData(1, all, At(Last()), &info, frames, 2), SEARCH_OK);
    ExpectShot(shots[5], info, frames[shots[5].camera]);
    ASSERT_EQ(search->NextFrameData(1, all, At(Last()), &info, frames, 2), SEARCH_OK);
    ExpectShot(shots[6], info, frames[shots[6].camera]);

    // Going back: frame 12 is the first of D:0; the limit stops before C:1's last frame.
    ASSERT_EQ(search->GetFrameData(0, 1, 0, 0, &info, &frames[0], nullptr),
              SEARCH_OK);  // list entry 1 (D:), set 0
    ExpectShot(shots[12], info, frames[0]);
    EXPECT_EQ(search->NextFrameData(0, 0, At(shots[12].time), &info, &frames[0], 2), SEARCH_END);
    ASSERT_EQ(search->NextFrameData(1, 0, At(Last()), &info, &frames[0], 2), SEARCH_OK);
    ExpectShot(shots[15], info, frames[0]);
    ASSERT_EQ(search->NextFrameData(0, 0, At(t0), &info, &frames[0], 2), SEARCH_OK);
    ExpectShot(shots[12], info, frames[0]);
    ASSERT_EQ(search->NextFrameData(0, 0, At(t0), &info, &frames[0], 2), SEARCH_OK);
    ExpectShot(shots[9], info, frames[0]);  // across the set boundary into C:1

    // One camera whose next frame lies beyond the limit.
    ASSERT_EQ(search->GetFrameData(0, 0, 1, 1, &info, &frames[1], nullptr), SEARCH_OK);  // frame 7, camera 1
    ExpectShot(shots[7], info, frames[1]);
    EXPECT_EQ(search->NextFrameData(1, 1, At(Plus(shots[7].time, 2)), &info, &frames[1], 2), SEARCH_END);
    ASSERT_EQ(search->NextFrameData(0, 1, At(t0), &info, &frames[1], 2), SEARCH_OK);
    ExpectShot(shots[4], info, frames[1]);
}

TEST_F(SearchFramesTest, PlacesComeBackAndOverwrittenPlacesAreNotFound) {
    RecordFourSets();
    // Frame 8: drive C:, set 1, entry 2.
    ASSERT_EQ(search->GetFrameData(1, 2, 1, 2, &info, &frames[0], nullptr), SEARCH_OK);
    ExpectShot(rec.shots[8], info, frames[0]);
    uint8_t drive = 0, list = 0;
    uint32_t file = 0, position = 0, entry = 0, e2 = 0;
    ASSERT_EQ(search->GetCurFrameFileInfo(0, drive, file, entry), 1);
    EXPECT_EQ(drive, 2);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(entry, 2u);
    ASSERT_EQ(search->GetCurFrameFileInfo(1, list, position, e2), 1);
    EXPECT_EQ(list, 0);
    EXPECT_EQ(position, 1u);
    const tagFrameInfo bookmark = info;

    // Found again by drive and file, and by drive-list entry and ring position.
    ASSERT_EQ(
        search->GetFrameData(1, drive, static_cast<uint16_t>(file), entry, &info, &frames[1], &bookmark),
        SEARCH_OK);
    ExpectShot(rec.shots[8], info, frames[1]);
    ASSERT_EQ(
        search->GetFrameData(0, list, static_cast<uint16_t>(position), entry, &info, &frames[2], nullptr),
        SEARCH_OK);
    ExpectShot(rec.shots[8], info, frames[2]);
    EXPECT_EQ(search->GetFrameData(1, 2, 7, 0, &info, &frames[0], nullptr),
              SEARCH_NO_FRAME);  // no set 7 on C:
    EXPECT_EQ(search->GetFrameData(1, 4, 0, 0, &info, &frames[0], nullptr),
              SEARCH_NO_FRAME);  // no store on E:
    EXPECT_EQ(search->GetFrameData(1, 2, 1, 6, &info, &frames[0], nullptr),
              SEARCH_NO_FRAME);  // beyond the set
    EXPECT_EQ(search->GetFrameData(0, 5, 0, 0, &info, &frames[0], nullptr),
              SEARCH_NO_FRAME);  // no sixth list entry
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 5), 1);

    // The writer goes on and overwrites C:0 and C:1 with other frames.
    rec.Start();
    for (int i = 0; i < 6; ++i) rec.Add(2, Plus(t0, 100 + i), Mjpeg(300, 100 + i), i < 3 ? 4 : 3);
    rec.Stop();
    search->SetBaseInfo(0, nullptr, nullptr, 0, 0, 0);  // reopen sets
    EXPECT_EQ(
        search->GetFrameData(1, drive, static_cast<uint16_t>(file), entry, &info, &frames[0], &bookmark),
        SEARCH_NO_FRAME);
    EXPECT_EQ(
        search->GetFrameData(0, list, static_cast<uint16_t>(position), entry, &info, &frames[0], &bookmark),
        SEARCH_NO_FRAME);
    // So does the minute map read before: its cell for camera 0 at 10:00 pointed into C:0.
    SYSTEMTIME t = t0;
    EXPECT_EQ(search->GetFrameData(&t, 0, &info, &frames[0]), SEARCH_NO_FRAME);
}

TEST_F(SearchFramesTest, EveryTimeSearchFindsTheFirstFrameOfItsKey) {
    MakeStore(root, 'C', 3);
    rec.Start();
    // Sets: C:0 holds 09:58 to 10:03, C:1 10:06:30 to 10:12, C:2 the next day.
    rec.Add(0, Time(2003, 1, 5, 9, 58, 0), Mjpeg(100, 1), 4);
    rec.Add(1, Time(2003, 1, 5, 10, 3, 0), Mjpeg(100, 2), 4);
    rec.Add(1, Time(2003, 1, 5, 10, 6, 30), Mjpeg(100, 3), 3);  // 2
    rec.Add(2, Time(2003, 1, 5, 10, 8, 0), Mjpeg(100, 4), 3);
    rec.Add(0, Time(2003, 1, 5, 10, 12, 0), Mjpeg(100, 5), 3);  // 4
    rec.Add(0, Time(2003, 1, 6, 0, 0, 5), Mjpeg(100, 6), 4);    // 5
    rec.Stop();
    Open();
    const struct {
        const char* what;
        int (*find)(CSearch&, tagFrameInfo*, CFrameData*);
        int shot;  // -1 none
    } cases[] = {
        {"minute 7: slot 5-9",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 5, 10, 7, i, f); },
         2},
        {"minute 0: slot 0-4",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 5, 10, 0, i, f); },
         1},
        {"minute 14: slot 10-14",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 5, 10, 14, i, f); },
         4},
        {"minute 17: nothing",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 5, 10, 17, i, f); },
         -1},
        {"hour 10",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 5, 10, i, f); }, 1},
        {"hour 11",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 5, 11, i, f); },
         -1},
        {"day 5",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 5, i, f); }, 0},
        {"day 6",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 6, i, f); }, 5},
        {"day 7",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) { return s.FindFrameData(2003, 1, 7, i, f); }, -1},
        {"range 10:07-10:20",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) {
             SYSTEMTIME a = Time(2003, 1, 5, 10, 7, 0), b = Time(2003, 1, 5, 10, 20, 0);
             return s.FindFrameData(&a, &b, i, f);
         },
         3},
        {"range 10:06:50-10:07 (seconds ignored)",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) {
             SYSTEMTIME a = Time(2003, 1, 5, 10, 6, 50), b = Time(2003, 1, 5, 10, 7, 0);
             return s.FindFrameData(&a, &b, i, f);
         },
         2},
        {"range 10:13-23:59: nothing",
         [](CSearch& s, tagFrameInfo* i, CFrameData* f) {
             SYSTEMTIME a = Time(2003, 1, 5, 10, 13, 0), b = Time(2003, 1, 5, 23, 59, 0);
             return s.FindFrameData(&a, &b, i, f);
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFrameData f;
        info = tagFrameInfo{};
        ASSERT_EQ(c.find(*search, &info, &f), c.shot >= 0 ? 1 : 0);
        if (c.shot >= 0) ExpectShot(rec.shots[static_cast<size_t>(c.shot)], info, f);
    }
    // The search goes on from the frame found.
    ASSERT_EQ(search->FindFrameData(2003, 1, 5, 10, 7, &info, &frames[0]), 1);
    ASSERT_EQ(search->NextFrameData(1, all, At(Time(2003, 1, 6, 0, 0, 0)), &info, nullptr, 0), SEARCH_OK);
    EXPECT_EQ(oku::compareTime(info.time, rec.shots[3].time), 0);

    // A set that cannot be read is a file error, not "nothing recorded".
    std::filesystem::remove(SetFile(root, 'C', 1, "idx"));
    search->SetBaseInfo(0, nullptr, nullptr, 0, 0, 0);  // forget the open set
    EXPECT_EQ(search->FindFrameData(2003, 1, 5, 10, 7, &info, &frames[0]), SEARCH_FILE_ERROR);
    char text[256];
    int cause = 0;
    search->GetLastError(text, &cause);
    EXPECT_EQ(cause, kCauseFileNotFound);
    EXPECT_NE(std::string(text).find("00001.idx"), std::string::npos) << text;
    EXPECT_EQ(search->FindFrameData(2003, 1, 5, 10, 0, &info, &frames[0]), 1);
}

// A wavelet camera whose key frame lies in the previous set: the delta frames of the new set store
// key entry 5, which is above their own index for entries 0 to 4, their own index at 5 and an
// unrelated delta frame of this set for the entries after it.
TEST_F(SearchFramesTest, KeyFrameChainsReachIntoThePreviousSet) {
    MakeStore(root, 'C', 3);
    rec.Start();
    for (int i = 0; i < 5; ++i) rec.Add(1, Plus(t0, i), Mjpeg(120, i), 4);
    rec.Add(0, Plus(t0, 5), WaveletKey(400, 5), 4);  // C:0 entry 5
    rec.Add(0, Plus(t0, 6), WaveletDelta(90, 6), 4);
    rec.Add(0, Plus(t0, 7), WaveletDelta(90, 7), 4);
    for (int i = 0; i < 9; ++i) rec.Add(0, Plus(t0, 8 + i), WaveletDelta(90, 8 + i), 3);  // C:1 entries 0-8
    rec.Stop();
    Open();
    const auto cam0 = rec.Of(0);  // key, 2 deltas in C:0, 9 deltas in C:1
    for (uint32_t c = 0; c < 9; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(search->GetFrameData(1, 2, 1, c, &info, &frames[0], nullptr), SEARCH_OK);
        ASSERT_EQ(info.nKeyEntry, 5);
        ASSERT_EQ(frames[0].IsKeyFrame(), 0);
        tagFrameInfo key{};
        CFrameData keyFrame;
        ASSERT_EQ(search->GetKeyData(static_cast<uint32_t>(info.nKeyEntry), 0, &key, &keyFrame),
                  static_cast<int>(c));
        ExpectShot(*cam0[0], key, keyFrame);
        // Then every frame between the key frame and entry c, in order, and no more.
        size_t next = 1;
        while (search->NextKeyData(0, static_cast<int32_t>(c), &key, &keyFrame) == 1) {
            ASSERT_LT(next, 3 + c);
            ExpectShot(*cam0[next], key, keyFrame);
            ++next;
        }
        EXPECT_EQ(next, 3 + c);
        // The cursor is back after entry c.
        ASSERT_EQ(search->NextFrameData(1, 0, At(Plus(t0, 100)), &info, &frames[0], 2), c < 8 ? 1 : 9);
        if (c < 8) ExpectShot(*cam0[4 + c], info, frames[0]);
    }
    // An MJPEG frame (codec method 0) is its own key frame; the cursor stays where it was.
    ASSERT_EQ(search->GetFrameData(1, 2, 0, 3, &info, &frames[1], nullptr), SEARCH_OK);
    tagFrameInfo key{};
    CFrameData keyFrame;
    EXPECT_EQ(search->GetKeyData(0, 1, &key, &keyFrame), 3);
    ASSERT_EQ(search->NextFrameData(1, 1, At(Plus(t0, 100)), &info, &frames[1], 2), 1);
    ExpectShot(rec.shots[4], info, frames[1]);
}

// A .dat that cannot take the next frame rolls the set over; big frames come back whole.
TEST_F(SearchFramesTest, FramesComeBackWholeAcrossADataFullRollOver) {
    MakeStore(root, 'C', 2);
    rec.Start();
    rec.Add(0, t0, Mjpeg(1000, 1), 4, true);
    rec.Add(1, Plus(t0, 1), Mjpeg(40 << 20, 2), 4);
    rec.Add(2, Plus(t0, 2), Mjpeg(40 << 20, 3), 4);  // does not fit: C:1
    rec.Add(0, Plus(t0, 3), Mjpeg(1000, 4), 4, true);
    rec.Stop();
    Open();
    const SYSTEMTIME to = Last();
    ASSERT_EQ(search->FindFrameData(&t0, &to, &info, &frames[0]), 1);
    ExpectShot(rec.shots[0], info, frames[0]);
    for (size_t i = 1; i < 4; ++i) {
        ASSERT_EQ(search->NextFrameData(1, all, At(to), &info, frames, 2), SEARCH_OK);
        ExpectShot(rec.shots[i], info, frames[rec.shots[i].camera]);
        uint8_t drive;
        uint32_t file, entry;
        ASSERT_EQ(search->GetCurFrameFileInfo(0, drive, file, entry), 1);
        EXPECT_EQ(file, i < 2 ? 0u : 1u);
    }
    ASSERT_EQ(search->NextFrameData(0, all, At(t0), &info, frames, 2), SEARCH_OK);
    ExpectShot(rec.shots[2], info, frames[2]);
    ASSERT_EQ(search->NextFrameData(0, all, At(t0), &info, frames, 2), SEARCH_OK);
    ExpectShot(rec.shots[1], info, frames[1]);
}

TEST_F(SearchFramesTest, PlayAndLastFramePositionByTheMinuteMap) {
    MakeStore(root, 'C', 3);
    rec.Start();
    // Camera 0 at 10:00:00, 10:00:20, 10:00:40, 10:02:00; camera 1 at 10:01:10.
    rec.Add(0, Time(2003, 1, 5, 10, 0, 0), Mjpeg(100, 0));
    rec.Add(0, Time(2003, 1, 5, 10, 0, 20), Mjpeg(100, 1));
    rec.Add(0, Time(2003, 1, 5, 10, 0, 40), Mjpeg(100, 2), 3);
    rec.Add(1, Time(2003, 1, 5, 10, 1, 10), Mjpeg(100, 3), 3);
    rec.Add(0, Time(2003, 1, 5, 10, 2, 0), Mjpeg(100, 4), 3);
    rec.Stop();
    Open();
    ASSERT_EQ(search->Read_MinuteInfo(2003, 1, 5), 1);
    const std::time_t end = At(Time(2003, 1, 5, 23, 59, 59)), start = At(Time(2003, 1, 5, 0, 0, 0));

    SYSTEMTIME t = Time(2003, 1, 5, 10, 0, 30);
    ASSERT_EQ(search->PlayFrameData(1, &t, end, 0, &info, &frames[0]), SEARCH_OK);
    ExpectShot(rec.shots[2], info, frames[0]);  // the first frame not before 10:00:30, in the next set
    EXPECT_EQ(t.wMinute, 0);
    t = Time(2003, 1, 5, 10, 1, 30);
    ASSERT_EQ(search->PlayFrameData(1, &t, end, 0, &info, &frames[0]), SEARCH_OK);
    ExpectShot(rec.shots[4], info, frames[0]);
    EXPECT_EQ(t.wMinute, 2);
    t = Time(2003, 1, 5, 10, 1, 30);
    ASSERT_EQ(search->PlayFrameData(0, &t, start, 0, &info, &frames[0]), SEARCH_OK);
    ExpectShot(rec.shots[0], info, frames[0]);  // back: the first frame of the minute found
    t = Time(2003, 1, 5, 10, 3, 0);
    EXPECT_EQ(search->PlayFrameData(1, &t, end, 0, &info, &frames[0]), SEARCH_NO_FRAME);
    t = Time(2003, 1, 5, 10, 0, 30);
    EXPECT_EQ(search->PlayFrameData(1, &t, At(Time(2003, 1, 5, 9, 0, 0)), 0, &info, &frames[0]),
              SEARCH_NO_FRAME);

    // The last frame of camera 0 up to 10:00:30, and from 10:00:00 back.
    ASSERT_EQ(search->LastFrameData(1, 0, At(Time(2003, 1, 5, 10, 0, 30)), &info, &frames[0]), SEARCH_OK);
    ExpectShot(rec.shots[1], info, frames[0]);
    ASSERT_EQ(search->LastFrameData(0, 0, At(Time(2003, 1, 5, 10, 0, 0)), &info, &frames[0]), SEARCH_OK);
    ExpectShot(rec.shots[0], info, frames[0]);
    // The store begins there: the step found nothing and the cursor stays after that frame.
    ASSERT_EQ(search->NextFrameData(1, 0, end, &info, &frames[0], 2), SEARCH_OK);
    ExpectShot(rec.shots[1], info, frames[0]);
    EXPECT_EQ(search->LastFrameData(1, 1, At(Time(2003, 1, 5, 10, 0, 30)), &info, &frames[0]),
              SEARCH_NO_FRAME);
}

// Entries and records that break the format read as no frame or a file error, never more.
TEST_F(SearchFramesTest, BrokenEntriesAndRecordsAreRefused) {
    RecordFourSets();
    const auto idx = SetFile(root, 'C', 0, "idx");
    tagFrameInfo e = Read<tagFrameInfo>(idx, 128 + 32 * 1);
    e.nLength = 0x7fffffff;
    Write(idx, 128 + 32 * 1, e);
    e = Read<tagFrameInfo>(idx, 128 + 32 * 2);
    e.nOffset = kDatFileSize - 10;
    Write(idx, 128 + 32 * 2, e);
    e = Read<tagFrameInfo>(idx, 128 + 32 * 3);
    e.time.wMonth = 13;
    Write(idx, 128 + 32 * 3, e);
    Open();
    EXPECT_EQ(search->GetFrameData(1, 2, 0, 1, &info, &frames[0], nullptr), SEARCH_NO_FRAME);
    EXPECT_EQ(search->GetFrameData(1, 2, 0, 2, &info, &frames[0], nullptr), SEARCH_NO_FRAME);
    EXPECT_EQ(search->GetFrameData(1, 2, 0, 3, &info, &frames[0], nullptr), SEARCH_NO_FRAME);
    // Stepping over them: the broken frames of the cameras asked for read as no frame, the unreadable
    // time is passed by.
    ASSERT_EQ(search->GetFrameData(1, 2, 0, 0, &info, &frames[0], nullptr), SEARCH_OK);
    EXPECT_EQ(search->NextFrameData(1, all, At(Last()), &info, frames, 2), SEARCH_NO_FRAME);
    EXPECT_EQ(search->NextFrameData(1, all, At(Last()), &info, frames, 2), SEARCH_NO_FRAME);
    ASSERT_EQ(search->NextFrameData(1, all, At(Last()), &info, frames, 2), SEARCH_OK);
    ExpectShot(rec.shots[4], info, frames[1]);

    // An entry count beyond the room of an index, and a data file cut short.
    tagFileInfo fi = Read<tagFileInfo>(idx, 56);
    fi.nCount = 70000;
    Write(idx, 56, fi);
    std::filesystem::resize_file(SetFile(root, 'C', 1, "dat"), 300);
    Open();
    char text[256];
    EXPECT_EQ(search->OpenDatFile(0, 0), 0);
    search->GetLastError(text, nullptr);
    EXPECT_NE(std::string(text).find("bad entry count"), std::string::npos) << text;
    EXPECT_EQ(search->GetFrameData(1, 2, 0, 0, &info, &frames[0], nullptr), SEARCH_FILE_ERROR);
    EXPECT_EQ(search->GetFrameData(1, 2, 1, 3, &info, &frames[0], nullptr), SEARCH_FILE_ERROR);
    int cause = 0;
    search->GetLastError(text, &cause);
    EXPECT_EQ(cause, kCauseEndOfFile);
}

// A reader sees a set as it was when it opened it; the frames written since come with a reopen.
TEST_F(SearchFramesTest, AnOpenSetStaysAsItWasWhenOpened) {
    MakeStore(root, 'C', 3);
    rec.Start();
    for (int i = 0; i < 3; ++i) rec.Add(0, Plus(t0, 60 * i), Mjpeg(100, i), 4);
    rec.Add(0, Plus(t0, 180), Mjpeg(100, 3), 3);  // C:1, still being written
    Open();
    // The set being written has no records yet: the newest recordings are C:0's.
    EXPECT_EQ(oku::compareTime(search->m_LastRecorded, Plus(t0, 120)), 0);
    ASSERT_EQ(search->OpenDatFile(0, 1), 1);
    rec.Stop();
    EXPECT_EQ(search->NextFrameData(1, 0, At(Plus(t0, 600)), &info, &frames[0], 2), SEARCH_END);

    ASSERT_EQ(search->LoadOkuInformation(), SEARCH_OK);
    EXPECT_EQ(oku::compareTime(search->m_LastRecorded, Plus(t0, 180)), 0);
    ASSERT_EQ(search->GetFrameData(1, 2, 1, 0, &info, &frames[0], nullptr), SEARCH_OK);
    ExpectShot(rec.shots[3], info, frames[0]);
}

// With TZ unset, a stepping run converts its limit each step as a caller does (CTime from the time
// shown) and looks up no file per frame: no stat of /etc/localtime, no open.
TEST_F(SearchFramesTest, SteppingLooksUpNoFilePerFrame) {
    MakeStore(root, 'C', 1);
    rec.Start();
    for (int i = 0; i < 300; ++i) rec.Add(i % 3, Plus(t0, i / 3), Mjpeg(200, i));
    rec.Stop();
    const SYSTEMTIME to = Last();
    const int lookups = CountFileLookups(
        [&] {
            unsetenv("TZ");
            tzset();
            search = std::make_unique<CSearch>();
            search->SetBaseInfo(SEARCH_SET_FOLDER, nullptr, "OkuDat", -1, 0, 0);
            const SYSTEMTIME from = t0;
            return search->LoadOkuInformation() == SEARCH_OK &&
                   search->FindFrameData(&from, &to, &info, &frames[0]) == 1;
        },
        [&] {
            bool ok = true;
            for (int i = 0; i < 60; ++i) {
                ok &= search->NextFrameData(1, all, oku::fromSystemTime(to), &info, frames, 0) == SEARCH_OK;
                ok &= search->NextFrameData(1, 0, oku::fromSystemTime(to), &info, &frames[0], 0) == SEARCH_OK;
            }
            for (int i = 0; i < 60; ++i)
                ok &= search->NextFrameData(0, all, oku::fromSystemTime(t0), &info, frames, 0) == SEARCH_OK;
            return ok;
        });
    ASSERT_NE(lookups, -2) << "the stepping failed";
    if (lookups < 0) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(lookups, 0);
}

}  // namespace
