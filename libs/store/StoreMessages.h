// Window messages of the store classes and the receiver they go to. A receiver is a callable that
// takes (message, wParam, lParam); an empty one stands for "no window". Posted messages are called
// on the thread that raises them, so a receiver that touches a user interface queues them on.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Win32Types.h"

using StoreWindow = std::function<void(uint32_t msg, int64_t wParam, int64_t lParam)>;

constexpr uint32_t WM_CHECKFILE_END = WM_USER + 500;
constexpr uint32_t WM_MAKEFILE_STEP = WM_USER + 520;
constexpr uint32_t WM_MAKEFILE_END = WM_USER + 521;
constexpr uint32_t WM_DISK_USAGE = WM_USER + 540;
constexpr uint32_t WM_DISK_FULL = WM_USER + 541;
constexpr uint32_t WM_DRIVE_CHANGE = WM_USER + 542;
