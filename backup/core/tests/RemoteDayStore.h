// The recorder's store of the remote backup tests and the check of a day backed up from it: three
// cameras (MJPEG, wavelet, MPEG-4) on 2003-01-05 00:00-00:11:50 and 10:00-10:04:50, key frames on the
// day before that the day's first frames depend on, and one frame on the day after.
#pragma once

#include <cstdio>
#include <map>
#include <tuple>

#include "backup/core/tests/BackupTestUtil.h"
#include "backup/core/tests/RemoteTestTimes.h"
#include "platform/LocalTime.h"

namespace remotetest {

namespace fs = std::filesystem;

// Records the store on drive C of `root`.
inline void RecordRecorderStore(oku::testing::TempRoot& root, storetest::Recording& rec) {
    storetest::MakeStore(root, 'C', 3);
    rec.Start();
    rec.Add(1, At(4, 23, 59, 50), storetest::WaveletKey(900, 1));
    rec.Add(2, At(4, 23, 59, 55), backuptest::Mpeg4Key(700, 2));
    int n = 0;
    auto tick = [&](const SYSTEMTIME& t) {
        rec.Add(0, t, storetest::Mjpeg(600 + n % 50, static_cast<uint32_t>(n)));
        rec.Add(1, t,
                n % 7 == 6 ? storetest::WaveletKey(800, static_cast<uint32_t>(n))
                           : storetest::WaveletDelta(300 + n % 30, static_cast<uint32_t>(n)));
        rec.Add(2, t,
                n % 5 == 4 ? backuptest::Mpeg4Key(700, static_cast<uint32_t>(n))
                           : backuptest::Mpeg4Delta(250 + n % 20, static_cast<uint32_t>(n)));
        ++n;
    };
    for (int s = 0; s < 12 * 60; s += 10) tick(storetest::Plus(At(5, 0, 0), s));
    for (int s = 0; s < 5 * 60; s += 10) tick(storetest::Plus(At(5, 10, 0), s));
    rec.Add(0, At(6, 0, 0, 5), storetest::Mjpeg(500, 99));
    rec.Stop();
}

inline std::vector<const storetest::Shot*> DayShots(const storetest::Recording& rec, int day) {
    std::vector<const storetest::Shot*> out;
    for (const auto& s : rec.shots)
        if (s.time.wDay == day) out.push_back(&s);
    return out;
}

// A leaf's slot from its path below the target: "2003-01-05/Cam 2/10Hour/ 5- 9Minute".
struct LeafSlot {
    int day = 0, camera = 0, hour = 0, minute = 0;
};
inline LeafSlot SlotOf(const std::string& rel) {
    LeafSlot s;
    int y = 0, m = 0, last = 0;
    EXPECT_EQ(std::sscanf(rel.c_str(), "%d-%d-%d/Cam%d/%dHour/%d-%dMinute", &y, &m, &s.day, &s.camera,
                          &s.hour, &s.minute, &last),
              7)
        << rel;
    --s.camera;
    return s;
}

// Every frame of `day` is in exactly one leaf of its own slot below `target`, byte for byte; what else
// a leaf holds is the lead-in its first frame needs, taken from the store and older than the slot.
inline void ExpectDayBackedUp(const storetest::Recording& rec, const fs::path& target, int day) {
    std::map<std::tuple<int, int, int, int, int>, const storetest::Shot*> store;
    for (const auto& s : rec.shots)
        store[{s.camera, s.time.wDay, s.time.wHour, s.time.wMinute, s.time.wSecond}] = &s;
    std::map<const storetest::Shot*, int> seen;
    const auto leaves = backuptest::Leaves(target);
    ASSERT_FALSE(leaves.empty());
    for (const auto& [rel, folder] : leaves) {
        const LeafSlot slot = SlotOf(rel);
        const auto leaf = backuptest::ReadLeaf(folder);
        ASSERT_FALSE(leaf.frames.empty()) << rel;
        EXPECT_TRUE(leaf.trailer.present) << rel;
        bool inSlot = false;
        for (const auto& f : leaf.frames) {
            const BackupIndexRecord r = f.record;
            auto it = store.find({int{r.camera}, int{r.day}, int{r.hour}, int{r.minute}, int{r.second}});
            ASSERT_NE(it, store.end()) << rel << " holds a frame the store lacks";
            backuptest::ExpectFrame(f, *it->second);
            EXPECT_EQ(+r.camera, slot.camera) << rel;
            const bool here = r.day == slot.day && r.hour == slot.hour && r.minute / 5 == slot.minute / 5;
            // Lead-ins come first, and only before the slot.
            if (inSlot) {
                EXPECT_TRUE(here) << rel;
            }
            inSlot = inSlot || here;
            if (here) ++seen[it->second];
        }
        ASSERT_FALSE(leaf.minutes.empty()) << rel;
        const auto& first = leaf.frames[leaf.minutes[0].frameIndex].record;
        EXPECT_EQ(first.minute / 5, slot.minute / 5) << rel << ": the minutes begin in the slot";
    }
    const auto shots = DayShots(rec, day);
    EXPECT_EQ(seen.size(), shots.size());
    for (const auto* s : shots)
        EXPECT_EQ(seen[s], 1) << oku::dateTimeText(s->time) << " camera " << s->camera;
}

}  // namespace remotetest
