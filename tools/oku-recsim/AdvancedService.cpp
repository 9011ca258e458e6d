// The test recorder's answers to the advanced search page (1039-1067): the day tree, the day's reason
// map, motion searches over the areas the page sends and event searches grouped as the page chose,
// run on the session's own reader with the search program's own searcher, and the frames of found
// rows, and the page's player: single steps answered at once, play and reverse play paced by the
// page's acknowledgements and the speed it chose, on the service's thread. Searches run to their end
// on the receive thread before the next request is read.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "libs/link/LinkMessage.h"
#include "libs/store/Search.h"
#include "platform/Bytes.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "search/core/AdvancedRemote.h"
#include "search/core/AdvancedSearcher.h"
#include "search/decoder/VideoDecoder.h"
#include "tools/oku-recsim/SearchService.h"

namespace oku::recsim {

using namespace oku::search;
using oku::bytes::loadLe16;
using oku::bytes::loadLe32;

namespace {

// Requests enter through the handlers that RegisterAdvanced installs, which parse the body with
// Fields, take the session's lock and work on the reader in SearchState. A selection fixes the day
// and camera that later searches, jumps and play rely on. Loading another day replaces the
// reader's minute map, so the code puts the main window's day back with RestoreDay when it is
// done. Play is a loop between AdvancedPlayDue, which sends one frame, and the acknowledgement,
// which sets when the next is due.
constexpr size_t kMapBytes = size_t(kMapCameras) * kDayMinutesOfMap;

// Gives null when the session has no service or one of another type, and the handlers' wrapper
// then skips the request.
SearchState* AdvancedStateOf(Session& s) {
    return dynamic_cast<SearchState*>(s.service.get());
}

// Reads little-endian fields of a request body in order; `ok` turns false past its end.
struct Fields {
    std::span<const uint8_t> p;
    // The span holds the whole message, so reading starts behind its header.
    size_t at = kHead;
    bool ok = true;
    // After one failed read every later one fails too, even if it would fit. With 3 bytes left, a
    // U32 fails and a following U8 gives 0 as well. Callers can therefore read all their fields
    // first and check once with Fits.
    const uint8_t* Take(size_t n) {
        if (!ok || p.size() < at + n) {
            ok = false;
            return nullptr;
        }
        const uint8_t* b = p.data() + at;
        at += n;
        return b;
    }
    uint8_t U8() {
        const uint8_t* b = Take(1);
        return b ? *b : 0;
    }
    uint16_t U16() {
        const uint8_t* b = Take(2);
        return b ? loadLe16(b) : 0;
    }
    uint32_t U32() {
        const uint8_t* b = Take(4);
        return b ? loadLe32(b) : 0;
    }
    // False, and logged, when the body ended before its fields did or a field is out of range.
    bool Fits(bool inRange = true) const {
        if (ok && inRange) return true;
        uint8_t kind = 0;
        uint16_t code = 0;
        oku::link::ReadRequestHeader(p.data(), p.size(), &kind, &code);
        OKU_LOG_WARN("recsim", "advanced request %u of %zu bytes %s; ignored", code, p.size(),
                     ok ? "has a field out of range" : "is short");
        return false;
    }
    RECT Rect() {
        RECT r{};
        r.left = int32_t(U32());
        r.top = int32_t(U32());
        r.right = int32_t(U32());
        r.bottom = int32_t(U32());
        return r;
    }
};

// Keeps the low 16 bits of the value, in little-endian order.
void PutU16(std::vector<uint8_t>& out, int v) {
    out.resize(out.size() + 2);
    oku::bytes::storeLe16(out.data() + out.size() - 2, uint16_t(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    oku::bytes::storeLe32(out.data() + out.size() - 4, v);
}
// Writes 9 bytes: one for the drive, four for the set and four for the entry. SendAdvancedFrame
// copies exactly that many from its position argument.
void PutPosition(std::vector<uint8_t>& out, const FoundItemPosition& p) {
    out.push_back(p.drive);
    PutU32(out, p.set);
    PutU32(out, p.entry);
}

// Gives a minute of the day from 0 to 1439 for whatever the page sends. Hour and minute are
// clamped separately, so 24:00 becomes 23:00, which is 1380, and not 23:59.
int Minute(int hour, int minute) {
    return std::clamp(hour, 0, 23) * 60 + std::clamp(minute, 0, 59);
}

// Replaces the reader's minute map with the page's day, so the caller has to call RestoreDay once
// it has used the map.
bool ReadAdvancedDay(SearchState& st) OKU_REQUIRES(st.lock) {
    return st.reader &&
           st.reader->Read_MinuteInfo(st.advDay.wYear, st.advDay.wMonth, st.advDay.wDay) == SEARCH_OK;
}

// The main window's day map returns once the page is done with the reader.
void RestoreDay(SearchState& st) OKU_REQUIRES(st.lock) {
    // Does nothing while the main window has no date or while st.seconds is set.
    if (st.reader && st.date.wYear && !st.seconds)
        st.reader->Read_MinuteInfo(st.date.wYear, st.date.wMonth, st.date.wDay);
}

// Opens the decoder on first use and keeps it for the session. A failed open leaves nothing
// behind, so the next call tries again, and callers must handle null.
CVideoDecoder* Decoder(SearchState& st) OKU_REQUIRES(st.lock) {
    if (!st.decoder) {
        auto d = std::make_unique<CVideoDecoder>();
        if (d->Open() != 1) return nullptr;
        st.decoder = std::move(d);
    }
    return st.decoder.get();
}

}  // namespace

// Lists the recorded days that hold the wanted reason, each with 16 camera flags. It loads the
// days into the reader one after another, and a day that can't be read or has no match is left
// out.
void SearchService::SendAdvancedDays(Session& s, SearchState& st) {
    std::vector<uint32_t> days;
    if (st.reader) st.reader->ReadRecordedDayAll(days);
    const auto kind = AdvSearchKind(st.advKind);
    std::vector<uint8_t> body;
    // Holds the place of the day count, which is known only after the loop and is stored over
    // these four bytes.
    PutU32(body, 0);
    uint32_t count = 0;
    for (uint32_t packed : days) {
        // A day is packed as year, then 4 bits of month, then 8 bits of day: 0x7E830F is 15 March
        // 2024.
        const uint16_t year = uint16_t(packed >> 12), month = uint16_t(packed >> 8 & 0x0F),
                       day = uint16_t(packed & 0xFF);
        if (st.reader->Read_MinuteInfo(year, month, day) != SEARCH_OK) continue;
        const uint8_t* map = st.reader->GetMinuteInfo();
        uint8_t cameras[16] = {};
        bool any = false;
        for (int c = 0; c < kMapCameras; ++c)
            for (int m = 0; m < kDayMinutesOfMap && !cameras[c]; ++m) {
                const uint8_t r = map[size_t(c) * kDayMinutesOfMap + size_t(m)];
                // For motion any reason other than 0 counts, while the other kinds need exactly
                // advWanted. The first match ends the scan of that camera through the loop
                // condition.
                if (kind == AdvSearchKind::kMotion ? r != 0 : r == st.advWanted) cameras[c] = 1, any = true;
            }
        if (!any) continue;
        PutU32(body, packed);
        body.insert(body.end(), cameras, cameras + 16);
        ++count;
    }
    oku::bytes::storeLe32(body.data(), count);
    RestoreDay(st);
    Respond(s, st, kRaDays, body);
}

// Sends the file version, the frame's record, its data and two side blocks of 16 bytes. With hits
// given, the hit count, one byte for each area and the 9 position bytes follow, so position must
// then be valid too. Without hits the body ends after the side blocks.
void SearchService::SendAdvancedFrame(Session& s, SearchState& st, const tagFrameInfo& info,
                                      const CFrameData& frame, const uint8_t* hits, size_t hitCount,
                                      const uint8_t* position) {
    uint32_t version = 0;
    st.reader->GetFileVersion(version);
    // The length in the record may be negative or larger than the data held, so the smaller is
    // used and a negative one becomes 0. The record is sent with the same length, so that it
    // matches the bytes behind it.
    const size_t length =
        std::min<size_t>(static_cast<size_t>(std::max<int32_t>(info.nLength, 0)), frame.GetDataLength());
    std::vector<uint8_t> body;
    PutU32(body, version);
    tagFrameInfo sent = info;
    sent.nLength = int32_t(length);
    const auto record = oku::link::RecordBytes(sent);
    body.insert(body.end(), record.begin(), record.end());
    body.insert(body.end(), frame.m_pData, frame.m_pData + length);
    body.insert(body.end(), frame.m_SideBlock1, frame.m_SideBlock1 + 16);
    body.insert(body.end(), frame.m_SideBlock2, frame.m_SideBlock2 + 16);
    if (hits) {
        PutU32(body, uint32_t(hitCount));
        body.insert(body.end(), hits, hits + hitCount);
        body.insert(body.end(), position, position + 9);
    }
    // Play goes on from the frame the page shows.
    st.advShown = info;
    st.advHaveShown = true;
    // The frame may have come from a search or a jump, so the next step has to seek again.
    // AdvancedStep sets the flag back after its own frame.
    st.advCursor = false;
    Respond(s, st, kRaFrame, body);
}

// Moves one frame from the shown one in the direction of mode and sends it, after the key frames
// it needs. False means that no frame was sent, and the caller then tells the page that play has
// stopped.
bool SearchService::AdvancedStep(Session& s, SearchState& st, uint8_t mode) {
    const SYSTEMTIME day = st.advShown.time;
    // Play goes on from a frame of the chosen camera and day only.
    if (!st.reader || !st.advHaveShown || st.advShown.nCamera != st.advCamera ||
        day.wYear != st.advDay.wYear || day.wMonth != st.advDay.wMonth || day.wDay != st.advDay.wDay)
        return false;
    tagFrameInfo info = st.advShown;
    // While advCursor is set the reader still stands on the shown frame and the seek can be saved.
    // Otherwise the place is found by second of the day, with 10:05:30 giving 36330.
    if (!st.advCursor) {
        const int r =
            st.advStepper.Seek(*st.reader, day, st.advCamera,
                               day.wHour * 3600 + day.wMinute * 60 + day.wSecond, info, st.advFrame);
        // Comes before the check of the result, so the main window's day is back after a failed
        // seek too.
        RestoreDay(st);
        if (r != SEARCH_OK) return false;
    }
    // Backward modes run towards the start of the window and forward ones towards its end, both
    // held as seconds of the day. An edge of 36359 becomes 10:05:59.
    const int edge = AdvIsBackward(mode) ? st.advFirst : st.advLast;
    const std::time_t limit =
        oku::fromSystemTime(SYSTEMTIME{day.wYear, day.wMonth, 0, day.wDay, uint16_t(edge / 3600),
                                       uint16_t(edge / 60 % 60), uint16_t(edge % 60), 0});
    // The frames an inter frame is decoded after, as key frames.
    int keys = 0;
    // Step calls this while it runs, so the key frames leave before the frame that depends on
    // them. The session's lock is held throughout, which the thread analysis can't follow into a
    // lambda.
    auto sendKey = [&](const tagFrameInfo& keyInfo, CFrameData& key) OKU_NO_THREAD_SAFETY_ANALYSIS {
        const size_t length =
            std::min<size_t>(size_t(std::max<int32_t>(keyInfo.nLength, 0)), key.GetDataLength());
        tagFrameInfo sent = keyInfo;
        sent.nLength = int32_t(length);
        const auto record = oku::link::RecordBytes(sent);
        std::vector<uint8_t> body(record.begin(), record.end());
        body.insert(body.end(), key.m_pData, key.m_pData + length);
        Respond(s, st, kRaKeyFrame, body);
        ++keys;
    };
    const int r = st.advStepper.Step(*st.reader, mode, st.advCamera, limit, info, st.advFrame, sendKey);
    if (r != SEARCH_OK) {
        // The reader returns to the frame it started from when the window's edge stops it.
        st.advCursor = r == SEARCH_END && std::memcmp(&info, &st.advShown, sizeof info) == 0;
        if (r == AdvancedStepper::kNoKeyFrame) m_Sim.Log().Event("advanced play: no key frame");
        return false;
    }
    if (keys) m_Sim.Log().Event("advanced step after " + std::to_string(keys) + " key frames");
    SendAdvancedFrame(s, st, info, st.advFrame, nullptr, 0, nullptr);
    // Has to follow SendAdvancedFrame, which clears the flag.
    st.advCursor = true;
    return true;
}

// Jumps to a minute of the chosen day, given as 0 to 1439. The page gets a position answer in
// either case, and the frame after it if one was found.
void SearchService::AdvancedGoTo(Session& s, SearchState& st, int minute) {
    std::vector<uint8_t> place;
    tagFrameInfo info{};
    const SYSTEMTIME at{st.advDay.wYear,       st.advDay.wMonth,      0, st.advDay.wDay,
                        uint16_t(minute / 60), uint16_t(minute % 60), 0, 0};
    const bool found =
        ReadAdvancedDay(st) && st.reader->GetFrameData(&at, st.advCamera, &info, &st.advFrame) == SEARCH_OK;
    RestoreDay(st);
    // The answer starts with 0 for found and 1 for not found. The time behind it is that of the
    // frame, or the requested one when there is none.
    PutU16(place, found ? 0 : 1);
    const SYSTEMTIME t = found ? info.time : at;
    for (int v : {int(t.wHour), int(t.wMinute), int(t.wSecond)}) PutU16(place, v);
    Respond(s, st, kRaPosition, place);
    if (found) SendAdvancedFrame(s, st, info, st.advFrame, nullptr, 0, nullptr);
}

// Sends at most one frame per call, and none while the last is unacknowledged or the pause has not
// run out. A slow page therefore slows play down instead of piling up frames.
void SearchService::AdvancedPlayDue(Session& s, SearchState& st, SearchState::Clock::time_point now) {
    if ((st.advMode != kAdvPlay && st.advMode != kAdvReverse) || st.advAwaitingAck || now < st.advDue) return;
    if (AdvancedStep(s, st, st.advMode)) {
        // Holds play until kRaFrameAck clears it and sets the next due time.
        st.advAwaitingAck = true;
        return;
    }
    // The window's edge or the end of the recordings: play stops.
    st.advMode = 0;
    m_Sim.Log().Event("advanced play ended");
    Respond(s, st, kRaPlayState, std::vector<uint8_t>{0});
}

// Runs the search to its end and answers with state 0, a message for each row, and a closing
// state. Callers must have checked that there is a reader and a chosen day. If the decoder can't
// be opened the list stays empty, and the closing state is still sent so that the page does not
// wait.
void SearchService::RunEventSearch(Session& s, SearchState& st, int startMinute, int endMinute) {
    std::vector<uint8_t> started;
    PutU16(started, 0);
    Respond(s, st, kRaSearchState, started);
    FoundItemList list;
    AdvancedSearcher::Outcome outcome = AdvancedSearcher::kFailed;
    if (CVideoDecoder* decoder = Decoder(st)) {
        AdvancedSearcher searcher(*st.reader, *decoder);
        // Nothing sets this flag, so the search can't be interrupted from here.
        const std::atomic<bool> stop{false};
        outcome = searcher.FindEvents({st.advDay, st.advCamera, startMinute, endMinute}, st.advWanted,
                                      st.advGrouping == 0, "Cam", list, stop);
    }
    for (int i = 0; i < list.Count(); ++i) {
        const FoundItemList::Row& row = *list.At(i);
        std::vector<uint8_t> body;
        PutPosition(body, row.position);
        // Start and end are seconds of the day, sent as hour, minute and second: 36330 goes out as
        // 10, 5, 30.
        for (int t : {row.span.start, row.span.end}) {
            PutU16(body, t / 3600);
            PutU16(body, t / 60 % 60);
            PutU16(body, t % 60);
        }
        Respond(s, st, kRaRow, body);
    }
    m_Sim.Log().Event("advanced event search: " + std::to_string(list.Count()) + " rows");
    std::vector<uint8_t> ended;
    // 2 tells the page that the list was full, and 1 stands for the other outcomes, failure
    // included.
    PutU16(ended, outcome == AdvancedSearcher::kFull ? 2 : 1);
    RestoreDay(st);
    Respond(s, st, kRaSearchState, ended);
}

void SearchService::RegisterAdvanced() {
    using Handler = std::function<void(Session&, SearchState&, std::span<const uint8_t>)>;
    // Wraps a handler with the session lookup and the cursor rule. The request counts as handled
    // even if the session has no search state.
    auto on = [this](uint16_t code, Handler h) {
        // Only the player's own requests leave the reader's cursor where play left it.
        const bool keepsCursor = code == kRaPlay || code == kRaFrameAck || code == kRaSpeed ||
                                 code == kRaKeyFrameAck || code == kRaRowAck;
        m_Sim.SetRequestHandler(
            code, [h = std::move(h), keepsCursor](RecorderSim&, Session& s, std::span<const uint8_t> p) {
                if (auto* st = AdvancedStateOf(s)) {
                    if (!keepsCursor) {
                        // The lock is released at the end of this block, before the handler runs,
                        // because the handlers take it themselves.
                        MutexLock g(st->lock);
                        st->advCursor = false;
                    }
                    h(s, *st, p);
                }
                return 1;
            });
    };

    on(kRaDayTree, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        const uint8_t kind = f.U8();
        if (!f.Fits()) return;
        MutexLock g(st.lock);
        // Kinds outside 1 to 3 are pulled to the nearest, so 0 becomes 1 and 9 becomes 3.
        st.advKind = uint8_t(std::clamp<int>(kind, 1, 3));
        // Kinds 2 and 3 have two reasons each to choose from. A wanted reason that belongs to the
        // new kind is kept, and any other gives way to the kind's first.
        if (st.advKind != 1 && WantedReason(AdvSearchKind(st.advKind), 0) != st.advWanted &&
            WantedReason(AdvSearchKind(st.advKind), 1) != st.advWanted)
            st.advWanted = WantedReason(AdvSearchKind(st.advKind), 0);
        SendAdvancedDays(s, st);
    });

    on(kRaReasonRadio, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        const uint16_t radio = f.U16();
        if (!f.Fits()) return;
        MutexLock g(st.lock);
        // Kind 1 ignores the radio choice, but the day list is sent again all the same.
        if (st.advKind != 1) st.advWanted = WantedReason(AdvSearchKind(st.advKind), radio ? 1 : 0);
        SendAdvancedDays(s, st);
    });

    on(kRaSelect, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        SYSTEMTIME day{};
        day.wYear = f.U16();
        day.wMonth = f.U16();
        day.wDay = f.U16();
        const uint8_t camera = f.U8();
        // The camera picks a row of the minute map below, so it is checked before it is stored.
        if (!f.Fits(camera < kMapCameras)) return;
        MutexLock g(st.lock);
        st.advDay = day;
        st.advCamera = camera;
        // The first byte says whether a map follows: 1 with the map behind it, 0 alone when the
        // day can't be read.
        std::vector<uint8_t> body{1};
        if (!ReadAdvancedDay(st)) {
            body[0] = 0;
            Respond(s, st, kRaDayMap, body);
            return;
        }
        const uint8_t* map = st.reader->GetMinuteInfo();
        body.insert(body.end(), map, map + kMapBytes);
        Respond(s, st, kRaDayMap, body);
        const auto kind = AdvSearchKind(st.advKind);
        // The range is worked out while the page's day is still loaded, since the map belongs to
        // the reader and RestoreDay may replace it.
        const auto range =
            FindReasonRange(std::span<const uint8_t>(map, kMapBytes), camera, kind, st.advWanted);
        if (kind == AdvSearchKind::kMotion) {
            // The range's first frame, as the page shows it after choosing the camera.
            tagFrameInfo info{};
            const SYSTEMTIME at{day.wYear,
                                day.wMonth,
                                0,
                                day.wDay,
                                uint16_t(range ? range->firstHour : 0),
                                uint16_t(range ? range->firstMinute : 0),
                                0,
                                0};
            // With no motion on this camera that day there is no range, and the page gets the map
            // without a frame.
            if (range && st.reader->GetFrameData(&at, camera, &info, &st.advFrame) == SEARCH_OK)
                SendAdvancedFrame(s, st, info, st.advFrame, nullptr, 0, nullptr);
            RestoreDay(st);
            return;
        }
        // These fields are read only now because the motion kind returns above without needing
        // them. A body that ends early has already been answered with its map, and no search
        // follows.
        st.advGrouping = f.U16();
        const uint8_t timeSelect = f.U8();
        const int sh = f.U16(), sm = f.U16(), eh = f.U16(), em = f.U16();
        if (!f.Fits()) {
            RestoreDay(st);
            return;
        }
        // The page's own times win if it chose them, otherwise the search covers the camera's
        // range for the wanted reason. With neither, no search runs and no search state is sent.
        if (timeSelect)
            RunEventSearch(s, st, Minute(sh, sm), Minute(eh, em));
        else if (range)
            RunEventSearch(s, st, Minute(range->firstHour, range->firstMinute),
                           Minute(range->lastHour, range->lastMinute));
        else
            RestoreDay(st);
    });

    on(kRaEventSearch, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        const uint16_t grouping = f.U16();
        const int sh = f.U16(), sm = f.U16(), eh = f.U16(), em = f.U16();
        if (!f.Fits()) return;
        MutexLock g(st.lock);
        // The year is 0 until a day has been selected, and without a day there is nothing to
        // search.
        if (!st.reader || !st.advDay.wYear) return;
        st.advGrouping = grouping;
        RunEventSearch(s, st, Minute(sh, sm), Minute(eh, em));
    });

    on(kRaMotionSearch, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        const uint8_t mode = f.U8();
        const uint32_t sensitivity = f.U32();
        const int sh = f.U16(), sm = f.U16(), eh = f.U16(), em = f.U16();
        const RECT frame = f.Rect();
        const uint32_t n = f.U32();
        // Checked before the areas are read, because the count bounds the loop over the array of
        // three.
        if (!f.Fits(n >= 1 && n <= 3)) return;
        RECT areas[3]{};
        for (uint32_t i = 0; i < n; ++i) areas[i] = f.Rect();
        // This second check also catches a body that ended inside the areas, since a failed read
        // sticks.
        if (!f.Fits(sensitivity <= 1000)) return;
        MutexLock g(st.lock);
        CVideoDecoder* decoder = Decoder(st);
        if (!st.reader || !st.advDay.wYear || !decoder) return;
        AdvancedSearcher searcher(*st.reader, *decoder);
        const std::atomic<bool> stop{false};
        int hits = 0;
        // Hits are sent as they are found, from inside the search, so the frames reach the page
        // before the closing play state.
        searcher.FindMotion(
            {st.advDay, st.advCamera, Minute(sh, sm), Minute(eh, em)},
            MotionAreas(frame, std::span<const RECT>(areas, n)), int(sensitivity),
            // Runs inside FindMotion, with the session's lock held all along.
            [&](const MotionHit& h) OKU_NO_THREAD_SAFETY_ANALYSIS {
                // The frame is the searcher's: read it again at its place for the answer.
                tagFrameInfo info{};
                const FoundItemPosition& at = h.position;
                // Passes the hit's own record as the expected frame, and a hit that can't be read
                // again is neither sent nor counted.
                if (st.reader->GetFrameData(0, at.drive, uint16_t(at.set), at.entry, &info, &st.advFrame,
                                            &h.info) == SEARCH_OK) {
                    uint8_t flags[3];
                    // Bit i stands for area i: with three areas, a value of 5 gives the flags 1,
                    // 0, 1.
                    for (uint32_t i = 0; i < n; ++i) flags[i] = h.areas >> i & 1;
                    std::vector<uint8_t> place;
                    PutPosition(place, at);
                    SendAdvancedFrame(s, st, info, st.advFrame, flags, n, place.data());
                    ++hits;
                }
                // Find-next answers false at its first hit, even if that frame could not be read
                // again.
                return mode != kAdvFindNext;
            },
            stop);
        m_Sim.Log().Event("advanced motion search: " + std::to_string(hits) + " hits");
        RestoreDay(st);
        Respond(s, st, kRaPlayState, std::vector<uint8_t>{0});
    });

    on(kRaFoundItem, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        f.U8();
        const int h = f.U16(), m = f.U16(), sec = f.U16();
        // These six bytes are skipped, yet they have to be present for the position behind them to
        // be read from the right place. The fields take 22 bytes in all.
        f.Take(6);
        FoundItemPosition at;
        at.drive = f.U8();
        at.set = f.U32();
        at.entry = f.U32();
        if (!f.Fits()) return;
        // The reader numbers a drive's sets in 16 bits: a wider one is no place of this store.
        if (at.set > 0xFFFF) {
            m_Sim.Log().Event("advanced found item: set " + std::to_string(at.set) + " out of range");
            Respond(s, st, kRaFoundItemDone, {});
            return;
        }
        MutexLock g(st.lock);
        if (!st.reader) return;
        // The row's frame, when the place still holds it.
        tagFrameInfo expected{};
        // The row's time is sent without a date, so the expected frame is put together from the
        // chosen day and camera and the row's time.
        expected.time = st.advDay;
        expected.time.wHour = uint16_t(h), expected.time.wMinute = uint16_t(m),
        expected.time.wSecond = uint16_t(sec);
        expected.nCamera = st.advCamera;
        tagFrameInfo info{};
        if (st.reader->GetFrameData(0, at.drive, uint16_t(at.set), at.entry, &info, &st.advFrame,
                                    &expected) == SEARCH_OK)
            SendAdvancedFrame(s, st, info, st.advFrame, nullptr, 0, nullptr);
        // Sent after the frame, and also when the place no longer holds it, so that the page
        // learns its request is finished.
        Respond(s, st, kRaFoundItemDone, {});
    });

    on(kRaPlay, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        const uint8_t mode = f.U8();
        const uint8_t windowed = f.U8();
        int window[4] = {};
        if (windowed)
            for (int& v : window) v = f.U16();
        if (!f.Fits()) return;
        MutexLock g(st.lock);
        // Forgets a frame still waiting for its acknowledgement, as play in the new mode would
        // otherwise stand still until that came.
        st.advAwaitingAck = false;
        // A mode outside the player's range stops play and is confirmed with state 0.
        if (mode < kAdvPlay || mode > kAdvStepForward) {
            st.advMode = 0;
            Respond(s, st, kRaPlayState, std::vector<uint8_t>{0});
            return;
        }
        if (windowed) {
            // An end before the start is raised to the start. A window from 10:05 to 09:00 covers
            // just the minute 10:05, seconds 36300 to 36359. Without a window the earlier edges
            // stay in force.
            const int first = Minute(window[0], window[1]),
                      last = std::max(first, Minute(window[2], window[3]));
            st.advFirst = first * 60;
            st.advLast = last * 60 + 59;
        }
        if (mode == kAdvPlay || mode == kAdvReverse) {
            st.advMode = mode;
            // Nothing is sent from here: play is made due at once, and AdvancedPlayDue sends its
            // first frame.
            st.advDue = SearchState::Clock::now();
            Kick();
            return;
        }
        // A single step ends any running play and is answered right here, with state 0 if there is
        // no frame to go to.
        st.advMode = 0;
        if (!AdvancedStep(s, st, mode)) Respond(s, st, kRaPlayState, std::vector<uint8_t>{0});
    });

    on(kRaFrameAck, [this](Session&, SearchState& st, std::span<const uint8_t>) {
        {
            MutexLock g(st.lock);
            // The frames of single steps, jumps and searches set no wait, so an acknowledgement of
            // those changes nothing.
            if (!st.advAwaitingAck) return;
            st.advAwaitingAck = false;
            // The pause runs from the acknowledgement and not from the sending, so the page's own
            // time to show a frame adds to it.
            st.advDue = SearchState::Clock::now() + PlayPause(st.advSpeedMs);
        }
        // Called after the lock is released, so that the play thread does not wake only to wait
        // for it.
        Kick();
    });

    on(kRaSpeed, [](Session&, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        const uint32_t period = f.U32();
        if (!f.Fits()) return;
        MutexLock g(st.lock);
        // The lower bound keeps a period of 0 from reaching PlayPause, and the upper one limits it
        // to 1000.
        st.advSpeedMs = std::clamp<uint32_t>(period, 1, 1000);
    });

    on(kRaGoto, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        Fields f{p};
        const uint16_t hour = f.U16(), minute = f.U16();
        // Unlike the search times, a time out of range is refused here rather than clamped.
        if (!f.Fits(hour <= 23 && minute <= 59)) return;
        MutexLock g(st.lock);
        if (!st.reader || !st.advDay.wYear) return;
        // Play stops before the jump, so that the play thread sends no further frame after the new
        // one.
        st.advMode = 0;
        AdvancedGoTo(s, st, hour * 60 + minute);
    });

    on(kRaReset, [this](Session& s, SearchState& st, std::span<const uint8_t>) {
        MutexLock g(st.lock);
        if (!st.reader || !st.advDay.wYear) return;
        st.advMode = 0;
        // The motion kind returns to the first frame of the camera's range.
        if (AdvSearchKind(st.advKind) != AdvSearchKind::kMotion || !ReadAdvancedDay(st)) return;
        const auto range = FindReasonRange(std::span<const uint8_t>(st.reader->GetMinuteInfo(), kMapBytes),
                                           st.advCamera, AdvSearchKind::kMotion, st.advWanted);
        RestoreDay(st);
        // The range is a value of its own, so it outlives the restored map, and AdvancedGoTo loads
        // the page's day again itself.
        if (range) AdvancedGoTo(s, st, range->firstHour * 60 + range->firstMinute);
    });
}

}  // namespace oku::recsim
