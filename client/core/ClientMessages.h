// Window messages that the recorder links and the receive path post to OkuClient's main window.
#pragma once

#include <cstdint>

#include "platform/Win32Types.h"

// wParam start (1) or stop (0).
inline constexpr uint32_t WM_TWOWAY_AUDIO = WM_USER + 200;
// From the schedule watcher: wParam the schedule entry 0-19, lParam 0 start, 1 end.
inline constexpr uint32_t WM_SCHEDULE_EVENT = WM_USER + 500;
// wParam the slot (-1: the program stopped the link), lParam 1 when the handler is to stop or hang up
// the link itself, 0 when it has already ended.
inline constexpr uint32_t WM_LINK_LOST = WM_USER + 1020;
// wParam the reporting recorder's port with its notice (AlarmReportParam), lParam its IPv4 address (as
// the link keeps addresses). The window takes the notice only once it has accepted the report.
inline constexpr uint32_t WM_ALARM_REPORT = WM_USER + 1021;

// The notice a WM_ALARM_REPORT carries in its wParam: port in bits 0-15, camera 16-23, kind 24-31,
// sensor 32-39.
struct AlarmReportParam {
    uint16_t port = 0;
    uint8_t camera = 0, kind = 0, sensor = 0;
    int64_t pack() const {
        return int64_t(port) | int64_t(camera) << 16 | int64_t(kind) << 24 | int64_t(sensor) << 32;
    }
    static AlarmReportParam unpack(int64_t w) {
        return {uint16_t(w), uint8_t(w >> 16), uint8_t(w >> 24), uint8_t(w >> 32)};
    }
};
// wParam the alarm number, lParam the slot.
inline constexpr uint32_t WM_ALARM_DISPLAY = WM_USER + 1022;
