// The advanced search over a store reader: the motion search (every frame of one camera in a time
// window measured by the decoder front end and tested against the detection areas) and the event
// search (the frames of the minutes whose recording reason is the wanted one, grouped into rows). It
// runs where its reader and decoder live (the page's player thread, or a recorder answering a remote
// search) and polls `stop` between frames.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "libs/store/FrameData.h"
#include "libs/store/Search.h"
#include "search/core/AdvancedSearch.h"
#include "search/decoder/VideoDecoder.h"

namespace oku::search {

// One camera on one day, from the first minute's :00 to the last minute's :59.
struct SearchWindow {
    SYSTEMTIME day{};
    uint8_t camera = 0;
    int startMinute = 0;  // minute of the day
    int endMinute = 1439;
    // Find Next goes on from the frame on show: frames up to this second of the day are passed over
    // (the last of them is the reference). -1: from the window's start.
    int afterSecond = -1;
};

// A hit of a motion search: the frame's time and place and the areas that fired (bit i: area i).
struct MotionHit {
    tagFrameInfo info{};
    FoundItemPosition position;
    uint8_t areas = 0;
};

class AdvancedSearcher {
public:
    enum Outcome { kEnded, kStopped, kFull, kFailed };

    // The decoder must be open; the searcher prepares its motion buffers.
    AdvancedSearcher(CSearch& reader, CVideoDecoder& decoder);

    // Motion search: the first frame of the window is the reference, each later frame is tested;
    // `hit` hears every frame an area fired in and returns false to stop (Find Next).
    Outcome FindMotion(const SearchWindow& window, MotionAreas areas, int sensitivity,
                       const std::function<bool(const MotionHit&)>& hit, const std::atomic<bool>& stop);
    // The same with rows for the found list: "Cam 01   h : m : s" with the fired areas' names.
    Outcome FindMotionRows(const SearchWindow& window, const MotionAreas& areas, int sensitivity,
                           const std::vector<std::string>& names, const std::string& camWord, bool findNext,
                           FoundItemList& list, const std::atomic<bool>& stop);
    // Event search over the day's minute map (read here): rows by the grouper.
    Outcome FindEvents(const SearchWindow& window, uint8_t wanted, bool periodic, const std::string& camWord,
                       FoundItemList& list, const std::atomic<bool>& stop);

    // Frames decoded and measured by the searches so far.
    int64_t FramesMeasured() const { return m_nMeasured; }

private:
    bool Measure(const tagFrameInfo& info, CFrameData& frame, bool prime, int sensitivity, MotionAreas& areas,
                 uint8_t& fired);
    FoundItemPosition CurrentPosition() const;

    CSearch& m_Reader;
    CVideoDecoder& m_Decoder;
    CFrameData m_Frame;
    int64_t m_nMeasured = 0;
};

// The advanced page's player over a store reader: one camera's next frame forward or back within a
// limit. An inter frame (codec types 1 and 2) met without its predecessors decoded first needs its key
// frame and the frames between: `feed` hears each of them, in order, before the step's frame is
// decoded. The page's own player and a recorder answering a remote page step alike.
class AdvancedStepper {
public:
    static constexpr int kNoKeyFrame = 28;  // the message "Could not find KeyFrame."
    using Feed = std::function<void(const tagFrameInfo&, CFrameData&)>;

    // The reader's cursor onto the camera's frame at `second` of `day` (the minute's first frame, then
    // forward to that second); SEARCH_OK with `info` and `frame` holding it. The reader's map is then
    // of `day`.
    int Seek(CSearch& reader, const SYSTEMTIME& day, uint8_t camera, int second, tagFrameInfo& info,
             CFrameData& frame);
    // From the frame in `info` (the cursor standing on it), the next frame in play mode `mode` up to
    // `limit`: SEARCH_OK with `info` and `frame` holding it; the reader's other results, or
    // kNoKeyFrame, end play. Backward steps of codec method 1 go from key frame to key frame.
    int Step(CSearch& reader, uint8_t mode, uint8_t camera, std::time_t limit, tagFrameInfo& info,
             CFrameData& frame, const Feed& feed);
    // The decoder no longer holds the frames before the next one.
    void Unprime() { m_bPrimed = false; }

private:
    static constexpr int kMaxSeek = 60 * 60;
    CFrameData m_Key;
    bool m_bPrimed = false;
};

}  // namespace oku::search
