/*
 * Decides whether a selection may become a backup, mostly by string numbers where 0 means passed.
 * ReadTimeSelection builds the range, and PrecheckBackup passes on its verdict in time mode;
 * CheckBackupSize comes later, as it needs the estimate and the room on the target.
 * FolderSpaceMargin works out the extra room for a folder backup. The functions share no state, so
 * the caller carries results from one to the next.
 */
#include "backup/core/BackupValidation.h"

#include "backup/core/DaySelection.h"
#include "backup/core/DiscRecorders.h"
#include "libs/backuptree/BackupRecords.h"
#include "platform/LocalTime.h"

namespace oku::backup {

namespace {

SYSTEMTIME At(uint32_t day, int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = uint16_t(PackedDay::Year(day));
    t.wMonth = uint16_t(PackedDay::Month(day));
    t.wDay = uint16_t(PackedDay::Day(day));
    t.wHour = uint16_t(hour);
    t.wMinute = uint16_t(minute);
    t.wSecond = uint16_t(second);
    t.wDayOfWeek = uint16_t(oku::dayOfWeek(t.wYear, t.wMonth, t.wDay));
    return t;
}

}  // namespace

TimeSelection ReadTimeSelection(const std::string& startDay, int startHour, int startMinute,
                                const std::string& endDay, int endHour, int endMinute, int selectedCameras) {
    TimeSelection r;
    const auto from = ParseDate(startDay), to = ParseDate(endDay);
    const bool clock = startHour >= 0 && startHour < 24 && startMinute >= 0 && startMinute < 60 &&
                       endHour >= 0 && endHour < 24 && endMinute >= 0 && endMinute < 60;
    // start and end stay zeroed on this refusal, so stringId has to be looked at before they are
    // used.
    if (!from || !to || !clock) {
        r.stringId = kTimeOrderString;
        return r;
    }
    r.start = At(*from, startHour, startMinute, 0);
    r.end = At(*to, endHour, endMinute, 59);
    // With the end at second 59, the same minute on both sides is a sound range: 10:05 to 10:05
    // covers 10:05:00 to 10:05:59.
    if (oku::compareTime(r.end, r.start) < 0)
        r.stringId = kTimeOrderString;
    else if (selectedCameras <= 0)
        r.stringId = kNoCameraString;
    return r;
}

int PrecheckBackup(bool hasTarget, SelectionMode mode, const TimeSelection& time, size_t checkedDays) {
    if (!hasTarget) return kNoTargetString;
    if (mode == SelectionMode::kTime) return time.stringId;
    return checkedDays == 0 ? kNothingString : 0;
}

int CheckBackupSize(SelectionMode mode, uint64_t estimate, TargetKind target,
                    const std::optional<uint64_t>& freeBytes,
                    const std::function<int(uint64_t)>& discCapacity) {
    if (mode == SelectionMode::kTime && estimate > kTimeSelectionLimit) return kTimeLimitString;
    switch (target) {
        case TargetKind::kRecorder:
            return 0;
        case TargetKind::kDisc: {
            // Without a callback the disc counts as not ready.
            const int room = discCapacity ? discCapacity(estimate) : DiscTarget::kMediaNotReady;
            if (room == DiscTarget::kCapacityOk) return 0;
            return room == DiscTarget::kNoRoom ? kNoSpaceString : kMediaNotReadyString;
        }
        case TargetKind::kFolder:
            // An exact fit passes. Unknown free space counts as 0 and so refuses a nonzero
            // estimate.
            return freeBytes.value_or(0) < estimate ? kNoSpaceString : 0;
    }
    return 0;
}

uint64_t FolderSpaceMargin(SelectionMode mode, const std::vector<DaySelection>& days, const SYSTEMTIME& start,
                           const SYSTEMTIME& end, int cameras, uint64_t estimate) {
    constexpr uint64_t kBlock = 4096;
    constexpr uint64_t kLeaf = 4 * kBlock + sizeof(BackupSavTrailer);
    constexpr uint64_t kMinuteRecord = sizeof(MinuteIndexRecord);
    // The margin starts at 1 MiB even when nothing is selected.
    uint64_t margin = uint64_t(1) << 20;
    if (mode == SelectionMode::kTree) {
        for (const DaySelection& d : days)
            for (int c = 0; c < kBackupCameras; ++c)
                for (int h = 0; h < kHours; ++h)
                    for (int slot = 0; slot < kSlots; ++slot)
                        if (d.map.at[c][h][slot] == 1) margin += kLeaf + 5 * kMinuteRecord;
        return margin;
    }
    const std::time_t from = oku::fromSystemTime(start), to = oku::fromSystemTime(end);
    // The added 1 counts the last, partial minute: 10:00:00 to 10:04:59 is 299 s, and 299 / 60 + 1
    // = 5. A reversed range counts none.
    const uint64_t minutes = to >= from ? uint64_t(to - from) / 60 + 1 : 0;
    // The added 1 covers a partly filled leaf. The whole estimate is charged to each camera below,
    // because its split among them is not known here.
    const uint64_t leaves = estimate / kRollOverBytes + 1;
    return margin + uint64_t(cameras) * (leaves * kLeaf + minutes * kMinuteRecord);
}

}  // namespace oku::backup
