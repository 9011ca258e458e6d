// The display kind that converts each YUV frame to RGB555 and draws it stretched into its pane, with
// outlined on-screen texts, the alarm panel, signal-loss and fast-image notices and a drag rectangle.
#pragma once

#include <cstdint>

#include "libs/display/Display.h"

class CDibDisplay : public CDisplay {
public:
    // Bytes of each image buffer: width × height × 2 must fit.
    static constexpr size_t kImageBytes = 1244160;
    static constexpr int kPanes = 16;
    static constexpr int kAlarms = 8;

    CDibDisplay(oku::display::DisplayWindow* window, int value1, int value2, COLORREF brush, uint8_t kind,
                uint8_t mode);
    ~CDibDisplay() override;

    int Create() override;
    void Close() override;
    // Returns 0 and draws nothing for a camera above 15, a missing image, or a size that is not an even
    // width with width × height × 2 within the buffers.
    int Draw(const uint8_t* image, int left, int top, int right, int bottom, BYTE camera, int keep, int width,
             int height, int, int yuy2, const char* title, const char* status, const char* size,
             const char* time) override;
    void Clear(COLORREF colour) override;
    void ClearPart(int left, int top, int right, int bottom, int, int, int, int, int,
                   COLORREF colour) override;
    void EraseBkgnd(oku::display::DrawSink* dc, int left, int top, int right, int bottom, BYTE camera, int,
                    int, int, int) override;
    void SetFull(int flag, int, int, int, int, int) override;
    void SetSplit(int first, int second, int third, int, int, int, int, int) override;
    void SetZoom(int flag, int left, int top, int right, int bottom, int, int, int, int, int) override;
    void SetDragLine(int flag, int left, int top, int right, int bottom) override;
    void SetCam(int flag, COLORREF colour) override;
    void SetStatus(int flag, COLORREF colour) override;
    void SetSize(int flag, COLORREF colour) override;
    void SetTime(int flag, COLORREF colour) override;
    void SetSignalLossText(const char* text, COLORREF colour) override;
    void SetSignalLoss(int left, int top, int right, int bottom, BYTE camera, int, int, int, int, BYTE lost,
                       const char* title, const char* time) override;
    void SetAlarm(int index, int camera, int, const tagDisplaySite& site,
                  const tagDisplaySensor& sensor) override;
    void ServerChange(int index, int value) override;
    int UnShowAlarmText() override;
    void SetFastImageText(const char* text, int value) override;
    void SetFastImage(int left, int top, int right, int bottom, int, int, int, int, int, int, int) override;

    // Picks the alarm panel's heading: 0 sensor, 3 motion and sensor, 4 position change, 5 light change.
    void SetAlarmKind(uint8_t kind) { m_AlarmKind = kind; }

    oku::display::DisplayWindow* Window() const { return m_pWnd; }

private:
    struct TextSwitch {
        uint8_t on = 0;
        COLORREF colour = 0;
    };
    struct Pane {
        char title[128];
        char status[16];
        char size[128];
        char time[128];
    };
    struct AlarmEntry {
        tagDisplaySite site;
        tagDisplaySensor sensor;
        uint16_t camera;
        uint8_t shown;
    };

    void DrawTexts(oku::display::DrawSink& dc, int left, int top, int right, int bottom, const Pane& pane);
    void DrawAlarmPanel(oku::display::DrawSink& dc, int x, int y);
    void DrawLastImage(oku::display::DrawSink& dc, int left, int top, int right, int bottom);

    oku::display::DisplayWindow* m_pWnd;
    alignas(16) uint16_t m_Image[kImageBytes / 2];    // bottom-up, as drawn
    alignas(16) uint16_t m_Convert[kImageBytes / 2];  // top-down, as converted
    [[maybe_unused]] int m_Value1;                    // kept for callers, not used in drawing
    [[maybe_unused]] int m_Value2;
    [[maybe_unused]] COLORREF m_Brush;  // texts are drawn transparent, so the brush never shows
    uint8_t m_Kind;                     // 1 shows the alarm panel; 2 redraws panes from the last image
    [[maybe_unused]] uint8_t m_Mode;
    uint8_t m_Full = 0;
    uint8_t m_Split[3] = {};
    uint8_t m_Zoom = 0;
    [[maybe_unused]] RECT m_ZoomRect{};
    uint8_t m_Drag = 0;
    RECT m_DragRect{};
    TextSwitch m_Title, m_Status, m_Size, m_Time;
    COLORREF m_LossColour = 0;
    char m_LossText[128] = {};
    Pane m_Panes[kPanes] = {};
    AlarmEntry m_Alarms[kAlarms] = {};
    uint8_t m_AlarmKind = 0;
    int16_t m_PendingAlarm = -1;
    int16_t m_DisplayedAlarm = -1;
    char m_FastText[128] = {};
    [[maybe_unused]] int m_FastValue = 0;
    alignas(16) uint16_t m_Last[kImageBytes / 2];
    int m_LastWidth = 0;
    int m_LastHeight = 0;
    oku::display::SourceRect m_Source;
    BITMAPINFOHEADER m_Format{};
    bool m_Open = false;
};
