/*
 * Works out, without touching a widget, what the search window should show and do. The rules are
 * const or static methods that read the window's fields and return plain values, such as control
 * states, plans, captions and time ranges, for the caller to apply. Rules about recordings look
 * cells up through MapReason in the map last handed to SetMap, so until a map is set the day
 * counts as empty. Only the counter's click and key handlers, SetMap and SetRecordedDays change
 * the model here.
 */
#include "search/core/SearchWindowModel.h"

#include <algorithm>
#include <cstdio>

#include "platform/LocalTime.h"

namespace oku::search {

namespace {
constexpr int kTransport[] = {IDC_BACKPLAY, IDC_PAUSE,    IDC_STOP, IDC_PLAY,
                              IDC_FIRST,    IDC_PREVIOUS, IDC_NEXT, IDC_LAST};
// Print, save, colour and the two hidden buttons: they work on the one picture of split 0.
constexpr int kImageButtons[] = {IDC_PRINT, IDC_SAVE, IDC_COLOR, IDC_PLUS, IDC_MINUS};
// The toggle buttons among the transport controls, whose check marks both enable methods clear
// whichever way they switch.
constexpr int kChecked[] = {IDC_PLAY, IDC_BACKPLAY, IDC_PAUSE};
constexpr int kCounterCorner = 31;
// First of four consecutive bitmap ids, one per lamp position. LampAt adds 0 to 3, so the two sets
// must stay contiguous.
constexpr int kLampOff = 194;
constexpr int kLampOn = 198;
}  // namespace

SearchWindowModel::SearchWindowModel() = default;
SearchWindowModel::~SearchWindowModel() = default;

// Builds the states in layers, where a later write to the same id replaces an earlier one. A
// control missing from the result is one this call has no say in, for example the image buttons
// when the split is not 0.
ControlStates SearchWindowModel::EnableControls(bool enable, bool all) const {
    ControlStates s;
    s.unchecked.assign(std::begin(kChecked), std::end(kChecked));
    for (int id : kTransport) s.enabled[id] = enable;
    if (m_nSplit == 0)
        for (int id : kImageButtons) s.enabled[id] = enable;
    if (all) {
        for (int id : {IDC_SINGLE, IDC_MULTI, IDC_PANORAMA, IDC_FULL, IDC_SECONDS, IDC_ADVANCED, IDC_GOTO})
            s.enabled[id] = enable;
        // The index button is left out of the result for a remote window, so neither enabling nor
        // disabling touches it.
        if (!m_nRemote) s.enabled[IDC_INDEX] = enable;
        for (int id : {IDC_SETUP, IDC_UPDATE, IDC_CALENDAR, IDC_SPEED}) s.enabled[id] = enable;
        s.timeBarBusy = enable ? 0 : 1;
    }
    // The sound-only set is merged last so that its disabled entries win even when enable is true.
    // Setup, update, calendar and the busy flag are not in that set and keep what was chosen
    // above.
    if (m_Settings.playSetting == kSoundOnly) {
        const ControlStates sound = EnableSoundControls(false);
        for (const auto& [id, on] : sound.enabled) s.enabled[id] = on;
        s.unchecked = sound.unchecked;
        s.eventMode = sound.eventMode;
        s.eraseOverlay = sound.eraseOverlay;
    } else {
        s.eventMode = 1;
    }
    return s;
}

// Unlike EnableControls, this covers the image buttons in every split and has no entry for setup,
// update or calendar, so those stay usable when EnableControls merges the result.
ControlStates SearchWindowModel::EnableSoundControls(bool enable) const {
    ControlStates s;
    s.unchecked.assign(std::begin(kChecked), std::end(kChecked));
    for (int id : kTransport) s.enabled[id] = enable;
    for (int id : kImageButtons) s.enabled[id] = enable;
    for (int id :
         {IDC_SINGLE, IDC_MULTI, IDC_PANORAMA, IDC_FULL, IDC_SECONDS, IDC_ADVANCED, IDC_GOTO, IDC_SPEED})
        s.enabled[id] = enable;
    if (!m_nRemote) s.enabled[IDC_INDEX] = enable;
    s.eventMode = enable ? 1 : 0;
    s.eraseOverlay = !enable;
    return s;
}

// Bit 3 wraps round to the leftmost place. With x 10, width 20 and gap 5, bit 2 switched on gets
// position 3, so x is 10 + 3 * 25 = 85 and the bitmap is 198 + 3 = 201.
LampPlace SearchWindowModel::LampAt(int bit, bool on, int x, int y, int width, int gap) {
    const int position = (bit + 1) % 4;
    return LampPlace{x + position * (width + gap), y, (on ? kLampOn : kLampOff) + position};
}

std::string SearchWindowModel::FrameTimeText(const SYSTEMTIME& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

// Divides by 1024.0 to keep the fraction: 1536 bytes give "1.50 KB".
std::string SearchWindowModel::SizeText(uint32_t payloadLength) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.2f KB", payloadLength / 1024.0);
    return text;
}

std::string SearchWindowModel::FormatDate(uint8_t dateOrder, uint16_t year, uint16_t month, uint16_t day) {
    char text[32];
    // Any order other than 1 or 2 falls through to year-month-day.
    if (dateOrder == 1)
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
    else if (dateOrder == 2)
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", day, month, year);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// Picks the lowest-numbered camera with any recording, not the camera that recorded last. Rows are
// read as hours and columns as minutes, so the map must be the minute map, not the seconds one.
LatestRecording SearchWindowModel::FindLatestRecording(int width) const {
    LatestRecording found;
    auto recorded = [this](int camera, int minute) {
        return MapReason(camera, minute / 60, minute % 60) != 0;
    };
    int first = -1, latest = -1;
    // The outer condition on first ends the camera search, since the break only leaves the minute
    // loop.
    for (int camera = 0; camera < 16 && first < 0; ++camera)
        for (int m = kDayMinutes - 1; m >= 0; --m)
            if (recorded(camera, m)) {
                first = camera;
                latest = m;
                break;
            }
    if (first < 0) return found;
    found.found = true;
    found.camera = first;
    found.hour = latest / 60;
    found.minute = latest % 60;

    // The camera and the three after it: their latest minute and the run of recordings ending there.
    const int last = std::min(first + 3, 15);
    auto any = [&](int m) {
        for (int camera = first; camera <= last; ++camera)
            if (recorded(camera, m)) return true;
        return false;
    };
    // The group's end can lie later than the minute found above, because another of the cameras
    // may have recorded longer. At least one minute is known to be recorded, so stopping at 0
    // without testing it is correct.
    int end = kDayMinutes - 1;
    while (end > 0 && !any(end)) --end;
    int start = end;
    while (start > 0 && any(start - 1)) --start;
    const int length = end - start + 1;
    // One unit of width stands for one minute. A run shorter than the bar is centred: minutes 600
    // to 699 with width 400 give 600 - 150 = 450. A longer run is aligned to its end: minutes 100
    // to 899 give 899 - 400 + 1 = 500, so the last minute sits at the right edge.
    int scroll = length < width ? start - (width - length) / 2 : end - width + 1;
    scroll = std::min(scroll, kDayMinutes - width);
    // The lower bound is applied last, so a bar wider than the day gives 0 instead of a negative
    // offset.
    found.scroll = std::max(scroll, 0);
    return found;
}

StartPlan SearchWindowModel::PlanStart(uint8_t mode, bool serviceAccount) {
    StartPlan plan;
    // Mode 0 is settled before the service account check, so that flag has no effect on it.
    if (mode == 0) {
        plan.loadStore = true;
        return plan;
    }
    // Overrides the launch mode: even mode 1 then loads the local store and does not connect.
    if (serviceAccount) {
        plan.clearLogin = true;
        plan.messageId = 98;  // "Connect first to DVR with ID and Password"
        plan.loadStore = true;
        return plan;
    }
    switch (mode) {
        case 1:
            plan.connect = true;
            break;
        case 2:
            plan.messageId = 86;  // the client is on a modem call
            plan.loadStore = true;
            break;
        case 3:
            plan.messageId = 87;  // the client holds several recorders
            plan.loadStore = true;
            break;
        default:
            break;  // the window stays without data until Update or a connection
    }
    return plan;
}

// Compares the choice with the current fields and changes neither. Only the play setting, the data
// source and the backup drive are compared, and a choice equal in these gives an empty plan. When
// both the play setting and the source differ, the play setting's entry comes first in baseInfo.
SetupPlan SearchWindowModel::PlanSetup(const SetupChoice& chosen) const {
    SetupPlan plan;
    if (chosen.playSetting != m_Settings.playSetting) {
        plan.stopAll = true;
        plan.playSettingChanged = true;
        plan.baseInfo.push_back({0x08, "", -1, chosen.playSetting});
        plan.reload = true;
    }
    if (chosen.dataSource != m_nDataSource) {
        plan.stopAll = true;
        plan.sourceChanged = true;
        plan.saveBookmarks = !m_nRemote;
        // The bookmarks belong to the source being left, so the old source and drive are recorded
        // here, not the chosen ones.
        plan.bookmarkSource = m_nDataSource;
        plan.bookmarkDrive = m_nBackupDrive;
        if (chosen.dataSource == kNormalStore) {
            plan.loadingMessage = 19;  // "Loading Normal Data..."
            plan.baseInfo.push_back({0x06, kNormalFolder, -1, 0});
        } else {
            plan.loadingMessage = 18;  // "Loading Backup Data..."
            plan.baseInfo.push_back({0x06, kBackupFolder, chosen.backupDrive, 0});
        }
        // Both sources are the same here, so this is backup to backup with another drive. A
        // different drive chosen along with the normal store is ignored.
        plan.reload = true;
    } else if (chosen.dataSource == kBackupStore && chosen.backupDrive != m_nBackupDrive) {
        plan.stopAll = true;
        plan.sourceChanged = true;
        plan.loadingMessage = 18;
        plan.saveBookmarks = !m_nRemote;
        plan.bookmarkSource = kBackupStore;
        plan.bookmarkDrive = m_nBackupDrive;
        plan.baseInfo.push_back({0x06, kBackupFolder, chosen.backupDrive, 0});
        plan.reload = true;
    }
    return plan;
}

bool SearchWindowModel::ScreenFits(int screenWidth, int screenHeight, int layoutWidth, int layoutHeight) {
    return screenWidth >= layoutWidth && screenHeight >= layoutHeight;
}

// Looks up enabling in a table and then decides the checks in a switch. Both step modes reach the
// default case, so they leave check marks and image buttons as they are.
ButtonStates SearchWindowModel::ButtonStatesFor(uint8_t mode, bool pauseChecked) const {
    // Columns: first, previous, back play, play, next, last, pause, stop; -1 leaves the button alone.
    static constexpr int kIds[8] = {IDC_FIRST, IDC_PREVIOUS, IDC_BACKPLAY, IDC_PLAY,
                                    IDC_NEXT,  IDC_LAST,     IDC_PAUSE,    IDC_STOP};
    // Rows are indexed by PlayMode, so the order of that enum and of kIds must match the table.
    // Besides 1 and 0, -1 adds no entry and 2 takes the value of pauseChecked.
    static constexpr int kTable[8][8] = {
        {1, 1, 1, 1, 1, 1, 0, 0},  {1, 1, 1, 0, 1, 1, 1, 1},  {1, 1, 0, 1, 1, 1, 1, 1},
        {1, -1, 1, 1, 1, 1, 2, 1}, {1, 1, 1, 1, -1, 1, 2, 1}, {0, 0, 0, 1, 1, 1, 0, 1},
        {1, 1, 1, 0, 0, 0, 0, 1},  {1, 1, 1, 1, 1, 1, 1, 1},
    };
    ButtonStates b;
    // Keeps the row index inside the table; an unknown mode changes nothing.
    if (mode > kPaused) return b;
    for (int i = 0; i < 8; ++i) {
        const int v = kTable[mode][i];
        if (v == 2)
            b.enabled[kIds[i]] = pauseChecked;  // pause keeps its own check's state
        else if (v >= 0)
            b.enabled[kIds[i]] = v == 1;
    }
    const bool split0 = m_nSplit == 0;
    switch (mode) {
        case kStill:
        case kFirstFrame:
        case kLastFrame:
            // With setChecks set and no button listed as checked, all check marks end up cleared.
            b.setChecks = true;
            b.imageButtons = split0 ? 1 : -1;
            break;
        case kPlay:
        case kBackPlay:
            b.setChecks = true;
            b.checked = {mode == kPlay ? IDC_PLAY : IDC_BACKPLAY};
            b.imageButtons = 0;
            break;
        case kPaused:
            b.setChecks = true;
            // Pressed again while checked, pause hands back to the direction it interrupted.
            if (pauseChecked)
                b.checked = {m_nModeBeforePause == kPlay ? IDC_PLAY : IDC_BACKPLAY};
            else
                b.checked = {IDC_PAUSE};
            b.imageButtons = split0 ? 1 : -1;
            break;
        default:
            break;
    }
    return b;
}

// Only play, pause and stop get entries. Modes other than still, play and paused return an empty
// result that changes nothing.
ButtonStates SearchWindowModel::SoundButtonStatesFor(uint8_t mode, uint8_t modeBeforePause,
                                                     bool pauseChecked) {
    ButtonStates b;
    switch (mode) {
        case kStill:
            b.setChecks = true;
            b.enabled = {{IDC_PLAY, true}, {IDC_PAUSE, false}, {IDC_STOP, false}};
            break;
        case kPlay:
            b.setChecks = true;
            b.checked = {IDC_PLAY};
            b.enabled = {{IDC_PLAY, false}, {IDC_PAUSE, true}, {IDC_STOP, true}};
            break;
        case kPaused:
            b.setChecks = true;
            // Any interrupted mode other than kPlay, kStill included, selects the back play
            // button.
            if (pauseChecked)
                b.checked = {modeBeforePause == kPlay ? IDC_PLAY : IDC_BACKPLAY};
            else
                b.checked = {IDC_PAUSE};
            b.enabled = {{IDC_PLAY, true}, {IDC_PAUSE, true}, {IDC_STOP, true}};
            break;
        default:
            break;
    }
    return b;
}

// Scans outward from the current position for each camera and keeps the widest result. In minute
// mode at 10:30, with recordings at 08:05 and 14:20, the range is 08:05:00 to 14:20:59. The map's
// layout is judged by m_bSecondsMode, so that flag must agree with the map last set.
PlayRange SearchWindowModel::ComputePlayRangeFor() const {
    // Rows and columns of the map: hours and minutes, or in seconds mode minutes of the window and
    // seconds.
    int row = m_CurrentTime.wHour, column = m_CurrentTime.wMinute;
    if (m_bSecondsMode) {
        row = m_CurrentTime.wHour * 60 + m_CurrentTime.wMinute - m_nMapBaseMinute;
        column = m_CurrentTime.wSecond;
    }
    // A position outside the map is moved to its nearest edge so that the scans start on a real
    // cell.
    row = std::clamp(row, 0, 23);
    column = std::clamp(column, 0, 59);
    // Turns a cell back into a time on the date of m_CurrentTime. A minute cell covers 60 seconds,
    // so lastSecond picks its beginning or end; in seconds mode the column is already the second
    // and lastSecond is unused.
    auto timeAt = [this](int r, int c, int lastSecond) {
        SYSTEMTIME t = m_CurrentTime;
        t.wMilliseconds = 0;
        if (m_bSecondsMode) {
            const int minute = m_nMapBaseMinute + r;
            t.wHour = uint16_t(minute / 60);
            t.wMinute = uint16_t(minute % 60);
            t.wSecond = uint16_t(c);
        } else {
            t.wHour = uint16_t(r);
            t.wMinute = uint16_t(c);
            t.wSecond = uint16_t(lastSecond);
        }
        return oku::fromSystemTime(t);
    };
    SYSTEMTIME first{}, last{};
    first.wYear = 1970;
    first.wMonth = 1;
    first.wDay = 2;
    last.wYear = 2038;
    last.wMonth = 1;
    last.wDay = 18;
    // Start is seeded with the late date and end with the early one, so that the first cell found
    // replaces either through min or max. A bound for which no cell is found keeps its seed.
    PlayRange range{oku::fromSystemTime(last), oku::fromSystemTime(first)};
    // Stops at the sixteenth camera: with camera 12 selected and split 4, 12 + 9 = 21 becomes 16.
    const int bound = std::min(16, m_nSelectedCamera + kSplitCounts[std::clamp(m_nSplit, 0, 7)]);
    for (int camera = m_nSelectedCamera; camera < bound; ++camera) {
        // The lambda lets return leave both loops at the first hit, which is the camera's latest
        // cell at or after the position.
        [&] {
            for (int r = 23; r >= row; --r)
                for (int c = 59; c >= (r == row ? column : 0); --c)
                    if (MapReason(camera, r, c)) {
                        range.end = std::max(range.end, timeAt(r, c, 59));
                        return;
                    }
        }();
        // The same from the start of the map, giving the earliest cell up to and including the
        // position.
        [&] {
            for (int r = 0; r <= row; ++r)
                for (int c = 0; c <= (r == row ? column : 59); ++c)
                    if (MapReason(camera, r, c)) {
                        range.start = std::min(range.start, timeAt(r, c, 0));
                        return;
                    }
        }();
    }
    return range;
}

// With keep, the result is 1 in kStill and -1 in other modes. Without it, the result is 0 in
// kStill, kPlay, kNextStep and kPaused, and -1 for back play, the previous step and the first and
// last frame.
int SearchWindowModel::PrimedReset(bool keep) const {
    const bool forward = m_nPlayMode == kPlay || m_nPlayMode == kNextStep;
    if (m_nPlayMode == kStill || (!keep && (forward || m_nPlayMode == kPaused))) return keep ? 1 : 0;
    return -1;
}

int SearchWindowModel::CamerasShown() const {
    return m_nSingleSource ? 1 : kSplitCounts[std::clamp(m_nSplit, 0, 7)];
}

// Works on indexes into kSplitCounts, not pane counts, so the cycle shows 4, 6, 9, 10 and 16
// panes. The single split and split 7 both lead to 1.
int SearchWindowModel::NextMultiSplit(int split) {
    switch (split) {
        case 0:
        case 7:
            return 1;
        case 1:
            return 2;
        case 2:
            return 4;
        case 4:
            return 5;
        case 5:
            return 7;
        default:
            return split;
    }
}

int SearchWindowModel::PaneFor(int camera) const {
    const int split = std::clamp(m_nSplit, 0, 7);
    if (m_nPlayMode != kStill && split == 4 && m_nSingleSource)
        return m_nPaneCounter == 255 ? 0 : (m_nPaneCounter + 1) % 9;
    // A camera before the selected one has no pane, no more than one past the last pane.
    const int pane = camera - int(m_nSelectedCamera);
    // With camera 4 selected and split 1, camera 6 gets pane 2, while camera 8 would need pane 4
    // and gets -1.
    return pane >= 0 && pane < kSplitCounts[split] ? pane : -1;
}

int SearchWindowModel::SecondsBase(int hour, int minute) {
    // The clamp keeps all 24 minutes inside the day: 10:30 gives 619 (10:19), 00:05 gives 0 and
    // 23:50 gives 1416 instead of 1419.
    return std::clamp(hour * 60 + minute - 11, 0, kDayMinutes - 24);
}

// Checks all 16 cameras, whatever the split shows, and needs the minute map. The window is cut at
// the day's ends, so from 1430 only ten minutes are tested.
bool SearchWindowModel::IsValidTime(int minute) const {
    for (int m = std::max(minute, 0); m < std::min(minute + 24, kDayMinutes); ++m)
        for (int camera = 0; camera < 16; ++camera)
            if (MapReason(camera, m / 60, m % 60)) return true;
    return false;
}

// Returns 0, the value of kImageOnly, whenever several cameras or panes are on show.
uint8_t SearchWindowModel::SoundStep() const {
    return m_nSplit == 0 && m_nSingleSource && m_Settings.playSetting != kImageOnly ? m_Settings.playSetting
                                                                                    : 0;
}

std::string SearchWindowModel::CameraCaption(int camera, bool names, const std::string& title,
                                             const std::string& camWord) {
    if (names) {
        // Spaces and tabs alone count as blank; any other title is returned untrimmed.
        if (title.find_first_not_of(" \t") != std::string::npos) return title;
        return camWord + " " + std::to_string(camera + 1);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%2d", camera + 1);
    return text;
}

void SearchWindowModel::OnRightButtonUp(int x, int y) {
    // Accepts 0 to 30 on both axes; a release elsewhere leaves the sequence as it is.
    if (x < 0 || y < 0 || x >= kCounterCorner || y >= kCounterCorner) return;
    // State 0 is idle, 1 to 3 wait for the next letter and 4 shows the counter. A click hides a
    // shown counter and otherwise starts the sequence afresh, even halfway through.
    m_nCounterState = m_nCounterState == 4 ? 0 : 1;
}

void SearchWindowModel::OnCharTyped(char c) {
    if (m_nCounterState < 1 || m_nCounterState > 3) return;
    static constexpr char kSequence[] = {'f', 'p', 's'};
    // State 1 expects 'f', 2 'p' and 3 's', in lower case. A wrong letter drops back to idle, so
    // another click in the corner is needed before trying again.
    m_nCounterState = c == kSequence[m_nCounterState - 1] ? m_nCounterState + 1 : 0;
}

// Shares ownership of the vector, so it lives as long as the model holds it. A null pointer is
// allowed and makes MapReason return 0.
void SearchWindowModel::SetMap(std::shared_ptr<const std::vector<uint8_t>> reasons, bool seconds,
                               uint16_t baseMinute) {
    m_pMap = std::move(reasons);
    m_bMapSeconds = seconds;
    m_nMapBaseMinute = baseMinute;
}

uint8_t SearchWindowModel::MapReason(int camera, int row, int column) const {
    if (!m_pMap || camera < 0 || camera >= 16 || row < 0 || row >= 24 || column < 0 || column >= 60) return 0;
    // Each camera has 1440 cells in 24 rows of 60, in minute and seconds maps alike. Camera 2 at
    // row 10, column 30 is cell 2880 + 630 = 3510. A vector shorter than 16 * 1440 reads as 0 past
    // its end.
    const size_t cell = size_t(camera) * kDayMinutes + size_t(row) * 60 + size_t(column);
    return cell < m_pMap->size() ? (*m_pMap)[cell] : 0;
}

void SearchWindowModel::SetRecordedDays(uint16_t year, uint16_t month, const std::array<uint8_t, 32>& days) {
    // Sixteen slots per year keep months 1 to 12 from colliding: March 2024 is 2024 * 16 + 3 =
    // 32387. A second call for the same month replaces its days.
    m_Months[uint32_t(year) * 16 + month] = days;
}

const std::array<uint8_t, 32>* SearchWindowModel::RecordedDays(uint16_t year, uint16_t month) const {
    auto it = m_Months.find(uint32_t(year) * 16 + month);
    // Null means the month has not been stored, which differs from a month without recordings. The
    // pointer refers into m_Months and is invalid after ForgetRecordedDays.
    return it == m_Months.end() ? nullptr : &it->second;
}

}  // namespace oku::search
