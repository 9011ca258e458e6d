/*
 * Runs frame work in order on one executor thread and lends out a fixed set of reusable pictures.
 * Playback is a chain: each step, once done, posts the next one an interval later, so at most one
 * step is waiting, and its id tells whether there is one. The step id and the last step time have
 * no lock, because the tasks and steps that use them run on the frame thread.
 */
#include "viewer/core/FramePlayer.h"

#include <algorithm>

namespace oku::viewer {

// Shared by the pool and the deleter of each picture handed out, so it lives until the last of
// them is gone.
struct PicturePool::State {
    oku::Mutex mutex;
    oku::CondVar returned;
    std::vector<std::unique_ptr<Picture>> free OKU_GUARDED_BY(mutex);
    bool cancelled OKU_GUARDED_BY(mutex) = false;
};

PicturePool::PicturePool(int count, size_t capacity) : state_(std::make_shared<State>()) {
    oku::MutexLock lock(state_->mutex);
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<Picture>();
        p->bgr.reserve(capacity);
        state_->free.push_back(std::move(p));
    }
}

PicturePool::~PicturePool() {
    Cancel();
}

std::shared_ptr<Picture> PicturePool::Acquire() {
    State& s = *state_;
    oku::MutexLock lock(s.mutex);
    // Cancellation is tested first after the wait, so a cancelled pool gives null even when
    // pictures are free.
    s.returned.wait(s.mutex, [&]() OKU_REQUIRES(s.mutex) { return s.cancelled || !s.free.empty(); });
    if (s.cancelled) return nullptr;
    Picture* p = s.free.back().release();
    s.free.pop_back();
    p->width = p->height = 0;
    // Clearing keeps the reserved capacity, so refilling within it allocates nothing.
    p->bgr.clear();
    // The picture finds its way back even when the pool object is gone first.
    return std::shared_ptr<Picture>(p, [state = state_](Picture* q) {
        oku::MutexLock back(state->mutex);
        state->free.emplace_back(q);
        state->returned.notify_all();
    });
}

void PicturePool::Cancel() {
    oku::MutexLock lock(state_->mutex);
    state_->cancelled = true;
    state_->returned.notify_all();
}

int PicturePool::FreeCount() const {
    oku::MutexLock lock(state_->mutex);
    return static_cast<int>(state_->free.size());
}

FramePlayer::FramePlayer(oku::Executor::NowFn now)
    : now_(std::move(now)), executor_(std::make_unique<oku::Executor>("viewer-frames", now_)) {}

FramePlayer::~FramePlayer() {
    Stop();
}

void FramePlayer::Start(std::function<void()> step) {
    if (executor_->Running() && !executor_->IsShut()) return;
    // After a stop the next thread starts with an empty queue.
    if (executor_->IsShut()) executor_ = std::make_unique<oku::Executor>("viewer-frames", now_);
    step_ = std::move(step);
    stop_ = false;
    stepId_ = 0;
    ++threadsStarted_;
    executor_->Start();
}

void FramePlayer::Stop() {
    // Set before the shutdown, so that a step in progress posts no successor and Post takes no
    // more tasks.
    stop_ = true;
    executor_->Shutdown();
}

void FramePlayer::Post(Task task) {
    if (stop_) return;
    executor_->Post(std::move(task));
}

void FramePlayer::SetInterval(int ms) {
    interval_ = std::max(ms, 1);
    // A step already waiting is moved to the new interval after the step before it.
    Post([this] {
        // Counting from the last step keeps the rhythm: with that step at 1000 ms, a change from
        // 500 to 200 ms moves the next one from 1500 to 1200 ms.
        if (stepId_ != 0 && executor_->Cancel(stepId_)) StepAfter(lastStep_);
    });
}

void FramePlayer::SetPlaying(bool playing) {
    playing_ = playing;
    if (!playing) {
        if (stepId_ != 0) executor_->Cancel(stepId_);
        stepId_ = 0;
        return;
    }
    // Each step waits one interval after the one before (after the start, for the first).
    if (stepId_ == 0 && step_ && !stop_) StepAfter(executor_->Now());
}

void FramePlayer::StepAfter(oku::Executor::TimePoint from) {
    lastStep_ = from;
    stepId_ = executor_->PostAt(from + std::chrono::milliseconds(interval_.load()), [this] { Step(); });
}

void FramePlayer::Step() {
    // Cleared before the callback, which may itself call SetPlaying and so post a step; the check
    // after it then adds no second one.
    stepId_ = 0;
    if (!playing_ || stop_) return;
    if (step_) step_();
    if (playing_ && !stop_ && stepId_ == 0) StepAfter(executor_->Now());
}

void FramePlayer::RunPending() {
    // Repeats until nothing is due, so tasks posted by other tasks run as well.
    while (executor_->RunDue() > 0) {
    }
}

}  // namespace oku::viewer
