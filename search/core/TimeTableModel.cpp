/*
 * Draws one camera's recorded times for a day as a strip with one column per three minutes, and
 * turns a click on the strip into a playback position. Lines and Click share the same scale and
 * the same filter test, so a click finds what was drawn. The reasons come from the owner, which
 * also carries out the jump, locally at once or through a request to the recorder. m_nRequest lets
 * one click through at a time.
 */
#include "search/core/TimeTableModel.h"

#include <cstdio>

namespace oku::search {

void TimeTableModel::SetGrid(int clickTop, int gridLeft, int barTop, int barHeight) {
    m_nClickTop = clickTop;
    m_nGridLeft = gridLeft;
    m_nBarTop = barTop;
    m_nBarHeight = barHeight;
}

void TimeTableModel::SetRange(uint8_t camera, uint16_t startHour, uint16_t startMinute, uint16_t endHour,
                              uint16_t endMinute, uint8_t filter) {
    m_nCamera = camera;
    m_nStartHour = startHour;
    m_nStartMinute = startMinute;
    m_nEndHour = endHour;
    m_nEndMinute = endMinute;
    m_nFilter = filter;
}

void TimeTableModel::SetDate(uint16_t year, uint16_t month, uint16_t day) {
    m_nYear = year;
    m_nMonth = month;
    m_nDay = day;
}

bool TimeTableModel::Matches(uint8_t reason) const {
    // Filter 0 accepts every recorded reason, another value only itself. On a page of kind 3,
    // reason 0x20 passes whatever the filter.
    if (m_nFilter == 0 ? reason != 0 : reason == m_nFilter) return true;
    return m_pOwner && m_pOwner->PageKind() == 3 && reason == 0x20;
}

bool TimeTableModel::Drawable() const {
    return !m_nBlank && m_nStartMinute <= 60 && m_nEndMinute <= 60;
}

std::vector<ReasonLine> TimeTableModel::Lines() const {
    std::vector<ReasonLine> lines;
    if (!m_pOwner || !Drawable()) return lines;
    const bool thirdTab = m_pOwner->ThirdTab();
    int pen = kFirstPen;
    int column = -1;  // the column being gathered, with a match in it
    auto flush = [&] {
        if (column >= 0) lines.push_back({m_nGridLeft + column, m_nBarTop, m_nBarTop + m_nBarHeight, pen});
        column = -1;
    };
    // An end hour of 24 is allowed: the loop stops after hour 23, which then runs to minute 59.
    for (int h = m_nStartHour; h <= m_nEndHour && h < 24; ++h) {
        const int from = h == m_nStartHour ? m_nStartMinute : 0;
        const int to = h == m_nEndHour ? m_nEndMinute : 59;
        for (int m = from; m <= to; ++m) {
            const uint8_t reason = m_pOwner->RecordedReason(m_nCamera, h, m);
            if (!Matches(reason)) continue;
            // Minutes 10:30 to 10:32 (630 to 632) all give column 210, and 10:33 starts 211.
            const int c = (h * 60 + m) / 3;
            // The finished column is flushed before `pen` changes, so it is drawn in the pen of
            // its own last match.
            if (c != column) flush();
            column = c;
            pen = ReasonPen(reason, thirdTab, pen);
        }
    }
    // The loop flushes a column only when the next one begins, so the last is still waiting here.
    flush();
    return lines;
}

std::string TimeTableModel::Caption(const std::string& cameraWord) const {
    char text[96];
    if (m_nYear == 0)  // no day chosen yet: no date of zeros
        std::snprintf(text, sizeof text, "%s %02d", cameraWord.c_str(), m_nCamera + 1);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d   %s %02d", m_nYear, m_nMonth, m_nDay,
                      cameraWord.c_str(), m_nCamera + 1);
    return text;
}

void TimeTableModel::Click(int x, int y) {
    if (m_nBlank || !m_pOwner || m_pOwner->PageBusy() || m_nRequest) return;
    m_nRequest = 1;
    if (y >= m_nClickTop && x >= m_nGridLeft) {
        // The reverse of the column sum in Lines: 210 pixels into the grid is minute 630, and
        // 10:30, 10:31 and 10:32 are tried in turn. The first match wins; clicks past the end of
        // the day find nothing.
        const int d = (x - m_nGridLeft) * 3;
        for (int i = 0; i < 3 && d < 1440; ++i) {
            const int hour = (d + i) / 60, minute = (d + i) % 60;
            if (!Matches(m_pOwner->RecordedReason(m_nCamera, hour, minute))) continue;
            m_pOwner->SetPagePosition(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute));
            if (m_pOwner->IsRemote()) {
                // The page's response handling clears the flag.
                m_pOwner->SendRequest(1059, static_cast<uint16_t>(hour), static_cast<uint16_t>(minute));
                return;
            }
            m_pOwner->SetPlayMode(0);
            m_pOwner->PlayStep(0);
            break;
        }
    }
    // Reached after a local jump or a click that hit nothing; a remote request returns earlier and
    // keeps the flag set.
    m_nRequest = 0;
}

}  // namespace oku::search
