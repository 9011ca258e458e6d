// The time scale of the search window, without its window: four camera rows of reason lines (one
// pixel per minute, or per second in seconds mode), the hour or minute labels, the position line, and
// what clicks, drags and the auto-scroll timer do. The visible part is the window's scroll offset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/core/ReasonColours.h"

namespace oku::search {

// What the time bar needs of the search window.
class TimeBarOwner : public ReasonSource {
public:
    // The scroll slider: its position is the bar's scroll offset.
    virtual int ScrollOffset() const = 0;
    virtual int ScrollMinimum() const = 0;
    virtual int ScrollMaximum() const = 0;
    // Moves the slider (the window then redraws the bar).
    virtual void SetScrollOffset(int offset) = 0;
    // The camera of the first row (the camera page, 0-12).
    virtual int FirstCamera() const = 0;
    virtual bool SecondsMode() const = 0;
    // Where the reader's 24-minute window starts (hour * 60 + minute).
    virtual int MapBaseMinute() const = 0;
    virtual bool IsRemote() const = 0;
    // The window's own busy test (a remote request outstanding).
    virtual bool IsBusy() const = 0;
    // A click at bar x; camera row 255 keeps the camera.
    virtual void OnTimeBarClick(int x, int cameraRow) = 0;
};

struct TimeLabel {
    int left;  // box, text right-aligned in it and cut to it
    int right;
    std::string text;
};

class TimeBarModel {
public:
    static constexpr int kRows = 4;
    static constexpr int kKeepCamera = 255;
    static constexpr int kScrollStep = 10;
    enum Direction { kNone = 0, kForward = 1, kBack = 2 };

    void SetOwner(TimeBarOwner* owner) { m_pOwner = owner; }
    TimeBarOwner* Owner() const { return m_pOwner; }
    void SetGeometry(int labelHeight, int rowHeight, int barOffset, int barHeight);

    // The reason lines of the visible part at a scroll offset, x relative to the window.
    std::vector<ReasonLine> Bars(int offset) const;
    // The labels of the visible part: hours ("%02d"), or in seconds mode minutes ("%02d:%02d").
    // `textWidth` measures a text in the label font.
    std::vector<TimeLabel> Labels(int offset, int clientWidth,
                                  const std::function<int(const std::string&)>& textWidth) const;

    // Mouse and timer; the window forwards them.
    void Press(int x, int y);
    // A move with the left button as the only button or key down.
    void Move(int x, int y, int clientWidth);
    void Release();
    void Tick();

    int LabelHeight() const { return m_nLabelHeight; }
    int RowHeight() const { return m_nRowHeight; }
    int BarOffset() const { return m_nBarOffset; }
    int BarHeight() const { return m_nBarHeight; }
    bool AutoScroll() const { return m_bAutoScroll; }
    bool Dragging() const { return m_bDragging; }
    int ScrollDirection() const { return m_nDirection; }

    // Minute of the day, or second of the 24-minute window, of the red line; written by the window.
    int32_t m_nPosition = 0;
    // A click is being handled; the window also sets and clears it.
    uint8_t m_nBusy = 0;

private:
    void ClickStep(int x, int y);

    TimeBarOwner* m_pOwner = nullptr;
    int m_nLabelHeight = 14;
    int m_nRowHeight = 18;
    int m_nBarOffset = 19;
    int m_nBarHeight = 8;
    bool m_bAutoScroll = false;
    bool m_bDragging = false;
    int m_nDirection = kNone;
};

}  // namespace oku::search
