// The day strip of the advanced search window, without its window: one camera's day as 480 columns of
// three minutes, each drawn in the colour of its latest minute that matches the chosen reason inside
// the chosen time range, under a caption of date and camera; a click on a column shows its first
// matching minute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/core/ReasonColours.h"

namespace oku::search {

// What the time table needs of the advanced search window and its page.
class TimeTableOwner : public ReasonSource {
public:
    virtual bool IsRemote() const = 0;
    // The page's search kind (3 also shows reason 0x20) and its busy test.
    virtual int PageKind() const = 0;
    virtual bool PageBusy() const = 0;
    // The page's position becomes that minute of its date.
    virtual void SetPagePosition(uint16_t hour, uint16_t minute) = 0;
    // Locally: the page's play mode and its still step.
    virtual void SetPlayMode(int mode) = 0;
    virtual void PlayStep(int mode) = 0;
    // Remote request 1059 (hour, minute).
    virtual void SendRequest(uint16_t code, uint16_t hour, uint16_t minute) = 0;
};

class TimeTableModel {
public:
    static constexpr int kColumns = 480;

    void SetOwner(TimeTableOwner* owner) { m_pOwner = owner; }
    // Layout 1469, 1468, 1470, 1471 of the skin.
    void SetGrid(int clickTop, int gridLeft, int barTop, int barHeight);

    // What the page chose (FindReasonRange).
    void SetRange(uint8_t camera, uint16_t startHour, uint16_t startMinute, uint16_t endHour,
                  uint16_t endMinute, uint8_t filter);
    void SetDate(uint16_t year, uint16_t month, uint16_t day);
    void SetBlank(int32_t blank) { m_nBlank = blank; }
    void SetRequestFlag(uint8_t flag) { m_nRequest = flag; }

    bool Matches(uint8_t reason) const;
    // Lines and caption are drawn: not blank, start and end minute at most 60.
    bool Drawable() const;
    // The lines to draw; none while blank or with a start or end minute above 60.
    std::vector<ReasonLine> Lines() const;
    // "%04d-%02d-%02d   %s %02d": date, the skin's word for camera, camera + 1.
    std::string Caption(const std::string& cameraWord) const;
    // A left-button press at (x, y) in the window.
    void Click(int x, int y);

    int32_t Blank() const { return m_nBlank; }
    uint8_t RequestFlag() const { return m_nRequest; }
    uint8_t Camera() const { return m_nCamera; }
    int GridLeft() const { return m_nGridLeft; }

private:
    TimeTableOwner* m_pOwner = nullptr;
    uint8_t m_nCamera = 0;
    uint16_t m_nStartHour = 0;
    uint16_t m_nStartMinute = 0;
    uint16_t m_nEndHour = 0;
    uint16_t m_nEndMinute = 0;
    uint16_t m_nYear = 0;
    uint16_t m_nMonth = 0;
    uint16_t m_nDay = 0;
    int32_t m_nBlank = 1;
    uint8_t m_nFilter = 0;
    uint8_t m_nRequest = 0;
    int m_nClickTop = 18;
    int m_nGridLeft = 149;
    int m_nBarTop = 20;
    int m_nBarHeight = 8;
};

}  // namespace oku::search
