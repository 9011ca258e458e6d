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
// wParam the reporting recorder's port, lParam its IPv4 address (as the link keeps addresses).
inline constexpr uint32_t WM_ALARM_REPORT = WM_USER + 1021;
// wParam the alarm number, lParam the slot.
inline constexpr uint32_t WM_ALARM_DISPLAY = WM_USER + 1022;
