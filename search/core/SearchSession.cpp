/*
 * Reads recorded frames and maps from the store and decodes them in tasks that run one after
 * another on the session's scheduler. They share one SessionContext: the reader, the decoder, the
 * current frame, the buffers per camera, the primed flags and the map mode. A still, step or go-to
 * lets the reader fill the current frame and its camera's buffer, then DecodeCurrent brings the
 * decoder to the right state and makes the picture. Received frames enter through DecodeReceived
 * and PrimeReceived instead. Results leave by DeliverToWindow. The decoder is opened before Start,
 * and Stop is final.
 */
#include "search/core/SearchSession.h"

#include <algorithm>
#include <cstring>

#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "platform/Thread.h"

namespace oku::search {

namespace {

// Two bytes for each pixel of the largest picture. RGB output takes half as much again: 1000
// pixels need 2000 bytes, or 3000 in RGB.
constexpr size_t kPictureBytes = size_t(CVideoDecoder::kMaxWidth) * CVideoDecoder::kMaxHeight * 2;
// Free pictures beyond this number are deleted on release instead of being kept.
constexpr size_t kPoolKeeps = 8;
constexpr int kKeyFrameMissing = 28;  // "Could not find KeyFrame."

// Decodes one payload of `camera` into `picture` (B, G, R rows with `rgb`; a priming decode with `rgb`
// leaves its picture in the decoder's staging image); false when it did not decode.
bool DecodeInto(CVideoDecoder& decoder, CFrameData& frame, int camera, Picture& picture, bool rgb,
                bool priming = false) {
    const int codec = frame.GetCodecType();
    int width = 0, height = 0;
    // For MJPEG the size is taken from the frame before decoding; without a size no decode is
    // tried.
    if (codec == CODEC_MJPEG && !frame.GetResolution(width, height)) return false;
    if (!decoder.DecodeFrame(frame.GetDataBuff(), frame.GetDataLength(), picture.pixels.data(),
                             uint32_t(picture.pixels.size()), &width, &height, camera, codec,
                             uint8_t(rgb && priming), uint8_t(rgb)))
        return false;
    // Reached only after a successful decode. After a failure a pooled picture still shows the
    // size and format of its earlier use, so callers must not hand it out.
    picture.width = width;
    picture.height = height;
    picture.rgb = rgb;
    picture.yuy2 = !rgb && codec == CODEC_WAVELET && frame.GetYuvType() == 0;
    return true;
}

// What the window learns of the frame in its camera's buffer: the descriptor, codec, payload length
// and title; no frame for a camera outside 0-15.
FrameResult Described(const tagFrameInfo& info, std::array<CFrameData, kSessionCameras>& frames) {
    FrameResult r;
    r.info = info;
    // Tested before the camera number indexes the buffers.
    if (info.nCamera >= kSessionCameras) {
        r.result = SEARCH_NO_FRAME;
        return r;
    }
    CFrameData& frame = frames[info.nCamera];
    r.result = SEARCH_OK;
    r.codec = frame.GetCodecType();
    r.payloadLength = frame.GetDataLength();
    // Both side blocks are copied at full length and terminated behind it, so each target needs
    // kSideBlockSize + 1 bytes.
    std::memcpy(r.title, frame.m_SideBlock1, kSideBlockSize);
    r.title[kSideBlockSize] = 0;
    std::memcpy(r.location, frame.m_SideBlock2, kSideBlockSize);
    r.location[kSideBlockSize] = 0;
    return r;
}

}  // namespace

// Hands out a free picture, or a new one, whose shared pointer returns it to the free list when
// the last holder lets go. Old pixels and sizes are left in it.
std::shared_ptr<Picture> PicturePool::Take(size_t bytes) {
    std::unique_ptr<Picture> p;
    {
        // The lock covers the list alone; allocating and growing happen outside it.
        MutexLock g(m_pFree->lock);
        if (!m_pFree->pictures.empty()) {
            p = std::move(m_pFree->pictures.back());
            m_pFree->pictures.pop_back();
        }
    }
    if (!p) p = std::make_unique<Picture>();
    // Buffers grow but do not shrink, so one that served RGB output stays large and may exceed the
    // bytes asked for.
    if (p->pixels.size() < bytes) p->pixels.resize(bytes);
    // The deleter holds m_pFree and not the pool, so releasing a picture does not touch the pool
    // object. It locks because the last reference may be dropped on another thread than the
    // session's.
    return std::shared_ptr<Picture>(p.release(), [free = m_pFree](Picture* q) {
        MutexLock g(free->lock);
        if (free->pictures.size() < kPoolKeeps)
            free->pictures.emplace_back(q);
        else
            delete q;
    });
}

SearchSession::SearchSession(Deliver deliver, oku::Executor::NowFn now)
    : m_Deliver(std::move(deliver)),
      m_Scheduler("search-session", std::move(now)),
      m_pContext(std::make_unique<SessionContext>()),
      m_pAlive(std::make_shared<std::atomic<bool>>(true)) {}

SearchSession::~SearchSession() {
    Stop();
}

int SearchSession::OpenDecoder(std::function<void(int)> messages) {
    // Once the session runs, the decoder belongs to its tasks, so opening is refused with 0.
    if (Running()) return 0;
    // The sink is set for the length of Open and removed again, so the caller's function is not
    // kept past this call.
    m_pContext->decoder.SetMessageSink(std::move(messages));
    const int opened = m_pContext->decoder.Open();
    m_pContext->decoder.SetMessageSink({});
    return opened;
}

void SearchSession::Start() {
    // Nothing in Stop's path clears m_bStopping again, so a stopped session stays stopped.
    if (Running() || m_bStopping) return;
    m_Scheduler.Start();
}

void SearchSession::Stop() {
    m_Player.Stop();
    // Deliveries are switched off before the scheduler shuts down, so a task that is just
    // finishing can no longer reach the window. The destructor calls Stop too, so it may run
    // twice.
    m_pAlive->store(false);
    m_bStopping = true;
    m_Scheduler.Shutdown();
}

int SearchSession::RunPending() {
    // Repeats until a pass runs nothing, which also takes tasks posted by the tasks just run:
    // passes of 2, 1 and 0 return 3.
    int total = 0;
    while (int ran = m_Scheduler.RunDue()) total += ran;
    return total;
}

// Tasks get the context as an argument when they run. Going through here or PostAt is what keeps
// two of them from using the reader or decoder at once.
void SearchSession::Post(std::function<void(SessionContext&)> task) {
    m_Scheduler.Post([this, task = std::move(task)] { task(*m_pContext); });
}

uint64_t SearchSession::PostAt(oku::Executor::TimePoint due, std::function<void(SessionContext&)> task) {
    return m_Scheduler.PostAt(due, [this, task = std::move(task)] { task(*m_pContext); });
}

void SearchSession::DeliverToWindow(std::function<void()> fn) {
    if (!m_Deliver || !fn) return;
    // A result that reaches the GUI thread after Stop is dropped there.
    m_Deliver([alive = m_pAlive, fn = std::move(fn)] {
        // The closure owns a share of the flag and does not hold the session, so this test works
        // even when the session is already destroyed.
        if (alive->load()) fn();
    });
}

void SearchSession::SetBaseInfo(uint32_t mask, const std::string& folder, int32_t drive, uint8_t soundMode) {
    Post([mask, folder, drive, soundMode](SessionContext& c) {
        c.reader.SetBaseInfo(mask, nullptr, folder.c_str(), drive, soundMode, 0);
        // The decoder's reference pictures belong to frames of the store used before. With the
        // flags cleared, the next delta frame of each camera fetches its key frame first.
        c.primed.fill(0);
    });
}

// With `newestDay` and a successful load, the newest day's year and month replace the ones passed
// in: asking for March 2004 when the newest day is in November 2005 returns the days of November
// 2005. Otherwise the given month is read.
void SearchSession::LoadStore(bool newestDay, uint16_t year, uint16_t month, Done<StoreSummary> done) {
    Post([this, newestDay, year, month, done = std::move(done)](SessionContext& c) {
        StoreSummary s;
        SYSTEMTIME newest{};
        s.result = c.reader.LoadOkuInformation(newestDay ? &newest : nullptr);
        if (s.result == SEARCH_FILE_ERROR) {
            char text[256] = {};
            int cause = 0;
            c.reader.GetLastError(text, &cause);
            OKU_LOG_WARN("search", "the store could not be read (cause %d): %s", cause, text);
        }
        s.firstRecorded = c.reader.m_FirstRecorded;
        s.lastRecorded = c.reader.m_LastRecorded;
        s.year = year;
        s.month = month;
        if (s.result == SEARCH_OK && newestDay) {
            s.newest = newest;
            s.year = newest.wYear;
            s.month = newest.wMonth;
        }
        // A year of 0 or a month outside 1-12 leaves the days as they were initialised; the
        // summary is delivered all the same.
        if (s.year != 0 && s.month >= 1 && s.month <= 12)
            c.reader.GetRecordedDay(s.year, s.month, s.days.data());
        // Loading starts afresh: no current frame to step from, no primed camera, and times looked
        // up in the minute map.
        c.current = tagFrameInfo{};
        c.primed.fill(0);
        c.secondsMap = false;
        DeliverToWindow([done, s] { done(s); });
    });
}

void SearchSession::ReadRecordedDays(uint16_t year, uint16_t month, Done<MonthDays> done) {
    Post([this, year, month, done = std::move(done)](SessionContext& c) {
        MonthDays m;
        m.year = year;
        m.month = month;
        // An invalid month skips the reader, but `done` is still called, with the days as
        // initialised.
        if (month >= 1 && month <= 12) c.reader.GetRecordedDay(year, month, m.days.data());
        DeliverToWindow([done, m] { done(m); });
    });
}

void SearchSession::ReadRecordedDayAll(Done<std::vector<uint32_t>> done) {
    Post([this, done = std::move(done)](SessionContext& c) {
        std::vector<uint32_t> days;
        c.reader.ReadRecordedDayAll(days);
        DeliverToWindow([done, days = std::move(days)] { done(days); });
    });
}

void SearchSession::ReadMapInfo(uint16_t year, uint16_t month, uint16_t day, uint16_t baseMinute,
                                bool seconds, Done<DayMap> done) {
    Post([this, year, month, day, baseMinute, seconds, done = std::move(done)](SessionContext& c) {
        DayMap d;
        d.year = year;
        d.month = month;
        d.day = day;
        const int r = seconds ? c.reader.Read_SecondInfo(year, month, day, baseMinute)
                              : c.reader.Read_MinuteInfo(year, month, day);
        d.result = r == SEARCH_OK ? 1 : 0;
        // A failed second map leaves the minute map in place.
        if (seconds && d.result) c.secondsMap = true;
        if (!seconds) c.secondsMap = false;
        // Tells which map is really in place, not which was asked for: after a failed seconds read
        // the result is 0 and this keeps the earlier mode.
        d.seconds = c.secondsMap;
        d.baseMinute = c.reader.m_nBaseMinute;
        const uint8_t* map = c.reader.GetMinuteInfo();
        // Copied whether or not the read succeeded, into a constant block that copies of the
        // result share, so the reader can load another map while the window draws this one.
        d.reasons = std::make_shared<const std::vector<uint8_t>>(map, map + kReasonMapSize);
        DeliverToWindow([done, d] { done(d); });
    });
}

void SearchSession::ShowStill(const StillRequest& request, Done<FrameResult> done) {
    Post([this, request, done = std::move(done)](SessionContext& c) {
        FrameResult r = FetchStill(c, request);
        DeliverToWindow([done, r = std::move(r)] { done(r); });
    });
}

void SearchSession::GoTo(const GoToRequest& request, Done<FrameResult> done) {
    // Every outcome is delivered, including a time with nothing recorded or a failed read; the
    // window tells them apart by the result.
    Post([this, request, done = std::move(done)](SessionContext& c) {
        FrameResult r = RunGoTo(c, request);
        DeliverToWindow([done, r = std::move(r)] { done(r); });
    });
}

void SearchSession::SetCurrent(const tagFrameInfo& frame) {
    // Later steps start from this frame. The primed flags are left alone, so a caller that jumps
    // elsewhere has to reset them itself.
    Post([frame](SessionContext& c) { c.current = frame; });
}

void SearchSession::SetRgbOutput(bool on) {
    Post([on](SessionContext& c) {
        // RGB is used only if the decoder accepts it with 1; after a refusal the pictures stay
        // YUV. This flag also decides the buffer size and format of every later decode.
        c.rgbOutput = on && c.decoder.Prepare(0, 1) == 1;
        if (!on) c.decoder.Prepare(0, 0);
    });
}

void SearchSession::ClearPrimed(int first, int last) {
    Post([first, last](SessionContext& c) {
        // `last` is excluded and both ends are clamped: 2 and 5 clear cameras 2, 3 and 4, while -1
        // and 99 clear all of them.
        for (int camera = std::max(first, 0); camera < std::min(last, kSessionCameras); ++camera)
            c.primed[size_t(camera)] = 0;
    });
}

void SearchSession::ResetPrimed(uint8_t selected, bool keep) {
    Post([selected, keep](SessionContext& c) {
        c.primed.fill(0);
        // `keep` sets the flag even if it was clear before, so the caller must know that the
        // decoder holds this camera's reference picture.
        if (selected < kSessionCameras) c.primed[selected] = keep ? 1 : 0;
    });
}

namespace {
// The fetched frame's place in the store, for bookmarks.
void TakePlace(SessionContext& c, FrameResult& r) {
    uint8_t drive = 0;
    uint32_t file = 0, entry = 0;
    // Any other answer leaves placeKnown unset, and the place fields are not filled.
    if (c.reader.GetCurFrameFileInfo(0, drive, file, entry) != 1) return;
    r.placeKnown = true;
    c.reader.GetFileVersion(r.fileVersion);
    r.drive = drive;
    r.file = file;
    r.entry = entry;
}
}  // namespace

FrameResult SearchSession::RunStep(SessionContext& c, const PlayRequest& request) {
    FrameResult r;
    // Mode 0 takes the still path, which looks in the recorded map first; the other modes ask the
    // reader directly.
    if (request.mode == 0) {
        StillRequest still;
        still.time = request.position;
        still.camera = request.selected;
        still.soundOnly = request.soundStep == 1;
        r = FetchStill(c, still);
    } else {
        uint8_t cameras[kSessionCameras];
        std::copy(request.cameras.begin(), request.cameras.end(), cameras);
        // The number indexes the buffers in modes 5 and 6, so one out of range becomes the last
        // camera.
        const uint8_t selected = std::min<uint8_t>(request.selected, kSessionCameras - 1);
        // An unknown mode keeps this value and is reported as no frame. Modes 5 and 6 keep the
        // kind below, because they jump and cannot rely on what the decoder last held.
        int got = SEARCH_NO_FRAME;
        StepKind kind = StepKind::kStill;
        switch (request.mode) {
            case 1:
                got = c.reader.NextFrameData(1, cameras, request.rangeEnd, &c.current, c.frames.data(),
                                             request.soundStep);
                kind = StepKind::kForward;
                break;
            case 2:
            case 3:
                // Backward steps of codecs whose deltas chain show key frames only.
                do {
                    // With chained deltas at 12 and 11 and a key frame at 10, three reads are made
                    // and 10 is shown. Unchained frames end the loop at once, as does a failed
                    // read. The camera is checked before it indexes the buffers.
                    got = c.reader.NextFrameData(0, cameras, request.rangeStart, &c.current, c.frames.data(),
                                                 0);
                } while (got == SEARCH_OK && c.current.nCamera < kSessionCameras &&
                         c.frames[c.current.nCamera].GetCodecMethod() == 1 &&
                         !c.frames[c.current.nCamera].IsKeyFrame());
                kind = StepKind::kBackward;
                break;
            case 4:
                got = c.reader.NextFrameData(1, cameras, request.rangeEnd, &c.current, c.frames.data(), 0);
                kind = StepKind::kForward;
                break;
            case 5: {
                const SYSTEMTIME start = oku::toSystemTime(request.rangeStart);
                got = c.reader.GetFrameData(&start, selected, &c.current, &c.frames[selected]);
                break;
            }
            case 6:
                got = c.reader.LastFrameData(1, selected, request.rangeEnd, &c.current, &c.frames[selected]);
                break;
            default:
                break;
        }
        if (got == SEARCH_OK)
            r = DecodeCurrent(c, kind, request.soundStep == 1);
        else
            r.result = got;
    }
    // Mode and epoch go back with every outcome, failures included.
    r.mode = request.mode;
    r.epoch = request.epoch;
    if (r.result == SEARCH_OK) TakePlace(c, r);
    return r;
}

FrameResult SearchSession::RunGoTo(SessionContext& c, const GoToRequest& request) {
    FrameResult r;
    if (request.camera >= kSessionCameras) return r;
    int got;
    // Without a place the time alone finds the frame; with one, the stored position is read and
    // compared with the expected time and camera.
    if (!request.place) {
        SYSTEMTIME when = request.time;
        // The limit is the very time asked for, so the search starts and ends at the same second.
        const std::time_t limit = oku::fromSystemTime(when);
        got = c.reader.PlayFrameData(1, &when, limit, request.camera, &c.current, &c.frames[request.camera]);
    } else {
        const SYSTEMTIME& t = request.time;
        // The minute map has a row for each hour and a column for each minute; the seconds map has
        // a row for each minute from its base and a column for each second. At 10:05:30 that is
        // row 10, column 5, or with base minute 600 row 5, column 30.
        const int row = c.secondsMap ? t.wHour * 60 + t.wMinute - c.reader.m_nBaseMinute : t.wHour;
        const int column = c.secondsMap ? t.wSecond : t.wMinute;
        if (c.reader.GetRecordedReason(request.camera, row, column) == 0) return r;
        // The place was kept for this frame: any other frame there is not the one asked for.
        tagFrameInfo expected{};
        expected.time = t;
        expected.nCamera = request.camera;
        got = c.reader.GetFrameData(1, request.drive, request.file, request.entry, &c.current,
                                    &c.frames[request.camera], &expected);
    }
    if (got != SEARCH_OK) {
        r.result = got;
        return r;
    }
    r = DecodeCurrent(c, StepKind::kStill, request.soundOnly);
    if (r.result == SEARCH_OK) TakePlace(c, r);
    return r;
}

FrameResult SearchSession::DecodeReceived(SessionContext& c, const tagFrameInfo& info, bool soundOnly) {
    // Also moves the current frame, so it matches the frame the window is being told of.
    c.current = info;
    FrameResult r = Described(info, c.frames);
    if (r.result != SEARCH_OK || soundOnly) return r;
    const bool rgb = c.rgbOutput;
    std::shared_ptr<Picture> picture = c.pictures.Take(rgb ? kPictureBytes / 2 * 3 : kPictureBytes);
    // No key frame is looked up here: the decoder must already have been primed through
    // PrimeReceived. A failed decode leaves the result without a picture, not with an error code.
    if (DecodeInto(c.decoder, c.frames[info.nCamera], info.nCamera, *picture, rgb))
        r.picture = std::move(picture);
    return r;
}

void SearchSession::PrimeReceived(SessionContext& c, uint8_t camera) {
    if (camera >= kSessionCameras) return;
    const bool rgb = c.rgbOutput;
    // Only a work buffer for the decoder; it goes back to the pool when this function returns.
    std::shared_ptr<Picture> work = c.pictures.Take(rgb ? kPictureBytes / 2 * 3 : kPictureBytes);
    c.primed[camera] = DecodeInto(c.decoder, c.keyFrames[camera], camera, *work, rgb, true) ? 1 : 0;
}

FrameResult SearchSession::FetchStill(SessionContext& c, const StillRequest& request) {
    FrameResult r;
    const SYSTEMTIME& t = request.time;
    int row = t.wHour, column = t.wMinute;
    // The same lookup as in RunGoTo: the row and column depend on which map is loaded.
    if (c.secondsMap) {
        row = t.wHour * 60 + t.wMinute - c.reader.m_nBaseMinute;
        column = t.wSecond;
    }
    if (request.camera >= kSessionCameras || c.reader.GetRecordedReason(request.camera, row, column) == 0)
        return r;  // nothing recorded there: the window shows that there is no data
    SYSTEMTIME when = t;
    const int found = c.reader.GetFrameData(&when, request.camera, &c.current, &c.frames[request.camera]);
    if (found != SEARCH_OK) {
        r.result = found;
        return r;
    }
    return DecodeCurrent(c, StepKind::kStill, request.soundOnly);
}

// A delta frame decodes correctly only on top of the right reference picture. The primed flag says
// that the decoder holds it for this camera; if not, the key frame, and with chained deltas each
// frame after it, is decoded first. MJPEG frames stand alone and skip all this.
FrameResult SearchSession::DecodeCurrent(SessionContext& c, StepKind kind, bool soundOnly) {
    FrameResult r = Described(c.current, c.frames);
    // Sound alone needs no picture, so the decoder and the primed flag stay untouched.
    if (r.result != SEARCH_OK || soundOnly) return r;
    const int camera = c.current.nCamera;
    CFrameData& frame = c.frames[size_t(camera)];

    const bool rgb = c.rgbOutput;
    std::shared_ptr<Picture> picture = c.pictures.Take(rgb ? kPictureBytes / 2 * 3 : kPictureBytes);
    if (r.codec == CODEC_WAVELET || r.codec == CODEC_MPEG4) {
        uint8_t& primed = c.primed[size_t(camera)];
        // Method 1 chains every delta to the one before: all frames since the key frame are needed.
        const bool chained = frame.GetCodecMethod() == 1;
        if (frame.IsKeyFrame()) {
            // Going backward, the next frame lies before this key frame and cannot build on it, so
            // its camera counts as unprimed.
            primed = kind == StepKind::kBackward ? 0 : 1;
        } else if (!(primed && kind != StepKind::kStill)) {
            // Reached by a delta frame that is a still or whose camera is not primed. Stills come
            // here even when primed, since a jump may land behind another key frame.
            tagFrameInfo work{};
            CFrameData& key = c.keyFrames[size_t(camera)];
            const int entry =
                c.reader.GetKeyData(uint32_t(c.current.nKeyEntry), uint8_t(camera), &work, &key);
            // Without its key frame the delta is not decoded; the message number goes to the
            // window with the result.
            if (entry < 0) {
                r.result = SEARCH_NO_FRAME;
                r.messageId = kKeyFrameMissing;
                return r;
            }
            // For the comparison below, values above 0xfffb count as entry 0: 0xfffb stays itself,
            // 0xfffc becomes 0.
            const uint32_t keyEntry =
                uint32_t(c.current.nKeyEntry) > 0xfffb ? 0 : uint32_t(c.current.nKeyEntry);
            // A key entry equal to the frame's own reads nothing: the frame itself starts the chain.
            if (keyEntry != uint32_t(entry)) DecodeInto(c.decoder, key, camera, *picture, rgb, true);
            // Decodes the frames between the key frame and the current one in order, each fetched
            // into the same key buffer, until the reader returns something other than 1. The
            // pictures are intermediate: the final decode writes over them.
            while (chained && c.reader.NextKeyData(uint8_t(camera), entry, &work, &key) == 1)
                DecodeInto(c.decoder, key, camera, *picture, rgb, true);
            // A chained delta leaves the decoder too far ahead for a further step back. An
            // unchained one leaves the key frame's picture usable for its neighbours, until a key
            // frame met on the way back clears the flag.
            primed = kind == StepKind::kBackward && chained ? 0 : 1;
        }
    }
    // The priming decodes used this buffer too, so it is handed out only if the frame's own decode
    // succeeds.
    if (DecodeInto(c.decoder, frame, camera, *picture, rgb)) r.picture = std::move(picture);
    return r;
}

}  // namespace oku::search
