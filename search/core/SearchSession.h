// The search program's session: one object owns the store reader, the decoder front end and the
// playback state, and works them on its own thread ("search-session"). The window sends it commands
// from the GUI thread; each command runs on the session thread in the order sent, and its result comes
// back through the window's Deliver function, which runs it on the GUI thread. Nothing here touches a
// widget.
//
// Loads are serialised: a load, a map read and a frame fetch never overlap, whoever asked for them.
// The work queue is a SessionScheduler, so paced playback can post steps at deadlines; a session that
// is not started runs its queue on the caller's thread through RunPending (tests).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/FrameData.h"
#include "libs/store/Search.h"
#include "platform/ThreadSafety.h"
#include "platform/Win32Types.h"
#include "search/core/SessionScheduler.h"
#include "search/decoder/VideoDecoder.h"

namespace oku::search {

inline constexpr int kSessionCameras = 16;

// A decoded picture: packed 4:2:2, width x 2 bytes a row, top row first.
struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    bool yuy2 = false;  // YUY2 (wavelet frames of YUV type 0), else UYVY
};

// What a load of the store found.
struct StoreSummary {
    int result = 0;       // LoadOkuInformation: 1 recordings, 3 file error, 10 no data
    SYSTEMTIME newest{};  // with result 1 and the newest day asked for: the newest recording's time
    SYSTEMTIME firstRecorded{};
    SYSTEMTIME lastRecorded{};
    // The recorded days of the month the window shows next (the newest one's, else the asked one's).
    uint16_t year = 0;
    uint16_t month = 0;
    std::array<uint8_t, 32> days{};
};

struct MonthDays {
    uint16_t year = 0;
    uint16_t month = 0;
    std::array<uint8_t, 32> days{};
};

// A copy of the reader's reason map after a map read.
struct DayMap {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    bool seconds = false;
    uint16_t baseMinute = 0;
    int result = 0;  // 1 read; 0 not (a second map with nothing within 24 minutes, a file error)
    std::shared_ptr<const std::vector<uint8_t>> reasons;  // kReasonMapSize bytes, camera-major
};

// Where a still step looks: the camera's first frame of the map cell holding `time`.
struct StillRequest {
    SYSTEMTIME time{};
    uint8_t camera = 0;
    bool soundOnly = false;  // nothing is decoded
};

// A frame made current and, unless sound only, decoded.
struct FrameResult {
    int result = 0;       // 1 a frame; 0 nothing recorded there; else the reader's failure (3, 11)
    int messageId = 0;    // a skin string to show: 28 when a key frame could not be found
    tagFrameInfo info{};  // the current frame
    int codec = 0;        // CodecType of the payload
    uint32_t payloadLength = 0;
    char title[kSideBlockSize + 1] = {};     // side block 1: the camera title stored with the frame
    std::shared_ptr<const Picture> picture;  // null when nothing was decoded
};

// Picture buffers that come back when the window lets go of them, so playback does not allocate a
// picture per frame. Thread-safe.
class PicturePool {
public:
    // A picture of at least `bytes` pixels bytes; back in the pool once the last holder drops it.
    std::shared_ptr<Picture> Take(size_t bytes);

private:
    struct Free {
        Mutex lock;
        std::vector<std::unique_ptr<Picture>> pictures OKU_GUARDED_BY(lock);
    };
    std::shared_ptr<Free> m_pFree = std::make_shared<Free>();
};

// How a step came to its frame: a still frame or a jump primes a delta frame's decoder from the key
// frame; forward play keeps a primed decoder; backward steps of key-frame-only codecs keep nothing.
enum class StepKind { kStill, kForward, kBackward };

// The state the session thread works on. Commands and, later, the playback engine reach it through
// SearchSession::Post; only the session thread touches it.
struct SessionContext {
    CSearch reader;
    CVideoDecoder decoder;
    std::array<CFrameData, kSessionCameras> frames;     // the frame last fetched per camera
    std::array<CFrameData, kSessionCameras> keyFrames;  // decoder priming
    std::array<uint8_t, kSessionCameras> primed{};
    tagFrameInfo current{};
    bool secondsMap = false;  // the reader's map is a second map (rows from its base minute)
    PicturePool pictures;
};

class SearchSession {
public:
    // Runs a closure on the GUI thread (a queued call into the window).
    using Deliver = std::function<void(std::function<void()>)>;
    template <class T>
    using Done = std::function<void(const T&)>;

    explicit SearchSession(Deliver deliver, SessionScheduler::NowFn now = {});
    ~SearchSession();
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // Opens the decoder front end: 1, or 0 (the window then closes); a failure it reports itself goes to
    // `messages` as a skin string number. Only before Start.
    int OpenDecoder(std::function<void(int stringId)> messages = {});
    void Start();
    // Joins the session thread; work not yet run is dropped and no result is delivered after it.
    void Stop();
    bool Running() const { return m_Thread.joinable(); }
    // Without a thread: runs queued work on the caller's thread until nothing is due. How many ran.
    int RunPending();

    // Runs `task` on the session thread with its state; a way in for commands built elsewhere.
    void Post(std::function<void(SessionContext&)> task);
    // Runs `fn` on the GUI thread, unless the session stopped.
    void DeliverToWindow(std::function<void()> fn);
    SessionScheduler& Scheduler() { return m_Scheduler; }

    // --- the store ---
    // CSearch::SetBaseInfo with the mask's items.
    void SetBaseInfo(uint32_t mask, const std::string& folder, int32_t drive, uint8_t soundMode);
    // CSearch::LoadOkuInformation, with the newest day asked for when `newestDay`; the month read for
    // the summary is the newest day's with result 1 and `newestDay`, else (year, month).
    void LoadStore(bool newestDay, uint16_t year, uint16_t month, Done<StoreSummary> done);
    void ReadRecordedDays(uint16_t year, uint16_t month, Done<MonthDays> done);
    // Read_MinuteInfo, or Read_SecondInfo from `baseMinute` when `seconds`.
    void ReadMapInfo(uint16_t year, uint16_t month, uint16_t day, uint16_t baseMinute, bool seconds,
                     Done<DayMap> done);
    // A still step: the frame at the request's place, primed and decoded.
    void ShowStill(const StillRequest& request, Done<FrameResult> done);

    // Session-thread steps, for commands built on the session: the still fetch, and the decode of the
    // current frame (its decoder channel primed from the key frame first when it needs that).
    static FrameResult FetchStill(SessionContext& c, const StillRequest& request);
    static FrameResult DecodeCurrent(SessionContext& c, StepKind kind, bool soundOnly);

private:
    void ThreadMain();

    Deliver m_Deliver;
    SessionScheduler m_Scheduler;
    std::unique_ptr<SessionContext> m_pContext;
    std::thread m_Thread;
    std::atomic<bool> m_bStopping{false};
    std::shared_ptr<std::atomic<bool>> m_pAlive;  // cleared by Stop: late deliveries are dropped
};

}  // namespace oku::search
