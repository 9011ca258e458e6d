// The viewer's frame thread: one thread ("viewer-frames") that runs the window's frame work in the
// order it was posted and, while playing, one playback step per step interval between those tasks. So
// the leaf's files, buffers and decoder are only ever used by this thread, and a command that the
// window posts during playback takes effect between two steps. Pictures handed to the window come from
// a small pool: when the window holds all of them, the thread waits for one (that is how playback keeps
// pace with the window).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ThreadSafety.h"
#include "viewer/core/StillImage.h"

namespace oku::viewer {

class PicturePool {
public:
    // `count` pictures of up to `capacity` bytes each, made at once.
    PicturePool(int count, size_t capacity);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // A free picture (empty); it goes back to the pool when the last holder lets go. Waits while all
    // are held; null once Cancel was called.
    std::shared_ptr<Picture> Acquire();
    // Wakes and refuses every wait from now on.
    void Cancel();
    int FreeCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class FramePlayer {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    FramePlayer();
    ~FramePlayer();
    FramePlayer(const FramePlayer&) = delete;
    FramePlayer& operator=(const FramePlayer&) = delete;

    // Starts the thread; `step` is the playback step. Without Start, RunPending runs the tasks on the
    // caller's thread (tests).
    void Start(std::function<void()> step);
    // Ends the thread after the task or step in progress; tasks not yet run are dropped.
    void Stop();

    // From any thread.
    void Post(Task task);
    // The wait before each playback step, in milliseconds (at least 1).
    void SetInterval(int ms);
    int Interval() const { return interval_.load(); }
    int ThreadsStarted() const { return threadsStarted_.load(); }

    // From the frame thread (its tasks and step): whether playback steps are taken.
    void SetPlaying(bool playing);
    bool Playing() const { return playing_.load(); }
    bool Stopping() const { return stop_.load(); }

    // Runs the posted tasks here; for an unstarted player.
    void RunPending();

private:
    void Run();

    oku::Mutex mutex_;
    oku::CondVar wake_;
    std::deque<Task> tasks_ OKU_GUARDED_BY(mutex_);
    std::function<void()> step_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
    std::atomic<int> interval_{1};
    std::atomic<int> threadsStarted_{0};
};

}  // namespace oku::viewer
