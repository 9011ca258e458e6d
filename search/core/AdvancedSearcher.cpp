/*
 * Searches a store reader's day for motion or recording events, and steps a player through the
 * same store. Each search checks its window, has the reader load the day's minute map, then moves
 * the reader's one cursor frame by frame, reusing a single frame buffer. Motion hits leave through
 * a callback, which the row search turns into list entries; event frames go to a grouper. The
 * stepper keeps one flag telling whether the decoder already holds what the next inter frame
 * builds on, and feeds the key frame chain when it does not.
 */
#include "search/core/AdvancedSearcher.h"

#include "platform/LocalTime.h"
#include "platform/Log.h"

namespace oku::search {

namespace {
// Date fields come from the day and time fields from the minute: 1439 gives 23:59. There is no
// range check, so callers pass a minute already known to lie within the day.
SYSTEMTIME AtMinute(const SYSTEMTIME& day, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = day.wYear;
    t.wMonth = day.wMonth;
    t.wDay = day.wDay;
    t.wHour = uint16_t(minute / 60);
    t.wMinute = uint16_t(minute % 60);
    t.wSecond = uint16_t(second);
    return t;
}
int SecondOfDay(const SYSTEMTIME& t) {
    return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}
// Longest run of steps without a frame: 63 in a row go on, the 64th ends the search.
constexpr int kMaxMissing = 64;
// Both minutes are inclusive, so equal ones give a one-minute window. afterSecond is not checked
// here.
bool WindowOk(const SearchWindow& w) {
    return w.camera < kMapCameras && w.startMinute >= 0 && w.endMinute < kDayMinutesOfMap &&
           w.startMinute <= w.endMinute;
}
}  // namespace

AdvancedSearcher::AdvancedSearcher(CSearch& reader, CVideoDecoder& decoder)
    : m_Reader(reader), m_Decoder(decoder) {
    m_Decoder.Prepare(1, 0);
}

// Describes where the reader's cursor stands now, so it has to be called before the next frame is
// fetched.
FoundItemPosition AdvancedSearcher::CurrentPosition() const {
    uint8_t drive = 0;
    uint32_t set = 0, entry = 0;
    m_Reader.GetCurFrameFileInfo(1, drive, set, entry);
    return {drive, set, entry};
}

// True means the frame was decoded, not that anything moved. With `prime` the picture becomes the
// reference and no area is tested.
bool AdvancedSearcher::Measure(const tagFrameInfo& info, CFrameData& frame, bool prime, int sensitivity,
                               MotionAreas& areas, uint8_t& fired) {
    // Cleared before the early returns, so a frame that fails to decode cannot report the previous
    // frame's areas.
    fired = 0;
    int width = 0, height = 0;
    const int codec = frame.GetCodecType();
    if (!frame.GetResolution(width, height)) return false;
    if (!m_Decoder.DecodeFrame(frame.GetDataBuff(), frame.GetDataLength(), m_Decoder.WorkImage(),
                               CVideoDecoder::kImageSize, &width, &height, info.nCamera, codec, 0, 0))
        return false;
    ++m_nMeasured;
    if (prime) {
        m_Decoder.PrimeReference(uint16_t(width), uint16_t(height));
        return true;
    }
    // Must run before the test below, which reads the counts and sums it leaves in the decoder.
    m_Decoder.DetectMotion(uint16_t(width), uint16_t(height), sensitivity, info.nCamera, uint8_t(codec));
    // Wavelet frames carry the codec's own marks (no sums).
    fired = areas.Test(width, height, m_Decoder.MotionCounts(), codec == 1 ? nullptr : m_Decoder.MotionSums(),
                       sensitivity);
    return true;
}

// `areas` is taken by value because Measure works on it through a non-const reference; the
// caller's copy stays as it was.
AdvancedSearcher::Outcome AdvancedSearcher::FindMotion(const SearchWindow& window, MotionAreas areas,
                                                       int sensitivity,
                                                       const std::function<bool(const MotionHit&)>& hit,
                                                       const std::atomic<bool>& stop) {
    if (!WindowOk(window) || areas.Count() == 0) return kFailed;
    if (m_Reader.Read_MinuteInfo(window.day.wYear, window.day.wMonth, window.day.wDay) != SEARCH_OK)
        return kFailed;
    SYSTEMTIME at = AtMinute(window.day, window.startMinute, 0);
    // Second 59 makes the last minute inclusive: minutes 0 to 0 cover 00:00:00 to 00:00:59.
    const std::time_t limit = oku::fromSystemTime(AtMinute(window.day, window.endMinute, 59));
    tagFrameInfo info{};
    int r = m_Reader.PlayFrameData(1, &at, limit, window.camera, &info, &m_Frame);
    if (r != SEARCH_OK) return r == SEARCH_NO_FRAME ? kEnded : kFailed;
    if (oku::fromSystemTime(info.time) > limit) return kEnded;
    // Frames that cannot be measured (an inter frame before its key frame) are passed over until one
    // can be the reference.
    bool primed = false;
    uint8_t fired = 0;
    int missing = 0;
    for (;;) {
        if (stop.load()) return kStopped;
        const SYSTEMTIME& t = info.time;
        // With afterSecond 3600, every frame up to 01:00:00 replaces the reference and the first
        // one at 01:00:01 is tested against the last of them. If that last one fails to decode,
        // `primed` drops to false and the next good frame is the reference. With -1 this branch is
        // never taken.
        if (t.wHour * 3600 + t.wMinute * 60 + t.wSecond <= window.afterSecond) {
            primed = Measure(info, m_Frame, true, sensitivity, areas, fired);
        } else if (!primed) {
            primed = Measure(info, m_Frame, true, sensitivity, areas, fired);
        } else if (Measure(info, m_Frame, false, sensitivity, areas, fired) && fired) {
            if (!hit({info, CurrentPosition(), fired})) return kStopped;
        }
        r = m_Reader.NextFrameData(1, window.camera, limit, &info, &m_Frame, 0);
        // A step that found nothing to show goes on, but not without end.
        if (r == SEARCH_NO_FRAME && ++missing < kMaxMissing) continue;
        if (r != SEARCH_OK) return r == SEARCH_END || r == SEARCH_NO_FRAME ? kEnded : kFailed;
        // Only consecutive misses count towards the limit.
        missing = 0;
    }
}

AdvancedSearcher::Outcome AdvancedSearcher::FindMotionRows(const SearchWindow& window,
                                                           const MotionAreas& areas, int sensitivity,
                                                           const std::vector<std::string>& names,
                                                           const std::string& camWord, bool findNext,
                                                           FoundItemList& list,
                                                           const std::atomic<bool>& stop) {
    // Tells a stop caused by a full list from one caused by Find Next or the stop flag; FindMotion
    // returns kStopped for all three.
    bool full = false;
    const Outcome o = FindMotion(
        window, areas, sensitivity,
        [&](const MotionHit& h) {
            std::string detail;
            // Bits 0 and 2 set with names A, B, C give "A, C".
            for (int i = 0; i < 3; ++i)
                if (h.areas & (1u << i)) {
                    if (!detail.empty()) detail += ", ";
                    if (size_t(i) < names.size()) detail += names[size_t(i)];
                }
            const int s = SecondOfDay(h.info.time);
            const FoundSpan span{s, s, h.info.nCamera};
            list.AddItem(FoundRowText(camWord, span), h.position, detail, span);
            // Tested after adding, so the row that fills the list is kept.
            full = list.Count() >= kMaxFoundRows;
            return !findNext && !full;
        },
        stop);
    if (full) return kFull;
    // Find Next halting on its own hit counts as a normal end; kStopped is left for the caller's
    // stop flag.
    return o == kStopped && findNext && !stop.load() ? kEnded : o;
}

AdvancedSearcher::Outcome AdvancedSearcher::FindEvents(const SearchWindow& window, uint8_t wanted,
                                                       bool periodic, const std::string& camWord,
                                                       FoundItemList& list, const std::atomic<bool>& stop) {
    if (!WindowOk(window) || wanted == 0) return kFailed;
    if (m_Reader.Read_MinuteInfo(window.day.wYear, window.day.wMonth, window.day.wDay) != SEARCH_OK)
        return kFailed;
    // A view into the reader's own map, not a copy. The minutes to visit are worked out from it
    // before any frame is fetched.
    const std::span<const uint8_t> map(m_Reader.GetMinuteInfo(), size_t(kMapCameras) * kDayMinutesOfMap);
    const HourMap hours = BuildHourMap(map, wanted);
    EventGrouper grouper(list, camWord, window.camera, periodic);
    // Minutes are split into hour and minute: a window of 90 to 150 goes in as 1, 30, 2, 30.
    const std::vector<int> minutes =
        EventScanMinutes(map, hours, window.camera, wanted, window.startMinute / 60, window.startMinute % 60,
                         window.endMinute / 60, window.endMinute % 60);
    tagFrameInfo info{};
    for (int minute : minutes) {
        const SYSTEMTIME at = AtMinute(window.day, minute, 0);
        if (m_Reader.GetFrameData(&at, window.camera, &info, &m_Frame) != SEARCH_OK) continue;
        // Keeps the inner loop within its minute, so frames of a following listed minute are not
        // met twice.
        const std::time_t until = oku::fromSystemTime(AtMinute(window.day, minute, 59));
        // The reason is compared whole, not bit by bit: for wanted 2, flags 0x02 and 0x82 match
        // but 0x03 does not.
        for (;;) {
            // The sound mark is not a reason.
            if ((info.nFlags & 0x7F) == wanted &&
                grouper.Hit(SecondOfDay(info.time), CurrentPosition()) == EventGrouper::kFull)
                return kFull;
            if (stop.load()) {
                grouper.Finish();
                return kStopped;
            }
            // Any result but SEARCH_OK ends this minute only; the search goes on with the next.
            if (m_Reader.NextFrameData(1, window.camera, until, &info, &m_Frame, 0) != SEARCH_OK) break;
        }
    }
    return grouper.Finish() ? kEnded : kFull;
}

}  // namespace oku::search

// ---- the player ---------------------------------------------------------------------------------------

namespace oku::search {

// The primed flag falls even when the seek fails, since the decoder's last frames no longer lead
// up to the cursor.
int AdvancedStepper::Seek(CSearch& reader, const SYSTEMTIME& day, uint8_t camera, int second,
                          tagFrameInfo& info, CFrameData& frame) {
    m_bPrimed = false;
    if (camera >= kMapCameras || second < 0 || second >= kDayMinutesOfMap * 60) return SEARCH_END;
    SYSTEMTIME t = AtMinute(day, second / 60, 0);
    if (reader.Read_MinuteInfo(day.wYear, day.wMonth, day.wDay) != SEARCH_OK ||
        reader.GetFrameData(&t, camera, &info, &frame) != SEARCH_OK)
        return SEARCH_END;
    // Second 3725 starts at 01:02:00 and walks forward until a frame is at 01:02:05 or later, or a
    // step fails; either way the seek succeeds.
    const std::time_t until = oku::fromSystemTime(AtMinute(day, second / 60, second % 60));
    for (int n = 0; n < kMaxSeek && oku::fromSystemTime(info.time) < until; ++n)
        if (reader.NextFrameData(1, camera, until, &info, &frame, 0) != SEARCH_OK) break;
    return SEARCH_OK;
}

int AdvancedStepper::Step(CSearch& reader, uint8_t mode, uint8_t camera, std::time_t limit,
                          tagFrameInfo& info, CFrameData& frame, const Feed& feed) {
    const bool backward = AdvIsBackward(mode);
    int r = reader.NextFrameData(backward ? 0 : 1, camera, limit, &info, &frame, 0);
    while (backward && r == SEARCH_OK && frame.GetCodecMethod() == 1 && !frame.IsKeyFrame())
        r = reader.NextFrameData(0, camera, limit, &info, &frame, 0);
    if (r != SEARCH_OK) return r;
    const int codec = frame.GetCodecType();
    if (codec != 1 && codec != 2) return SEARCH_OK;
    // Going forward, the following inter frames build on this key frame. Going back, the next
    // frame belongs to an earlier one, so the flag falls.
    if (frame.IsKeyFrame()) {
        m_bPrimed = !backward;
        return SEARCH_OK;
    }
    if (m_bPrimed) return SEARCH_OK;
    // The key frame chain is read into separate buffers, leaving the step's own frame in `info`
    // and `frame` untouched.
    tagFrameInfo work{};
    const int entry = reader.GetKeyData(uint32_t(info.nKeyEntry), camera, &work, &m_Key);
    if (entry < 0) return kNoKeyFrame;
    const uint32_t keyEntry = uint32_t(info.nKeyEntry) > 0xfffb ? 0 : uint32_t(info.nKeyEntry);
    if (keyEntry != uint32_t(entry)) feed(work, m_Key);
    // Method 1 frames need every frame since the key frame; for other methods the key frame alone
    // is enough.
    const bool chained = frame.GetCodecMethod() == 1;
    while (chained && reader.NextKeyData(camera, entry, &work, &m_Key) == 1) feed(work, m_Key);
    m_bPrimed = !(backward && chained);
    return SEARCH_OK;
}

}  // namespace oku::search
