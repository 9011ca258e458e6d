/*
 * Answers remote search sessions: log-ins, calendar and recording maps, single frames, paced play
 * and bookmarks, all read through a per-session CSearch. Login hangs a SearchState on the session,
 * and the request handlers find it again there; a load request must come first, since it creates
 * the reader the other requests use. Handlers answer straight away, while play frames and
 * keep-alives come from the service's own thread, which sends one frame and then waits for its
 * acknowledgement. A state's lock guards its reader and cursor, and m_Lock guards the bookmarks,
 * settings and thread flags shared by all sessions. A state's lock may be held while m_Lock or
 * sendLock is taken, so code holding either of those must not take the state's lock.
 */
#include "tools/oku-recsim/SearchService.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "client/core/RecorderConfig.h"
#include "libs/link/LinkMessage.h"
#include "libs/store/Search.h"
#include "platform/Bytes.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"
#include "search/decoder/VideoDecoder.h"
#include "tools/oku-recsim/SimConfig.h"

namespace oku::recsim {

using namespace oku::search;
using oku::bytes::loadLe16;
using oku::bytes::loadLe32;
using oku::bytes::loadRecord;
using oku::link::RecordBytes;

namespace {

using namespace std::chrono_literals;

constexpr auto kKeepAlivePeriod = 20s;
// In seconds mode a camera's 1440 cells cover 24 minutes of 60 seconds. The last base is therefore
// 1416, whose window ends with minute 1439; a later one would run past midnight.
constexpr uint16_t kLastBaseMinute = 1440 - 24;
constexpr char kOrganisation[] = "Oku test recorder";
constexpr char kOwner[] = "oku-recsim";

// Fields left out stay zero, so a call with just a date gives that day's midnight.
SYSTEMTIME Day(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
               uint16_t second = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

void PutText(char* field, std::string_view text) {
    oku::copyToField(field, kRecorderTextSize, text);
}

// One response as link messages: whole, or in fragments of `pieces` data bytes, each ending in its
// trailer (kind 4: the last-fragment byte and a spare one; kind 5: a u16 flag and a spare byte).
std::vector<std::vector<uint8_t>> Messages(size_t pieces, uint8_t kind, uint16_t code,
                                           std::span<const uint8_t> body) {
    std::vector<std::vector<uint8_t>> out;
    // Zero pieces means no fragmenting: the body goes out as one ordinary request message and
    // `kind` is ignored.
    if (pieces == 0) {
        out.push_back(oku::link::MakeRequest(oku::link::kKindRequest, code, body));
        return out;
    }
    const size_t trailer = kind == kKindFragment ? 2 : 3;
    size_t at = 0;
    // The loop runs at least once, so an empty body still yields one fragment, marked as the last.
    // A 10-byte body with pieces of 4 gives 4, 4 and 2 data bytes with last marks 0, 0 and 1.
    do {
        const size_t n = std::min(pieces, body.size() - at);
        std::vector<uint8_t> piece(body.begin() + static_cast<std::ptrdiff_t>(at),
                                   body.begin() + static_cast<std::ptrdiff_t>(at + n));
        piece.resize(n + trailer, 0);
        // The resize has zeroed the trailer, so setting its first byte is enough for both kinds:
        // for kind 5 it is the low byte of the little-endian flag.
        piece[n] = at + n == body.size() ? 1 : 0;
        out.push_back(oku::link::MakeRequest(kind, code, piece));
        at += n;
    } while (at < body.size());
    return out;
}

// A request body's fields after the head, when it holds them.
template <typename T>
bool Body(std::span<const uint8_t> p, T* body) {
    return oku::link::ReadBody(p, body);
}

// Reads n little-endian words that follow the head. A body too short for all of them gives false
// and leaves `out` untouched, so callers drop the request.
bool U16s(std::span<const uint8_t> p, uint16_t* out, size_t n) {
    if (p.size() < kHead + 2 * n) return false;
    for (size_t i = 0; i < n; ++i) out[i] = loadLe16(p.data() + kHead + 2 * i);
    return true;
}

}  // namespace

SearchState::SearchState() = default;
SearchState::~SearchState() = default;

namespace {

// Null when the session carries no service state or that of another service. The rest of the code
// uses this as its test for a search session.
SearchState* StateOf(Session& s) {
    return dynamic_cast<SearchState*>(s.service.get());
}

// The reader's map must be of the state's day.
bool ReadDay(SearchState& st) OKU_REQUIRES(st.lock) {
    // Reading a day puts minute cells back into the reader's map, so the seconds flag has to fall
    // with it; SendEdge uses the flag to turn a cell into a time.
    st.seconds = false;
    return st.reader && st.reader->Read_MinuteInfo(st.date.wYear, st.date.wMonth, st.date.wDay) == SEARCH_OK;
}

// The first or last second of the date, used as the limit that keeps a seek or step inside one
// day.
std::time_t DayEdge(const SYSTEMTIME& date, bool end) {
    return oku::fromSystemTime(end ? Day(date.wYear, date.wMonth, date.wDay, 23, 59, 59)
                                   : Day(date.wYear, date.wMonth, date.wDay));
}

}  // namespace

SearchService::SearchService(RecorderSim& sim) : m_Sim(sim) {
    Register();
}

SearchService::~SearchService() {
    Stop();
}

bool SearchService::Start() {
    m_Thread = oku::startThread("recsim-search", [this] { Run(); });
    return true;
}

void SearchService::Stop() {
    {
        // The flag is set under the lock the thread holds when it tests it, so the stop can't slip
        // in between that test and the wait.
        MutexLock g(m_Lock);
        m_Stop = true;
    }
    m_Wake.notify_all();
    // The joinable test lets Stop run twice, as when the destructor follows an explicit call, or
    // without a Start.
    if (m_Thread.joinable()) m_Thread.join();
}

// ---- responses ---------------------------------------------------------------------------------------

void SearchService::Respond(Session& s, SearchState& st, uint16_t code, std::span<const uint8_t> body) {
    // Fragments are used on TCP alone; over the modem a response goes out whole, whatever the
    // setting.
    const auto messages = Messages(s.via == Session::Via::kTcp ? st.pieces : 0, st.pieceKind, code, body);
    // Held over all fragments of a response, because handlers and the service's thread can both
    // send on one session and their pieces must not mix. The first failed send drops the remaining
    // pieces.
    MutexLock g(st.sendLock);
    for (auto& m : messages)
        if (!m_Sim.Reply(s, m)) break;
}

// Sends one frame as head, picture bytes and a tail with the two side blocks, then makes it the
// session's current frame. The reader must exist, since it is used here without a test.
void SearchService::SendFrame(Session& s, SearchState& st, const tagFrameInfo& info,
                              const CFrameData& frame) {
    uint32_t version = 0;
    st.reader->GetFileVersion(version);
    // The length the reader reports is held between zero and what the buffer contains, so the copy
    // stays in bounds. A reported 5000 with 4096 bytes in the buffer sends 4096, and the head
    // carries that same number.
    const auto length =
        std::min<size_t>(static_cast<size_t>(std::max<int32_t>(info.nLength, 0)), frame.GetDataLength());
    std::vector<uint8_t> body(sizeof(PlayFrameHead) + length + sizeof(PlayFrameTail));
    PlayFrameHead head{version, info};
    head.info.nLength = static_cast<int32_t>(length);
    oku::bytes::storeRecord(body.data(), head);
    if (length) std::memcpy(body.data() + sizeof head, frame.m_pData, length);
    PlayFrameTail tail{};
    std::memcpy(tail.side1, frame.m_SideBlock1, sizeof tail.side1);
    std::memcpy(tail.side2, frame.m_SideBlock2, sizeof tail.side2);
    oku::bytes::storeRecord(body.data() + sizeof head + length, tail);
    // Step and the bookmark request start from this record, so it must follow each frame sent.
    st.current = info;
    st.haveCurrent = true;
    Respond(s, st, kRsPlayFrame, body);
}

// Sends the frame at exactly the asked time and camera. On false nothing has been sent and the
// current camera is unchanged, which leaves the caller to choose the failure answer.
bool SearchService::SendCell(Session& s, SearchState& st, const SYSTEMTIME& at, uint8_t camera) {
    tagFrameInfo info{};
    if (camera >= kRemoteCameras || camera >= st.frames.size() || !st.reader) return false;
    CFrameData& frame = st.frames[camera];
    if (st.reader->GetFrameData(&at, camera, &info, &frame) != SEARCH_OK) return false;
    st.camera = camera;
    SendFrame(s, st, info, frame);
    return true;
}

void SearchService::GoTo(Session& s, SearchState& st, SYSTEMTIME at, uint8_t camera) {
    tagFrameInfo info{};
    // The state's day has to move first, because ReadDay and the seek's limit both take it from
    // there.
    st.date = Day(at.wYear, at.wMonth, at.wDay);
    if (camera < kRemoteCameras && oku::isValidSystemTime(at) && ReadDay(st) &&
        st.reader->PlayFrameData(1, &at, DayEdge(st.date, true), camera, &info, &st.frames[camera]) ==
            SEARCH_OK) {
        st.camera = camera;
        SendFrame(s, st, info, st.frames[camera]);
        return;
    }
    // A bad camera, an invalid time, an unreadable day and a seek without result all get this same
    // answer, so the client is not left waiting.
    Respond(s, st, kRsNoData, {});
}

// ---- log-in ------------------------------------------------------------------------------------------

std::vector<std::vector<uint8_t>> SearchService::Login(std::span<const uint8_t> payload,
                                                       const std::string& via, Session& session,
                                                       bool& accepted) {
    accepted = false;
    oku::link::SearchLoginBody f{};
    // The result starts as a refusal, so a body too short to read is answered with 1. Otherwise 0
    // accepts, 2 means a wrong password and 1 covers the other refusals.
    uint8_t result = 1;
    std::string id;
    if (!oku::link::ReadConnectBody(payload, &f)) {
        m_Sim.Log().Received(via, payload, "refused: too short");
    } else {
        id = std::string(oku::fieldText(f.id, sizeof f.id));
        const auto check = CheckLogin(m_Sim.Config(), id, oku::fieldText(f.password, sizeof f.password));
        ::explicit_bzero(f.password, sizeof f.password);
        result = LoginAccepted(check.result) ? 0 : check.result == kWrongPassword ? 2 : 1;
        session.userIndex = check.userIndex;
        session.level = check.level;
        m_Sim.Log().Received(via, payload, "id=" + id);
    }
    // Made even for a refused log-in, since the reply below is cut up by the state's own fragment
    // settings.
    auto state = std::make_shared<SearchState>();
    {
        MutexLock g(m_Lock);
        // A result forced by command replaces the real one, even for a correct password. It lies
        // between 1 and 255, so it can refuse a log-in but not let one in.
        if (m_Refuse >= 0) result = static_cast<uint8_t>(m_Refuse);
        if (session.via == Session::Via::kTcp) {
            // Copied into the state at log-in, so a later search-pieces command leaves sessions
            // already open as they were.
            state->pieces = m_Pieces;
            state->pieceKind = m_PieceKind;
        }
    }
    m_Sim.Log().Event("search login " + via + " id=" + id + " result=" + std::to_string(result));
    // The state is attached on success alone; a refused session therefore has no search state for
    // StateOf to find.
    if (result == 0) {
        accepted = true;
        session.id = id;
        session.commandType = oku::link::kTypeSearchCommand;
        session.service = state;
    }
    const LoginReplyRecord r{result, 0, 0, 0};
    return Messages(state->pieces, state->pieceKind, kRsLoginReply, RecordBytes(r));
}

// ---- requests ----------------------------------------------------------------------------------------

void SearchService::Register() {
    m_Sim.SetFirstMessageHandler(oku::link::kTypeSearchCommand,
                                 [this](RecorderSim& sim, const RecorderSim::FirstMessage& m) {
                                     RecorderSim::FirstAnswer a;
                                     auto s = std::make_shared<Session>();
                                     s->peer = m.peer;
                                     bool accepted = false;
                                     a.messages = Login(m.payload, std::to_string(m.type), *s, accepted);
                                     // Known before the answer goes: the data connection follows right after
                                     // it.
                                     if (accepted) sim.AddSession(s);
                                     a.keep = accepted;
                                     return a;
                                 });
    m_Sim.SetFirstMessageHandler(
        oku::link::kTypeSearchData, [](RecorderSim& sim, const RecorderSim::FirstMessage& m) {
            RecorderSim::FirstAnswer a;
            const std::string type = std::to_string(m.type);
            // The data connection carries no log-in of its own: it is matched by peer to a command
            // session, which must already be logged in.
            auto s = sim.FindSession(m.peer, oku::link::kTypeSearchCommand);
            auto* st = s ? StateOf(*s) : nullptr;
            if (!st) {
                sim.Log().Received(type, m.payload, "refused: not logged in");
                return a;
            }
            sim.Log().Received(type, m.payload);
            uint8_t body[2];
            oku::bytes::storeLe16(body, oku::link::kTypeSearchData);
            a.messages = Messages(st->pieces, st->pieceKind, kRsDataConnectReply, body);
            a.keep = true;
            return a;
        });
    m_Sim.SetModemLoginHandler(kRsLogin,
                               [this](RecorderSim&, std::span<const uint8_t> p, Session& s, bool& accepted) {
                                   // Messages returns at least one message, even for an empty
                                   // body, so front() has something to take.
                                   return Login(p, "modem", s, accepted).front();
                               });

    using Handler = std::function<void(Session&, SearchState&, std::span<const uint8_t>)>;
    // Wraps a handler so that it runs just for sessions with a search state; for others the
    // request is passed over with the same return value. The lock is released before the handler
    // runs because handlers take it themselves.
    auto on = [this](uint16_t code, Handler h) {
        m_Sim.SetRequestHandler(code,
                                [h = std::move(h)](RecorderSim&, Session& s, std::span<const uint8_t> p) {
                                    if (auto* st = StateOf(s)) {
                                        {
                                            // The reader's cursor is the main window's now.
                                            MutexLock g(st->lock);
                                            st->advCursor = false;
                                        }
                                        h(s, *st, p);
                                    }
                                    return 1;
                                });
    };

    on(kRsLoad, [this](Session& s, SearchState& st, std::span<const uint8_t>) {
        RecorderInfoRecord r{};
        MutexLock g(st.lock);
        // A load starts afresh: a new reader, play stopped and no current frame. Without these
        // resets, Step could go on from a frame of the old reader.
        st.reader = std::make_unique<CSearch>();
        st.mode = 0;
        st.awaitingAck = false;
        st.haveCurrent = false;
        // Makes the next day request send an opening frame after its map; that request clears the
        // mark again.
        st.loadChain = true;
        st.advHaveShown = false;
        st.advMode = 0;
        st.advAwaitingAck = false;
        st.advStepper.Unprime();
        SYSTEMTIME last{};
        // Stays in force when there is no store drive, so the client still gets an answer, with
        // status 0 and empty texts.
        int loaded = SEARCH_NO_STORE;
        if (m_Sim.StoreDrive() >= 0) {
            st.reader->SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                                   m_Sim.StoreDrive(), 0, 0);
            loaded = st.reader->LoadOkuInformation(&last);
        }
        r.status = loaded == SEARCH_OK ? 1 : 0;
        if (r.status == 1) {
            const auto config = m_Sim.Config();
            for (int c = 0; c < kRemoteCameras; ++c)
                PutText(r.texts.titles[c],
                        config.camera(c).text(oku::camera_record::kTitle, oku::camera_record::kTitleSize));
            PutText(r.texts.site, m_Sim.Options().site.empty() ? "oku-recsim" : m_Sim.Options().site);
            PutText(r.texts.organisation, kOrganisation);
            PutText(r.texts.owner, kOwner);
            r.texts.first = st.reader->m_FirstRecorded;
            r.texts.last = st.reader->m_LastRecorded;
            r.start = last;
            // The session opens on the day of the last recording. Later requests that give just a
            // time of day are taken on this date.
            st.date = Day(last.wYear, last.wMonth, last.wDay);
        }
        Respond(s, st, kRsRecorderInfo, RecordBytes(r));
    });

    on(kRsMonth, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        uint16_t v[2];
        if (!U16s(p, v, 2)) return;
        MonthDaysRecord r{};
        r.year = v[0];
        r.month = v[1];
        MutexLock g(st.lock);
        // A month outside 1 to 12 is not passed to the reader. The day table then stays empty and
        // the answer falls through to day 1.
        if (st.reader && v[1] >= 1 && v[1] <= 12) st.reader->GetRecordedDay(v[0], v[1], r.days);
        // The day to open: the one shown in that month, else the month's last recorded day.
        if (st.date.wYear == v[0] && st.date.wMonth == v[1]) r.day = st.date.wDay;
        // Runs down from 31 so the latest recorded day wins: with days 3 and 17 recorded it gives
        // 17. It is skipped when the shown day has already been taken.
        for (int d = 31; d >= 1 && r.day == 0; --d)
            if (r.days[d]) r.day = static_cast<uint16_t>(d);
        if (r.day == 0) r.day = 1;
        Respond(s, st, kRsMonthDays, RecordBytes(r));
    });

    on(kRsDay, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        uint16_t v[3];
        if (!U16s(p, v, 3)) return;
        auto r = std::make_unique<ReasonMapRecord>();
        MutexLock g(st.lock);
        st.date = Day(v[0], v[1], v[2]);
        // If the date is invalid or can't be read, the zeroed record goes out as an empty map.
        if (oku::isValidSystemTime(st.date) && ReadDay(st))
            std::memcpy(r->map, st.reader->GetMinuteInfo(), sizeof r->map);
        const bool opening = st.loadChain;
        // Cleared before anything else can return, so one load gives one opening frame and later
        // day requests send just the map.
        st.loadChain = false;
        r->load = opening ? 1 : 0;
        Respond(s, st, kRsReasonMap, RecordBytes(*r));
        if (!opening) return;
        // A load opens at the latest recording of the first camera that has one, where the program
        // places itself.
        for (int c = 0; c < kRemoteCameras; ++c)
            for (int m = 1439; m >= 0; --m) {
                // The map holds 1440 cells per camera, one after the other. Camera 2 at minute 615
                // is cell 3495, and its frame is asked for at 10:15.
                if (!r->map[c * 1440 + m]) continue;
                if (!SendCell(
                        s, st,
                        Day(v[0], v[1], v[2], static_cast<uint16_t>(m / 60), static_cast<uint16_t>(m % 60)),
                        static_cast<uint8_t>(c))) {
                    const ResultRecord none{1};
                    Respond(s, st, kRsFrameResult, RecordBytes(none));
                }
                // The search ends at the first recorded cell found, even if its frame couldn't be
                // read; the client gets one frame or one failure result, not both.
                return;
            }
        const ResultRecord none{1};
        Respond(s, st, kRsFrameResult, RecordBytes(none));
    });

    on(kRsSeconds, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        SecondsRequestBody b{};
        if (!Body(p, &b)) return;
        MutexLock g(st.lock);
        if (!st.reader) return;
        if (b.seconds) {
            // The window starts 11 minutes before the asked one, held inside the day. 10:30 gives
            // base 619, 00:05 gives 0 instead of -6, and 23:50 gives 1416 instead of 1419.
            const int base = std::clamp<int>(b.hour * 60 + b.minute - 11, 0, kLastBaseMinute);
            if (st.reader->Read_SecondInfo(st.date.wYear, st.date.wMonth, st.date.wDay,
                                           static_cast<uint16_t>(base)) != SEARCH_OK) {
                const ResultRecord failed{1};
                Respond(s, st, kRsSecondsResult, RecordBytes(failed));
                return;
            }
            // Set after the read has succeeded, so the flag and base describe the cells now in the
            // reader's map.
            st.seconds = true;
            st.base = static_cast<uint16_t>(base);
        } else if (!ReadDay(st)) {
            // The day couldn't be read, so the reader's own map is emptied too; otherwise old
            // cells would be sent, and SendEdge would search them later.
            std::memset(st.reader->GetMinuteInfo(), 0, kReasonMapBytes);
        }
        auto r = std::make_unique<ReasonMapRecord>();
        std::memcpy(r->map, st.reader->GetMinuteInfo(), sizeof r->map);
        Respond(s, st, kRsReasonMap, RecordBytes(*r));
    });

    on(kRsFrame, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        FrameRequestBody b{};
        if (!Body(p, &b)) return;
        MutexLock g(st.lock);
        if (SendCell(s, st, Day(st.date.wYear, st.date.wMonth, st.date.wDay, b.hour, b.minute, b.second),
                     b.camera)) {
            // Play goes on from here once this frame is acknowledged.
            st.awaitingAck = st.mode == 1 || st.mode == 2;
            return;
        }
        const ResultRecord none{1};
        Respond(s, st, kRsFrameResult, RecordBytes(none));
    });

    on(kRsFrameAck, [this](Session&, SearchState& st, std::span<const uint8_t>) {
        {
            MutexLock g(st.lock);
            // An acknowledgement nobody waits for is ignored, so a repeated one can't push the
            // next frame's time further back.
            if (!st.awaitingAck) return;
            st.awaitingAck = false;
            // The pause counts from the acknowledgement and not from the sending, so a slow client
            // slows play down instead of piling up frames.
            st.due = SearchState::Clock::now() + PlayPause(st.speedMs);
        }
        Kick();
    });

    on(kRsSpeed, [](Session&, SearchState& st, std::span<const uint8_t> p) {
        if (p.size() < kHead + 4) return;
        MutexLock g(st.lock);
        // Held between 1 and 1000 ms: 0 becomes 1 and 5000 becomes 1000.
        st.speedMs = std::clamp<uint32_t>(loadLe32(p.data() + kHead), 1, 1000);
    });

    on(kRsCameraCount, [](Session&, SearchState& st, std::span<const uint8_t> p) {
        if (p.size() < kHead + 4) return;
        MutexLock g(st.lock);
        // How many cameras, from the current one up, Step looks at. At least one is kept so that a
        // step has a camera to search.
        st.count = std::clamp<uint32_t>(loadLe32(p.data() + kHead), 1, kRemoteCameras);
    });

    on(kRsPlayMode, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        if (p.size() < kHead + 1) return;
        const uint8_t mode = p[kHead];
        MutexLock g(st.lock);
        st.mode = mode;
        if (!st.reader) return;
        switch (mode) {
            // Mode 1 plays forward and mode 2 backward. Nothing is sent here; the service's thread
            // sends the frames.
            case 1:
            case 2:
                // Unless a frame of the play is still on its way, the next one is due now.
                if (!st.awaitingAck) {
                    st.due = SearchState::Clock::now();
                    Kick();
                }
                return;
            case 3:
            case 4:
                // Mode 4 steps forward and mode 3 back. Step sends nothing when it finds no frame,
                // so the end is reported here.
                if (!Step(s, st, mode == 4 ? 1 : 0)) Respond(s, st, kRsStepEnd, {});
                return;
            case 5:
            case 6:
                SendEdge(s, st, mode == 6);
                return;
            default:
                // Any other mode stops play. The wait is cleared too, or a later play would hold
                // back for the acknowledgement of an old frame.
                st.awaitingAck = false;
                return;
        }
    });

    on(kRsRecordedDays, [this](Session& s, SearchState& st, std::span<const uint8_t>) {
        std::vector<uint32_t> days;
        {
            MutexLock g(st.lock);
            if (st.reader) st.reader->ReadRecordedDayAll(days);
        }
        // A 32-bit count followed by one 32-bit value per day. Without a reader the count is 0 and
        // the list is still sent.
        std::vector<uint8_t> body(4 + 4 * days.size());
        oku::bytes::storeLe32(body.data(), static_cast<uint32_t>(days.size()));
        for (size_t i = 0; i < days.size(); ++i) oku::bytes::storeLe32(body.data() + 4 + 4 * i, days[i]);
        Respond(s, st, kRsRecordedDayList, body);
    });

    on(kRsGoTo, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        GoToRequestBody b{};
        if (!Body(p, &b)) return;
        MutexLock g(st.lock);
        if (st.reader) GoTo(s, st, b.time, b.camera);
    });

    on(kRsBookmarks, [this](Session& s, SearchState& st, std::span<const uint8_t>) {
        std::vector<RemoteBookmarkRecord> list;
        {
            MutexLock g(m_Lock);
            // The bookmarks belong to the service and not to a session, so every client sees the
            // same list. It is copied to keep m_Lock free while sending.
            list = m_Bookmarks;
        }
        std::vector<uint8_t> body(2 + list.size() * sizeof(RemoteBookmarkRecord));
        oku::bytes::storeLe16(body.data(), static_cast<uint16_t>(list.size()));
        for (size_t i = 0; i < list.size(); ++i)
            oku::bytes::storeRecord(body.data() + 2 + i * sizeof(RemoteBookmarkRecord), list[i]);
        Respond(s, st, kRsBookmarkList, body);
    });
    on(kRsBookmarkAdd, [this](Session&, SearchState& st, std::span<const uint8_t>) {
        RemoteBookmarkRecord r{};
        {
            MutexLock g(st.lock);
            // A bookmark marks the last frame sent, so before the first one there is nothing to
            // mark and the request is dropped.
            if (!st.haveCurrent) return;
            const SYSTEMTIME t = st.current.time;  // a copy: the packed record may sit unaligned
            r = {1, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, st.current.nCamera, {}};
        }
        size_t count = 0;
        {
            MutexLock g(m_Lock);
            // The list's count travels as 16 bits, so it stops growing at 65535; past that the new
            // bookmark is left out.
            if (m_Bookmarks.size() < 0xFFFF) m_Bookmarks.push_back(r);
            count = m_Bookmarks.size();
        }
        m_Sim.Log().Event("bookmark added, " + std::to_string(count) + " in all");
    });
    on(kRsBookmarkDelete, [this](Session&, SearchState&, std::span<const uint8_t> p) {
        uint16_t index = 0;
        if (!U16s(p, &index, 1)) return;
        MutexLock g(m_Lock);
        // Later bookmarks move down by one, so a client's indexes hold just until the next delete
        // by any session.
        if (index < m_Bookmarks.size()) m_Bookmarks.erase(m_Bookmarks.begin() + index);
    });
    on(kRsBookmarkGoTo, [this](Session& s, SearchState& st, std::span<const uint8_t> p) {
        uint16_t index = 0;
        if (!U16s(p, &index, 1)) return;
        RemoteBookmarkRecord r{};
        {
            MutexLock g(m_Lock);
            if (index >= m_Bookmarks.size()) return;
            // Copied out so that m_Lock is released before the state's lock is taken, which keeps
            // to the one permitted order.
            r = m_Bookmarks[index];
        }
        MutexLock g(st.lock);
        if (st.reader) GoTo(s, st, Day(r.year, r.month, r.day, r.hour, r.minute, r.second), r.camera);
    });

    RegisterAdvanced();

    const std::pair<const char*, const char*> commands[] = {
        {"search-pieces",
         "search-pieces BYTES [4|5]|off   send the search responses of later TCP log-ins in fragments"},
        {"search-refuse", "search-refuse CODE|off          answer every search log-in with this result"},
        {"search-keepalive", "search-keepalive                send 1069 to every search session now"},
        {"search-drop",
         "search-drop                     close every search connection and end a search call"},
    };
    for (auto& [word, help] : commands)
        m_Sim.AddCommand(word, help, [this](RecorderSim&, const std::vector<std::string>& w, bool& ok) {
            return Command(w, ok);
        });
}

// Sends the first or last frame of the current camera's day, or the no-data answer. The caller
// holds the state's lock and has checked that a reader exists.
void SearchService::SendEdge(Session& s, SearchState& st, bool last) {
    tagFrameInfo info{};
    CFrameData& frame = st.frames[st.camera];
    if (!last) {
        SYSTEMTIME from = Day(st.date.wYear, st.date.wMonth, st.date.wDay);
        if (st.reader->PlayFrameData(1, &from, DayEdge(st.date, true), st.camera, &info, &frame) == SEARCH_OK)
            return SendFrame(s, st, info, frame);
        return Respond(s, st, kRsNoData, {});
    }
    // The end of the play range as the program takes it: the camera's last recorded cell, to its end.
    const uint8_t* cells = st.reader->GetMinuteInfo() + static_cast<size_t>(st.camera) * 1440;
    int cell = 1439;
    while (cell >= 0 && !cells[cell]) --cell;
    if (cell >= 0) {
        // In minute mode cell 615 means 10:15, taken to second 59. In seconds mode with base 619,
        // cell 75 is minute 620 and second 15, so 10:20:15.
        const int minute = st.seconds ? st.base + cell / 60 : cell;
        const SYSTEMTIME end =
            Day(st.date.wYear, st.date.wMonth, st.date.wDay, static_cast<uint16_t>(minute / 60),
                static_cast<uint16_t>(minute % 60), st.seconds ? static_cast<uint16_t>(cell % 60) : 59);
        if (st.reader->LastFrameData(1, st.camera, oku::fromSystemTime(end), &info, &frame) == SEARCH_OK)
            return SendFrame(s, st, info, frame);
    }
    Respond(s, st, kRsNoData, {});
}

// Moves one frame on from the current one, forward for direction 1 and back for 0, within the
// state's day. It returns false without sending when there is no start frame or no further one.
bool SearchService::Step(Session& s, SearchState& st, uint8_t direction) {
    if (!st.reader || !st.haveCurrent) return false;
    uint8_t cameras[16] = {};
    // Marks the cameras to search: current camera 4 with a count of 4 gives 4 to 7. The range is
    // cut off at the last remote camera and does not wrap round.
    for (uint32_t c = st.camera; c < std::min<uint32_t>(st.camera + st.count, kRemoteCameras); ++c)
        cameras[c] = 1;
    // A working copy that the reader overwrites, so a failed step leaves the current frame where
    // it was.
    tagFrameInfo info = st.current;
    if (st.reader->NextFrameData(direction, cameras, DayEdge(st.date, direction != 0), &info,
                                 st.frames.data(), 0) != SEARCH_OK ||
        info.nCamera >= st.frames.size())
        return false;
    SendFrame(s, st, info, st.frames[info.nCamera]);
    return true;
}

// ---- the service's thread ----------------------------------------------------------------------------

void SearchService::PlayDue(Session& s, SearchState& st) {
    MutexLock g(st.lock);
    const auto now = SearchState::Clock::now();
    if (now - st.lastKeepAlive >= kKeepAlivePeriod) {
        // Stamped before sending, so a failed keep-alive is not tried again on each pass but waits
        // for the next period.
        st.lastKeepAlive = now;
        Respond(s, st, kRsKeepAlive, {});
    }
    AdvancedPlayDue(s, st, now);
    if ((st.mode != 1 && st.mode != 2) || st.awaitingAck || now < st.due) return;
    if (Step(s, st, st.mode == 1 ? 1 : 0)) {
        // Holds play until the client acknowledges this frame; the acknowledgement then sets the
        // time of the next one.
        st.awaitingAck = true;
        return;
    }
    // The end of the day's recordings: play stops.
    st.mode = 0;
    // Sent once, because the mode is already 0; with play still on, each pass of the thread would
    // report the end again.
    Respond(s, st, kRsStepEnd, {});
}

void SearchService::Kick() {
    {
        MutexLock g(m_Lock);
        // The flag keeps a wake-up that comes while the thread is busy with the sessions and not
        // waiting; the notification alone would be lost.
        m_Kicked = true;
    }
    m_Wake.notify_all();
}

std::chrono::milliseconds SearchService::PlayPause(uint32_t askedMs) const {
    // A period of zero or more from the options overrides the client's speed, and 0 means no pause
    // at all. A negative one leaves the asked speed in force.
    const int fixed = m_Sim.Options().playPeriodMs;
    return std::chrono::milliseconds(fixed >= 0 ? uint32_t(fixed) : askedMs);
}

void SearchService::Run() {
    MutexLock lk(m_Lock);
    while (!m_Stop) {
        // The wait is kept short because due times and keep-alives are found by looking at the
        // clock; a kick just makes the next look come sooner.
        if (!m_Kicked) m_Wake.waitFor(m_Lock, 5ms);
        m_Kicked = false;
        if (m_Stop) break;
        // Released for the pass because PlayDue takes each state's lock, while a handler holding
        // such a lock may call Kick, which needs m_Lock. Keeping it here could deadlock the two.
        lk.unlock();
        for (auto& s : m_Sim.Sessions())
            if (auto* st = StateOf(*s)) PlayDue(*s, *st);
        lk.lock();
    }
}

// ---- control commands ----------------------------------------------------------------------------------

std::vector<std::string> SearchService::Command(const std::vector<std::string>& w, bool& ok) {
    // Stays false for wrong usage, where the returned line tells the form expected. A command that
    // worked sets it and returns no lines.
    ok = false;
    const std::string& c = w[0];
    long a = 0;
    if (c == "search-pieces" && (w.size() == 2 || w.size() == 3)) {
        long kind = kKindFragment;
        if (w[1] == "off" && w.size() == 2) {
            // Zero is the value that makes Messages send responses whole.
            a = 0;
        } else if (!RecorderSim::CommandNumber(w[1], 1, 1 << 20, a) ||
                   (w.size() == 3 && !RecorderSim::CommandNumber(w[2], 4, 5, kind))) {
            return {"search-pieces BYTES [4|5]|off"};
        }
        MutexLock g(m_Lock);
        m_Pieces = static_cast<size_t>(a);
        m_PieceKind = static_cast<uint8_t>(kind);
        ok = true;
        return {};
    }
    if (c == "search-refuse" && w.size() == 2) {
        // Code 0 is not allowed, as it would mean an accepted log-in. With "off" the stored value
        // is -1, which Login reads as no forced result.
        if (w[1] != "off" && !RecorderSim::CommandNumber(w[1], 1, 255, a))
            return {"search-refuse CODE(1-255)|off"};
        MutexLock g(m_Lock);
        m_Refuse = w[1] == "off" ? -1 : static_cast<int>(a);
        ok = true;
        return {};
    }
    if (c == "search-keepalive" && w.size() == 1) {
        // Needs no state lock, since Respond takes the send lock itself. The periodic keep-alive's
        // time is left alone, so that one still comes when due.
        for (auto& s : m_Sim.Sessions())
            if (auto* st = StateOf(*s)) Respond(*s, *st, kRsKeepAlive, {});
        ok = true;
        return {};
    }
    if (c == "search-drop" && w.size() == 1) {
        m_Sim.Log().Event("dropping the search link");
        // A session over the modem is ended by hanging up the call; the two closes below go by
        // connection type.
        for (auto& s : m_Sim.Sessions())
            if (StateOf(*s) && s->via == Session::Via::kModem) m_Sim.HangUpModem();
        m_Sim.CloseType(oku::link::kTypeSearchData);
        m_Sim.CloseType(oku::link::kTypeSearchCommand);
        ok = true;
        return {};
    }
    return {"usage: " + c + " (try help)"};
}

}  // namespace oku::recsim
