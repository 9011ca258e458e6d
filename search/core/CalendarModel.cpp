/*
 * Keeps one shown month as a grid of day numbers and a table of the days on offer, and turns
 * clicks and month steps into calls on the owner. SetMonth rebuilds both tables and the button
 * states; SelectDay and the month steps rely on it. With a local owner, or none, an action is
 * carried out at once; with a remote one Click and the month steps only send a request and leave
 * the shown month as it is.
 */
#include "search/core/CalendarModel.h"

#include <cstdio>
#include <cstring>

#include "platform/LocalTime.h"

namespace oku::search {

namespace {
bool SameMonth(const SYSTEMTIME& t, uint16_t year, uint16_t month) {
    return t.wYear == year && t.wMonth == month;
}
}  // namespace

int DaysInMonth(int year, int month) {
    return oku::daysInMonth(year, month);
}

bool CalendarModel::SetSize(int width, int height) {
    if (width < kColumns || height < kRows + 2) return false;
    m_nCellWidth = width / kColumns;
    m_nCellHeight = height / (kRows + 2);
    return true;
}

int CalendarModel::SetMonth(uint16_t year, uint16_t month, const uint8_t* flags) {
    if (year == 0 || month == 0 || month > 12) return 0;
    m_nYear = year;
    m_nMonth = month;

    const int days = DaysInMonth(year, month);
    std::memset(m_Grid, 0, sizeof m_Grid);
    // Cells count from 0 along the rows, so with a first day in column 6 a 31-day month ends in
    // cell 36, which is row 5, the last one.
    for (int day = 1, cell = oku::dayOfWeek(year, month, 1); day <= days; ++day, ++cell)
        m_Grid[cell / kColumns][cell % kColumns] = static_cast<uint8_t>(day);

    if (flags)
        std::memcpy(m_Recorded, flags, sizeof m_Recorded);
    else if (m_pOwner)
        m_pOwner->GetRecordedDay(year, month, m_Recorded);
    else
        std::memset(m_Recorded, 0, sizeof m_Recorded);
    // Days the month does not have are not offered (and not counted against the limit).
    m_Recorded[0] = 0;
    for (int d = days + 1; d < 32; ++d) m_Recorded[d] = 0;

    // Without an owner both times are all zero and match no month accepted here, so neither end of
    // the recordings closes a button.
    const SYSTEMTIME first = m_pOwner ? m_pOwner->FirstRecorded() : SYSTEMTIME{};
    const SYSTEMTIME last = m_pOwner ? m_pOwner->LastRecorded() : SYSTEMTIME{};
    m_nDaysCounted = 0;
    if (SameMonth(last, year, month)) {
        std::memset(m_MonthCounts, 0, sizeof m_MonthCounts);
        m_nDepth = 0;
    } else {
        // Days offered in the newer months use up part of the limit: with 6 of them and a limit of
        // 10, this month may offer 4. The sum is cut to 255 to fit its byte; the limit is a byte
        // too, so comparing the two still comes out right.
        int counted = 0;
        for (int i = 0; i < m_nDepth; ++i) counted += m_MonthCounts[i];
        m_nDaysCounted = static_cast<uint8_t>(counted < 255 ? counted : 255);
    }
    m_MonthCounts[m_nDepth] = 0;
    if (m_nDayLimit != 0) {
        // Newest days first: once the limit is reached no older day is offered.
        for (int d = 31; d >= 1; --d) {
            if (!m_Recorded[d]) continue;
            if (m_nDaysCounted < m_nDayLimit) {
                ++m_nDaysCounted;
                ++m_MonthCounts[m_nDepth];
            } else {
                m_Recorded[d] = 0;
            }
        }
    }

    // Going back also ends where the limit is used up, since an older month would have no day to
    // offer.
    m_bPrevEnabled = !SameMonth(first, year, month) && !(m_nDayLimit != 0 && m_nDaysCounted >= m_nDayLimit);
    m_bNextEnabled = !SameMonth(last, year, month);
    return 1;
}

int CalendarModel::SelectDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load) {
    if (day == 0) return 0;
    if (m_pOwner) m_pOwner->StopAll();
    if (year != m_nYear || month != m_nMonth) {
        m_nSelDay = 0;
        SetMonth(year, month, nullptr);
    }
    // SetMonth may have refused the month and left the old one shown, so the month is compared
    // again before the day is looked up.
    if (year != m_nYear || month != m_nMonth || !IsRecorded(day)) return 0;
    m_nSelYear = year;
    m_nSelMonth = month;
    m_nSelDay = day;
    MoveSelection();
    if (m_pOwner) m_pOwner->OnDaySelected(year, month, day, load);
    return 1;
}

void CalendarModel::Click(int x, int y) {
    if (x < 0 || y < 2 * m_nCellHeight || m_nBusy) return;
    const int row = y / m_nCellHeight - 2, column = x / m_nCellWidth;
    // Left-over pixels right of the last column give column 7: in a width of 100 the cells are 14
    // wide and x = 98 lands there.
    if (row >= kRows || column >= kColumns) return;
    m_nBusy = 1;
    const uint8_t day = m_Grid[row][column];
    if (!m_pOwner || !m_pOwner->IsRemote()) {
        SelectDay(m_nYear, m_nMonth, day, 1);
        m_nBusy = 0;
        return;
    }
    if (IsRecorded(day)) {
        // The recorder's answer brings the day; until then further clicks are ignored.
        m_pOwner->StopAll();
        m_pOwner->SendRequest(1015, m_nYear, m_nMonth, day);
    } else {
        m_nBusy = 0;
    }
}

void CalendarModel::PreviousMonth() {
    if (m_nMonth == 0) return;
    uint16_t year = m_nYear, month = m_nMonth;
    if (--month == 0) {
        month = 12;
        --year;
    }
    // The depth must move before SetMonth, which stores the month's count at that index; the cap
    // keeps it inside m_MonthCounts.
    if (m_nDepth < kMaxDepth) ++m_nDepth;
    if (!m_pOwner || !m_pOwner->IsRemote()) SetMonth(year, month, nullptr);
    if (m_pOwner) m_pOwner->SendRequest(1011, year, month, 0);
}

void CalendarModel::NextMonth() {
    if (m_nMonth == 0) return;
    uint16_t year = m_nYear, month = m_nMonth;
    if (++month == 13) {
        month = 1;
        ++year;
    }
    if (m_nDepth > 0) --m_nDepth;
    if (!m_pOwner || !m_pOwner->IsRemote()) SetMonth(year, month, nullptr);
    if (m_pOwner) m_pOwner->SendRequest(1011, year, month, 0);
}

bool CalendarModel::ShowsSelection() const {
    return m_nSelDay != 0 && m_nSelYear == m_nYear && m_nSelMonth == m_nMonth;
}

RECT CalendarModel::CellRect(int row, int column) const {
    return RECT{column * m_nCellWidth, (row + 2) * m_nCellHeight, (column + 1) * m_nCellWidth,
                (row + 3) * m_nCellHeight};
}

std::string CalendarModel::Caption() const {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d", m_nYear, m_nMonth);
    return text;
}

void CalendarModel::MoveSelection() {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            if (m_Grid[r][c] == m_nSelDay) {
                m_SelBox = CellRect(r, c);
                return;
            }
}

}  // namespace oku::search
