/*
 * Decodes live frames for a set of panes on worker lanes and keeps the newest picture of each pane
 * ready for display. Submit() copies a frame into its pane and queues the pane; a lane's Drain()
 * takes panes from the queue, ProcessOne() decodes one frame, and TakePictures() hands out what is
 * new. m_Lock guards the panes, queue, counters and lanes, and is let go during a decode and
 * during the ready callback. That callback comes once and then stays silent until TakePictures()
 * is called. RunPending() does the lanes' work on the calling thread instead.
 */
#include "client/core/LivePipeline.h"

#include <time.h>

#include <algorithm>

#include "client/core/LiveFrames.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/codec/MjpegCodec.h"
#include "libs/display/YuvConvert.h"
#include "outside/videodec/WaveletCodec.h"
#include "platform/Bytes.h"
#include "platform/Log.h"

namespace oku::client {

namespace {

// 720 x 576 pixels of 2 bytes: the largest picture either decoder gives.
constexpr size_t kPackedSize = 829440;

// Nearest-sample scaling of a packed 4:2:2 picture down to `ow` x `oh` (ow even): each picture pixel
// takes the luma of its source pixel and the colour of that pixel's pair.
void ScalePacked(const uint8_t* src, int width, int height, bool uyvy, uint8_t* dst, int ow, int oh,
                 std::vector<int>& columns) {
    // ow must be even, since pixels are written in pairs. The source columns are worked out once
    // for all rows: from 352 to 176 wide, output 4 reads source 8.
    columns.resize(size_t(ow));
    for (int x = 0; x < ow; ++x) columns[size_t(x)] = int(int64_t(x) * width / ow);
    const int yAt = uyvy ? 1 : 0, uAt = uyvy ? 0 : 1, vAt = uyvy ? 2 : 3;
    for (int y = 0; y < oh; ++y) {
        const uint8_t* row = src + size_t(int64_t(y) * height / oh) * size_t(width) * 2;
        uint8_t* out = dst + size_t(y) * size_t(ow) * 2;
        for (int x = 0; x < ow; x += 2, out += 4) {
            const int x0 = columns[size_t(x)], x1 = columns[size_t(x) + 1];
            // Two pixels share one colour sample, so source pixel 9 belongs to pair 4 at byte 16.
            // Both output pixels take the colour of x0's pair.
            const uint8_t* pair = row + size_t(x0 / 2) * 4;
            out[yAt] = row[size_t(x0) * 2 + size_t(yAt & 1)];
            out[yAt + 2] = row[size_t(x1) * 2 + size_t(yAt & 1)];
            out[uAt] = pair[uAt];
            out[vAt] = pair[vAt];
        }
    }
}

uint64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

}  // namespace

LivePipeline::LivePipeline(Settings settings, std::function<void()> ready)
    : m_Settings(std::move(settings)), m_Ready(std::move(ready)) {}

LivePipeline::~LivePipeline() {
    Stop();
}

void LivePipeline::Start() {
    {
        MutexLock g(m_Lock);
        if (!m_Lanes.empty()) return;
    }
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int i = 0; i < m_Settings.workers; ++i) {
        lanes.push_back(std::make_unique<Lane>("live-decode"));
        lanes.back()->scratch.packed.resize(kPackedSize);
        lanes.back()->executor.Start();
    }
    MutexLock g(m_Lock);
    m_Stop = false;
    m_Lanes = std::move(lanes);
    m_LaneTasks.assign(m_Lanes.size(), 0);
    // Frames that came before the start.
    for (size_t i = 0; i < m_Queue.size(); ++i) Dispatch();
}

void LivePipeline::Stop() {
    std::vector<std::unique_ptr<Lane>> lanes;
    {
        MutexLock g(m_Lock);
        m_Stop = true;
        // The lanes are taken out under the lock but shut without it, because a Drain() under way
        // needs m_Lock to finish. They move by pointer, so the Worker it is using stays in place.
        lanes.swap(m_Lanes);
        m_LaneTasks.clear();
    }
    // Each lane ends the decode under way and drops its waiting tasks.
    for (auto& lane : lanes) lane->executor.Shutdown();
    lanes.clear();
    MutexLock g(m_Lock);
    // Only now does no lane refer to a pane, and a last ProcessOne() may have queued one again.
    // The reset also drops the pane sizes, which SetPaneSize() must give anew.
    m_Queue.clear();
    for (Pane& p : m_Panes) p = Pane{};
    m_Told = false;
}

void LivePipeline::SetPaneSize(int pane, int width, int height) {
    if (pane < 0 || pane >= kPanes) return;
    MutexLock g(m_Lock);
    // A zero on either side means no size is known, and Decode() then gives the full picture. A
    // decode under way keeps the size it started with.
    m_Panes[pane].shownWidth = std::max(0, width);
    m_Panes[pane].shownHeight = std::max(0, height);
}

void LivePipeline::Enqueue(int pane) {
    Pane& p = m_Panes[pane];
    // Called with m_Lock held. A pane waits in the queue at most once and never while it is being
    // decoded, so two lanes cannot work on it and its frames stay in order; ProcessOne() calls
    // this again to pick up what came meanwhile.
    if (p.queued || p.busy || !HasWork(p)) return;
    p.queued = true;
    m_Queue.push_back(pane);
    Dispatch();
}

void LivePipeline::Dispatch() {
    if (m_Lanes.empty()) return;
    // A lane with nothing to do takes it at once; a lane at work takes what waits when it is done.
    size_t best = 0;
    for (size_t i = 1; i < m_Lanes.size(); ++i)
        if (m_LaneTasks[i] < m_LaneTasks[best]) best = i;
    // Ties go to the lower lane: counts 2, 1, 1 choose lane 1. The task names no pane; it takes
    // whichever is first in the queue.
    ++m_LaneTasks[best];
    m_Lanes[best]->executor.Post([this, best] { Drain(best); });
}

bool LivePipeline::HasWork(const Pane& p) const {
    return p.mjpegWaiting || !p.wavelet.empty();
}

void LivePipeline::Submit(const LiveFrameJob& job) {
    if (job.pane < 0 || job.pane >= kPanes) return;
    const uint64_t stamp = m_Settings.stamp ? m_Settings.stamp(job.data) : 0;
    const auto received = Clock::now();
    MutexLock g(m_Lock);
    if (m_Stop) return;
    ++m_Stats.submitted;
    Pane& p = m_Panes[job.pane];
    Frame* f = nullptr;
    if (job.codec == kCodecWavelet) {
        const bool key = job.data.size() > 3 && job.data[3] == kWaveletKeyFrame;
        if (key) p.needKey = false;
        if (p.needKey) {
            ++m_Stats.waveletDropped;
            return;
        }
        // The incoming frame goes too, key frame or not: with a limit of 4 and 4 waiting, 5 are
        // counted as dropped.
        if (p.wavelet.size() >= m_Settings.waveletQueue) {
            // The stream fell behind: what waits goes, and the pane starts again at a key frame.
            m_Stats.waveletDropped += p.wavelet.size() + 1;
            for (Frame& old : p.wavelet) p.spares.push_back(std::move(old));
            p.wavelet.clear();
            p.needKey = true;
            return;
        }
        if (!p.spares.empty()) {
            p.wavelet.push_back(std::move(p.spares.back()));
            p.spares.pop_back();
        } else {
            p.wavelet.emplace_back();
        }
        f = &p.wavelet.back();
    } else {
        if (p.mjpegWaiting) ++m_Stats.superseded;
        p.mjpegWaiting = true;
        f = &p.mjpeg;
    }
    f->data.assign(job.data.begin(), job.data.end());
    f->codec = job.codec;
    f->width = job.width;
    f->height = job.height;
    f->draw = job.draw;
    f->label = job.label;
    f->motion = job.motion;
    f->stamp = stamp;
    f->received = received;
    f->generation = m_Generation;
    Enqueue(job.pane);
}

void LivePipeline::Drain(size_t lane) {
    MutexLock g(m_Lock);
    // Stop shuts the lanes after taking them: a task of a stopped pipeline does nothing.
    if (m_Stop || lane >= m_Lanes.size()) return;
    Worker& w = m_Lanes[lane]->scratch;
    while (!m_Stop && !m_Queue.empty()) {
        const int pane = m_Queue.front();
        m_Queue.pop_front();
        if (ProcessOne(pane, w) && m_Ready) {
            // The callback may call TakePictures(), which takes m_Lock.
            g.unlock();
            m_Ready();
            g.lock();
        }
    }
    // Stop() empties m_LaneTasks, so the count may be touched only while running.
    if (!m_Stop) --m_LaneTasks[lane];
}

size_t LivePipeline::RunPending() {
    Worker w;
    w.packed.resize(kPackedSize);
    size_t done = 0;
    bool tell = false;
    {
        MutexLock g(m_Lock);
        while (!m_Queue.empty()) {
            const int pane = m_Queue.front();
            m_Queue.pop_front();
            if (!HasWork(m_Panes[pane])) {
                // Clear() took the frames but left the pane in the queue. Without this reset
                // Enqueue() would refuse the pane from then on.
                m_Panes[pane].queued = false;
                continue;
            }
            tell = ProcessOne(pane, w) || tell;
            ++done;
        }
    }
    if (tell && m_Ready) m_Ready();
    return done;
}

void LivePipeline::Reuse(Pane& p, std::shared_ptr<LivePicture> picture) {
    // Only a picture nobody else holds any more is written again.
    if (picture && picture.use_count() == 1) p.spare = std::move(picture);
}

bool LivePipeline::ProcessOne(int pane, Worker& w) {
    // Entered and left with m_Lock held; the result says whether the ready callback is due.
    Pane& p = m_Panes[pane];
    p.queued = false;
    const bool wavelet = !p.wavelet.empty();
    if (wavelet) {
        // The swap gives the worker the frame and leaves its last buffer to become one of the
        // pane's spares, so no frame bytes are copied.
        std::swap(w.frame, p.wavelet.front());
        p.spares.push_back(std::move(p.wavelet.front()));
        p.wavelet.pop_front();
    } else if (p.mjpegWaiting) {
        std::swap(w.frame, p.mjpeg);
        p.mjpegWaiting = false;
    } else {
        return false;
    }
    if (p.spares.size() > m_Settings.waveletQueue) p.spares.pop_back();
    p.busy = true;
    std::shared_ptr<LivePicture> picture = std::move(p.spare);
    const int shownWidth = p.shownWidth, shownHeight = p.shownHeight;
    m_Lock.unlock();

    if (!picture) picture = std::make_shared<LivePicture>();
    const uint64_t t0 = ThreadCpuNs();
    const bool ok = Decode(pane, w.frame, shownWidth, shownHeight, w, *picture);
    const uint64_t spent = ThreadCpuNs() - t0;

    m_Lock.lock();
    p.busy = false;
    m_Stats.decodeNs += spent;
    bool tell = false;
    if (!ok) {
        ++m_Stats.failed;
        // A wavelet stream that lost a frame cannot go on until its next key frame.
        if (wavelet) p.needKey = true;
        Reuse(p, std::move(picture));
    } else {
        ++m_Stats.decoded;
        // Clear() raises m_Generation, so a frame it overtook in the decoder is not shown.
        if (w.frame.draw && w.frame.generation == m_Generation) {
            picture->pane = pane;
            picture->label = w.frame.label;
            picture->stamp = w.frame.stamp;
            picture->received = w.frame.received;
            if (p.fresh) ++m_Stats.replaced;
            std::shared_ptr<LivePicture> old = std::move(p.latest);
            p.latest = std::move(picture);
            p.fresh = true;
            ++m_Stats.published;
            Reuse(p, std::move(old));
            // Further pictures finished before the next TakePictures() cause no second callback.
            tell = !m_Told;
            m_Told = true;
        } else {
            Reuse(p, std::move(picture));
        }
    }
    Enqueue(pane);
    return tell;
}

bool LivePipeline::Decode(int pane, const Frame& f, int shownWidth, int shownHeight, Worker& w,
                          LivePicture& out) {
    int width = f.width, height = f.height;
    bool uyvy = false;
    int done = 0;
    if (f.codec == kCodecWavelet) {
        oku::wavelet::FrameHeader h;
        if (!oku::wavelet::ParseHeader(f.data.data(), uint32_t(f.data.size()), h)) return false;
        width = h.width;
        height = h.height;
        uyvy = h.yuvType != 0;
        // 720 x 576 x 2 is exactly 829440 and passes; a larger picture would run past the buffer.
        if (size_t(width) * size_t(height) * 2 > w.packed.size()) return false;
        done = WAVELET_Decoder(reinterpret_cast<const char*>(f.data.data()), uint32_t(f.data.size()),
                               reinterpret_cast<char*>(w.packed.data()), uint32_t(w.packed.size()), width, height,
                               pane, 0, 0, 0);
    } else if (f.codec == kCodecMjpeg) {
        if (width <= 0 || height <= 0 || size_t(width) * size_t(height) * 2 > w.packed.size()) return false;
        if (f.data.size() >= oku::codec::kMjpegHeaderSize)
            uyvy = oku::bytes::loadLe32(f.data.data() + offsetof(BITMAPINFOHEADER, biClrImportant)) ==
                   oku::codec::kUyvyFourcc;
        // The motion callback gets the full picture, so wanting it rules out the reduced decode
        // below.
        const bool motion = f.motion && m_Settings.motion;
        if (!motion && f.draw && shownWidth > 0 && shownHeight > 0) {
            // Only the pane's pixels are wanted: decoded at the smallest DCT scale that still covers it.
            done = MJPEG_DecoderScaled(f.data.data(), uint32_t(f.data.size()), w.packed.data(),
                                       uint32_t(w.packed.size()), width, height, shownWidth, shownHeight, pane,
                                       &width, &height);
        } else {
            done = MJPEG_Decoder(f.data.data(), uint32_t(f.data.size()), w.packed.data(),
                                 uint32_t(w.packed.size()), width, height, pane, 0);
        }
    }
    if (done == 1 && f.motion && m_Settings.motion)
        m_Settings.motion(pane, w.packed.data(), size_t(width) * size_t(height) * 2, width, height, uyvy);
    // An undrawn frame counts as decoded, which keeps a wavelet stream going without waiting for a
    // key frame. A codec other than these two leaves done at 0 and fails.
    if (done != 1 || !f.draw) return done == 1;
    // Pixels the pane does not show are not converted.
    int ow = width, oh = height;
    if (shownWidth > 0 && shownHeight > 0) {
        // Never enlarges, and keeps the width even for ScalePacked(): a 352 x 288 picture in a 301
        // x 400 pane becomes 300 x 288.
        ow = std::max(2, std::min(width, shownWidth) & ~1);
        oh = std::max(1, std::min(height, shownHeight));
    }
    const uint8_t* packed = w.packed.data();
    if (ow != width || oh != height) {
        w.scaled.resize(size_t(ow) * size_t(oh) * 2);
        ScalePacked(w.packed.data(), width, height, uyvy, w.scaled.data(), ow, oh, w.columns);
        packed = w.scaled.data();
    }
    // MJPEG may have been decoded at a reduced size, so the size that came with the frame is
    // reported instead.
    out.frameWidth = f.codec == kCodecMjpeg ? f.width : width;
    out.frameHeight = f.codec == kCodecMjpeg ? f.height : height;
    out.width = ow;
    out.height = oh;
    out.pixels.resize(size_t(ow) * size_t(oh) * 2);
    return oku::display::convertToRgb555(uyvy ? oku::display::YuvLayout::Uyvy : oku::display::YuvLayout::Yuy2,
                                         packed, out.pixels.data(), ow * 2, ow, oh);
}

std::vector<std::shared_ptr<const LivePicture>> LivePipeline::TakePictures() {
    std::vector<std::shared_ptr<const LivePicture>> out;
    MutexLock g(m_Lock);
    m_Told = false;
    for (Pane& p : m_Panes) {
        if (!p.fresh) continue;
        p.fresh = false;
        out.push_back(p.latest);
        ++m_Stats.taken;
    }
    return out;
}

void LivePipeline::Clear() {
    MutexLock g(m_Lock);
    ++m_Generation;
    for (Pane& p : m_Panes) {
        if (p.mjpegWaiting) ++m_Stats.superseded;
        p.mjpegWaiting = false;
        m_Stats.waveletDropped += p.wavelet.size();
        for (Frame& old : p.wavelet) p.spares.push_back(std::move(old));
        p.wavelet.clear();
        // The dropped frames leave a gap, so the wavelet stream resumes at a key frame.
        p.needKey = true;
        p.fresh = false;
        Reuse(p, std::move(p.latest));
    }
}

LivePipeline::Stats LivePipeline::GetStats() const {
    MutexLock g(m_Lock);
    return m_Stats;
}

size_t LivePipeline::BuffersHeld() const {
    MutexLock g(m_Lock);
    size_t n = 0;
    for (const Pane& p : m_Panes) {
        n += p.wavelet.size() + p.spares.size() + (p.mjpegWaiting ? 1 : 0);
        // busy stands for the picture out with a lane. Two waiting wavelet frames, one spare
        // frame, a latest picture and a decode under way make 5.
        n += (p.latest ? 1 : 0) + (p.spare ? 1 : 0) + (p.busy ? 1 : 0);
    }
    return n;
}

}  // namespace oku::client
