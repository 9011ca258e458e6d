/*
 * Turns the reason map of the search window into lines and labels for the visible part of the
 * scale, and mouse and timer events into clicks and scrolling. It keeps no map or scroll position
 * of its own: both are asked of the owner, and without one nothing is drawn or clicked. Press and
 * Move lead to ClickStep, which passes a position to the owner; a drag past either edge sets a
 * direction that Tick then follows. m_nBusy is shared with the window and holds back further
 * clicks until the current one is answered.
 */
#include "search/core/TimeBarModel.h"

#include <algorithm>
#include <cstdio>

namespace oku::search {

void TimeBarModel::SetGeometry(int labelHeight, int rowHeight, int barOffset, int barHeight) {
    m_nLabelHeight = labelHeight;
    m_nRowHeight = rowHeight;
    m_nBarOffset = barOffset;
    m_nBarHeight = barHeight;
}

std::vector<ReasonLine> TimeBarModel::Bars(int offset) const {
    std::vector<ReasonLine> lines;
    if (!m_pOwner || offset < 0) return lines;
    // The visible part is 720 cells, from cell b of row a to just before cell b of row a + 12.
    // Offset 150 gives a = 2 and b = 30: from 2:30 up to 14:29, at x 0 to 719.
    const int a = offset / 60, b = offset % 60;
    const bool thirdTab = m_pOwner->ThirdTab();
    const int first = m_pOwner->FirstCamera();
    int pen = kFirstPen;
    for (int r = 0; r < kRows; ++r) {
        const int camera = first + r;
        const int y = r * m_nRowHeight + m_nBarOffset;
        for (int h = a; h <= a + 12 && h <= 23; ++h) {
            const int to = h == a + 12 ? b : 60;
            for (int k = h == a ? b : 0; k < to; ++k) {
                const uint8_t reason = m_pOwner->RecordedReason(camera, h, k);
                if (reason == 0) continue;
                pen = ReasonPen(reason, thirdTab, pen);
                lines.push_back({h * 60 - offset + k, y, y + m_nBarHeight, pen});
            }
        }
    }
    return lines;
}

std::vector<TimeLabel> TimeBarModel::Labels(int offset, int clientWidth,
                                            const std::function<int(const std::string&)>& textWidth) const {
    std::vector<TimeLabel> labels;
    if (!m_pOwner || offset < 0) return labels;
    const bool seconds = m_pOwner->SecondsMode();
    const int base = m_pOwner->MapBaseMinute();
    const int cut = offset % 60;
    for (int k = 0;; ++k) {
        const int v = offset + 60 * k;
        // Runs one label past the right edge, so that one only partly in view is still made.
        if (v >= offset + clientWidth + 60) break;
        char text[16];
        if (seconds) {
            // With base 620 and v = 150 this is minute 622, shown as "10:22".
            const int m = base + v / 60;
            std::snprintf(text, sizeof text, "%02d:%02d", m / 60, m % 60);
        } else {
            std::snprintf(text, sizeof text, "%02d", v / 60);
        }
        // At offset 150, cut is 30: hour 3 starts at x 30 and its label at 32. The first label
        // stays at 2 and its box shrinks by the cut, so it gives way to the next one.
        const int left = k == 0 ? 2 : 2 + 60 * k - cut;
        int right = left + (textWidth ? textWidth(text) : 0) + 4;
        if (k == 0) right -= cut;
        labels.push_back({left, right, text});
    }
    return labels;
}

void TimeBarModel::ClickStep(int x, int y) {
    if (y < m_nLabelHeight || m_nBusy) return;
    m_nBusy = 1;
    // A drag keeps the camera it began with, even when the mouse strays into another row. With the
    // default sizes, y = 50 is row (50 - 14) / 18 = 2.
    const int row = m_bDragging ? kKeepCamera : (y - m_nLabelHeight) / m_nRowHeight;
    if (!m_pOwner) {
        m_nBusy = 0;
        return;
    }
    const bool remote = m_pOwner->IsRemote();
    // A remote answer still outstanding: the click waits for the window to clear the flag.
    if (remote && m_pOwner->IsBusy()) return;
    m_pOwner->OnTimeBarClick(x, row);
    // A local click is finished when the owner returns; a remote one stays busy until the window
    // has its answer.
    if (!remote) m_nBusy = 0;
}

void TimeBarModel::Press(int x, int y) {
    ClickStep(x, y);
}

void TimeBarModel::Move(int x, int y, int clientWidth) {
    if (!m_bDragging) {
        // A drag cannot begin on the label strip.
        if (y < m_nLabelHeight) return;
        m_bDragging = true;
    }
    if (x <= 0) {
        m_nDirection = kBack;
    } else if (x >= clientWidth) {
        m_nDirection = kForward;
    } else {
        m_nDirection = kNone;
        ClickStep(x, y);
        return;
    }
    if (!m_bAutoScroll) m_bAutoScroll = true;
}

void TimeBarModel::Release() {
    if (m_bAutoScroll) {
        m_bAutoScroll = false;
        m_bDragging = false;
        m_nDirection = kNone;
    } else if (m_bDragging) {
        m_bDragging = false;
    }
}

void TimeBarModel::Tick() {
    if (!m_pOwner || m_nDirection == kNone) return;
    const int p = m_pOwner->ScrollOffset();
    const int limit = m_nDirection == kForward ? m_pOwner->ScrollMaximum() : m_pOwner->ScrollMinimum();
    if (p == limit) {
        m_bAutoScroll = false;
        return;
    }
    // The last step is cut short at the limit: from 715 with a limit of 720 it goes to 720, not
    // 725.
    const int next =
        m_nDirection == kForward ? std::min(p + kScrollStep, limit) : std::max(p - kScrollStep, limit);
    m_pOwner->SetScrollOffset(next);
}

}  // namespace oku::search
