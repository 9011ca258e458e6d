// Records read through the read-ahead chunks are the data file's bytes, however the walk goes: in
// order across chunk ends, backwards, from file to file, past the end of a file that grows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/core/StoreDataReader.h"
#include "libs/store/StorePaths.h"
#include "libs/store/StoreRecords.h"
#include "platform/testing/TempRoot.h"

namespace {

namespace fs = std::filesystem;
using oku::backup::StoreDataReader;
using oku::store::kFirstRecordOffset;

constexpr char kDrive = 'C';
constexpr size_t kChunk = 64 << 10;  // records over a quarter of it do not fit the joint

uint8_t ByteAt(uint16_t file, int64_t at) {
    const auto x = static_cast<uint64_t>(at) * 2654435761u + file * 40503u;
    return static_cast<uint8_t>(x ^ (x >> 13));
}

class StoreDataReaderTest : public ::testing::Test {
protected:
    oku::testing::TempRoot root;
    fs::path folder = root.makeDrive(kDrive) / "OkuDat";

    void SetUp() override { fs::create_directories(folder); }

    // Makes data file `file` hold bytes [from, to) of its pattern.
    void Fill(uint16_t file, int64_t from, int64_t to) {
        const fs::path p = folder / oku::store::SetFileName(file, "dat");
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        if (!f) f.open(p, std::ios::out | std::ios::binary);
        f.seekp(from);
        for (int64_t at = from; at < to; ++at) f.put(static_cast<char>(ByteAt(file, at)));
    }

    // Reads a record and checks it against the pattern.
    void Expect(StoreDataReader& r, uint16_t file, int64_t at, uint32_t bytes) {
        const uint8_t* p = r.Record(kDrive - 'A', file, at, bytes);
        ASSERT_NE(p, nullptr) << file << " at " << at << ": " << r.ErrorText();
        for (uint32_t i = 0; i < bytes; ++i)
            ASSERT_EQ(p[i], ByteAt(file, at + i)) << file << " at " << at << " byte " << i;
    }
};

TEST_F(StoreDataReaderTest, RecordsAreTheFilesBytesWhereverTheWalkGoes) {
    const int64_t size = 1 << 20;
    Fill(0, 0, size);
    Fill(1, 0, size);
    StoreDataReader r("OkuDat", kChunk);
    // In order, with sizes that end inside a chunk, across its end (within the joint's room or over
    // it) and over a whole chunk.
    auto sizeOf = [](size_t i) {
        return i % 17 == 16 ? uint32_t{kChunk + 10} : uint32_t(1 + i * 7919 % 24000);
    };
    std::vector<std::pair<int64_t, uint32_t>> walked;
    int64_t at = kFirstRecordOffset;
    for (size_t i = 0; at + sizeOf(i) <= size; ++i) {
        const uint32_t bytes = sizeOf(i);
        Expect(r, 0, at, bytes);
        walked.emplace_back(at, bytes);
        at += bytes;
    }
    // Backwards, then from file to file.
    for (size_t i = walked.size(); i-- > 0; i -= std::min<size_t>(i, 5))
        Expect(r, 0, walked[i].first, walked[i].second);
    for (size_t i = 0; i < walked.size(); i += 3) {
        Expect(r, static_cast<uint16_t>(i % 2), walked[i].first, walked[i].second);
        Expect(r, static_cast<uint16_t>(i % 2), walked[i].first + walked[i].second, 500);
    }
    // Outside the file and outside any data file.
    EXPECT_EQ(r.Record(kDrive - 'A', 0, size - 10, 20), nullptr);
    EXPECT_EQ(r.Record(kDrive - 'A', 0, 16, 20), nullptr);
    EXPECT_EQ(r.Record(kDrive - 'A', 7, kFirstRecordOffset, 20), nullptr) << "no such file";
    Expect(r, 1, kFirstRecordOffset, 300);
}

// A set being recorded: what was read ahead never stands for bytes written after it.
TEST_F(StoreDataReaderTest, AFileThatGrowsIsReadAsItIsNow) {
    Fill(2, 0, 100000);
    StoreDataReader r("OkuDat", kChunk);
    int64_t at = kFirstRecordOffset;
    for (; at + 9000 <= 100000; at += 9000) Expect(r, 2, at, 9000);
    EXPECT_EQ(r.Record(kDrive - 'A', 2, at, 9000), nullptr);
    Fill(2, 100000, 400000);
    for (; at + 9000 <= 400000; at += 9000) Expect(r, 2, at, 9000);
    EXPECT_TRUE(r.Holds(kDrive - 'A', 2, at - 9000, 9000));
    EXPECT_FALSE(r.Holds(kDrive - 'A', 2, at, 9000));
}

}  // namespace
