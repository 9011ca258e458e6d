// The checks before a backup starts: nothing chosen, the 4 GiB limit of a time selection and the room
// on the target.
#include <gtest/gtest.h>

#include "backup/core/BackupValidation.h"
#include "backup/core/DiscRecorders.h"

using namespace oku::backup;

namespace {

// 2^32 is one more than a 32-bit number can hold, so the estimates and free sizes compared with it
// have to be 64-bit.
constexpr uint64_t kGiB4 = 4'294'967'296ULL;

// The end minute belongs to the range: the start gets second 0 and the end gets second 59. A
// selection from 10:05 to 10:05 therefore runs from 10:05:00 to 10:05:59 and is valid.
TEST(Validation, TimeSelectionIsReadAsARangeOfWholeMinutes) {
    auto t = ReadTimeSelection("2024-05-17", 10, 5, "2024-05-18", 2, 30, 3);
    EXPECT_EQ(t.stringId, 0);
    EXPECT_EQ(t.start.wDay, 17);
    EXPECT_EQ(t.start.wHour, 10);
    EXPECT_EQ(t.start.wMinute, 5);
    EXPECT_EQ(t.start.wSecond, 0);
    EXPECT_EQ(t.end.wDay, 18);
    EXPECT_EQ(t.end.wSecond, 59);

    // Each row after the first breaks a single rule, so its string can come only from that rule.
    // The row with the earlier end day runs from 0:00 to 23:59, which leaves the day as the only
    // thing out of order. An empty day text is reported with the same string as a reversed range.
    struct Case {
        const char* what;
        const char *from, *to;
        int fromHour, fromMinute, toHour, toMinute, cameras;
        int stringId;
    } cases[] = {
        {"equal times take that one minute", "2024-05-17", "2024-05-17", 10, 5, 10, 5, 1, 0},
        {"an end before the start", "2024-05-17", "2024-05-17", 10, 5, 10, 4, 1, kTimeOrderString},
        {"an end day before the start day", "2024-05-17", "2024-05-16", 0, 0, 23, 59, 1, kTimeOrderString},
        {"no camera", "2024-05-17", "2024-05-17", 10, 0, 11, 0, 0, kNoCameraString},
        {"a day text that is no date", "", "2024-05-17", 10, 0, 11, 0, 1, kTimeOrderString},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadTimeSelection(c.from, c.fromHour, c.fromMinute, c.to, c.toHour, c.toMinute, c.cameras)
                      .stringId,
                  c.stringId)
            << c.what;
}

// The checks have a fixed order, and the first one that fails gives the string: the target comes
// first, then the test that belongs to the selection mode.
TEST(Validation, NothingChosenIsRefusedBeforeAnySizeIsComputed) {
    // A default selection carries no error string and so stands for a valid range.
    TimeSelection sound;
    TimeSelection reversed;
    reversed.stringId = kTimeOrderString;
    EXPECT_EQ(PrecheckBackup(false, SelectionMode::kTree, sound, 3), kNoTargetString);
    // Here the range is reversed and no day is checked, yet the missing target is what gets
    // reported.
    EXPECT_EQ(PrecheckBackup(false, SelectionMode::kTime, reversed, 0), kNoTargetString);
    EXPECT_EQ(PrecheckBackup(true, SelectionMode::kTree, sound, 0), kNothingString);  // no day checked
    EXPECT_EQ(PrecheckBackup(true, SelectionMode::kTree, sound, 1), 0);
    // In time mode the selection's own string is the answer and the number of checked days is
    // ignored. With 0 days a reversed range gives its order error, and a sound one passes.
    EXPECT_EQ(PrecheckBackup(true, SelectionMode::kTime, reversed, 0), kTimeOrderString);
    EXPECT_EQ(PrecheckBackup(true, SelectionMode::kTime, sound, 0), 0);
}

TEST(Validation, SizeLimitAndRoomOnTheTarget) {
    int discAsked = 0;
    // Builds a drive callback that returns a fixed answer and counts its calls. The inner lambda
    // copies the answer, because the parameter is gone once the outer call returns, but shares the
    // counter by reference.
    auto disc = [&discAsked](int answer) {
        return [&discAsked, answer](uint64_t) {
            ++discAsked;
            return answer;
        };
    };
    struct Case {
        const char* what;
        SelectionMode mode;
        uint64_t estimate;
        TargetKind target;
        // An empty value means the free space is unknown, while 0 is a known full target. For a
        // folder, unknown space refuses even one byte, but an estimate of 0 passes with 0 free.
        std::optional<uint64_t> free;
        // Only the kDisc rows use this answer; the other rows pass 0 as a filler.
        int discAnswer;
        int stringId;
    } cases[] = {
        {"exactly 4 GiB passes", SelectionMode::kTime, kGiB4, TargetKind::kFolder, kGiB4, 0, 0},
        {"one byte more does not", SelectionMode::kTime, kGiB4 + 1, TargetKind::kFolder, 2 * kGiB4, 0,
         kTimeLimitString},
        {"the limit holds for a recorder target too",
         SelectionMode::kTime,
         kGiB4 + 1,
         TargetKind::kRecorder,
         {},
         0,
         kTimeLimitString},
        {"a tree selection has no such limit", SelectionMode::kTree, 3 * kGiB4, TargetKind::kFolder,
         4 * kGiB4, 0, 0},
        {"not enough space", SelectionMode::kTree, 1'000'001, TargetKind::kFolder, 1'000'000, 0,
         kNoSpaceString},
        {"just enough space", SelectionMode::kTree, 1'000'000, TargetKind::kFolder, 1'000'000, 0, 0},
        {"free space unknown", SelectionMode::kTree, 1, TargetKind::kFolder, std::nullopt, 0, kNoSpaceString},
        {"an empty selection needs no room", SelectionMode::kTree, 0, TargetKind::kFolder, 0, 0, 0},
        {"a recorder target has no space check", SelectionMode::kTree, 5 * kGiB4, TargetKind::kRecorder, 0, 0,
         0},
        {"a disc with room", SelectionMode::kTree, 500, TargetKind::kDisc, {}, DiscTarget::kCapacityOk, 0},
        {"a disc without room",
         SelectionMode::kTree,
         500,
         TargetKind::kDisc,
         {},
         DiscTarget::kNoRoom,
         kNoSpaceString},
        {"a disc not ready",
         SelectionMode::kTime,
         500,
         TargetKind::kDisc,
         {},
         DiscTarget::kMediaNotReady,
         kMediaNotReadyString},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckBackupSize(c.mode, c.estimate, c.target, c.free, disc(c.discAnswer)), c.stringId)
            << c.what;
    // Three of the twelve rows have a disc target, and each asks once. A higher count would mean
    // that a folder or recorder target had reached the drive callback.
    EXPECT_EQ(discAsked, 3);  // only disc targets ask their drive
}

}  // namespace
