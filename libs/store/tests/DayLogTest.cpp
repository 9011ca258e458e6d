/*
 * Writes through CDayLog and reads the .lgr files back as raw bytes, checking that each is a
 * 96-byte header followed by 96-byte record slots. The logs take their time from a fake clock that
 * returns one shared global, so a test picks the day by assigning it before it logs. Each test has
 * its own temporary root, so the MS folder starts without files from another test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/DayLog.h"
#include "libs/store/tests/StoreTestUtil.h"
#include "platform/Paths.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

namespace {

// Read without a lock by every log built on FakeClock. The threaded test sets it before it starts
// its writers and leaves it alone while they run.
SYSTEMTIME g_now;
SYSTEMTIME FakeClock() {
    return g_now;
}

// A file that cannot be read comes back empty, so the size assertions that follow report it.
std::vector<uint8_t> Bytes(const fs::path& p) {
    return oku::readWholeFile(p).value_or(std::vector<uint8_t>{});
}

// An offset whose record would run past the end gives an all-zero record, so a caller checks the
// file size first. The bytes are copied out because the buffer promises no alignment for a
// DayLogRecord.
DayLogRecord RecordAt(const std::vector<uint8_t>& file, size_t offset) {
    DayLogRecord r{};
    if (offset + sizeof r <= file.size()) std::memcpy(&r, file.data() + offset, sizeof r);
    return r;
}

TEST(DayLog, RecordsGoToTheDaysFileAfterItsHeader) {
    oku::testing::TempRoot root;
    g_now = storetest::Time(2003, 1, 5, 23, 59, 59);
    CDayLog log(1, FakeClock);
    ASSERT_TRUE(log.IsOpen());
    log.WriteLog("Save : FileOpen(Save_RUN)  nResult = %d", 3);
    g_now = storetest::Time(2003, 1, 6, 0, 0, 1);
    log.WriteLog("%s", std::string(100, 'x').c_str());

    auto first = Bytes(oku::systemDir() / "MS" / "20030105.lgr");
    // 96 bytes of header plus one slot of 96; the second message, logged after midnight, must not
    // add to this file.
    ASSERT_EQ(first.size(), 192u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 8), "20030105");
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 8, first.begin() + 96), std::vector<uint8_t>(88, 0));
    DayLogRecord r = RecordAt(first, 96);
    EXPECT_EQ(r.source, 1);
    SYSTEMTIME when = r.time;
    EXPECT_EQ(when.wHour, 23);
    EXPECT_EQ(when.wSecond, 59);
    EXPECT_STREQ(r.text, "Save : FileOpen(Save_RUN)  nResult = 3");

    auto second = Bytes(oku::systemDir() / "MS" / "20030106.lgr");
    ASSERT_EQ(second.size(), 192u);
    EXPECT_EQ(std::string(second.begin(), second.begin() + 8), "20030106");
    r = RecordAt(second, 96);
    EXPECT_EQ(std::string(r.text, 78), std::string(78, 'x'));  // cut at 78
    EXPECT_EQ(r.zero, 0);
}

TEST(DayLog, ATornRecordIsSkippedToTheNextSlot) {
    oku::testing::TempRoot root;
    g_now = storetest::Time(2003, 1, 5, 12, 0, 0);
    fs::path file = oku::systemDir() / "MS" / "20030105.lgr";
    {
        CDayLog log(1, FakeClock);  // makes the file with its header
    }
    // 96 + 104 = 200 leaves one whole slot up to 192 and 8 torn bytes after it. The next slot
    // boundary is 288, so the new record fills 288 to 384.
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(104, 'T');  // 200 bytes now
    CDayLog log(1, FakeClock);
    log.WriteLog("after");
    auto bytes = Bytes(file);
    ASSERT_EQ(bytes.size(), 384u);
    EXPECT_STREQ(RecordAt(bytes, 288).text, "after");
}

TEST(DayLog, ConcurrentWritersEachGetWholeSlots) {
    oku::testing::TempRoot root;
    g_now = storetest::Time(2003, 1, 5, 12, 0, 0);
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            CDayLog log(t + 1, FakeClock);  // each with its own open file
            for (int i = 0; i < kEach; ++i) log.WriteLog("writer %d record %d", t + 1, i);
        });
    }
    for (auto& t : threads) t.join();
    auto bytes = Bytes(oku::systemDir() / "MS" / "20030105.lgr");
    ASSERT_EQ(bytes.size(), 96u * (1 + kThreads * kEach));
    int seen[kThreads] = {};
    // Slots of different writers may interleave in any order. The text must name the same writer
    // as the source field, which fails if two records were mixed in one slot.
    for (size_t at = 96; at < bytes.size(); at += 96) {
        DayLogRecord r = RecordAt(bytes, at);
        int writer = 0, index = -1;
        ASSERT_EQ(std::sscanf(r.text, "writer %d record %d", &writer, &index), 2);
        ASSERT_EQ(writer, r.source);
        EXPECT_EQ(index, seen[writer - 1]++);  // each writer's records in its order
    }
    for (int n : seen) EXPECT_EQ(n, kEach);
}

}  // namespace
