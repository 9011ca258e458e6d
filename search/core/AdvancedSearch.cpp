/*
 * Turns a day's reason map into a time range, hour marks and the minutes to read, groups matching
 * frames into found rows, and tests drawn rectangles for motion. The map functions share one
 * layout, camera times 1,440 plus minute, and check the map's size before they index it.
 * EventScanMinutes relies on an HourMap built from the same map and reason. EventGrouper needs
 * Finish after the last Hit, or the open period is not listed. AreaEditor holds the rectangles
 * while they are drawn; a MotionAreas copy tests them.
 */
#include "search/core/AdvancedSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace oku::search {

// The single steps (3 and 4) do not count as busy, so a page left in a step mode still takes
// commands.
bool AdvIsBusy(uint8_t mode) {
    return mode == kAdvPlay || mode == kAdvReverse || mode == kAdvFindAll || mode == kAdvFindNext ||
           mode == kAdvEventSearch;
}

bool AdvIsBackward(uint8_t mode) {
    return mode == kAdvReverse || mode == kAdvStepBack;
}

int SensitivityOfIndex(int index) {
    switch (index) {
        case 0:
            return 1;
        case 1:
            return 8;
        case 3:
            return 38;
        case 4:
            return 60;
        // Index 2 lands here too; 20 gives a block threshold of 20 * 40 + 350 = 1,150.
        default:
            return 20;
    }
}

uint8_t WantedReason(AdvSearchKind kind, int radio) {
    switch (kind) {
        case AdvSearchKind::kEvent:
            return radio == 1 ? 2 : 4;
        case AdvSearchKind::kThird:
            return radio == 1 ? 0x40 : 0x30;
        default:
            return 0;
    }
}

// Looser than BuildHourMap and EventScanMinutes, which compare exactly: in kind 3 a minute of 0x20
// can widen the range without being scanned.
bool RangeMinuteMatches(AdvSearchKind kind, uint8_t wanted, uint8_t reason) {
    if (kind == AdvSearchKind::kMotion) return reason != 0;
    return reason == wanted || (kind == AdvSearchKind::kThird && reason == 0x20);
}

namespace {
// Asks for the whole map of 16 * 1,440 = 23,040 bytes whichever camera is meant, so Reason can
// index without a check.
bool MapHolds(std::span<const uint8_t> map, int camera) {
    return camera >= 0 && camera < kMapCameras && map.size() >= size_t(kMapCameras) * kDayMinutesOfMap;
}
uint8_t Reason(std::span<const uint8_t> map, int camera, int minute) {
    return map[size_t(camera) * kDayMinutesOfMap + size_t(minute)];
}
}  // namespace

// The backward scan finds the last match and the forward one stops there at the latest. Gaps
// between them are not looked at: matches at minutes 125 and 610 give 02:05 to 10:10.
std::optional<ReasonRange> FindReasonRange(std::span<const uint8_t> map, int camera, AdvSearchKind kind,
                                           uint8_t wanted) {
    if (!MapHolds(map, camera)) return std::nullopt;
    int last = -1;
    for (int m = kDayMinutesOfMap - 1; m >= 0 && last < 0; --m)
        if (RangeMinuteMatches(kind, wanted, Reason(map, camera, m))) last = m;
    if (last < 0) return std::nullopt;
    int first = last;
    for (int m = 0; m <= last; ++m)
        if (RangeMinuteMatches(kind, wanted, Reason(map, camera, m))) {
            first = m;
            break;
        }
    return ReasonRange{first / 60, first % 60, last / 60, last % 60};
}

HourMap BuildHourMap(std::span<const uint8_t> map, uint8_t wanted) {
    HourMap hours{};
    if (!MapHolds(map, 0)) return hours;
    for (int c = 0; c < kMapCameras; ++c)
        for (int m = 0; m < kDayMinutesOfMap; ++m)
            if (Reason(map, c, m) == wanted) hours[size_t(c)][size_t(m / 60)] = 1;
    return hours;
}

// With matches at 605, 606 and 610 in a window from 10:00 to 10:59 the result is 604, 605, 606,
// 609, 610. The start minute limits the first hour and the end minute the last; a start hour after
// the end hour gives nothing.
std::vector<int> EventScanMinutes(std::span<const uint8_t> map, const HourMap& hours, int camera,
                                  uint8_t wanted, int startHour, int startMinute, int endHour,
                                  int endMinute) {
    std::vector<int> minutes;
    if (!MapHolds(map, camera)) return minutes;
    startHour = std::clamp(startHour, 0, 23);
    endHour = std::clamp(endHour, 0, 23);
    bool fresh = true;
    for (int h = startHour; h <= endHour; ++h) {
        if (!hours[size_t(camera)][size_t(h)]) continue;
        const int from = h == startHour ? std::clamp(startMinute, 0, 59) : 0;
        const int to = h == endHour ? std::clamp(endMinute, 0, 59) : 59;
        for (int m = from; m <= to; ++m) {
            const int minute = h * 60 + m;
            if (Reason(map, camera, minute) != wanted) {
                fresh = true;
                continue;
            }
            // A run of matching minutes is read from the minute before it.
            if (fresh && minute > 0) minutes.push_back(minute - 1);
            fresh = false;
            minutes.push_back(minute);
        }
    }
    return minutes;
}

std::string FoundRowText(const std::string& camWord, const FoundSpan& span) {
    char text[96];
    const int s = std::clamp(span.start, 0, 86399);
    int n = std::snprintf(text, sizeof text, "%s %02d   %02d : %02d : %02d", camWord.c_str(), span.camera + 1,
                          s / 3600, s / 60 % 60, s % 60);
    // snprintf returns the length it needed, not what it wrote. A camera word too long for the
    // buffer therefore skips the end time; otherwise the remaining size would wrap.
    if (span.IsPeriod() && n > 0 && size_t(n) < sizeof text) {
        const int e = std::clamp(span.end, 0, 86399);
        std::snprintf(text + n, sizeof text - size_t(n), "  -  %02d : %02d : %02d", e / 3600, e / 60 % 60,
                      e % 60);
    }
    return text;
}

// ---- event grouping -------------------------------------------------------------------------------

EventGrouper::EventGrouper(FoundItemList& list, std::string camWord, uint8_t camera, bool periodic)
    : m_List(list), m_CamWord(std::move(camWord)), m_Camera(camera), m_bPeriodic(periodic) {}

void EventGrouper::Add(const FoundSpan& span, const FoundItemPosition& position) {
    m_List.AddItem(FoundRowText(m_CamWord, span), position, "", span);
}

// Hits must come in time order, since the gap is a signed difference. Periodic seconds 10, 12, 15
// and 20 give the row 10 to 15 and leave 20 open, because 20 - 15 is not below 4. The row keeps
// the place of its first frame.
EventGrouper::Result EventGrouper::Hit(int second, const FoundItemPosition& position) {
    if (m_List.Count() >= kMaxFoundRows) return kFull;
    if (!m_bPeriodic) {
        Add({second, second, m_Camera}, position);
        return kGoOn;
    }
    if (m_nState == 0) {
        m_nState = 1;
        m_nFirst = m_nLast = second;
        m_Position = position;
        return kGoOn;
    }
    if (second - m_nLast < 4) {
        if (second != m_nLast) {
            m_nLast = second;
            ++m_nState;
        }
        return kGoOn;
    }
    Add({m_nFirst, m_nLast, m_Camera}, m_Position);
    m_nState = 1;
    m_nFirst = m_nLast = second;
    m_Position = position;
    return kGoOn;
}

bool EventGrouper::Finish() {
    if (!m_bPeriodic || m_nState == 0) return true;
    // Cleared before the limit is tested, so a second Finish adds nothing even after the first
    // returned false.
    m_nState = 0;
    if (m_List.Count() >= kMaxFoundRows) return false;
    Add({m_nFirst, m_nLast, m_Camera}, m_Position);
    return true;
}

// ---- detection areas ------------------------------------------------------------------------------

BlockRect MapAreaToBlocks(const RECT& frame, const RECT& area, int width, int height) {
    // In doubles: the rectangles may come from a request and span the whole int range.
    const double pictureWidth = double(frame.right) - frame.left - 2;
    const double pictureHeight = double(frame.bottom) - frame.top - 2;
    if (pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0) return {};
    // A frame from 0 to 322 and a picture 640 wide give a scale of 2: an area from 39 to 99 covers
    // columns 40 * 2 / 16 = 5 to (100 * 2 + 15) / 16 = 13.
    const double sx = width / pictureWidth;
    const double sy = height / pictureHeight;
    // Clamped before the cast, because converting a double outside the int range is undefined.
    auto at = [](double v) { return int(std::clamp(std::trunc(v), -1e9, 1e9)) / 16; };
    auto from = [](int32_t v, int32_t origin) { return double(v) - origin + 1; };
    BlockRect b{at(sx * from(area.left, frame.left)), at(sy * from(area.top, frame.top)),
                at(sx * from(area.right, frame.left) + 15), at(sy * from(area.bottom, frame.top) + 15)};
    // Test indexes the block arrays without a check, so the rectangle has to end inside the grid:
    // 640 pixels make 40 columns, the last being 39.
    const int lastColumn = BlocksPerRow(width) - 1;
    const int lastRow = (height + 15) / 16 - 1;
    b.left = std::clamp(b.left, 0, lastColumn);
    b.right = std::clamp(b.right, 0, lastColumn);
    b.top = std::clamp(b.top, 0, lastRow);
    b.bottom = std::clamp(b.bottom, 0, lastRow);
    return b;
}

MotionAreas::MotionAreas(const RECT& frame, std::span<const RECT> areas) : m_Frame(frame) {
    m_nCount = int(std::min(areas.size(), m_Areas.size()));
    std::copy_n(areas.begin(), m_nCount, m_Areas.begin());
}

uint8_t MotionAreas::Test(int width, int height, const uint8_t* counts, const uint32_t* sums,
                          int sensitivity) {
    if (!counts || width <= 0 || height <= 0) return 0;
    // Frame and areas are fixed at construction, so the blocks change only with the picture size;
    // the initial size of 0 forces the first mapping.
    if (width != m_nWidth || height != m_nHeight) {
        m_nWidth = width;
        m_nHeight = height;
        for (int i = 0; i < m_nCount; ++i)
            m_Blocks[size_t(i)] = MapAreaToBlocks(m_Frame, m_Areas[size_t(i)], width, height);
    }
    const int perRow = BlocksPerRow(width);
    const uint32_t threshold = MotionSumThreshold(sensitivity);
    uint8_t hits = 0;
    for (int i = 0; i < m_nCount; ++i) {
        const BlockRect& b = m_Blocks[size_t(i)];
        bool fired = false;
        for (int row = b.top; row <= b.bottom && !fired; ++row)
            for (int column = b.left; column <= b.right && !fired; ++column) {
                const size_t index = size_t(perRow) * size_t(row) + size_t(column);
                // With sums, a block fires above the threshold or with a count over 5; at
                // sensitivity 1 a sum of 391 fires and 390 does not.
                fired = sums ? sums[index] > threshold || counts[index] > 5 : counts[index] != 0;
            }
        if (fired) hits |= uint8_t(1u << i);
    }
    return hits;
}

bool AreaEditor::Press(int x, int y) {
    const RECT& f = m_Frame;
    if (!m_bEditable || !m_bFrameValid || m_bDragging || m_nCount >= m_nMax) return false;
    if (x < f.left || x >= f.right || y < f.top || y >= f.bottom) return false;
    // A drag cannot start within one pixel of an existing area, though Move may later stretch the
    // new one across it.
    for (int i = 0; i < m_nCount; ++i) {
        const RECT& a = m_Areas[size_t(i)];
        if (x >= a.left - 1 && x <= a.right + 1 && y >= a.top - 1 && y <= a.bottom + 1) return false;
    }
    m_nAnchorX = x;
    m_nAnchorY = y;
    m_Areas[size_t(m_nCount)] = RECT{x, y, x, y};
    ++m_nCount;
    m_bDragging = true;
    return true;
}

void AreaEditor::Move(int x, int y) {
    if (!m_bDragging || !m_bFrameValid) return;
    // The inner max keeps the bounds in order for a frame under two pixels wide, as std::clamp
    // requires.
    x = std::clamp(x, m_Frame.left + 1, std::max(m_Frame.left + 1, m_Frame.right - 1));
    y = std::clamp(y, m_Frame.top + 1, std::max(m_Frame.top + 1, m_Frame.bottom - 1));
    m_Areas[size_t(m_nCount - 1)] = RECT{std::min(x, m_nAnchorX), std::min(y, m_nAnchorY),
                                         std::max(x, m_nAnchorX), std::max(y, m_nAnchorY)};
}

bool AreaEditor::Release() {
    if (!m_bDragging) return false;
    m_bDragging = false;
    return true;
}

void AreaEditor::CoverAll() {
    // Ends a running drag, or the next Move would reshape the area set here.
    m_bDragging = false;
    m_Areas[0] = m_Frame;
    m_nCount = 1;
}

}  // namespace oku::search
