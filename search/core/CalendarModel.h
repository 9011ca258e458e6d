// The month calendar of the search window, without its window: the grid of day numbers of the shown
// month, the recorded days it offers (a recorder may limit how many of its most recent recorded days
// are offered), the chosen day, the month buttons' states and what a click or a month step does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Win32Types.h"

namespace oku::search {

// What the calendar needs of the search window.
class CalendarOwner {
public:
    virtual ~CalendarOwner() = default;
    virtual bool IsRemote() const = 0;
    // The reader's recorded days of a month: 32 bytes, byte d non-zero for a recorded day d.
    virtual void GetRecordedDay(uint16_t year, uint16_t month, uint8_t* days) = 0;
    // The reader's (or recorder's) first and last recorded times.
    virtual SYSTEMTIME FirstRecorded() const = 0;
    virtual SYSTEMTIME LastRecorded() const = 0;
    // Play and export stop.
    virtual void StopAll() = 0;
    virtual void OnDaySelected(uint16_t year, uint16_t month, uint16_t day, uint8_t load) = 0;
    // Remote requests 1011 (year, month) and 1015 (year, month, day); nothing goes out locally.
    virtual void SendRequest(uint16_t code, uint16_t year, uint16_t month, uint16_t day) = 0;
};

int DaysInMonth(int year, int month);

class CalendarModel {
public:
    static constexpr int kRows = 6;
    static constexpr int kColumns = 7;
    static constexpr int kMaxDepth = 35;

    void SetOwner(CalendarOwner* owner) { m_pOwner = owner; }

    // Cell size from the window size (width / 7, height / 8); false, nothing changed, when the window
    // is narrower than 7 or lower than 8 pixels.
    bool SetSize(int width, int height);

    // Shows a month with the given recorded days (32 bytes) or, without them, the reader's. 0 for year
    // 0 or a month outside 1-12, else 1.
    int SetMonth(uint16_t year, uint16_t month, const uint8_t* flags);
    // Chooses a recorded day (showing its month first); 1 when the day was taken.
    int SelectDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load);
    // A left-button release at (x, y) in the window.
    void Click(int x, int y);
    // The month buttons (commands 1 and 2).
    void PreviousMonth();
    void NextMonth();

    // A remote day request is answered.
    void SetBusy(uint8_t busy) { m_nBusy = busy; }
    // Byte 6 of the recorder's log-in reply; 0 when the link drops.
    void SetDayLimit(uint8_t limit) { m_nDayLimit = limit; }

    int CellWidth() const { return m_nCellWidth; }
    int CellHeight() const { return m_nCellHeight; }
    uint8_t Day(int row, int column) const { return m_Grid[row][column]; }
    bool IsRecorded(int day) const { return day >= 1 && day <= 31 && m_Recorded[day] != 0; }
    uint16_t ShownYear() const { return m_nYear; }
    uint16_t ShownMonth() const { return m_nMonth; }
    uint16_t SelectedDay() const { return m_nSelDay; }
    // The selection box is drawn when the shown month is the selected month and a day is selected.
    bool ShowsSelection() const;
    const RECT& SelectionBox() const { return m_SelBox; }
    // The rectangle of day cell (row, column): rows start below the caption and weekday rows.
    RECT CellRect(int row, int column) const;
    std::string Caption() const;  // "%04d-%02d"
    bool PreviousEnabled() const { return m_bPrevEnabled; }
    bool NextEnabled() const { return m_bNextEnabled; }
    uint8_t Busy() const { return m_nBusy; }
    uint8_t DaysCounted() const { return m_nDaysCounted; }
    uint8_t MonthDepth() const { return m_nDepth; }

private:
    void MoveSelection();

    CalendarOwner* m_pOwner = nullptr;
    int m_nCellWidth = 1;
    int m_nCellHeight = 1;
    uint8_t m_Grid[kRows][kColumns] = {};
    uint16_t m_nYear = 0;
    uint16_t m_nMonth = 0;
    uint16_t m_nSelYear = 0;
    uint16_t m_nSelMonth = 0;
    uint16_t m_nSelDay = 0;
    RECT m_SelBox{};
    uint8_t m_Recorded[32] = {};
    uint8_t m_nBusy = 0;
    uint8_t m_nDayLimit = 0;
    uint8_t m_nDaysCounted = 0;
    uint8_t m_MonthCounts[kMaxDepth + 1] = {};
    uint8_t m_nDepth = 0;
    bool m_bPrevEnabled = false;
    bool m_bNextEnabled = false;
};

}  // namespace oku::search
