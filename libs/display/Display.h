// The display object's interface: drawing camera images into window panes with their on-screen texts.
// The storing operations have empty bodies here; a display kind overrides all of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/display/DrawSink.h"
#include "platform/Win32Types.h"

#pragma pack(push, 1)
// The alarm's site, shown as the first four lines of the alarm panel.
struct tagDisplaySite {
    char line1[16];
    char line2[32];
    char line3[64];
    char line4[16];
};
// The sensor that raised the alarm.
struct tagDisplaySensor {
    uint8_t number;  // shown plus 1
    uint8_t type;    // non-zero normally open, 0 normally closed
    char location[128];
};
#pragma pack(pop)
static_assert(sizeof(tagDisplaySite) == 128);
static_assert(offsetof(tagDisplaySite, line4) == 112);
static_assert(sizeof(tagDisplaySensor) == 130);

class CDisplay {
public:
    virtual ~CDisplay();

    virtual int Create() = 0;
    virtual void Close() = 0;
    virtual int Draw(const uint8_t* image, int left, int top, int right, int bottom, BYTE camera, int keep,
                     int width, int height, int, int yuy2, const char* title, const char* status,
                     const char* size, const char* time) = 0;
    virtual void Clear(COLORREF colour) = 0;
    virtual void ClearPart(int left, int top, int right, int bottom, int, int, int, int, int,
                           COLORREF colour) = 0;
    // `dc` null draws into the window.
    virtual void EraseBkgnd(oku::display::DrawSink* dc, int left, int top, int right, int bottom, BYTE camera,
                            int, int, int, int) = 0;
    virtual void SetFull(int flag, int, int, int, int, int) {}
    virtual void SetSplit(int first, int second, int third, int, int, int, int, int) {}
    virtual void SetZoom(int flag, int left, int top, int right, int bottom, int, int, int, int, int) {}
    virtual void SetDragLine(int flag, int left, int top, int right, int bottom) {}
    virtual void SetCam(int flag, COLORREF colour) {}
    virtual void SetStatus(int flag, COLORREF colour) {}
    virtual void SetSize(int flag, COLORREF colour) {}
    virtual void SetTime(int flag, COLORREF colour) {}
    virtual void SetSignalLossText(const char* text, COLORREF colour) {}
    virtual void SetSignalLoss(int left, int top, int right, int bottom, BYTE camera, int, int, int, int,
                               BYTE lost, const char* title, const char* time) = 0;
    virtual void SetAlarm(int index, int camera, int, const tagDisplaySite& site,
                          const tagDisplaySensor& sensor) {}
    virtual void ServerChange(int index, int value) {}
    virtual int UnShowAlarmText() { return 0; }
    virtual void SetFastImageText(const char* text, int value) {}
    virtual void SetFastImage(int left, int top, int right, int bottom, int, int, int, int, int, int,
                              int) = 0;
};
