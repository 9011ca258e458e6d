#include "search/core/CPlayThread.h"

#include <algorithm>

#include "libs/store/Search.h"
#include "search/core/SearchSession.h"

namespace oku::search {

CPlayThread::CPlayThread(SearchSession& session) : m_Session(session) {}

int CPlayThread::Start(FrameSink frames, FrameSink ended) {
    if (m_nState != kNotRunning) return 0;
    m_nState = kStarting;
    m_Frames = std::move(frames);
    m_Ended = std::move(ended);
    m_nStop = 0;
    m_nPause = 1;
    m_nState = kBetween;
    return 1;
}

int CPlayThread::Pause() {
    m_nPause = 1;
    ++m_nGeneration;
    m_Session.Post([this](SessionContext&) {
        if (m_nTimer) m_Session.Scheduler().Cancel(m_nTimer);
        m_nTimer = 0;
        m_PendingSound.clear();
    });
    return m_nState;
}

void CPlayThread::Resume(const PlayRequest& request) {
    if (m_nStop) return;
    const uint64_t generation = ++m_nGeneration;
    m_nPause = 0;
    m_Session.Post([this, request, generation](SessionContext&) {
        if (generation != m_nGeneration) return;  // paused or resumed again since
        m_Request = request;
        m_PendingSound.clear();
        if (m_nTimer) m_Session.Scheduler().Cancel(m_nTimer);
        m_Due = m_Session.Scheduler().Now() + std::chrono::milliseconds(m_nPeriod.load());
        Schedule(m_Due);
    });
}

void CPlayThread::SetPeriod(int ms) {
    m_nPeriod = std::clamp(ms, 1, 1000);
}

void CPlayThread::Stop() {
    m_nStop = 1;
    m_nPause = 1;
    ++m_nGeneration;
    m_Session.Post([this](SessionContext&) {
        if (m_nTimer) m_Session.Scheduler().Cancel(m_nTimer);
        m_nTimer = 0;
    });
    m_nState = kNotRunning;
}

void CPlayThread::Step(const PlayRequest& request, std::function<void(const FrameResult&)> done) {
    m_Session.Post([this, request, done = std::move(done)](SessionContext& c) {
        FrameResult r = SearchSession::RunStep(c, request);
        m_Session.DeliverToWindow([done, r = std::move(r)] { done(r); });
    });
}

void CPlayThread::SetSound(std::shared_ptr<SearchSoundPlayer> player) {
    m_Session.Post([this, player = std::move(player)](SessionContext&) { m_pSound = player; });
}

void CPlayThread::Schedule(TimePoint due) {
    const uint64_t generation = m_nGeneration;
    m_nTimer = m_Session.PostAt(due, [this, generation](SessionContext& c) { Tick(c, generation); });
}

void CPlayThread::ScheduleNext() {
    // The next step is due a period after this one was, not a period after it ended; a step that took
    // longer than the period is followed at once, without making up for lost steps.
    const TimePoint now = m_Session.Scheduler().Now();
    m_Due += std::chrono::milliseconds(m_nPeriod.load());
    if (m_Due < now) m_Due = now;
    Schedule(m_Due);
}

void CPlayThread::Deliver(const FrameResult& r) {
    ++m_nInFlight;
    m_Session.DeliverToWindow([this, r] {
        if (m_Frames) m_Frames(r);
        // The window took the frame: a step held back for it may go.
        --m_nInFlight;
        if (m_bHeld.exchange(false)) m_Session.Post([this](SessionContext&) { Continue(); });
    });
}

void CPlayThread::Continue() {
    if (m_nPause || m_nStop || m_nTimer) return;
    Schedule(std::max(m_Due, m_Session.Scheduler().Now()));
}

void CPlayThread::Tick(SessionContext& c, uint64_t generation) {
    if (generation != m_nGeneration || m_nPause || m_nStop) return;
    m_nTimer = 0;
    if (m_nInFlight >= kMostInFlight) {
        // The window has not drawn what it got: wait for it. Either the window sees the flag or this
        // thread sees the frame taken.
        m_bHeld = true;
        if (m_nInFlight >= kMostInFlight || !m_bHeld.exchange(false)) return;
    }
    m_nState = kStepping;
    FrameResult r = SearchSession::RunStep(c, m_Request);
    if (r.result != SEARCH_OK) {
        // The end of the range, or a frame that cannot be shown: play stops, as the stop button stops it.
        m_nPause = 1;
        m_nState = kBetween;
        m_Session.DeliverToWindow([ended = m_Ended, r = std::move(r)] {
            if (ended) ended(r);
        });
        return;
    }
    Deliver(r);
    const int camera = c.current.nCamera;
    if (m_Request.mode == 1 && m_Request.soundStep != 0 && c.current.wSound != 0 && m_pSound &&
        camera < kSessionCameras) {
        const uint8_t* sound = c.frames[size_t(camera)].m_Sound;
        m_PendingSound.assign(sound, sound + kSoundBlockSize);
        m_nState = kBetween;
        WaitSound(generation);
        return;
    }
    ScheduleNext();
    m_nState = kBetween;
}

void CPlayThread::WaitSound(uint64_t generation) {
    if (generation != m_nGeneration || m_nPause || m_nStop) return;
    m_nTimer = 0;
    // The block before this one plays to its end first, so sound and pictures keep together.
    if (m_pSound->Busy()) {
        m_nTimer = m_Session.Scheduler().PostAt(m_Session.Scheduler().Now() + kSoundPoll,
                                                [this, generation] { WaitSound(generation); });
        return;
    }
    m_pSound->Play(m_PendingSound.data());
    m_PendingSound.clear();
    ScheduleNext();
}

}  // namespace oku::search
