// The player of the search window: continuous play and back play as steps on the session thread, each
// due a period after the one before (a deadline, so the rate shown is the rate chosen and the decode
// time does not add to it), and single steps run there in order with everything else the session does.
//
// The window talks to it from the GUI thread; each call returns at once. A pause takes effect for every
// step not yet begun; a step already under way ends, and its frame reaches the window with the epoch of
// the request that asked for it, so the window drops frames of the play it paused. Frames go to the
// window as queued calls, at most kMostInFlight at a time: playback never outruns the window's drawing.
// A step that finds no frame pauses the player and tells the window (it then stops, as the stop button
// does). Not a thread of its own: the session's thread runs the steps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Executor.h"
#include "search/core/SessionTypes.h"

namespace oku::search {

class SearchSession;
struct SessionContext;

class CPlayThread {
public:
    enum State : int { kNotRunning = 0, kStarting = 1, kStepping = 2, kBetween = 3 };
    static constexpr int kDefaultPeriod = 33;
    static constexpr int kMostInFlight = 2;
    static constexpr std::chrono::milliseconds kSoundPoll{5};

    using FrameSink = std::function<void(const FrameResult&)>;

    explicit CPlayThread(SearchSession& session);
    CPlayThread(const CPlayThread&) = delete;
    CPlayThread& operator=(const CPlayThread&) = delete;

    // Binds the window: `frames` takes each frame of continuous play, `ended` the result of the step
    // that ended it (GUI thread, queued calls). The player starts paused. 1, or 0 when it already ran.
    int Start(FrameSink frames, FrameSink ended);
    // No step begins after this; the state at the call.
    int Pause();
    // Continuous steps with this request (play or back play), the first a period from now.
    void Resume(const PlayRequest& request);
    // Milliseconds from one step to the next, 1 to 1,000.
    void SetPeriod(int ms);
    int Period() const { return m_nPeriod; }
    void Stop();
    int State() const { return m_nState; }
    bool Paused() const { return m_nPause != 0; }
    // One step on the session thread, in order with the other commands; its result to `done` (GUI).
    void Step(const PlayRequest& request, std::function<void(const FrameResult&)> done);
    // The sound player of the steps of play (null: sound blocks are skipped).
    void SetSound(std::shared_ptr<SearchSoundPlayer> player);

private:
    using TimePoint = oku::Executor::TimePoint;
    // Session thread.
    void Tick(SessionContext& c, uint64_t generation);
    void WaitSound(uint64_t generation);
    void ScheduleNext();
    void Schedule(TimePoint due);
    void Continue();
    void Deliver(const FrameResult& r);

    SearchSession& m_Session;
    FrameSink m_Frames;
    FrameSink m_Ended;
    std::atomic<int> m_nStop{1};
    std::atomic<int> m_nPause{0};
    std::atomic<int> m_nState{kNotRunning};
    std::atomic<int> m_nPeriod{kDefaultPeriod};
    // Each pause and resume makes the steps already scheduled void.
    std::atomic<uint64_t> m_nGeneration{0};
    std::atomic<int> m_nInFlight{0};
    std::atomic<bool> m_bHeld{false};

    // Session thread only.
    PlayRequest m_Request;
    uint64_t m_nTimer = 0;
    TimePoint m_Due{};
    std::vector<uint8_t> m_PendingSound;
    std::shared_ptr<SearchSoundPlayer> m_pSound;
};

}  // namespace oku::search
