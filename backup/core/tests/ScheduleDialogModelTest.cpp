// The schedule set-up dialog's rules: showing and collecting the record, the enables, the grid.
#include <gtest/gtest.h>

#include "backup/core/ScheduleDialogModel.h"

using namespace oku::backup;

namespace {

// Gives byte i the value i * 7 + 3 cut to eight bits (byte 36 holds 255, byte 37 wraps to 6), so a
// byte that Collect changes by mistake stands out. The named fields are set after the loop, which
// would otherwise overwrite them.
BackupSetRecord Filled() {
    BackupSetRecord r;
    for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = uint8_t(i * 7 + 3);
    r.bytes[kScheduleUseAt] = 1;
    r.bytes[kScheduleModeAt] = kScheduleMulti;
    r.SetTime(0, 20);
    r.bytes[kScheduleDriveAt] = 4;
    return r;
}

// A week is indexed by day * 24 + hour. Only drives 2 and 4 exist here, so a record naming any
// other drive has to fall back to 2.
ScheduleDialogModel Model(const BackupSetRecord& r, uint32_t count) {
    ScheduleDialogModel m;
    std::array<uint8_t, 26> drives{};
    drives[2] = drives[4] = 1;
    std::array<ScheduleDialogModel::Week, 16> weeks{};
    weeks[1][1 * 24 + 8] = 3;  // camera 2 records on motion on Mondays at 08:00
    weeks[1][1 * 24 + 9] = 9;
    m.Take(weeks, drives, r, count);
    return m;
}

TEST(ScheduleDialogModel, AnUnknownIntervalShowsAsHourlyAndIsWrittenBackSo) {
    ScheduleDialogModel m = Model(Filled(), 3);
    const ScheduleControls c = m.Show();
    EXPECT_EQ(c.mode, kScheduleMulti);
    EXPECT_EQ(c.intervalItem, 0);
    EXPECT_EQ(c.drive, 4);
    // The controls go back untouched, so the stored 20 minutes become 60 only because Show picked
    // item 0. Collect also replaces the filler in the header with a real version and length.
    m.Collect(c);
    EXPECT_EQ(m.Record().Minute(), 60);
    EXPECT_EQ(m.Record().Hour(), 0);
    EXPECT_EQ(m.Record().Version(), 512);
    EXPECT_EQ(m.Record().Length(), 2714u);
    EXPECT_EQ(m.FileCountText(), "     3 ");
    // A drive the recorder does not have: the first listed one.
    BackupSetRecord r = Filled();
    r.bytes[kScheduleDriveAt] = 7;
    EXPECT_EQ(Model(r, 0).Show().drive, 2);
}

// With use off, the changed mode and overwrite must not reach the record, and the odd 20-minute
// interval stays as stored instead of becoming 60.
TEST(ScheduleDialogModel, TurningScheduleOffChangesOnlyHeaderUseAndRunFlag) {
    const BackupSetRecord before = Filled();
    ScheduleDialogModel m = Model(before, 0);
    ScheduleControls c = m.Show();
    c.use = false;
    c.runAtStart = true;
    c.mode = kScheduleOnce;
    c.overwrite = !c.overwrite;
    EXPECT_TRUE(m.OkAllowed(c));
    m.Collect(c);
    for (size_t i = 0; i < kScheduleRecordBytes; ++i) {
        // The first 16 bytes are the header, which Collect may rewrite.
        if (i < 16 || i == kScheduleUseAt || i == kScheduleKeepRunAt) continue;
        ASSERT_EQ(m.Record().bytes[i], before.bytes[i]) << i;
    }
    EXPECT_FALSE(m.Record().Use());
    EXPECT_TRUE(m.Record().KeepRunValue());
}

TEST(ScheduleDialogModel, SameSettingForAllCamerasCopiesTheEditedWeek) {
    ScheduleDialogModel m = Model(BackupSetRecord{}, 1);
    m.SetCamera(0);
    // Day 1 to 1, hour 8 to 8, switched on; the last argument spreads the edit to all 16 cameras.
    // The later call passes false there, so clearing camera 5 leaves camera 4 set.
    m.SetRange(1, 1, 8, 8, true, true);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(m.Record().Table(c, 1, 8), 1) << c;
    m.SetCamera(5);
    m.SetRange(0, 6, 0, 23, false, false);
    EXPECT_EQ(m.Record().Table(5, 1, 8), 0);
    EXPECT_EQ(m.Record().Table(4, 1, 8), 1);
    // The recorder's recording schedule shows as letters behind the backup table.
    m.SetCamera(1);
    EXPECT_EQ(m.Letter(1, 8), "M");
    EXPECT_EQ(m.Letter(1, 7), "W");
    // Hour 9 holds 9, a value without a letter, while the untouched 0 at hour 7 shows as W.
    EXPECT_EQ(m.Letter(1, 9), "");
}

TEST(ScheduleDialogModel, EnablesOkAndTheStoreRule) {
    struct Case {
        bool use;
        int mode;
        uint32_t count;
        bool table, picker, interval, ok;
    };
    const Case cases[] = {
        {true, kScheduleOnce, 0, true, true, false, false},
        {true, kScheduleOnce, 2, true, true, false, true},
        {true, kScheduleMulti, 1, true, false, true, true},
        {true, kScheduleRealTime, 0, true, false, false, false},
        {true, kScheduleDriveFull, 0, false, false, false, true},
        {false, kScheduleOnce, 0, false, false, false, true},
    };
    for (const Case& k : cases) {
        // The count reaches only OkAllowed: kScheduleOnce has the same enables with 0 and 2, but
        // OK needs a count above 0. Drive-full and schedule-off accept 0.
        ScheduleDialogModel m = Model(BackupSetRecord{}, k.count);
        const ScheduleEnables e = ScheduleDialogModel::Enables(k.use, k.mode);
        EXPECT_EQ(e.grid, k.table) << k.mode;
        EXPECT_EQ(e.cameras && e.onOff && e.sameForAll, k.table) << k.mode;
        EXPECT_EQ(e.picker, k.picker) << k.mode;
        EXPECT_EQ(e.interval, k.interval) << k.mode;
        EXPECT_EQ(e.modes && e.overwrite && e.runAtStart, k.use) << k.mode;
        ScheduleControls c;
        c.use = k.use;
        c.mode = k.mode;
        EXPECT_EQ(m.OkAllowed(c), k.ok) << k.use << " " << k.mode << " " << k.count;
    }
    // The same 3 is refused for drive-full and accepted for once, so the answer depends on both
    // arguments.
    EXPECT_FALSE(ScheduleDialogModel::OkEnabled(kScheduleDriveFull, 3));
    EXPECT_TRUE(ScheduleDialogModel::OkEnabled(kScheduleOnce, 3));
    EXPECT_FALSE(ScheduleDialogModel::OkEnabled(kScheduleOnce, 9));
}

}  // namespace
