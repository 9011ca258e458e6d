// The display library's plain entry points. One display object per process at a time; every call that
// uses it takes the library's lock and does nothing (returning 0 where it returns a value) while there
// is none. The conversions need no object.
#pragma once

#include <cstdint>

#include "libs/display/Display.h"
#include "libs/display/DrawSink.h"

extern "C" {

// Mode 2 makes the RGB555 display; any other mode, an existing object or a failed open returns 0.
int _DisplayCreate(oku::display::DisplayWindow* window, int value1, int value2, COLORREF brush, BYTE kind,
                   BYTE mode);
void _DisplayDestroy();
int _DisplayDraw(const uint8_t* image, int left, int top, int right, int bottom, BYTE camera, int keep,
                 int width, int height, int unused, int yuy2, const char* title, const char* status,
                 const char* size, const char* time);
void _DisplayClear(COLORREF colour);
void _DisplayClearPart(int left, int top, int right, int bottom, int a, int b, int c, int d, int e,
                       COLORREF colour);
void _DisplayEraseBkgnd(oku::display::DrawSink* dc, int left, int top, int right, int bottom, BYTE camera,
                        int a, int b, int c, int d);
// `point` (two ints) may be null.
void _DisplaySetFull(int flag, int b, int c, const int* point, int d);
void _DisplaySetSplit(int first, int second, int third, int d, int e, const int* point, int f);
void _DisplaySetZoom(int flag, int left, int top, int right, int bottom, int f, int g, const int* point,
                     int h);
void _DisplaySetDragLine(int flag, int left, int top, int right, int bottom);
void _DisplaySetCam(int flag, COLORREF colour);
void _DisplaySetStatus(int flag, COLORREF colour);
void _DisplaySetSize(int flag, COLORREF colour);
void _DisplaySetTime(int flag, COLORREF colour);
void _DisplaySetSignalLossText(const char* text, COLORREF colour);
void _DisplaySetSignalLoss(int left, int top, int right, int bottom, BYTE camera, int a, int b, int c, int d,
                           BYTE lost, const char* title, const char* time);
void _DisplaySetAlarm(int index, int camera, int third, tagDisplaySite site, tagDisplaySensor sensor);
void _DisplayServerChange(int index, int value);
int _DisplayUnShowAlarmText();
void _DisplaySetFastImageText(const char* text, int value);
void _DisplaySetFastImage(int left, int top, int right, int bottom, int a, int b, int c, int d, int e, int f,
                          int g);

// Packed YUV 4:2:2 to RGB555: source rows 2 × width bytes, destination rows `pitch` bytes apart. Any
// even width and any alignment; bad arguments convert nothing.
void _DisplayYUY2_To_RGB555(const void* source, void* destination, int pitch, int width, int height);
void _DisplayUYVY_To_RGB555(const void* source, void* destination, int pitch, int width, int height);

// Claims the screen for `window` when flag is non-zero.
void _DisplayActivate(int flag, oku::display::DisplayWindow* window);
// 1 when this process's display window is the active one. Otherwise 0, and when the active window is
// gone this process's window takes its place.
int _DisplayGetActivateCheck();
}
