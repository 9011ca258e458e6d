// The viewer's frame thread: one executor thread ("viewer-frames") that runs the window's frame work
// in the order it was posted and, while playing, one playback step per step interval between those
// tasks. So
// the leaf's files, buffers and decoder are only ever used by this thread, and a command that the
// window posts during playback takes effect between two steps. Pictures handed to the window come from
// a small pool: when the window holds all of them, the thread waits for one (that is how playback keeps
// pace with the window).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Executor.h"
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

    // `now` is the clock the step interval is measured with (the steady clock when empty).
    explicit FramePlayer(oku::Executor::NowFn now = {});
    ~FramePlayer();
    FramePlayer(const FramePlayer&) = delete;
    FramePlayer& operator=(const FramePlayer&) = delete;

    // Starts the thread; `step` is the playback step. Without Start, RunPending runs the tasks on the
    // caller's thread (tests). Start and Stop belong to the owner's thread.
    void Start(std::function<void()> step);
    // Ends the thread after the task or step in progress; tasks not yet run are dropped.
    void Stop();

    // From any thread.
    void Post(Task task);
    // The wait before each playback step, in milliseconds (at least 1).
    void SetInterval(int ms);
    int Interval() const { return interval_.load(); }
    int ThreadsStarted() const { return threadsStarted_.load(); }
    // Tasks and the next step waiting on the frame thread.
    size_t Pending() const { return executor_->Pending(); }
    // A stepped clock moved: a step whose time has come is taken now.
    void ClockMoved() const { executor_->Wake(); }

    // From the frame thread (its tasks and step): whether playback steps are taken.
    void SetPlaying(bool playing);
    bool Playing() const { return playing_.load(); }
    bool Stopping() const { return stop_.load(); }

    // Runs the posted tasks here; for an unstarted player.
    void RunPending();

private:
    // The frame thread's: the next step one interval after `from`.
    void StepAfter(oku::Executor::TimePoint from);
    void Step();

    const oku::Executor::NowFn now_;
    std::unique_ptr<oku::Executor> executor_;
    std::function<void()> step_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
    std::atomic<int> interval_{1};
    std::atomic<int> threadsStarted_{0};
    // The frame thread's: the step waiting (0: none) and when the one before it ended.
    uint64_t stepId_ = 0;
    oku::Executor::TimePoint lastStep_{};
};

}  // namespace oku::viewer
