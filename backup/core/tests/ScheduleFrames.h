// Frames of a store as the store reader gives them back, for comparing a scheduled backup with the
// recorder's store.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/core/ScheduleFiles.h"
#include "libs/store/FrameData.h"
#include "libs/store/Search.h"
#include "platform/LocalTime.h"

namespace oku::backup::testing {

inline SYSTEMTIME At(const char* text) {
    SYSTEMTIME t{};
    oku::parseDateTime(text, t);
    return t;
}

// A frame as a reader gives it back: where and when, and its bytes.
struct Frame {
    std::string time;
    int camera;
    std::vector<uint8_t> bytes;  // side blocks and payload
    bool operator==(const Frame&) const = default;
};

// Every frame of a store folder in [from, to], read through the store reader.
inline std::vector<Frame> ReadFrames(const char* folder, int drive, const SYSTEMTIME& from,
                                     const SYSTEMTIME& to) {
    CSearch reader;
    reader.SetBaseInfo(0xFFFFFFFF, nullptr, folder, drive, 0, 0);
    std::vector<Frame> out;
    if (reader.LoadOkuInformation() != SEARCH_OK) return out;
    static constexpr uint8_t kAll[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    tagFrameInfo info{};
    CFrameData data;
    int found = reader.FindFrameData(&from, &to, &info, nullptr);
    while (found == 1) {
        SYSTEMTIME t = info.time;
        t.wMilliseconds = 0;
        if (oku::compareTime(t, from) >= 0 && oku::compareTime(t, to) <= 0) {
            Frame f{oku::dateTimeText(t), info.nCamera, {}};
            EXPECT_EQ(reader.ReadFrameData(&info, &data, 0), SEARCH_OK) << f.time;
            f.bytes.assign(data.m_SideBlock1, data.m_SideBlock1 + 16);
            f.bytes.insert(f.bytes.end(), data.m_SideBlock2, data.m_SideBlock2 + 16);
            f.bytes.insert(f.bytes.end(), data.GetDataBuff(), data.GetDataBuff() + data.GetDataLength());
            out.push_back(std::move(f));
        }
        found = reader.NextFrameData(1, kAll, oku::fromSystemTime(to), &info, nullptr, 0);
    }
    return out;
}

// The frames a schedule record takes.
inline std::vector<Frame> Scheduled(const std::vector<Frame>& frames, const BackupSetRecord& r) {
    std::vector<Frame> out;
    for (const Frame& f : frames) {
        const SYSTEMTIME t = At(f.time.c_str());
        if (r.Table(f.camera, oku::dayOfWeek(t.wYear, t.wMonth, t.wDay), t.wHour)) out.push_back(f);
    }
    return out;
}

}  // namespace oku::backup::testing
