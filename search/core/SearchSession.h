// The search program's session: one object owns the store reader, the decoder front end and the
// playback state, and works them on its own thread ("search-session"). The window sends it commands
// from the GUI thread; each command runs on the session thread in the order sent, and its result comes
// back through the window's Deliver function, which runs it on the GUI thread. Nothing here touches a
// widget.
//
// Loads are serialised: a load, a map read and a frame fetch never overlap, whoever asked for them.
// The work queue is an executor, so paced playback can post steps at deadlines; a session that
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
#include "platform/Executor.h"
#include "platform/ThreadSafety.h"
#include "platform/Win32Types.h"
#include "search/core/CPlayThread.h"
#include "search/core/SessionTypes.h"
#include "search/decoder/VideoDecoder.h"

namespace oku::search {

// The state the session thread works on. Commands and the playback engine reach it through
// SearchSession::Post; only the session thread touches it.
struct SessionContext {
    CSearch reader;
    CVideoDecoder decoder;
    std::array<CFrameData, kSessionCameras> frames;     // the frame last fetched per camera
    std::array<CFrameData, kSessionCameras> keyFrames;  // decoder priming
    std::array<uint8_t, kSessionCameras> primed{};
    tagFrameInfo current{};
    bool secondsMap = false;  // the reader's map is a second map (rows from its base minute)
    bool rgbOutput = false;   // pictures are decoded as bottom-up B, G, R (a clip is being recorded)
    PicturePool pictures;
};

class SearchSession {
public:
    // Runs a closure on the GUI thread (a queued call into the window).
    using Deliver = std::function<void(std::function<void()>)>;
    template <class T>
    using Done = std::function<void(const T&)>;

    explicit SearchSession(Deliver deliver, oku::Executor::NowFn now = {});
    ~SearchSession();
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // Opens the decoder front end: 1, or 0 (the window then closes); a failure it reports itself goes to
    // `messages` as a skin string number. Only before Start.
    int OpenDecoder(std::function<void(int stringId)> messages = {});
    void Start();
    // Joins the session thread; work not yet run is dropped and no result is delivered after it.
    void Stop();
    bool Running() const { return m_Scheduler.Running(); }
    // Without a thread: runs queued work on the caller's thread until nothing is due. How many ran.
    int RunPending();

    // Runs `task` on the session thread with its state; a way in for commands built elsewhere.
    void Post(std::function<void(SessionContext&)> task);
    // The same once `due` has come; an id for the scheduler's Cancel.
    uint64_t PostAt(oku::Executor::TimePoint due, std::function<void(SessionContext&)> task);
    // Runs `fn` on the GUI thread, unless the session stopped.
    void DeliverToWindow(std::function<void()> fn);
    oku::Executor& Scheduler() { return m_Scheduler; }

    // --- the store ---
    // CSearch::SetBaseInfo with the mask's items.
    void SetBaseInfo(uint32_t mask, const std::string& folder, int32_t drive, uint8_t soundMode);
    // CSearch::LoadOkuInformation, with the newest day asked for when `newestDay`; the month read for
    // the summary is the newest day's with result 1 and `newestDay`, else (year, month).
    void LoadStore(bool newestDay, uint16_t year, uint16_t month, Done<StoreSummary> done);
    void ReadRecordedDays(uint16_t year, uint16_t month, Done<MonthDays> done);
    // Every recorded day of the store, packed as year x 4096 + month x 256 + day, ascending.
    void ReadRecordedDayAll(Done<std::vector<uint32_t>> done);
    // Read_MinuteInfo, or Read_SecondInfo from `baseMinute` when `seconds`.
    void ReadMapInfo(uint16_t year, uint16_t month, uint16_t day, uint16_t baseMinute, bool seconds,
                     Done<DayMap> done);
    // A still step: the frame at the request's place, primed and decoded.
    void ShowStill(const StillRequest& request, Done<FrameResult> done);
    // A jump: the camera's frame at the time (or at the store place), primed and decoded.
    void GoTo(const GoToRequest& request, Done<FrameResult> done);
    // The frame the window shows again becomes the current one.
    void SetCurrent(const tagFrameInfo& frame);
    // Pictures decoded from now on come as bottom-up B, G, R rows (while a clip is recorded), or again
    // as 4:2:2. Without memory for the decoder's staging image they stay 4:2:2.
    void SetRgbOutput(bool on);
    // The decoders of cameras first to last - 1 hold nothing any more.
    void ClearPrimed(int first, int last);
    // All decoders hold nothing any more, and the selected camera's is marked primed or not.
    void ResetPrimed(uint8_t selected, bool keep);
    // The playback engine's player.
    CPlayThread& Player() { return m_Player; }

    // Session-thread steps, for commands built on the session: the still fetch, and the decode of the
    // current frame (its decoder channel primed from the key frame first when it needs that).
    static FrameResult FetchStill(SessionContext& c, const StillRequest& request);
    static FrameResult DecodeCurrent(SessionContext& c, StepKind kind, bool soundOnly);
    // One step of the playback engine: the frame the request's play mode fetches, its decoder primed
    // when it needs that, decoded unless sound only, and where it lies.
    static FrameResult RunStep(SessionContext& c, const PlayRequest& request);
    static FrameResult RunGoTo(SessionContext& c, const GoToRequest& request);
    // A frame a recorder sent, already in its camera's frame buffer, becomes the current one and is
    // decoded as it stands: a recorder primes delta frames with key frames of their own (PrimeReceived).
    static FrameResult DecodeReceived(SessionContext& c, const tagFrameInfo& info, bool soundOnly);
    // The key frame in the camera's key-frame buffer goes through its decoder; nothing is drawn.
    static void PrimeReceived(SessionContext& c, uint8_t camera);

private:

    Deliver m_Deliver;
    oku::Executor m_Scheduler;
    std::unique_ptr<SessionContext> m_pContext;
    std::atomic<bool> m_bStopping{false};
    std::shared_ptr<std::atomic<bool>> m_pAlive;  // cleared by Stop: late deliveries are dropped
    CPlayThread m_Player{*this};
};

}  // namespace oku::search
