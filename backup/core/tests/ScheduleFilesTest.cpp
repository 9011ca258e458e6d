// The schedule's two files byte for byte, the minute stamps and the due test of once and multi mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "backup/core/ScheduleBackup.h"
#include "backup/core/ScheduleFiles.h"
#include "platform/File.h"
#include "platform/KeyStore.h"
#include "platform/LocalTime.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;

namespace {

// Builds a whole-second time, milliseconds left at zero. The weekday is worked out from the date
// rather than passed in, because it is part of the 16 bytes that the temporary file's golden test
// compares: 2024-05-16 must give 4.
SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s = 0) {
    SYSTEMTIME t{};
    t.wYear = uint16_t(y), t.wMonth = uint16_t(mo), t.wDay = uint16_t(d);
    t.wHour = uint16_t(h), t.wMinute = uint16_t(mi), t.wSecond = uint16_t(s);
    t.wDayOfWeek = uint16_t(oku::dayOfWeek(y, mo, d));
    return t;
}

// A file that is missing or can't be read comes back as an empty vector, so a comparison with
// expected bytes fails with a readable difference.
std::vector<uint8_t> Bytes(const fs::path& p) {
    return oku::readWholeFile(p).value_or(std::vector<uint8_t>{});
}

// gtest builds a new fixture for each test, so no test here sees the files of another. `root` is
// declared before `files` and so outlives it.
class ScheduleFilesTest : public ::testing::Test {
protected:
    void SetUp() override { drive = root.makeDrive('C'); }
    // A failed ASSERT inside this helper ends only the helper; the test is marked as failed but
    // runs on with whatever file is there.
    void Write(const fs::path& p, const std::vector<uint8_t>& b) { ASSERT_TRUE(oku::writeFileAtomic(p, b)); }

    oku::testing::TempRoot root;
    fs::path drive;
    ScheduleFiles files;
};

// A schedule as the recorder's dialog leaves it, against bytes laid out by hand.
TEST_F(ScheduleFilesTest, SettingsGoldenBytes) {
    BackupSetRecord r;
    r.SetHeader();
    r.bytes[kScheduleUseAt] = 1;
    r.bytes[kScheduleModeAt] = kScheduleOnce;
    r.SetTime(2, 30);
    // The first index counts cameras from 0 and the second counts days from Sunday, so camera 1 on
    // Monday is (0, 1).
    r.Table(0, 1, 8) = 1;    // camera 1, Monday 08:00
    r.Table(15, 6, 23) = 1;  // camera 16, Saturday 23:00
    r.bytes[kScheduleDriveAt] = 4;
    r.bytes[kScheduleKeepRunAt] = 1;
    ASSERT_TRUE(files.WriteSettings(r));
    EXPECT_EQ(files.SettingsPath(), drive / "BackupSet.cfg");

    // The record is 23 bytes before the table, 16 cameras * 7 days * 24 hours = 2688 bytes of
    // table, and 3 bytes after it: 2714. Once mode is stored as 0, so the array has no line for
    // it.
    std::vector<uint8_t> golden(2714, 0);
    // Little-endian version and length: 0x0200 is 512, and 0x00000A9A is 2714, the size of the
    // whole record including this head.
    const uint8_t head[] = {0x00, 0x02, 0x9A, 0x0A, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), golden.begin());
    golden[16] = 1;                   // use
    golden[18] = 2, golden[20] = 30;  // 02:30
    // A table cell lies at 23 + camera * 168 + day * 24 + hour. Camera 0, Monday, 08:00 gives 23 +
    // 0 + 24 + 8 = 55.
    golden[23 + 24 + 8] = 1;
    // The table's last cell, 23 + 15 * 168 + 6 * 24 + 23 = 2710. The drive byte follows it
    // directly, so a table one cell too long would overwrite the drive.
    golden[2710] = 1;
    golden[2711] = 4;
    golden[2713] = 1;
    EXPECT_EQ(Bytes(drive / "BackupSet.cfg"), golden);
    EXPECT_EQ(files.ReadSettings().bytes, r.bytes);
    EXPECT_EQ(BackupSetRecord::TableOffset(15, 6, 23), 2710u);
}

// Headers the engine takes and refuses.
TEST_F(ScheduleFilesTest, SettingsHeadersDecideWhatLoads) {
    // Filled with a non-zero byte so that bytes taken from the file can be told from those the
    // reader leaves at zero.
    std::vector<uint8_t> full(2714, 0x11);
    // Takes the block by value, so `full` stays as it is for the next case. Only bytes 0 to 5 are
    // set; the rest of the head keeps its fill.
    auto header = [&](std::vector<uint8_t> b, uint16_t version, uint32_t length) {
        b[0] = uint8_t(version), b[1] = uint8_t(version >> 8);
        for (int i = 0; i < 4; ++i) b[2 + i] = uint8_t(length >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        size_t loaded;        // bytes of the record taken from the file; 0: all zero
        const char* problem;  // what the reader says is wrong; "" nothing
    };
    // The cases sit on the limits: version 512 is the lowest taken, and the length must lie
    // between the 16-byte head and the 2714-byte record. A valid length decides how much is
    // loaded, so 100 takes 100 bytes even from a full file. When the file is shorter than its
    // length says, the bytes it has are still loaded and a problem is reported as well.
    const Case cases[] = {
        {"whole block", header(full, 512, 2714), 2714, ""},
        {"newer version", header(full, 513, 2714), 2714, ""},
        {"length too large", header(full, 512, 2715), 0, "refused (version 512, length 2715)"},
        {"older version", header(full, 511, 2714), 0, "refused (version 511, length 2714)"},
        {"length below the header", header(full, 512, 15), 0, "refused (version 512, length 15)"},
        {"short block", header(full, 512, 100), 100, ""},
        {"length beyond the file", header(std::vector<uint8_t>(50, 0x11), 512, 2714), 50,
         "holds 50 of the 2714 bytes its head announces"},
        {"no header", std::vector<uint8_t>(10, 0x11), 0, "holds 10 bytes, less than its 16-byte head"},
    };
    for (const Case& c : cases) {
        Write(files.SettingsPath(), c.file);
        // Starts out non-empty so that a good load has to clear the text, not just leave it alone.
        std::string problem = "stale";
        const BackupSetRecord r = files.ReadSettings(&problem);
        // The file is indexed only below `loaded`, which never exceeds its size in these cases;
        // the 10-byte file has `loaded` 0 and is not indexed at all.
        for (size_t i = 0; i < kScheduleRecordBytes; ++i)
            ASSERT_EQ(r.bytes[i], i < c.loaded ? c.file[i] : 0) << c.what << " at " << i;
        if (*c.problem) {
            EXPECT_NE(problem.find(files.SettingsPath().filename().string()), std::string::npos) << problem;
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        } else {
            EXPECT_EQ(problem, "") << c.what;
        }
    }
    fs::remove(files.SettingsPath());
    std::string problem = "stale";
    EXPECT_EQ(files.ReadSettings(&problem).bytes, BackupSetRecord{}.bytes);
    EXPECT_EQ(problem, "") << "a missing file is no fault";
}

TEST_F(ScheduleFilesTest, TempGoldenBytesAndPatch) {
    const SYSTEMTIME first = At(2024, 5, 16, 2, 0, 0), last = At(2024, 5, 17, 1, 59, 59);
    ASSERT_TRUE(files.WriteTemp(0, PackTempTime({kScheduleOnce, first, last})));
    // The time form is 4 bytes of length, which counts itself, 1 byte of mode and two 16-byte
    // times: 37. In each time the weekday stands between month and day, and the year 2024 is E8
    // 07.
    const std::vector<uint8_t> time = {
        37,   0,    0, 0, 0,                                       // length, mode
        0xE8, 0x07, 5, 0, 4, 0, 16, 0, 2, 0, 0,  0, 0,  0, 0, 0,   // 2024-05-16 (Thu) 02:00:00
        0xE8, 0x07, 5, 0, 5, 0, 17, 0, 1, 0, 59, 0, 59, 0, 0, 0};  // 2024-05-17 (Fri) 01:59:59
    EXPECT_EQ(Bytes(files.TempPath()), time);
    std::array<uint8_t, 37> back{};
    ASSERT_EQ(files.ReadTemp(back), 1);
    const TempTimeRecord r = UnpackTempTime(back);
    EXPECT_EQ(oku::compareTime(r.first, first), 0);
    EXPECT_EQ(oku::compareTime(r.last, last), 0);
    // Drive-full mode reads with 18 bytes: a time-form record is not its own.
    std::array<uint8_t, 18> small{};
    // Filled first, so that the check after the read shows a refused record zeroes the caller's
    // buffer.
    small.fill(0xAA);
    EXPECT_EQ(files.ReadTemp(small), 0);
    EXPECT_EQ(small, (std::array<uint8_t, 18>{}));

    const auto full = PackTempDriveFull({3, 7, 20240517, 103000, 0});
    // The drive-full form is 18 bytes: length (4), one byte, three 4-byte numbers and the copying
    // byte at 17. The date 20240517 is 0x0134D885 and 103000 is 0x00019258, both low byte first.
    const std::vector<uint8_t> driveFull = {18,   0,    0,    0,    3,    7,    0,    0,    0,
                                            0x85, 0xD8, 0x34, 0x01, 0x58, 0x92, 0x01, 0x00, 0};
    // The old file has to go first: a full write doesn't shorten a file, so 18 bytes over the
    // 37-byte record would leave 19 old bytes at the end.
    ASSERT_TRUE(fs::remove(files.TempPath()));
    ASSERT_TRUE(files.WriteTemp(0, full));
    EXPECT_EQ(Bytes(files.TempPath()), driveFull);
    // The patch sets the copying byte only.
    ASSERT_TRUE(files.WriteTemp(1, full));
    // `full` itself carries 0 in its copying byte, so the 1 expected here can come only from the
    // patch call.
    auto patched = driveFull;
    patched[17] = 1;
    EXPECT_EQ(Bytes(files.TempPath()), patched);
    ASSERT_EQ(files.ReadTemp(small), 1);
    EXPECT_EQ(UnpackTempDriveFull(small).copying, 1);
    EXPECT_EQ(UnpackTempDriveFull(small).date, 20240517u);
    // A full write replaces the start and keeps the rest.
    ASSERT_TRUE(files.WriteTemp(0, std::vector<uint8_t>{9, 0, 0, 0}));
    EXPECT_EQ(Bytes(files.TempPath()).size(), 18u);
    EXPECT_EQ(Bytes(files.TempPath())[17], 1);
}

TEST_F(ScheduleFilesTest, TempLengthsOutsideTheBufferGiveNothing) {
    // 0 and 3 are too short to cover the 4-byte length field itself, and 38 is one more than the
    // buffer holds.
    for (uint32_t length : {0u, 3u, 38u, 1000u}) {
        // Two bytes are enough for these lengths; 1000 is E8 03.
        Write(files.TempPath(), {uint8_t(length), uint8_t(length >> 8), 0, 0, 1, 2, 3});
        std::array<uint8_t, 37> b{};
        EXPECT_EQ(files.ReadTemp(b), 0) << length;
    }
    fs::remove(files.TempPath());
    std::array<uint8_t, 37> b{};
    EXPECT_EQ(files.ReadTemp(b), 0);
    EXPECT_FALSE(files.DeleteTemp());
}

// The engine registers its log-on Run value, and the autostart entry that stands for it on Linux, with
// the temporary file, unless told to keep them as they are.
TEST_F(ScheduleFilesTest, RunValueAndAutostartEntryFollowTheTempFileUnlessKept) {
    // The test calls the engine's file methods directly and needs nothing from the host, so the
    // calls do nothing.
    struct NoHost : ScheduleHost {
        void SetStatus(int) override {}
        void PostError(int, int64_t) override {}
        bool DriveFullMessage(int, bool) override { return false; }
    } host;
    CScheduleBackup::Options o;
    // The folder name holds a space so that the Exec check below shows each argument in quotes of
    // its own.
    o.runProgram = "/opt/oku dvr/OkuBackup";
    CScheduleBackup engine(host, o);
    auto& keys = oku::KeyStore::machine();
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const fs::path entry = root.path() / "config" / "autostart" / "OkuBackup.desktop";
    // The times stay zero, as only the Run value and the autostart entry are looked at here.
    const auto temp = PackTempTime({kScheduleOnce, {}, {}});

    ASSERT_TRUE(engine.WriteTemp(0, temp));
    auto value = keys.read(key, "OkuBackup");
    ASSERT_TRUE(value);
    const std::string text = "/opt/oku dvr/OkuBackup 0 1";
    // The stored data includes the string's terminating zero, hence size() + 1.
    EXPECT_EQ(value->data, std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1));
    EXPECT_EQ(value->type, REG_SZ);
    const auto desktop = Bytes(entry);
    const std::string lines(desktop.begin(), desktop.end());
    EXPECT_EQ(lines.rfind("[Desktop Entry]\n", 0), 0u) << lines;
    EXPECT_NE(lines.find("\nType=Application\n"), std::string::npos) << lines;
    // The line break at the front makes the match begin at the start of a line, so the text can't
    // be found inside another entry.
    EXPECT_NE(lines.find("\nExec=\"/opt/oku dvr/OkuBackup\" \"0\" \"1\"\n"), std::string::npos) << lines;
    EXPECT_TRUE(engine.DeleteTemp());
    EXPECT_FALSE(keys.read(key, "OkuBackup"));
    EXPECT_FALSE(fs::exists(entry));

    BackupSetRecord keep;
    keep.bytes[kScheduleKeepRunAt] = 1;
    engine.SetRecord(keep);
    const std::vector<uint8_t> mine = {'x', 0};
    // Values the engine would not write itself: were it to write or delete either one in spite of
    // the flag, the comparisons at the end would fail.
    ASSERT_TRUE(keys.write(key, "OkuBackup", REG_SZ, mine));
    Write(entry, {'#'});
    ASSERT_TRUE(engine.WriteTemp(0, temp));
    // The flag protects the Run value and the entry only; the temporary file is still written and
    // deleted.
    EXPECT_TRUE(engine.DeleteTemp());
    ASSERT_TRUE(keys.read(key, "OkuBackup"));
    EXPECT_EQ(keys.read(key, "OkuBackup")->data, mine);
    EXPECT_EQ(Bytes(entry), std::vector<uint8_t>{'#'});
}

TEST(ScheduleStamp, OrdersPastTheYear2047AndGroupsIntervalSlots) {
    // 2047 is the highest year that fits eleven bits, and this is its last minute. A stamp that
    // dropped the twelfth bit would put 2048 before it.
    const auto a = StampOf(At(2047, 12, 31, 23, 59), kScheduleOnce, 60);
    const auto b = StampOf(At(2048, 1, 1, 0, 0), kScheduleOnce, 60);
    EXPECT_LT(a, b);
    EXPECT_EQ(UnpackStamp(b).year, 2048);
    // With a 30-minute interval both times belong to the slot 14:30-14:59 and share one stamp;
    // 15:00 opens the next.
    EXPECT_EQ(StampOf(At(2024, 5, 17, 14, 31), kScheduleMulti, 30),
              StampOf(At(2024, 5, 17, 14, 59), kScheduleMulti, 30));
    EXPECT_LT(StampOf(At(2024, 5, 17, 14, 59), kScheduleMulti, 30),
              StampOf(At(2024, 5, 17, 15, 0), kScheduleMulti, 30));
    // Going back from a stamp gives the start of its slot, so 14:45 returns as 14:30.
    const SYSTEMTIME back =
        TimeOfStamp(StampOf(At(2024, 5, 17, 14, 45), kScheduleMulti, 30), kScheduleMulti, 30);
    EXPECT_EQ(back.wMinute, 30);
    EXPECT_EQ(back.wHour, 14);
}

// A schedule that is on, in `mode`, with hour and minute (or interval); nothing in its table yet.
BackupSetRecord Schedule(uint8_t mode, int hour, int minute) {
    BackupSetRecord r;
    r.SetHeader();
    r.bytes[kScheduleUseAt] = 1;
    r.bytes[kScheduleModeAt] = mode;
    r.SetTime(uint16_t(hour), uint16_t(minute));
    return r;
}

// Once at 02:00 (2024-05-17 is a Friday).
TEST(ScheduleDue, OnceRunsAtItsMinuteOverTheLastDay) {
    BackupSetRecord r = Schedule(kScheduleOnce, 2, 0);
    // Lies within the day that the first run covers, Thursday 02:00 to Friday 01:59:59.
    r.Table(3, 4, 22) = 1;  // camera 4, Thursday 22:00
    DueState state;
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 17, 1, 59, 59), state));
    // While no due time has been stored, a run starts only at second 0 of its minute, so one
    // second late is too late.
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 17, 2, 0, 1), state));
    auto run = CheckDue(r, At(2024, 5, 17, 2, 0, 0), state);
    ASSERT_TRUE(run);
    EXPECT_EQ(oku::dateTimeText(run->start), "2024-05-16 02:00:00");
    EXPECT_EQ(oku::dateTimeText(run->last), "2024-05-17 01:59:59");
    // CheckDue returns the next due time with the run, and the test stores it as the caller; the
    // checks that follow depend on it.
    state.due = run->nextDue;
    // Nothing until 02:00 tomorrow; that run starts where this one ended.
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 17, 14, 0, 0), state));
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 18, 1, 59, 30), state));
    // With a due time stored, five seconds late still starts the run. The table is not what
    // decides here: its one cell, Thursday 22:00, lies outside this window.
    run = CheckDue(r, At(2024, 5, 18, 2, 0, 5), state);
    ASSERT_TRUE(run);
    EXPECT_EQ(oku::dateTimeText(run->start), "2024-05-17 02:00:00");
    EXPECT_EQ(oku::dateTimeText(run->last), "2024-05-18 01:59:59");
}

TEST(ScheduleDue, OnceWithNothingScheduledWaitsForTomorrow) {
    BackupSetRecord r = Schedule(kScheduleOnce, 2, 0);
    r.Table(0, 0, 10) = 1;  // Sundays only
    DueState state;
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 17, 2, 0, 0), state));
    // CheckDue writes the state itself when it finds nothing scheduled, so tomorrow's due time is
    // set although no run came back.
    EXPECT_NE(state.due, 0u);
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 18, 1, 59, 0), state));
    // Tomorrow at 02:00 a run is due; no run ended before, so it covers the last day.
    const auto run = CheckDue(r, At(2024, 5, 18, 2, 0, 0), state);
    ASSERT_TRUE(run);
    EXPECT_EQ(oku::dateTimeText(run->start), "2024-05-17 02:00:00");
}

TEST(ScheduleDue, MultiRunsOnlyAtItsSlots) {
    struct Case {
        int interval;
        std::vector<int> minutes;  // of 0-59 with second 0, those that start a run
    };
    // Intervals 20 and 0 run on the hour only, just as 60 does.
    const Case cases[] = {{60, {0}}, {30, {0, 30}}, {10, {0, 10, 20, 30, 40, 50}}, {20, {0}}, {0, {0}}};
    for (const Case& c : cases) {
        BackupSetRecord r = Schedule(kScheduleMulti, 0, c.interval);
        // Camera 6 is on for the whole week, so the table can't be the reason a minute gives no
        // run.
        for (int d = 0; d < 7; ++d)
            for (int h = 0; h < 24; ++h) r.Table(5, d, h) = 1;
        std::vector<int> ran;
        for (int m = 0; m < 60; ++m) {
            // A new state for each minute, so that no due time from an earlier minute affects the
            // result. Second 1 is asked first and must leave second 0 able to run.
            DueState state;
            if (CheckDue(r, At(2024, 5, 17, 14, m, 1), state)) ADD_FAILURE() << "second 1";
            if (CheckDue(r, At(2024, 5, 17, 14, m, 0), state)) ran.push_back(m);
        }
        EXPECT_EQ(ran, c.minutes) << c.interval;
    }
}

TEST(ScheduleDue, MultiWindowIsTheLastIntervalAndSkipsEmptyHours) {
    BackupSetRecord r = Schedule(kScheduleMulti, 0, 30);
    r.Table(2, 5, 14) = 1;  // Friday 14:00-14:59
    DueState state;
    auto run = CheckDue(r, At(2024, 5, 17, 14, 30, 0), state);
    ASSERT_TRUE(run);
    EXPECT_EQ(oku::dateTimeText(run->start), "2024-05-17 14:00:00");
    EXPECT_EQ(oku::dateTimeText(run->last), "2024-05-17 14:29:59");
    state.due = run->nextDue;
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 17, 14, 59, 0), state));
    // The table is checked for the window's hour, not the current one: at 15:00 the window is
    // 14:30-14:59, and hour 14 is on.
    run = CheckDue(r, At(2024, 5, 17, 15, 0, 0), state);
    ASSERT_TRUE(run);
    EXPECT_EQ(oku::dateTimeText(run->start), "2024-05-17 14:30:00");
    EXPECT_EQ(oku::dateTimeText(run->last), "2024-05-17 14:59:59");
    state.due = run->nextDue;
    // At 15:30 the window 15:00-15:29 has nothing scheduled: no run before the next hour.
    DueState fresh;
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 17, 15, 30, 0), fresh));
    EXPECT_FALSE(CheckDue(r, At(2024, 5, 17, 15, 45, 0), fresh));
}

}  // namespace
