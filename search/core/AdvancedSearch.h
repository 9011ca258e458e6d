// The advanced search page's rules without its widgets: search kinds and play modes, the sensitivity
// list, the wanted recording reason, the day's reason range and hour map, which minutes an event
// search reads, how matching frames become found rows (periodic or individual), the detection areas
// mapped onto the decoder's 16 x 16 motion blocks and the motion test over them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Win32Types.h"
#include "search/core/FoundItemList.h"

namespace oku::search {

enum class AdvSearchKind : uint8_t { kMotion = 1, kEvent = 2, kThird = 3 };

enum AdvPlayMode : uint8_t {
    kAdvIdle = 0,
    kAdvPlay = 1,
    kAdvReverse = 2,
    kAdvStepBack = 3,
    kAdvStepForward = 4,
    kAdvFindAll = 127,
    kAdvFindNext = 128,
    kAdvEventSearch = 129,
};
bool AdvIsBusy(uint8_t mode);
bool AdvIsBackward(uint8_t mode);

inline constexpr int kDayMinutesOfMap = 1440;
inline constexpr int kMapCameras = 16;
// The found list's limit.
inline constexpr int kMaxFoundRows = 4096;

// The sensitivity list's index ("Highest" to "Lowest") as the motion test's sensitivity: 1, 8, 20, 38,
// 60; any other index is "Standard".
int SensitivityOfIndex(int index);
// A block's difference sum above this fires.
inline uint32_t MotionSumThreshold(int sensitivity) {
    return uint32_t(sensitivity) * 40u + 350u;
}

// The reason an event search looks for: kind 2 radio 0 "Motion" 4, radio 1 "Sensor" 2; kind 3 radio
// 0 "Alarm" 0x30, radio 1 "Suspicion" 0x40; kind 1 takes any reason (0 here).
uint8_t WantedReason(AdvSearchKind kind, int radio);
// A minute counts for the range and the time table: kind 1 any reason; otherwise the wanted reason,
// and in kind 3 also 0x20.
bool RangeMinuteMatches(AdvSearchKind kind, uint8_t wanted, uint8_t reason);

// The first and last matching minute of a camera's day (a 16 x 1,440 reason map).
struct ReasonRange {
    int firstHour = 0, firstMinute = 0, lastHour = 0, lastMinute = 0;
    bool operator==(const ReasonRange&) const = default;
};
std::optional<ReasonRange> FindReasonRange(std::span<const uint8_t> map, int camera, AdvSearchKind kind,
                                           uint8_t wanted);

// [camera][hour]: 1 where some minute of the hour has exactly the wanted reason.
using HourMap = std::array<std::array<uint8_t, 24>, kMapCameras>;
HourMap BuildHourMap(std::span<const uint8_t> map, uint8_t wanted);

// The minutes an event search reads for a camera, in order (minute of the day): each minute with the
// wanted reason in the window's marked hours; a run of them begins one minute early (none before
// 00:00).
std::vector<int> EventScanMinutes(std::span<const uint8_t> map, const HourMap& hours, int camera,
                                  uint8_t wanted, int startHour, int startMinute, int endHour, int endMinute);

// Row texts: "Cam 01   10 : 00 : 00" and, for a period, "...  -  10 : 00 : 05". `camWord` is the
// skin's word for camera.
std::string FoundRowText(const std::string& camWord, const FoundSpan& span);

// Matching frames of an event search as found rows. Individual: one row per frame (a frame in the
// same second as the row before adds none). Periodic: frames less than 4 seconds apart make one
// period; a longer gap closes the period as a row and opens the next; Finish lists the open one.
class EventGrouper {
public:
    enum Result { kGoOn, kFull };
    EventGrouper(FoundItemList& list, std::string camWord, uint8_t camera, bool periodic);
    // A frame with the wanted reason at a second of the day; kFull: the list holds its limit (the
    // search stops, nothing added).
    Result Hit(int second, const FoundItemPosition& position);
    // The search ended: the open period's row. False when the list was full.
    bool Finish();

private:
    void Add(const FoundSpan& span, const FoundItemPosition& position);

    FoundItemList& m_List;
    std::string m_CamWord;
    uint8_t m_Camera;
    bool m_bPeriodic;
    int m_nState = 0;  // 0 none open, 1 one second, 2 and up extended
    int m_nFirst = 0, m_nLast = 0;
    FoundItemPosition m_Position;
};

// ---- detection areas ------------------------------------------------------------------------------

// Block columns and rows an area covers, inclusive.
struct BlockRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const BlockRect&) const = default;
};
// `frame` is the view's picture rectangle grown by one pixel; `area` lies within it; the frame's
// pixel size is width x height.
BlockRect MapAreaToBlocks(const RECT& frame, const RECT& area, int width, int height);
inline int BlocksPerRow(int width) {
    return (width + 15) / 16;
}

// The areas a search tests: taken as a copy, so the view may be edited while frames are tested.
class MotionAreas {
public:
    MotionAreas() = default;
    MotionAreas(const RECT& frame, std::span<const RECT> areas);
    int Count() const { return m_nCount; }
    const RECT& Area(int i) const { return m_Areas[size_t(i)]; }
    const RECT& Frame() const { return m_Frame; }
    // Tests one frame's block figures (`sums` null: the wavelet codec's own marks in `counts`); the
    // block grid is BlocksPerRow(width) wide and (height + 15) / 16 high, and both arrays cover it.
    // Bit i set: area i fired.
    uint8_t Test(int width, int height, const uint8_t* counts, const uint32_t* sums, int sensitivity);
    const BlockRect& Blocks(int i) const { return m_Blocks[size_t(i)]; }

private:
    RECT m_Frame{};
    std::array<RECT, 3> m_Areas{};
    int m_nCount = 0;
    std::array<BlockRect, 3> m_Blocks{};
    int m_nWidth = 0, m_nHeight = 0;  // the size the blocks were mapped for
};

// The view's areas as the mouse draws them: up to `max` (1, or 3 with multi area) rectangles dragged
// inside the frame rectangle once a frame of the chosen camera is on show.
class AreaEditor {
public:
    void SetFrame(const RECT& frame) { m_Frame = frame; }
    const RECT& Frame() const { return m_Frame; }
    void SetMaxAreas(int max) { m_nMax = max; }
    int MaxAreas() const { return m_nMax; }
    void SetEditable(bool editable) { m_bEditable = editable; }
    void SetFrameValid(bool valid) { m_bFrameValid = valid; }
    bool Editable() const { return m_bEditable; }
    bool FrameValid() const { return m_bFrameValid; }

    // False when no drag starts (outside the frame, inside an area, at the limit, not editable).
    bool Press(int x, int y);
    // The point is kept inside the frame rectangle.
    void Move(int x, int y);
    // True when a drag ended (the area is final).
    bool Release();
    bool Dragging() const { return m_bDragging; }
    void Clear() {
        m_nCount = 0;
        m_bDragging = false;
    }
    // Add All: one area over the whole frame.
    void CoverAll();

    int Count() const { return m_nCount; }
    const RECT& Area(int i) const { return m_Areas[size_t(i)]; }
    MotionAreas Snapshot() const {
        return MotionAreas(m_Frame, std::span<const RECT>(m_Areas.data(), size_t(m_nCount)));
    }

private:
    RECT m_Frame{};
    std::array<RECT, 3> m_Areas{};
    int m_nCount = 0;
    int m_nMax = 1;
    bool m_bEditable = false;
    bool m_bFrameValid = false;
    bool m_bDragging = false;
    int m_nAnchorX = 0, m_nAnchorY = 0;
};

}  // namespace oku::search
