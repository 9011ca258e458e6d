/*
 * Offers the display as plain C functions around one object per process. _DisplayCreate builds it
 * and _DisplayDestroy removes it; in between, the drawing and setting calls are forwarded through
 * withDisplay, which serialises them under one lock. Without an object those calls do nothing. The
 * activation functions work on the record shared with other programs instead, and tell this
 * process whether its own window is the active one.
 */
#include "libs/display/KorvoDisplay.h"

#include <memory>
#include <type_traits>

#include "libs/display/ActiveWindow.h"
#include "libs/display/DibDisplay.h"
#include "libs/display/YuvConvert.h"
#include "platform/Log.h"
#include "platform/ThreadSafety.h"

using oku::display::DisplayWindow;
using oku::display::DrawSink;

namespace {

oku::Mutex g_lock;
std::unique_ptr<CDisplay> g_display OKU_GUARDED_BY(g_lock);
uint32_t g_ownWindow OKU_GUARDED_BY(g_lock) = 0;  // this process's display window

// Runs `f` on the object under the lock; without an object nothing runs and the result is 0.
template <typename F>
auto withDisplay(F f) {
    // Covers both the null test and the call, so _DisplayDestroy on another thread waits until a
    // running draw has finished.
    oku::MutexLock lock(g_lock);
    using R = std::invoke_result_t<F, CDisplay&>;
    if constexpr (std::is_void_v<R>) {
        if (g_display) f(*g_display);
    } else {
        // R() is 0 for an int result, so callers cannot tell a missing object from a refused
        // frame.
        return g_display ? f(*g_display) : R();
    }
}

}  // namespace

extern "C" {

int _DisplayCreate(DisplayWindow* window, int value1, int value2, COLORREF brush, BYTE kind, BYTE mode) {
    oku::MutexLock lock(g_lock);
    // A second create is refused and leaves the existing object untouched; it has to be destroyed
    // first.
    if (g_display || mode != 2) return 0;
    // The object contains three image buffers of 1244160 bytes each, over 3.7 million bytes
    // together, so it belongs on the heap rather than on a thread's stack.
    auto display = std::make_unique<CDibDisplay>(window, value1, value2, brush, kind, mode);
    // Create fails for a null window, so this check must stay ahead of window->handle() below.
    if (!display->Create()) {
        OKU_LOG_WARN("display", "the display object could not be opened on its window");
        display->Close();
        return 0;
    }
    g_display = std::move(display);
    g_ownWindow = window->handle();
    // A new window takes over as the active one at once. The result is ignored on purpose:
    // writeActiveWindow logs its own failure, and the display can draw without the record.
    oku::display::writeActiveWindow(g_ownWindow);
    return 1;
}

// The object holds the caller's raw window pointer and does not own it, so this has to run before
// the window goes away. Calling it twice is harmless.
void _DisplayDestroy() {
    oku::MutexLock lock(g_lock);
    if (!g_display) return;
    g_display->Close();
    g_display.reset();
}

int _DisplayDraw(const uint8_t* image, int left, int top, int right, int bottom, BYTE camera, int keep,
                 int width, int height, int unused, int yuy2, const char* title, const char* status,
                 const char* size, const char* time) {
    return withDisplay([&](CDisplay& d) {
        return d.Draw(image, left, top, right, bottom, camera, keep, width, height, unused, yuy2, title,
                      status, size, time);
    });
}

void _DisplayClear(COLORREF colour) {
    withDisplay([&](CDisplay& d) { d.Clear(colour); });
}

void _DisplayClearPart(int left, int top, int right, int bottom, int a, int b, int c, int d, int e,
                       COLORREF colour) {
    withDisplay([&](CDisplay& o) { o.ClearPart(left, top, right, bottom, a, b, c, d, e, colour); });
}

void _DisplayEraseBkgnd(DrawSink* dc, int left, int top, int right, int bottom, BYTE camera, int a, int b,
                        int c, int d) {
    withDisplay([&](CDisplay& o) { o.EraseBkgnd(dc, left, top, right, bottom, camera, a, b, c, d); });
}

void _DisplaySetFull(int flag, int b, int c, const int* point, int d) {
    // `point` is a pair of ints, x then y, passed on as two arguments; null counts as (0, 0). The
    // split and zoom calls below treat it the same way.
    withDisplay([&](CDisplay& o) { o.SetFull(flag, b, c, point ? point[0] : 0, point ? point[1] : 0, d); });
}

void _DisplaySetSplit(int first, int second, int third, int d, int e, const int* point, int f) {
    withDisplay([&](CDisplay& o) {
        o.SetSplit(first, second, third, d, e, point ? point[0] : 0, point ? point[1] : 0, f);
    });
}

void _DisplaySetZoom(int flag, int left, int top, int right, int bottom, int f, int g, const int* point,
                     int h) {
    withDisplay([&](CDisplay& o) {
        o.SetZoom(flag, left, top, right, bottom, f, g, point ? point[0] : 0, point ? point[1] : 0, h);
    });
}

void _DisplaySetDragLine(int flag, int left, int top, int right, int bottom) {
    withDisplay([&](CDisplay& o) { o.SetDragLine(flag, left, top, right, bottom); });
}

void _DisplaySetCam(int flag, COLORREF colour) {
    withDisplay([&](CDisplay& o) { o.SetCam(flag, colour); });
}
void _DisplaySetStatus(int flag, COLORREF colour) {
    withDisplay([&](CDisplay& o) { o.SetStatus(flag, colour); });
}
void _DisplaySetSize(int flag, COLORREF colour) {
    withDisplay([&](CDisplay& o) { o.SetSize(flag, colour); });
}
void _DisplaySetTime(int flag, COLORREF colour) {
    withDisplay([&](CDisplay& o) { o.SetTime(flag, colour); });
}

void _DisplaySetSignalLossText(const char* text, COLORREF colour) {
    withDisplay([&](CDisplay& o) { o.SetSignalLossText(text, colour); });
}

void _DisplaySetSignalLoss(int left, int top, int right, int bottom, BYTE camera, int a, int b, int c, int d,
                           BYTE lost, const char* title, const char* time) {
    withDisplay([&](CDisplay& o) {
        o.SetSignalLoss(left, top, right, bottom, camera, a, b, c, d, lost, title, time);
    });
}

// Both structures come by value, so the caller may reuse its own copies straight away.
void _DisplaySetAlarm(int index, int camera, int third, tagDisplaySite site, tagDisplaySensor sensor) {
    withDisplay([&](CDisplay& o) { o.SetAlarm(index, camera, third, site, sensor); });
}

void _DisplayServerChange(int index, int value) {
    withDisplay([&](CDisplay& o) { o.ServerChange(index, value); });
}

int _DisplayUnShowAlarmText() {
    return withDisplay([](CDisplay& o) { return o.UnShowAlarmText(); });
}

void _DisplaySetFastImageText(const char* text, int value) {
    withDisplay([&](CDisplay& o) { o.SetFastImageText(text, value); });
}

void _DisplaySetFastImage(int left, int top, int right, int bottom, int a, int b, int c, int d, int e, int f,
                          int g) {
    withDisplay([&](CDisplay& o) { o.SetFastImage(left, top, right, bottom, a, b, c, d, e, f, g); });
}

// No shared state is touched, so conversions run without the lock and without an object.
void _DisplayYUY2_To_RGB555(const void* source, void* destination, int pitch, int width, int height) {
    oku::display::convertToRgb555(oku::display::YuvLayout::Yuy2, static_cast<const uint8_t*>(source),
                                  static_cast<uint8_t*>(destination), pitch, width, height);
}

// Differs from the function above only in byte order: UYVY puts a colour byte before each
// brightness byte, YUY2 after it.
void _DisplayUYVY_To_RGB555(const void* source, void* destination, int pitch, int width, int height) {
    oku::display::convertToRgb555(oku::display::YuvLayout::Uyvy, static_cast<const uint8_t*>(source),
                                  static_cast<uint8_t*>(destination), pitch, width, height);
}

// Needs no display object. A zero flag changes nothing: a window stops being active when another
// handle is recorded, not by giving the role up here.
void _DisplayActivate(int flag, DisplayWindow* window) {
    oku::MutexLock lock(g_lock);
    if (flag && window) oku::display::writeActiveWindow(window->handle());
}

int _DisplayGetActivateCheck() {
    oku::MutexLock lock(g_lock);
    // Before the first successful create there is no window to claim the role for, so the record
    // is left alone.
    if (g_ownWindow == 0) return 0;
    const uint32_t active = oku::display::readActiveWindow();
    if (active == g_ownWindow) return 1;
    // Takes over when the recorded window is gone or nothing usable is recorded, since
    // windowExists rejects 0. The answer is still 0 this time. If our handle is 7 and the record
    // names a dead window 5, this call writes 7 and returns 0; the next one reads 7 and returns 1,
    // provided the write succeeded and no other program has recorded itself meanwhile.
    if (!oku::display::windowExists(active)) oku::display::writeActiveWindow(g_ownWindow);
    return 0;
}

}  // extern "C"
