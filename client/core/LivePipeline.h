// The live view's decoding, off the window's thread. The receive dispatcher submits each frame of the
// shown slot for its pane; a small pool of workers (executors, "live-decode") decodes it through the codec entry
// points (the pane is the codec channel, so a pane is decoded by one worker at a time) and converts it
// to an RGB555 picture no larger than the pane shows it (pixels no pane shows are not converted; the
// window only scales up and blits). Each pane keeps only its newest picture: an MJPEG frame that arrives before the
// one before it was decoded takes its place, and the window takes the newest picture of each pane when
// it paints. A wavelet stream is decoded in order (each frame needs the one before); when too many of
// its frames wait, they are dropped and the pane waits for the next key frame. Memory stays flat:
// per pane one waiting MJPEG frame, a few waiting wavelet frames and at most three pictures (being
// decoded, newest, shown).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/Executor.h"
#include "platform/ThreadSafety.h"

namespace oku::client {

// A decoded picture of a pane: RGB555, rows of 2 x width bytes, at the size the pane shows it when that
// is smaller than the frame.
struct LivePicture {
    int pane = 0;
    int width = 0;
    int height = 0;
    int frameWidth = 0;  // the frame's own size
    int frameHeight = 0;
    std::vector<uint8_t> pixels;
    bool label = false;   // the alarm label goes with it
    uint64_t stamp = 0;   // what Settings::stamp read from the frame, 0 without
    std::chrono::steady_clock::time_point received;  // when the frame was submitted
};

struct LiveFrameJob {
    int pane = 0;  // 0-15, also the codec channel
    uint8_t codec = 0;
    int width = 0;
    int height = 0;
    std::span<const uint8_t> data;  // the frame data; copied by Submit
    bool draw = true;               // false: decoded for its stream's sake only
    bool label = false;
    bool motion = false;  // the decoded picture also goes to Settings::motion
};

class LivePipeline {
public:
    static constexpr int kPanes = 16;
    using Clock = std::chrono::steady_clock;

    struct Settings {
        int workers = 2;          // 0: nothing decodes until RunPending (tests)
        size_t waveletQueue = 8;  // wavelet frames that may wait per pane
        // Reads a stamp out of a frame's data as it is submitted (the benchmark's latency), or none.
        std::function<uint64_t(std::span<const uint8_t>)> stamp;
        // Gets the decoded packed 4:2:2 picture (UYVY when `uyvy`, else YUY2) of frames submitted with
        // `motion`, on the worker, for the duration of the call.
        std::function<void(int pane, const uint8_t* packed, size_t size, int width, int height, bool uyvy)>
            motion;
    };
    struct Stats {
        uint64_t submitted = 0;
        uint64_t superseded = 0;      // MJPEG frames replaced by a newer one before they were decoded
        uint64_t waveletDropped = 0;  // wavelet frames given up (queue full, waiting for a key frame)
        uint64_t decoded = 0;
        uint64_t failed = 0;     // frames the decoder refused: counted and skipped, never drawn
        uint64_t published = 0;  // pictures made the newest of their pane
        uint64_t replaced = 0;   // pictures replaced by a newer one before the window took them
        uint64_t taken = 0;      // pictures the window took
        uint64_t decodeNs = 0;   // thread CPU time of decoding and converting, all frames
    };

    // `ready` runs on a worker when a pane has a picture the window has not taken, once until the next
    // TakePictures; it must only hand the news on (post).
    LivePipeline(Settings settings, std::function<void()> ready);
    ~LivePipeline();
    LivePipeline(const LivePipeline&) = delete;
    LivePipeline& operator=(const LivePipeline&) = delete;

    // The workers; Start after Stop starts them again. The owner's thread.
    void Start();
    // The owner's thread: joins the workers; frames and pictures not yet taken are dropped, and later frames refused until
    // the next Start.
    void Stop();

    // Any thread; copies the frame and never waits for a decode. A pane outside 0-15 is refused.
    void Submit(const LiveFrameJob& job);
    // The size (device pixels) a pane is shown at; pictures are made no larger. 0 x 0: the frame's.
    void SetPaneSize(int pane, int width, int height);
    // The window: the newest picture of each pane that has one it has not taken, in pane order.
    std::vector<std::shared_ptr<const LivePicture>> TakePictures();
    // A new view: frames waiting and pictures not yet taken are dropped, and frames being decoded give
    // no picture. Wavelet panes wait for their next key frame.
    void Clear();
    // Without workers: decodes everything waiting on the caller's thread; the frames decoded.
    size_t RunPending();

    Stats GetStats() const;
    // Frame and picture buffers the pipeline holds (waiting frames, pictures not yet released).
    size_t BuffersHeld() const;

private:
    struct Frame {
        std::vector<uint8_t> data;
        uint8_t codec = 0;
        int width = 0;
        int height = 0;
        bool draw = true;
        bool label = false;
        bool motion = false;
        uint64_t stamp = 0;
        Clock::time_point received;
        uint64_t generation = 0;
    };
    struct Pane {
        bool mjpegWaiting = false;
        Frame mjpeg;                 // the newest MJPEG frame not yet decoded
        std::deque<Frame> wavelet;   // wavelet frames in order
        std::vector<Frame> spares;   // wavelet frame buffers to reuse
        bool needKey = false;        // wavelet frames wait for a key frame
        bool queued = false;         // in the ready queue
        bool busy = false;           // a worker decodes it
        std::shared_ptr<LivePicture> latest;
        bool fresh = false;  // latest not yet taken
        std::shared_ptr<LivePicture> spare;
        int shownWidth = 0;  // SetPaneSize
        int shownHeight = 0;
    };
    struct Worker {
        Frame frame;
        std::vector<uint8_t> packed;  // the decoder's packed 4:2:2 output
        std::vector<uint8_t> scaled;  // the same at the pane's size
        std::vector<int> columns;     // source column of each picture column
    };
    // A worker's executor and its buffers (used on its thread only).
    struct Lane {
        explicit Lane(const char* name) : executor(name) {}
        Executor executor;
        Worker scratch;
    };

    // A lane's task: decodes panes off the ready queue until it is empty or the pipeline stops.
    void Drain(size_t lane);
    bool HasWork(const Pane& p) const OKU_REQUIRES(m_Lock);
    void Enqueue(int pane) OKU_REQUIRES(m_Lock);
    // Gives the least loaded lane a task for a pane that became ready.
    void Dispatch() OKU_REQUIRES(m_Lock);
    // Takes one frame of the pane, decodes it with the lock let go meanwhile and publishes the
    // picture. True when the window is to be told.
    bool ProcessOne(int pane, Worker& w) OKU_REQUIRES(m_Lock);
    bool Decode(int pane, const Frame& f, int shownWidth, int shownHeight, Worker& w, LivePicture& out);
    void Reuse(Pane& p, std::shared_ptr<LivePicture> picture) OKU_REQUIRES(m_Lock);

    const Settings m_Settings;
    const std::function<void()> m_Ready;
    mutable Mutex m_Lock;
    Pane m_Panes[kPanes] OKU_GUARDED_BY(m_Lock);
    std::deque<int> m_Queue OKU_GUARDED_BY(m_Lock);  // panes with work, each once
    bool m_Stop OKU_GUARDED_BY(m_Lock) = false;
    bool m_Told OKU_GUARDED_BY(m_Lock) = false;  // `ready` ran and the window has not taken since
    uint64_t m_Generation OKU_GUARDED_BY(m_Lock) = 0;
    Stats m_Stats OKU_GUARDED_BY(m_Lock);
    // The lanes are made by Start and shut by Stop on the owner's thread; the list is read under the lock.
    std::vector<std::unique_ptr<Lane>> m_Lanes OKU_GUARDED_BY(m_Lock);
    std::vector<size_t> m_LaneTasks OKU_GUARDED_BY(m_Lock);  // tasks posted to each lane, not yet ended
};

}  // namespace oku::client
