// Small sparse stores for the store tests, and readers of their raw records.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/CheckFile.h"
#include "libs/store/MakeFile.h"
#include "libs/store/StoreFile.h"
#include "libs/store/StorePaths.h"
#include "libs/store/StoreRecords.h"
#include "platform/LocalTime.h"
#include "platform/testing/TempRoot.h"

namespace storetest {

namespace fs = std::filesystem;

// Drive numbers count from A = 0, so 'D' gives 3. The letter must be upper case.
inline int DriveIndex(char letter) {
    return letter - 'A';
}

// Only composes the path under the temporary root. Nothing is created or checked here.
inline fs::path StoreDir(const oku::testing::TempRoot& root, char letter, const char* folder = "OkuDat") {
    return root.path() / "drives" / std::string(1, letter) / folder;
}

// Makes a new sparse store of `sets` sets on a drive (the drive folder is created too).
inline void MakeStore(const oku::testing::TempRoot& root, char letter, int sets,
                      const char* folder = "OkuDat") {
    // The drive must exist before the maker is pointed at it.
    root.makeDrive(letter);
    CMakeFile mk;
    mk.SetBaseInfo({}, folder, DriveIndex(letter));
    mk.SetSparse(true);
    uint16_t count = static_cast<uint16_t>(sets), first = 0;
    // Count and first are lists of one element, for the single drive. The count is passed by
    // address and checked again afterwards, so a store made with fewer sets fails here. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(mk.MakeAndWait(&count, &first, 1), 1);
    ASSERT_EQ(count, sets);
}

// Runs a check of a store to its end (waiting up to a minute for its end message) and returns
// IsCompleted; `ends` counts the end messages, which carry 0, 0.
inline int RunCheck(CCheckFile& check, const char* folder, int32_t drive, int* ends = nullptr) {
    // These locals are captured by reference in the callback, so they have to outlive every
    // message the check sends.
    std::mutex lock;
    std::condition_variable cv;
    int count = 0;
    check.SetBaseInfo(
        [&](uint32_t msg, int64_t w, int64_t l) {
            std::lock_guard<std::mutex> hold(lock);
            // Adds 1 only for an end message with both arguments zero. Other messages wake the
            // waiter too, but its condition then sends it back to sleep.
            count += msg == WM_CHECKFILE_END && w == 0 && l == 0;
            cv.notify_all();
        },
        folder, drive);
    check.Start();
    {
        // Waiting on the count instead of on the signal alone also covers an end message that
        // arrives before the wait begins. The inner block releases the lock before Stop, so that a
        // callback can still take it.
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(60), [&] { return count > 0; }));
    }
    check.Stop();
    // Taken again because the count is shared with the callback.
    std::lock_guard<std::mutex> hold(lock);
    if (ends) *ends = count;
    return check.IsCompleted();
}

// Through the file layer in use, as the store classes read.
inline std::vector<uint8_t> ReadBytes(const fs::path& p, int64_t offset, size_t size) {
    // All or nothing: if the open or the full read fails, the result is empty, so callers test its
    // size.
    std::vector<uint8_t> out(size);
    oku::store::StoreFile f;
    if (!f.open(p, oku::store::StoreFile::kRead, oku::store::StoreFile::kShareAll) ||
        !f.readAt(offset, out.data(), size))
        out.clear();
    return out;
}

// A failed read gives a zeroed record without reporting an error, so a test that expects zeros
// cannot tell it from a missing file. T has to be a plain record that can be copied as bytes.
template <class T>
T Read(const fs::path& p, int64_t offset) {
    T value{};
    auto bytes = ReadBytes(p, offset, sizeof(T));
    if (bytes.size() == sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

template <class T>
void Write(const fs::path& p, int64_t offset, const T& value) {
    // Opening for both input and output keeps the rest of the file and needs it to exist already.
    // Output alone would empty it.
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(f.good()) << p;
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The number is that of the set, as stored in the ring, not its position in the ring.
inline fs::path SetFile(const oku::testing::TempRoot& root, char letter, uint16_t n, const char* ext,
                        const char* folder = "OkuDat") {
    return StoreDir(root, letter, folder) / oku::store::SetFileName(n, ext);
}

inline StoreDriveHeader DriveHeader(const oku::testing::TempRoot& root, char letter,
                                    const char* folder = "OkuDat") {
    return Read<StoreDriveHeader>(StoreDir(root, letter, folder) / "oku.inx", 0);
}

// Reads nCount 16-bit set numbers after the 40-byte drive header: three sets take 6 bytes at
// offset 40. If they cannot all be read, the result keeps its length but holds zeros.
inline std::vector<uint16_t> Ring(const oku::testing::TempRoot& root, char letter,
                                  const char* folder = "OkuDat") {
    auto h = DriveHeader(root, letter, folder);
    std::vector<uint16_t> ring(static_cast<size_t>(h.nCount));
    auto bytes = ReadBytes(StoreDir(root, letter, folder) / "oku.inx", 40, ring.size() * 2);
    if (!bytes.empty()) std::memcpy(ring.data(), bytes.data(), bytes.size());
    return ring;
}

// Writes a drive header and ring straight into oku.inx.
inline void SetDriveHeader(const oku::testing::TempRoot& root, char letter, const StoreDriveHeader& h,
                           const std::vector<uint16_t>& ring, const char* folder = "OkuDat") {
    auto dir = StoreDir(root, letter, folder);
    fs::create_directories(dir);
    // Replaces the whole file, so nothing of an older, longer ring remains. The count in the
    // header is not compared with the ring length, and the caller has to keep them in step.
    std::ofstream out(dir / "oku.inx", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(reinterpret_cast<const char*>(ring.data()), static_cast<std::streamsize>(ring.size() * 2));
}

inline StoreDriveHeader Header(int32_t full, int32_t overwrite, int32_t count, int32_t oldest,
                               int32_t current, int32_t date, int32_t time) {
    // The reserved bytes stay zero.
    StoreDriveHeader h{};
    h.nFull = full;
    h.nOverwrite = overwrite;
    h.nCount = count;
    h.nOldest = oldest;
    h.nCurrent = current;
    h.nLastDate = date;
    h.nLastTime = time;
    return h;
}

// Iota(3) gives 0, 1, 2: a ring in which position and set number agree.
inline std::vector<uint16_t> Iota(int n) {
    std::vector<uint16_t> r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) r[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    return r;
}

// Values are not checked, so invalid times can be built as well. The day of the week stays 0,
// which matters when times are compared byte by byte.
inline SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    return t;
}

// The format check of a store's minute index, read straight from its files: every set holding frames
// (oldest to current position) has a minute record with count = last + 1 > 0 and valid times, the
// same times in info2.inx, and a camera-minute entry for the minute of every camera it holds frames of
// (while its table lists them all).
inline void ExpectEverySetIndexed(const fs::path& dir) {
    const auto h = Read<StoreDriveHeader>(dir / "oku.inx", 0);
    // Nothing has been recorded, so no set needs an index record.
    if (h.nLastDate == oku::store::kNeverDate) return;
    // The count is the divisor when the position wraps, so zero has to stop here.
    ASSERT_GT(h.nCount, 0);
    std::vector<uint16_t> ring(static_cast<size_t>(h.nCount));
    const auto bytes = ReadBytes(dir / "oku.inx", oku::store::RingOffset(0), ring.size() * sizeof(uint16_t));
    ASSERT_EQ(bytes.size(), ring.size() * sizeof(uint16_t));
    std::memcpy(ring.data(), bytes.data(), bytes.size());
    // Walks the ring from oldest to current with wrap-around: with four sets, oldest 3 and current
    // 1, it visits 3, 0, 1. Both positions must lie inside the ring, because reaching nCurrent is
    // what ends the loop.
    for (int32_t pos = h.nOldest;; pos = (pos + 1) % h.nCount) {
        const uint16_t file = ring[static_cast<size_t>(pos)];
        SCOPED_TRACE(testing::Message() << "set " << file << " at position " << pos);
        const auto idx = dir / oku::store::SetFileName(file, "idx");
        const auto info = Read<tagFileInfo>(idx, oku::store::kFileInfoOffset);
        // A set without frames has no times to compare.
        if (info.nCount > 0) {
            const auto m = Read<tagSimpleIndexInfo>(dir / "info.inx", oku::store::IndexInfoOffset(file));
            EXPECT_GT(m.nCount, 0);
            EXPECT_EQ(m.nCount, m.nLast + 1);
            EXPECT_TRUE(oku::isValidSystemTime(m.first) && oku::isValidSystemTime(m.last));
            const auto t = Read<Info2Record>(dir / "info2.inx", oku::store::Info2Offset(file));
            // Compares both times at once: first and last lie next to each other in the minute
            // record, and the 32 bytes of an Info2Record cover the two.
            EXPECT_EQ(std::memcmp(&t, &m.first, sizeof t), 0);
            // Beyond kMinuteEntries the table no longer holds every minute, and the loop below
            // would run past its end.
            if (m.nCount > 0 && m.nCount <= oku::store::kMinuteEntries) {
                // A camera-minute entry holds no year, so the match uses camera, month, day, hour
                // and minute.
                const auto listed = [&](const tagFrameInfo& e) {
                    for (int32_t i = 0; i < m.nCount; ++i) {
                        const CameraMinuteEntry& c = m.entries[i];
                        if (c.camera == e.nCamera && c.month == e.time.wMonth && c.day == e.time.wDay &&
                            c.hour == e.time.wHour && c.minute == e.time.wMinute)
                            return true;
                    }
                    return false;
                };
                std::vector<tagFrameInfo> entries(static_cast<size_t>(info.nCount));
                const auto raw =
                    ReadBytes(idx, oku::store::EntryOffset(0), entries.size() * sizeof(tagFrameInfo));
                ASSERT_EQ(raw.size(), entries.size() * sizeof(tagFrameInfo));
                std::memcpy(entries.data(), raw.data(), raw.size());
                for (size_t i = 0; i < entries.size(); ++i) {
                    const tagFrameInfo& e = entries[i];
                    if (!listed(e)) {
                        // The cast prints the camera as a number, where a uint8_t would come out
                        // as a character.
                        ADD_FAILURE() << "entry " << i << " of camera " << int(e.nCamera) << " at "
                                      << oku::dateTimeText(e.time) << " has no camera-minute";
                        // One report for each set is enough, since a missing minute usually
                        // affects many frames.
                        break;
                    }
                }
            }
        }
        // Tested after the body, so the current set is checked too, even when it is also the
        // oldest.
        if (pos == h.nCurrent) break;
    }
}

}  // namespace storetest
