#include "backup/disc/IsoWriter.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <deque>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoSectorSource.h"
#include "backup/disc/ScsiCommands.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/ThreadSafety.h"

using namespace oku::disc;

namespace oku::disc {

int readerPriority(size_t queued, size_t limit) {
    if (limit > 0 && queued + 1 >= limit) return -15;
    if (queued < limit / 4) return 2;
    if (queued < limit / 2) return 0;
    return -2;
}

namespace {

constexpr uint8_t kCodeNotReady = 0x04;
constexpr uint32_t kDvdReadSize = 10000;

// The reader's nice value follows its level, but only within what the process may undo: a thread that
// could not raise its priority again after lowering it would stay slow.
class ThreadPriority {
public:
    ThreadPriority() {
        tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
        errno = 0;
        base_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
        if (errno != 0) return;
        struct rlimit rl {};
        int lowest = 20;  // the lowest nice value the thread may take
        if (::geteuid() == 0) {
            lowest = -20;
        } else if (::getrlimit(RLIMIT_NICE, &rl) == 0) {
            lowest =
                rl.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 40));
        }
        lowest_ = lowest;
        usable_ = base_ >= lowest_;
    }
    ~ThreadPriority() { set(0); }

    void set(int level) {
        if (!usable_ || level == level_) return;
        int nice = level == 2 ? base_ - 5 : level == 0 ? base_ : level == -2 ? base_ + 5 : 19;
        nice = std::clamp(nice, lowest_, 19);
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nice);
        level_ = level;
    }

private:
    pid_t tid_ = 0;
    int base_ = 0;
    int lowest_ = 20;
    bool usable_ = false;
    int level_ = 0;
};

// Runs a query until the drive no longer says NOT READY (bounded).
template <typename F>
void waitWhileNotReady(ScsiDevice& dev, const WriteTimings& timings, F&& query) {
    for (uint32_t i = 0; i < timings.readyPolls; ++i) {
        if (query() || senseCode(dev.lastSense, kSenseBytes) != kCodeNotReady) return;
        std::this_thread::sleep_for(timings.readyPoll);
    }
    OKU_LOG_WARN("disc", "the drive still says not ready after %u queries; going on", timings.readyPolls);
}

// A write that failed on write-once media leaves its track closed in a session that is not; one that
// was cut off (the program killed, the machine down) leaves the track itself open, part written. A later
// image written into that session would sit behind the broken one (or, at the open track's start, not be
// written at all), and a reader that takes the disc's last session takes that session's first track. So
// the failed track is closed first, then its session, and the new image gets a session of its own; the
// failed track's session is then an earlier session that nothing imports.
void closeLeftOverSession(ScsiDevice& dev, const WriteTimings& timings) {
    const DiscType type = dev.discType;
    if (type == DISC_NONE || type == DISC_DVDRAM || type == DISC_DVDPLUSRW) return;
    uint8_t info[34]{};
    if (!ScsiReadDiscInfo(dev, info, sizeof info)) return;
    if (((info[2] >> 2) & 0x03) != 1) return;  // the last session is not incomplete
    const unsigned firstInLast = info[5] | (unsigned{info[10]} << 8);
    if (!ScsiReadTrackInfo(dev, 255)) return;
    // The track a new write would go to is not blank: a write left it open.
    const bool openTrack = !dev.track.blank;
    if (!openTrack && dev.track.trackNumber <= firstInLast) return;
    const unsigned lastTrack = openTrack ? dev.track.trackNumber : dev.track.trackNumber - 1u;
    OKU_LOG_WARN("disc", "closing the session of tracks %u to %u, left incomplete by a failed write%s",
                 firstInLast, lastTrack, openTrack ? " (its last track open)" : "");
    ScsiSetWriteParameters(dev, dev.options.testWrite, dev.options.underrunProtection, true, type);
    if (openTrack) {
        if (!ScsiCloseTrackSession(dev, false, false) && !ScsiCloseTrackSession(dev, false, true)) {
            OKU_LOG_WARN("disc", "the track left open by a failed write cannot be closed");
            return;
        }
        waitWhileNotReady(dev, timings, [&] { return ScsiReadDiscInfo(dev, info, sizeof info) != 0; });
    }
    if (!ScsiCloseTrackSession(dev, true, false) && !ScsiCloseTrackSession(dev, true, true)) {
        OKU_LOG_WARN("disc", "the session left by a failed write cannot be closed");
        return;
    }
    waitWhileNotReady(dev, timings, [&] { return ScsiReadDiscInfo(dev, info, sizeof info) != 0; });
}

}  // namespace

class WritePipeline {
public:
    WritePipeline(IsoImage& image, IsoWriteJob& job, std::atomic<uint16_t>& engineState, ScsiDevice& dev,
                  IsoDoneCallback done, void* context)
        : image_(image),
          job_(job),
          engineState_(engineState),
          dev_(dev),
          done_(done),
          context_(context),
          limit_(std::max<uint32_t>(job.queueLimit, 2)) {}

    ~WritePipeline() {
        abortIfRunning();
        join();
    }

    // Runs the reader until the queue has filled once; then the writer. False (no writer, nothing
    // reported) when the write stopped before.
    bool start() OKU_EXCLUDES(m_) {
        try {
            reader_ = oku::startThread("disc-reader", [this] { readerMain(); });
        } catch (...) {
            return false;
        }
        {
            oku::MutexLock lock(m_);
            cv_.wait(m_, [&]() OKU_REQUIRES(m_) { return prebufferFull_ || aborted(); });
        }
        if (aborted()) {
            reader_.join();
            markEnded();
            return false;
        }
        try {
            writer_ = oku::startThread("disc-writer", [this] { writerMain(); });
        } catch (...) {
            abortWrite();
            reader_.join();
            markEnded();
            return false;
        }
        return true;
    }

    void wake() OKU_EXCLUDES(m_) {
        oku::MutexLock lock(m_);
        cv_.notify_all();
    }

    // IsoAbort, unless the write has ended already (its states then stay as the write left them).
    void abortIfRunning() OKU_EXCLUDES(m_) {
        oku::MutexLock lock(m_);
        if (ended_) return;
        job_.errorState = ISO_ERROR_ABORTED;
        engineState_ = ISO_STATE_ABORTED;
        job_.abortFlag = 1;
        cv_.notify_all();
    }

    void join() {
        if (reader_.joinable()) reader_.join();
        if (writer_.joinable()) writer_.join();
    }

private:
    struct Chunk {
        std::unique_ptr<uint8_t[]> data;
        uint32_t sectors = 0;
    };

    bool aborted() const { return job_.abortFlag != 0; }

    void markEnded() OKU_EXCLUDES(m_) {
        oku::MutexLock lock(m_);
        ended_ = true;
    }

    void abortWrite() OKU_EXCLUDES(m_) {
        job_.abortFlag = 1;
        wake();
    }

    // Waits `d` unless the write is aborted meanwhile: false when it was.
    bool pause(std::chrono::milliseconds d) OKU_EXCLUDES(m_) {
        oku::MutexLock lock(m_);
        return !cv_.waitFor(m_, d, [&] { return aborted(); });
    }

    std::unique_ptr<uint8_t[]> buffer() OKU_EXCLUDES(m_) {
        {
            oku::MutexLock lock(m_);
            if (!free_.empty()) {
                auto b = std::move(free_.back());
                free_.pop_back();
                return b;
            }
        }
        return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kIsoChunkBytes]);
    }

    // Queues a chunk, waiting while the queue is full: false when the write was aborted.
    bool push(Chunk chunk, ThreadPriority& priority) OKU_EXCLUDES(m_) {
        size_t queued;
        {
            oku::MutexLock lock(m_);
            cv_.wait(m_, [&]() OKU_REQUIRES(m_) { return queue_.size() < limit_ || aborted(); });
            if (aborted()) return false;
            queue_.push_back(std::move(chunk));
            queued = queue_.size();
            if (queued >= limit_) prebufferFull_ = true;
            cv_.notify_all();
        }
        priority.set(readerPriority(queued, limit_));
        return true;
    }

    // The next chunk: true with one, false at the end of the data or on abort.
    bool take(Chunk& out) OKU_EXCLUDES(m_) {
        oku::MutexLock lock(m_);
        cv_.wait(m_, [&]() OKU_REQUIRES(m_) { return !queue_.empty() || readerFinished_ || aborted(); });
        if (aborted() || queue_.empty()) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        cv_.notify_all();
        return true;
    }

    void recycle(Chunk& c) OKU_EXCLUDES(m_) {
        oku::MutexLock lock(m_);
        if (c.data && free_.size() < 4) free_.push_back(std::move(c.data));
    }

    void readerMain() OKU_EXCLUDES(m_) {
        ThreadPriority priority;
        IsoSectorSource source(image_);
        const uint64_t total = source.totalSectors();
        const uint64_t metadata = image_.layout.metadataSectors;
        bool ok = true;
        // Metadata first, then the file data in chunks counted from its own start, as the callbacks
        // of the file data expect.
        for (uint64_t at = 0; ok && at < total;) {
            uint64_t phaseEnd = at < metadata ? metadata : total;
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kIsoChunkSectors, phaseEnd - at));
            Chunk c;
            c.data = buffer();
            c.sectors = n;
            if (!c.data) {
                OKU_LOG_ERROR("disc", "no memory for a chunk of the image");
                job_.errorState = ISO_ERROR_ABORTED;
                ok = false;
            } else if (!source.read(at, n, c.data.get())) {
                OKU_LOG_ERROR("disc", "the image cannot be produced at sector %llu: %s",
                              static_cast<unsigned long long>(at), source.errorText().c_str());
                job_.errorState = source.error();
                ok = false;
            } else {
                ok = push(std::move(c), priority);
            }
            at += n;
        }
        if (!ok) {
            abortWrite();
            return;
        }
        oku::MutexLock lock(m_);
        readerFinished_ = true;
        prebufferFull_ = true;
        cv_.notify_all();
    }

    template <typename F>
    void whileNotReady(F&& query) {
        waitWhileNotReady(dev_, job_.timings, query);
    }

    void prepare(uint32_t& lba) {
        ScsiDevice& d = dev_;
        const DiscType type = d.discType;
        startTime_ = std::time(nullptr);
        ScsiSyncCache(d, false);
        ScsiRewindUnit(d);
        ScsiSetWriteParameters(d, d.options.testWrite, d.options.underrunProtection, false, type);
        std::fill(std::begin(d.discInfo), std::end(d.discInfo), 0);
        ScsiReadDiscInfo(d, d.discInfo, sizeof d.discInfo);
        if (ScsiReadTrackInfo(d, 255) || ScsiReadTrackInfo(d, 1))
            lba = d.track.trackStart;
        else
            lba = 0;
        ScsiSetWriteParameters(d, d.options.testWrite, d.options.underrunProtection, false, type);
        ScsiSetCdSpeed(d, d.options.readSpeed, d.options.writeSpeed);
        if (isDvdDashR(type)) {
            ScsiSetDvdStreaming(d, image_.layout.totalSectors, kDvdReadSize, kDvdReadSize);
            ScsiSendTimestamp(d, startTime_);
            ScsiReserveTrack(d, image_.layout.totalSectors);
        }
    }

    // Writes one chunk at `lba`, sending it again while the drive is busy or not ready: false when the
    // write failed or was aborted meanwhile.
    bool writeChunk(uint32_t lba, const Chunk& c) {
        for (uint32_t attempt = 1;; ++attempt) {
            if (ScsiWrite10(dev_, lba, static_cast<uint16_t>(c.sectors), c.data.get())) return true;
            const uint8_t* sense = dev_.lastSense;
            uint8_t code = senseCode(sense, kSenseBytes);
            bool retry = dev_.busy || code == kCodeNotReady || code == 0;
            if (!retry || attempt >= job_.timings.writeAttempts) {
                OKU_LOG_ERROR("disc", "WRITE(10) of %u sectors at %u failed%s: sense %X/%02X/%02X", c.sectors,
                              lba, retry ? " (still not ready)" : "", senseKey(sense, kSenseBytes), code,
                              senseQualifier(sense, kSenseBytes));
                return false;
            }
            if (!pause(job_.timings.retryDelay)) return false;
        }
    }

    void finish(bool complete) {
        ScsiDevice& d = dev_;
        const DiscType type = d.discType;
        d.closeAfterEveryCommand = true;
        if (d.transport) d.transport->close();
        uint8_t info[42];
        auto discInfo = [&] { return ScsiReadDiscInfo(d, info, sizeof info) != 0; };
        if (type == DISC_DVDR || type == DISC_DVDR_OTHER) {
            // Session at once: the drive finishes the reserved track itself.
            ScsiSyncCache(d, true);
        } else {
            ScsiSyncCache(d, true);
            if (type != DISC_DVDRAM) {
                whileNotReady(discInfo);
                whileNotReady([&] { return ScsiTestUnitReady(d) != 0; });
            }
            const bool cd = type == DISC_CDR || type == DISC_CDRW;
            if (!complete) {
                // A session that is not whole must not be closed as if it were; closing its track
                // leaves the disc ready for a next write.
                if (type != DISC_DVDRAM && !ScsiCloseTrackSession(d, false, false))
                    ScsiCloseTrackSession(d, false, true);
            } else if (cd) {
                ScsiSetWriteParameters(d, d.options.testWrite, d.options.underrunProtection, true, type);
                if (!ScsiCloseTrackSession(d, true, true)) ScsiCloseTrackSession(d, false, true);
            } else {
                if (!ScsiCloseTrackSession(d, false, false)) ScsiCloseTrackSession(d, false, true);
                ScsiSetWriteParameters(d, d.options.testWrite, d.options.underrunProtection, true, type);
                if (!ScsiCloseTrackSession(d, true, true)) ScsiCloseTrackSession(d, true, false);
            }
        }
        if (type != DISC_DVDRAM) whileNotReady(discInfo);
        ScsiAllowRemoval(d);
        ScsiStartStopUnit(d, false);
        ScsiRewindUnit(d);
        ScsiTestUnitReady(d);
    }

    void writerMain() OKU_EXCLUDES(m_) {
        ScsiDevice& d = dev_;
        engineState_ = ISO_STATE_WRITING;
        job_.writtenSectors = 0;
        int countdown = 2;
        int result = 0;
        // One exclusive open of the drive for the whole write.
        if (d.transport) d.transport->close();
        d.closeAfterEveryCommand = false;

        uint32_t lba = 0;
        prepare(lba);
        if (lba != image_.startSector) {
            // The metadata was made for another start: what would be written is not this image.
            OKU_LOG_ERROR("disc", "the drive writes at sector %u, the image was made for sector %u", lba,
                          image_.startSector);
            result = 1;
            engineState_ = ISO_STATE_WRITE_FAILED;
            abortWrite();
        }
        Chunk c;
        while (result == 0 && take(c)) {
            if (!writeChunk(lba, c)) {
                if (!aborted()) {
                    result = 1;
                    engineState_ = ISO_STATE_WRITE_FAILED;
                }
                abortWrite();
                break;
            }
            if (--countdown < 0 && d.discType != DISC_DVDRAM) {
                ScsiReadBufferCapacity(d);
                countdown = 5;
            }
            lba += c.sectors;
            job_.writtenSectors += c.sectors;
            recycle(c);
        }
        bool complete = result == 0 && !aborted() && job_.errorState == ISO_ERROR_NONE;
        if (complete) engineState_ = ISO_STATE_FINISHING;
        if (!complete)
            OKU_LOG_WARN("disc", "the write ends after %llu of %u sectors (error state %u)",
                         static_cast<unsigned long long>(job_.writtenSectors.load()),
                         image_.layout.totalSectors, job_.errorState.load());
        finish(complete);
        if (!complete || job_.errorState != ISO_ERROR_NONE) result = 1;
        if (done_) done_(result, context_);
        oku::MutexLock lock(m_);
        engineState_ = ISO_STATE_IDLE;
        ended_ = true;
    }

    IsoImage& image_;
    IsoWriteJob& job_;
    std::atomic<uint16_t>& engineState_;
    ScsiDevice& dev_;
    IsoDoneCallback done_;
    void* context_;
    const size_t limit_;
    std::time_t startTime_ = 0;

    oku::Mutex m_;
    oku::CondVar cv_;
    std::deque<Chunk> queue_ OKU_GUARDED_BY(m_);
    std::vector<std::unique_ptr<uint8_t[]>> free_ OKU_GUARDED_BY(m_);
    bool readerFinished_ OKU_GUARDED_BY(m_) = false;
    bool prebufferFull_ OKU_GUARDED_BY(m_) = false;
    bool ended_ OKU_GUARDED_BY(m_) = false;  // the write will do nothing more
    // Started and joined by the owner's thread only.
    std::thread reader_;
    std::thread writer_;
};

void WritePipelineDeleter::operator()(WritePipeline* p) const {
    delete p;
}

void linkDevice(IsoSession& s, ScsiDevice& dev) {
    stopWrite(s.job);
    dev.host = dev.target = dev.lun = kScsiNone;
    dev.letter = static_cast<char>(kScsiNone);
    dev.index = -1;
    dev.options.underrunProtection = true;
    dev.closeAfterEveryCommand = true;
    s.job.device = &dev;
    IsoResetSession(s);
    s.job.queueLimit = kIsoQueueLimit;
}

void waitWrite(IsoWriteJob& job) {
    if (job.pipeline) job.pipeline->join();
}

void stopWrite(IsoWriteJob& job) {
    job.pipeline.reset();  // aborts a write that still runs and joins its threads
}

int writeAndWait(IsoSession& s, const std::function<void()>& tick) {
    struct Done {
        oku::Mutex m;
        oku::CondVar cv;
        bool done OKU_GUARDED_BY(m) = false;
        int result OKU_GUARDED_BY(m) = 1;
    } done;
    auto callback = [](int result, void* context) {
        auto* d = static_cast<Done*>(context);
        oku::MutexLock lock(d->m);
        d->done = true;
        d->result = result;
        d->cv.notify_all();
    };
    if (!IsoStartWrite(s, callback, &done)) return -1;
    int result;
    {
        oku::MutexLock lock(done.m);
        while (!done.cv.waitFor(done.m, std::chrono::seconds(1),
                                [&]() OKU_REQUIRES(done.m) { return done.done; })) {
            if (tick) {
                lock.unlock();
                tick();
                lock.lock();
            }
        }
        result = done.result;
    }
    waitWrite(s.job);
    return result;
}

}  // namespace oku::disc

void IsoAttachDevice(IsoSession& s, ScsiDevice& dev) {
    linkDevice(s, dev);
    ScsiDiscoverDevices(dev);
}

int IsoStartWrite(IsoSession& s, IsoDoneCallback done, void* context) {
    IsoWriteJob& job = s.job;
    ScsiDevice* dev = job.device;
    if (!dev || !dev->transport) return 0;
    // The previous write's threads end before a new write begins.
    if (job.pipeline) {
        job.pipeline->join();
        job.pipeline.reset();
    }
    dev->discType = ScsiGetDiscType(*dev);
    // Nothing changes on the disc for an image that cannot be written.
    if (s.imageBuilt) closeLeftOverSession(*dev, job.timings);
    ScsiSetWriteParameters(*dev, dev->options.testWrite, dev->options.underrunProtection, false,
                           dev->discType);
    ScsiReadDiscInfo(*dev, dev->discInfo, sizeof dev->discInfo);
    if (ScsiReadTrackInfo(*dev, 255)) s.startSector = dev->track.trackStart;
    if (!IsoWriteMetadata(s)) {
        OKU_LOG_ERROR("disc", "the write does not start: the image is not built");
        return 0;
    }
    job.abortFlag = 0;
    job.errorState = ISO_ERROR_NONE;
    job.writtenSectors = 0;
    job.pipeline.reset(new WritePipeline(s, job, s.engineState, *dev, done, context));
    if (!job.pipeline->start()) {
        job.pipeline.reset();
        return 0;
    }
    return 1;
}

void IsoAbort(IsoSession& s) {
    s.job.errorState = ISO_ERROR_ABORTED;
    s.engineState = ISO_STATE_ABORTED;
    s.job.abortFlag = 1;
    if (s.job.pipeline) s.job.pipeline->wake();
}

uint32_t IsoGetWrittenSectors(const IsoSession& s) {
    return static_cast<uint32_t>(s.job.writtenSectors.load());
}
