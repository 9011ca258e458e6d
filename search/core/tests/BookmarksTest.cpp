/*
 * Checks how a bookmark list travels between memory and the Bookmark.bmf files of the recording
 * drives. The fixture makes two drives with empty store folders. Each test first puts a list into
 * local or remote mode, since an add is refused before that, then adds, deletes or parses lines
 * and compares the results with exact bytes or texts. A written file is a 32-byte header and 21
 * bytes for each record. Local lines go to the file of their own drive, while remote lines stay in
 * memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/testing/TempRoot.h"
#include "search/core/Bookmarks.h"

namespace fs = std::filesystem;
using namespace oku::search;

namespace {

// Drives are numbered from A = 0, so these are the D and E that Store creates.
constexpr uint8_t kD = 3, kE = 4;

// What the window reports of a frame: drive, then the record's fields.
std::vector<uint8_t> Info(uint8_t drive, int hour, int minute, int second, uint8_t camera, uint32_t entry,
                          uint32_t set) {
    // One drive byte stands before the 21 bytes of a file record. The six 16-bit time fields fill
    // bytes 1 to 12, which puts the camera at 13, the entry at 14 and the set at 18.
    std::vector<uint8_t> info(kBookmarkInfoSize);
    info[0] = drive;
    const uint16_t fields[6] = {2024, 5, 17, uint16_t(hour), uint16_t(minute), uint16_t(second)};
    for (int i = 0; i < 6; ++i) oku::bytes::storeLe16(info.data() + 1 + 2 * i, fields[i]);
    info[13] = camera;
    oku::bytes::storeLe32(info.data() + 14, entry);
    oku::bytes::storeLe32(info.data() + 18, set);
    return info;
}

// A missing or unreadable file comes back as an empty vector, so the comparisons below fail on
// content and do not stop the run.
std::vector<uint8_t> Bytes(const fs::path& p) {
    auto b = oku::readWholeFile(p);
    return b ? *b : std::vector<uint8_t>{};
}

// The members are initialised in the order they are declared: root must come first because d and e
// are made from it.
struct Store {
    oku::testing::TempRoot root;
    fs::path d = root.makeDrive('D') / "OkuDat";
    fs::path e = root.makeDrive('E') / "OkuDat";
    Store() {
        fs::create_directories(d);
        fs::create_directories(e);
    }
    // Loaded anew on each call, which lets the backup test add drive F after the store is built.
    oku::VolumeTable Volumes() const { return oku::VolumeTable::load(); }
};

}  // namespace

TEST(Bookmarks, FilesPerDriveHoldTheirRecordsByteForByte) {
    Store store;
    BookmarkList list;
    std::vector<BookmarkList::Problem> problems;
    list.ReadLocal(false, 0, store.Volumes(), &problems);
    ASSERT_EQ(list.GetMode(), BookmarkList::kLocal);
    ASSERT_TRUE(list.Lines().empty());

    // The drives alternate D, E, D, so writing has to gather the first and third lines into one
    // file.
    EXPECT_EQ(list.AddLocal(Info(kD, 10, 0, 41, 0, 7, 2).data()), BookmarkList::AddResult::kAdded);
    EXPECT_EQ(list.AddLocal(Info(kE, 10, 1, 2, 15, 9, 0).data()), BookmarkList::AddResult::kAdded);
    // Every byte of these two numbers is different, so a swapped byte order would show in the
    // file.
    EXPECT_EQ(list.AddLocal(Info(kD, 11, 30, 0, 1, 0x01020304, 0xA0B0C0D0).data()),
              BookmarkList::AddResult::kAdded);
    // Camera 15 shows as 16 at the end of its line.
    EXPECT_EQ(list.Lines()[1].text, "2024-05-17 10:01:02 16");
    list.WriteLocal(false, 0, store.Volumes(), &problems);
    EXPECT_TRUE(problems.empty());

    const std::vector<uint8_t> d = Bytes(store.d / "Bookmark.bmf");
    // Header: "BMF\0", length 32 + 2 x 21 = 74, count 2, 20 reserved bytes (zero).
    std::vector<uint8_t> expected = {'B', 'M', 'F', 0, 74, 0, 0, 0, 2, 0, 0, 0};
    expected.resize(32, 0);
    // All numbers are stored low byte first: the year 2024 is 0x07E8 and is written E8 07.
    const uint8_t first[21] = {0xE8, 0x07, 5, 0, 17, 0, 10, 0, 0, 0, 41, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0};
    const uint8_t second[21] = {0xE8, 0x07, 5,    0,    17,   0,    11,   0,    30,   0,   0,
                                0,    1,    0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
    expected.insert(expected.end(), first, first + 21);
    expected.insert(expected.end(), second, second + 21);
    EXPECT_EQ(d, expected);
    const std::vector<uint8_t> e = Bytes(store.e / "Bookmark.bmf");
    // One record: 32 + 21 = 53 bytes, which the length field in the header repeats.
    ASSERT_EQ(e.size(), 53u);
    EXPECT_EQ(oku::bytes::loadLe32(e.data() + 4), 53u);
    EXPECT_EQ(oku::bytes::loadLe32(e.data() + 8), 1u);
    // Nothing is left beside the files, and the list still holds its lines after writing.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.d), fs::directory_iterator()), 1);
    ASSERT_EQ(list.Lines().size(), 3u);
    EXPECT_EQ(uint32_t(list.Lines()[2].record.set), 0xA0B0C0D0u);

    // Read back in drive order, then the drive's lines emptied: its file is a bare header.
    BookmarkList again;
    again.ReadLocal(false, 0, store.Volumes(), &problems);
    // The order has changed from the order of adding: both D lines come before the E line.
    ASSERT_EQ(again.Lines().size(), 3u);
    EXPECT_EQ(again.Lines()[0].text, "2024-05-17 10:00:41  1");
    EXPECT_EQ(again.Lines()[1].text, "2024-05-17 11:30:00  2");
    EXPECT_EQ(uint32_t(again.Lines()[1].record.entry), 0x01020304u);
    EXPECT_EQ(again.Lines()[2].drive, kE);
    EXPECT_EQ(again.Delete(1), 0);
    EXPECT_EQ(again.Delete(0), 0);  // the first removed: the new first is chosen
    again.WriteLocal(false, 0, store.Volumes(), &problems);
    const std::vector<uint8_t> emptied = Bytes(store.d / "Bookmark.bmf");
    std::vector<uint8_t> bare = {'B', 'M', 'F', 0, 32, 0, 0, 0, 0, 0, 0, 0};
    bare.resize(32, 0);
    EXPECT_EQ(emptied, bare);
    EXPECT_EQ(Bytes(store.e / "Bookmark.bmf").size(), 53u);
    // The last line goes and nothing is left to choose, hence -1; the same call on the empty list
    // gives -1 too.
    EXPECT_EQ(again.Delete(0), -1);
    EXPECT_EQ(again.Delete(0), -1);
}

TEST(Bookmarks, AddRefusesWhatIsThereAndWhatIsNot) {
    Store store;
    BookmarkList list;
    // The list has no mode until it is read or set, so even a valid bookmark is turned away.
    EXPECT_EQ(list.AddLocal(Info(kD, 1, 2, 3, 0, 0, 0).data()), BookmarkList::AddResult::kSelectFirst);
    list.ReadLocal(false, 0, store.Volumes(), nullptr);
    EXPECT_EQ(list.AddLocal(nullptr), BookmarkList::AddResult::kFailed);
    EXPECT_EQ(list.AddLocal(Info(kD, 1, 2, 3, 0, 0, 0).data()), BookmarkList::AddResult::kAdded);
    // The same time and camera at another place is the same bookmark.
    EXPECT_EQ(list.AddLocal(Info(kE, 1, 2, 3, 0, 5, 5).data()), BookmarkList::AddResult::kExists);
    // Cameras run from 0 to 15, so 16 is the first bad one; on the next line drive 30 lies past Z,
    // which is 25.
    EXPECT_EQ(list.AddLocal(Info(kD, 1, 2, 3, 16, 0, 0).data()), BookmarkList::AddResult::kFailed);
    EXPECT_EQ(list.AddLocal(Info(30, 1, 2, 3, 1, 0, 0).data()), BookmarkList::AddResult::kFailed);
    EXPECT_EQ(list.Lines().size(), 1u);

    BookmarkMoment m;
    // The third field of SYSTEMTIME is the day of the week, so the day of the month is the 31.
    m.time = SYSTEMTIME{2023, 12, 0, 31, 23, 59, 58, 0};
    m.camera = 9;
    list.SetRemote({m});
    EXPECT_EQ(list.GetMode(), BookmarkList::kRemote);
    EXPECT_EQ(list.Lines()[0].text, "2023-12-31 23:59:58 10");
    EXPECT_EQ(list.AddRemote(&m.time, m.camera), BookmarkList::AddResult::kExists);
    m.time.wSecond = 59;
    EXPECT_EQ(list.AddRemote(&m.time, m.camera), BookmarkList::AddResult::kAdded);
    EXPECT_EQ(list.AddRemote(nullptr, 0), BookmarkList::AddResult::kFailed);
    // A remote list is never written into the store's files.
    list.WriteLocal(false, 0, store.Volumes(), nullptr);
    EXPECT_FALSE(fs::exists(store.d / "Bookmark.bmf"));
}

TEST(Bookmarks, FilesFromElsewhereAreReadOnlyAsFarAsTheyGo) {
    Store store;
    BookmarkRecord r{2024, 1, 2, 3, 4, 5, 6, 7, 8};
    // Three records make 32 + 63 = 95 bytes. The camera is 6, shown as 7 in the line's text.
    std::vector<uint8_t> three = EncodeBookmarkFile(std::vector<BookmarkRecord>{r, r, r});
    // Another mark: ignored, no message.
    std::vector<uint8_t> other = three;
    other[0] = 'X';
    ASSERT_TRUE(oku::writeFileAtomic(store.d / "Bookmark.bmf", other));
    // A count larger than the file and a short last record: the whole records only. Found in any case.
    std::vector<uint8_t> cut = three;
    oku::bytes::storeLe32(cut.data() + 8, 1000000);
    // 90 bytes stay, 58 of them after the header: two whole records of 21 and 16 bytes of a third,
    // which is dropped.
    cut.erase(cut.end() - 5, cut.end());
    ASSERT_TRUE(oku::writeFileAtomic(store.e / "BOOKMARK.BMF", cut));
    BookmarkList list;
    std::vector<BookmarkList::Problem> problems;
    list.ReadLocal(false, 0, store.Volumes(), &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(list.Lines().size(), 2u);
    EXPECT_EQ(list.Lines()[0].drive, kE);
    EXPECT_EQ(list.Lines()[0].text, "2024-01-02 03:04:05  7");

    // A file that cannot be read is reported and the other drives still read.
    fs::remove(store.d / "Bookmark.bmf");
    // A folder under the file's name makes the open fail whatever rights the test runs with.
    fs::create_directory(store.d / "Bookmark.bmf");
    list.ReadLocal(false, 0, store.Volumes(), &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].caption, "File open error");
    EXPECT_EQ(problems[0].text.rfind("Could not open index file: ", 0), 0u);
    // Still two lines, not four: reading again replaces the list.
    EXPECT_EQ(list.Lines().size(), 2u);
}

TEST(Bookmarks, ABackupSourceKeepsItsFileOnTheBackupDrive) {
    Store store;
    const fs::path backup = store.root.makeDrive('F') / "OkuBackup";
    fs::create_directories(backup);
    BookmarkList list;
    // With the flag set, drive 5 (F) is the only source, and its file belongs in OkuBackup, not
    // OkuDat.
    list.ReadLocal(true, 5, store.Volumes(), nullptr);
    EXPECT_EQ(list.AddLocal(Info(5, 8, 0, 0, 2, 1, 1).data()), BookmarkList::AddResult::kAdded);
    list.WriteLocal(true, 5, store.Volumes(), nullptr);
    EXPECT_EQ(Bytes(backup / "Bookmark.bmf").size(), 53u);
    EXPECT_FALSE(fs::exists(store.d / "Bookmark.bmf"));
}

TEST(Bookmarks, LineTextsGiveBackTheirMoment) {
    const auto m = ParseBookmarkText("2004-03-15 07:08:09 16");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->time.wYear, 2004);
    EXPECT_EQ(m->time.wMonth, 3);
    EXPECT_EQ(m->time.wDay, 15);
    EXPECT_EQ(m->time.wHour, 7);
    EXPECT_EQ(m->time.wMinute, 8);
    EXPECT_EQ(m->time.wSecond, 9);
    EXPECT_EQ(m->camera, 15);
    EXPECT_EQ(ParseBookmarkText("2004-03-15 07:08:09  1")->camera, 0);
    // In turn: no text, no camera, month 13, camera number 17 where 16 is the highest, and letters
    // for the year.
    for (const char* bad : {"", "2004-03-15 07:08:09", "2004-13-15 07:08:09  1", "2004-03-15 07:08:09 17",
                            "abcd-03-15 07:08:09  1"})
        EXPECT_FALSE(ParseBookmarkText(bad)) << bad;
}
