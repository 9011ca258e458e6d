#include "viewer/core/FramePlayer.h"

#include <algorithm>

#include "platform/Thread.h"

namespace oku::viewer {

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
    s.returned.wait(s.mutex, [&]() OKU_REQUIRES(s.mutex) { return s.cancelled || !s.free.empty(); });
    if (s.cancelled) return nullptr;
    Picture* p = s.free.back().release();
    s.free.pop_back();
    p->width = p->height = 0;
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

FramePlayer::FramePlayer() = default;

FramePlayer::~FramePlayer() {
    Stop();
}

void FramePlayer::Start(std::function<void()> step) {
    if (thread_.joinable()) return;
    step_ = std::move(step);
    stop_ = false;
    ++threadsStarted_;
    thread_ = oku::startThread("viewer-frames", [this] { Run(); });
}

void FramePlayer::Stop() {
    {
        oku::MutexLock lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    oku::MutexLock lock(mutex_);
    tasks_.clear();
}

void FramePlayer::Post(Task task) {
    oku::MutexLock lock(mutex_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
    wake_.notify_all();
}

void FramePlayer::SetInterval(int ms) {
    interval_ = std::max(ms, 1);
    oku::MutexLock lock(mutex_);
    wake_.notify_all();
}

void FramePlayer::SetPlaying(bool playing) {
    playing_ = playing;
    oku::MutexLock lock(mutex_);
    wake_.notify_all();
}

void FramePlayer::RunPending() {
    oku::MutexLock lock(mutex_);
    while (!tasks_.empty()) {
        Task t = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        t();
        lock.lock();
    }
}

void FramePlayer::Run() {
    using std::chrono::milliseconds;
    bool wasPlaying = false;
    Clock::time_point last = Clock::now();
    oku::MutexLock lock(mutex_);
    while (!stop_) {
        if (!tasks_.empty()) {
            Task t = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            t();
            lock.lock();
            continue;
        }
        if (!playing_) {
            wasPlaying = false;
            wake_.wait(mutex_, [&]() OKU_REQUIRES(mutex_) { return stop_ || playing_ || !tasks_.empty(); });
            continue;
        }
        // Each step waits one interval after the one before (after the start, for the first).
        if (!wasPlaying) {
            wasPlaying = true;
            last = Clock::now();
        }
        auto due = [&] { return last + milliseconds(interval_.load()); };
        if (Clock::now() < due()) {
            wake_.waitUntil(mutex_, due(), [&]() OKU_REQUIRES(mutex_) {
                return stop_ || !playing_ || !tasks_.empty() || Clock::now() >= due();
            });
            continue;
        }
        lock.unlock();
        if (step_) step_();
        lock.lock();
        last = Clock::now();
    }
}

}  // namespace oku::viewer
