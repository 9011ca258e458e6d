// The write of a session's image onto a recorder: the device it goes to, the pipeline of its reader
// and writer threads (IsoWriter.h), its error state and its progress. A write only reads the image.
//
// While a write runs, only its progress, its error state and IsoAbort may be used from other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

struct ScsiDevice;

// Called once on the writer thread when a write whose threads started has ended: result 0 when it
// ended normally, 1 when it failed or was aborted.
using IsoDoneCallback = void (*)(int result, void* context);

// Error states of a write.
enum IsoErrorState : uint32_t {
    ISO_ERROR_NONE = 0,
    ISO_ERROR_NOT_BUILT = 1,
    ISO_ERROR_DISK_FILE = 2,
    ISO_ERROR_ABORTED = 4,
};

constexpr uint32_t kIsoQueueLimit = 128;  // chunks of 64 KiB between the reader and the writer

namespace oku::disc {

class WritePipeline;
// Stops a write that still runs and joins its threads before the pipeline goes (IsoWriter.cpp).
struct WritePipelineDeleter {
    void operator()(WritePipeline* p) const;
};

// The waits of a write; tests shorten them.
struct WriteTimings {
    std::chrono::milliseconds retryDelay{100};  // before a WRITE is sent again after NOT READY or BUSY
    uint32_t writeAttempts = 5000;              // sends of one WRITE before it counts as failed
    std::chrono::milliseconds readyPoll{5000};  // between queries while the drive finishes the medium
    uint32_t readyPolls = 720;                  // queries before the drive counts as ready anyway
};

}  // namespace oku::disc

struct IsoWriteJob {
    ScsiDevice* device = nullptr;  // the attached recorders
    std::atomic<uint32_t> abortFlag{0};
    std::atomic<uint32_t> errorState{ISO_ERROR_NONE};
    std::atomic<uint64_t> writtenSectors{0};
    uint32_t queueLimit = kIsoQueueLimit;
    oku::disc::WriteTimings timings;
    // Last: a running write stops before anything it uses goes.
    std::unique_ptr<oku::disc::WritePipeline, oku::disc::WritePipelineDeleter> pipeline;
};
