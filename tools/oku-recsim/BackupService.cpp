/*
 * Plays the recorder's side of the backup protocol for the simulator. Register hooks handlers into
 * RecorderSim: a log-in creates a session with a State, queries are answered at once from the
 * store, and run requests are queued for the worker thread that Start creates. The worker sends a
 * run frame by frame and waits after each one for the acknowledgement, which a handler passes over
 * through the State. m_Lock guards the queue, the session maps and the settings that Command
 * changes; a State's own lock guards what belongs to one session. Stop wakes both kinds of waiting
 * before it joins the worker.
 */
#include "tools/oku-recsim/BackupService.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "backup/core/BackupFragments.h"
#include "backup/core/FolderBackup.h"
#include "common/core/RecorderConfigLayout.h"
#include "libs/link/LinkMessage.h"
#include "libs/store/Search.h"
#include "platform/Bytes.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "tools/oku-recsim/RecorderSim.h"
#include "tools/oku-recsim/SimConfig.h"
#include "tools/oku-store/StoreRoot.h"

namespace oku::recsim {

namespace fs = std::filesystem;
using namespace oku::backup;
using namespace std::chrono_literals;

namespace {

constexpr char kStoreFolder[] = "OkuDat";
constexpr size_t kWholeFragment = 1u << 30;  // a first answer goes as one fragment

// Log-in results of the backup protocol.
constexpr uint8_t kLoginAccepted = 0;
// Also the answer to a log-in body that is too short to read, because the log-in handler starts
// from this value.
constexpr uint8_t kLoginNoSuchId = 1;
constexpr uint8_t kLoginWrongPassword = 2;
// Given when id and password are right but the session asks for remote control and the level is
// not administrator.
constexpr uint8_t kLoginNotAuthorized = 4;

// Base 0 lets the user write decimal, 0x hex or octal with a leading 0, so "0x10" gives 16 and
// "010" gives 8. Text left after the number, an empty word or a value outside low..high is
// refused, and out is then untouched. The range is checked in long long, before the value is
// narrowed to long.
bool Number(const std::string& text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || v < low || v > high) return false;
    out = static_cast<long>(v);
    return true;
}

// Start of a five-minute slot: hour 13, slot 7 gives 13:35:00.000. Seconds, milliseconds and the
// weekday stay zero from the initialisation.
SYSTEMTIME Slot(const SYSTEMTIME& day, int hour, int slot) {
    SYSTEMTIME t{};
    t.wYear = day.wYear;
    t.wMonth = day.wMonth;
    t.wDay = day.wDay;
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(slot * 5);
    return t;
}

// Last second of a slot: 13:35 gives 13:39:59. The argument must be a slot start as Slot makes it,
// so that adding 4 minutes stays within the hour.
std::time_t SlotEnd(const SYSTEMTIME& slot) {
    SYSTEMTIME t = slot;
    t.wMinute = static_cast<uint16_t>(slot.wMinute + 4);
    t.wSecond = 59;
    return oku::fromSystemTime(t);
}

// Compares by whole minutes: the seconds of the frame are cut off first, so with an end of
// 10:15:00 a frame of 10:15:42 still belongs to the period.
bool MinuteIn(const SYSTEMTIME& frame, const SYSTEMTIME& start, const SYSTEMTIME& end) {
    SYSTEMTIME m = frame;
    m.wSecond = 0;
    m.wMilliseconds = 0;
    return oku::compareTime(m, start) >= 0 && oku::compareTime(m, end) <= 0;
}

// Bytes a frame adds to a selection: its payload, side blocks and index record.
uint64_t FrameBytes(const tagFrameInfo& info) {
    // A negative length counts as zero; cast straight to unsigned, it would add an enormous amount
    // to the estimate. The fixed part per frame is added in either case.
    return static_cast<uint64_t>(std::max<int32_t>(info.nLength, 0)) + kEstimateBytesPerFrame;
}

// A folder of the recorder named as the backup program names it ("D:\a\b\"): an existing drive and
// plain folder names, nothing that climbs out of the drive.
std::optional<fs::path> RecorderFolder(const std::string& path) {
    // The path is checked piece by piece and rebuilt on the folder that stands for the drive. "D:"
    // alone gives the root of that drive. Whether the folder itself exists is not checked here, so
    // a caller has to cope with a path that cannot be opened.
    if (path.size() < 2 || path[1] != ':') return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    const auto drive = oku::VolumeTable::load().drivePath(letter);
    if (!drive) return std::nullopt;
    fs::path out = *drive;
    size_t at = 2;
    while (at < path.size()) {
        // Without a further backslash find gives npos, which min turns into the end of the text;
        // at then lies past the end and the loop finishes. Leading, doubled and trailing
        // backslashes give empty parts, which are skipped: "D:\a\\b\" yields a and b.
        const size_t next = std::min(path.find('\\', at), path.size());
        const std::string part = path.substr(at, next - at);
        at = next + 1;
        if (part.empty()) continue;
        // A slash would be taken as a separator by the path class, so one name could bring in
        // several levels, ".." among them.
        if (part == "." || part == ".." || part.find('/') != std::string::npos ||
            std::any_of(part.begin(), part.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            return std::nullopt;
        out /= part;
    }
    return out;
}

// SendFrame calls this after it has matched nLength with the length of the payload, so the record
// and the data sent with it agree.
BackupIndexRecord RecordOf(const tagFrameInfo& info) {
    BackupIndexRecord r = MakeIndexRecord(info.time, info.nCamera, 0, static_cast<uint32_t>(info.nLength));
    return r;
}

// A schedule record as the log shows it: the flags, mode, time and drive, and the set cells of the
// weekday/hour table as camera.weekday.hour (the first 32; the count of all).
std::string ScheduleLine(std::span<const uint8_t, kScheduleRecordBytes> r) {
    std::string line = "backup schedule use=" + std::to_string(r[kScheduleUseAt]) +
                       " overwrite=" + std::to_string(r[kScheduleOverwriteAt]) +
                       " mode=" + std::to_string(r[kScheduleModeAt]) +
                       " hour=" + std::to_string(oku::bytes::loadLe16(r.data() + kScheduleHourAt)) +
                       " minute=" + std::to_string(oku::bytes::loadLe16(r.data() + kScheduleMinuteAt)) +
                       " drive=" + std::to_string(r[kScheduleDriveAt]) +
                       " same=" + std::to_string(r[kScheduleSameAt]) +
                       " keep=" + std::to_string(r[kScheduleKeepRunAt]);
    std::string cells;
    int count = 0;
    // The count goes up for each set cell, while the text is added for the first 32: 40 set cells
    // give "cells=40" followed by 32 names. A name such as 3.0.14 means camera 3, weekday 0, hour
    // 14.
    for (int c = 0; c < 16; ++c)
        for (int d = 0; d < 7; ++d)
            for (int h = 0; h < 24; ++h)
                if (r[BackupSetRecord::TableOffset(c, d, h)] && ++count <= 32)
                    cells += (cells.empty() ? "" : ",") + std::to_string(c) + "." + std::to_string(d) + "." +
                             std::to_string(h);
    return line + " cells=" + std::to_string(count) + (cells.empty() ? "" : " " + cells);
}

}  // namespace

// Keeps a reference to the simulator, which must therefore outlive this object. Nothing is
// registered and no thread runs until Register and Start are called.
BackupService::BackupService(RecorderSim& sim) : m_Sim(sim) {
    // A record the set-up dialog accepts: version 512, its own length.
    oku::bytes::storeLe16(m_Schedule.data(), 512);
    // The length follows the two version bytes, so it is stored at an odd-looking, unaligned
    // place; the byte-wise store copes with that.
    oku::bytes::storeLe32(m_Schedule.data() + 2, static_cast<uint32_t>(kScheduleRecordBytes));
}

// The worker uses the members, so it has to be joined before they are destroyed.
BackupService::~BackupService() {
    Stop();
}

// The flag is cleared before the thread starts, because Worker returns as soon as it sees it set;
// this also allows a new Start after Stop. A second Start while the worker runs creates no second
// thread.
void BackupService::Start() {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Stop = false;
    }
    if (!m_Thread.joinable()) m_Thread = oku::startThread("recsim-backup", [this] { Worker(); });
}

// The worker may be waiting in one of two places: on m_Wake for a job, or in SendFrame on the wake
// of a State for an acknowledgement. Both must be told, or the join would hang for as long as a
// silent client stays connected.
void BackupService::Stop() {
    std::vector<std::shared_ptr<State>> states;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Stop = true;
        for (auto& [k, s] : m_States) states.push_back(s);
    }
    // The states were copied so that m_Lock is free by now. The code here does not hold m_Lock and
    // a State's lock together, which rules out a deadlock between the two; new code should keep to
    // that.
    for (auto& s : states) {
        std::lock_guard<std::mutex> g(s->lock);
        s->stop = true;
        s->wake.notify_all();
    }
    m_Wake.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

// The key is the address of the session. The shared pointer keeps the State alive for the caller
// even if KeepAlives forgets the session meanwhile. Null means that the session has no backup
// log-in on record.
std::shared_ptr<BackupService::State> BackupService::StateOf(const Session& session) {
    std::lock_guard<std::mutex> g(m_Lock);
    auto it = m_States.find(&session);
    return it == m_States.end() ? nullptr : it->second;
}

// Sends a message whole when the session's fragment kind is 0, otherwise in pieces of the size
// fixed at log-in. The lock is released before anything is sent, so a slow link does not hold up
// the handlers that need it. The first piece that fails ends the sending.
bool BackupService::Send(Session& session, State& state, const std::vector<uint8_t>& message) {
    uint8_t kind = 0;
    size_t piece = 0;
    {
        std::lock_guard<std::mutex> g(state.lock);
        kind = state.fragmentKind;
        piece = state.fragmentPiece;
    }
    if (!kind) return m_Sim.Reply(session, message);
    // The pieces are cut from the message without its leading length field. A message must be at
    // least that long, or the unsigned subtraction would wrap.
    const std::span<const uint8_t> payload(message.data() + oku::link::kLengthSize,
                                           message.size() - oku::link::kLengthSize);
    for (const auto& f : FragmentResponse(payload, kind, piece))
        if (!m_Sim.Reply(session, f)) return false;
    return true;
}

// Each call opens a reader of its own with its own cursor, so a query does not move the cursor of
// a run in progress. Null stands for no store configured, a root that gives no drive, or a store
// that cannot be loaded; callers treat that as having no recordings.
std::unique_ptr<CSearch> BackupService::OpenStore() {
    if (!m_Sim.Options().store) return nullptr;
    std::string error;
    const auto drive = oku::storetool::DriveForRoot(*m_Sim.Options().store, error);
    if (!drive) return nullptr;
    auto reader = std::make_unique<CSearch>();
    reader->SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE, nullptr, kStoreFolder, *drive, 0, 0);
    if (reader->LoadOkuInformation() != SEARCH_OK) return nullptr;
    return reader;
}

std::vector<uint8_t> BackupService::InfoResponse() {
    RecorderInfo info;
    // The store is opened here just to see whether it can be, and closed again at once.
    info.status = OpenStore() ? 1 : 0;
    const auto config = m_Sim.Config();
    for (int c = 0; c < 16; ++c)
        info.titles[static_cast<size_t>(c)] =
            std::string(config.camera(c).text(oku::camera_record::kTitle, oku::camera_record::kTitleSize));
    // Copied only when the field has exactly the size asked for; otherwise the texts keep their
    // initial value.
    const auto site = config.systemConfig().field(4, info.siteTexts.size());
    if (site.size() == info.siteTexts.size()) std::copy(site.begin(), site.end(), info.siteTexts.begin());
    info.organisation = "oku-recsim";
    info.owner = "recorder";
    return RemoteInfoResponse(info);
}

// ---- log-in and connections -------------------------------------------------------------------------

void BackupService::Register() {
    // The log-in answer travels back in FirstAnswer instead of through Send. Session and State are
    // built for a refused log-in too, but are stored just when the final result is kLoginAccepted.
    m_Sim.SetFirstMessageHandler(
        oku::link::kTypeBackupCommand, [this](RecorderSim& sim, const RecorderSim::FirstMessage& m) {
            RecorderSim::FirstAnswer a;
            const std::string type = std::to_string(m.type);
            oku::link::BackupLoginBody body{};
            uint8_t result = kLoginNoSuchId;
            auto session = std::make_shared<Session>();
            session->peer = m.peer;
            session->commandType = oku::link::kTypeBackupCommand;
            if (!oku::link::ReadConnectBody(m.payload, &body)) {
                sim.Log().Received(type, m.payload, "refused: too short");
            } else {
                const std::string id(oku::fieldText(body.id, sizeof body.id));
                const LoginCheck check =
                    CheckLogin(sim.Config(), id, oku::fieldText(body.password, sizeof body.password));
                sim.Log().Received(type, m.payload, "id=" + id + " kind=" + std::to_string(body.sessionKind));
                // Three outcomes: an accepted account gives 0, or 4 if it asks for remote control
                // without administrator level; a wrong password gives 2; other refusals give 1.
                if (LoginAccepted(check.result))
                    result = body.sessionKind == kSessionRemoteControl && check.level != kAdministrator
                                 ? kLoginNotAuthorized
                                 : kLoginAccepted;
                else
                    result = check.result == kWrongPassword ? kLoginWrongPassword : kLoginNoSuchId;
                session->id = id;
                session->level = check.level;
                session->userIndex = check.userIndex;
            }
            auto state = std::make_shared<State>();
            {
                std::lock_guard<std::mutex> g(m_Lock);
                // The override replaces what the check found, and keep follows the replaced value:
                // after "refuse 4" even a right password gets 4 and no session is stored.
                if (m_RefuseLogin) result = *m_RefuseLogin;
                // The fragment settings are copied at log-in, so a later "fragments" command
                // changes new sessions and leaves those already connected as they are.
                state->fragmentKind = m_FragmentKind;
                state->fragmentPiece = m_FragmentPiece;
                state->sessionKind = body.sessionKind;
            }
            sim.Log().Event("backup login id=" + session->id + " result=" + std::to_string(result));
            // A first answer goes whole: the command connection has no receive thread for more pieces.
            auto reply = RemoteLoginReply(result);
            if (state->fragmentKind) {
                // The first four bytes are the length field and stay out of the fragment. With the
                // huge piece size the front piece is the whole answer.
                const std::span<const uint8_t> p(reply.data() + 4, reply.size() - 4);
                reply = FragmentResponse(p, state->fragmentKind, kWholeFragment).front();
            }
            a.messages.push_back(std::move(reply));
            a.keep = result == kLoginAccepted;
            if (a.keep) {
                {
                    std::lock_guard<std::mutex> g(m_Lock);
                    // The maps are filled before the session is handed to the simulator, so that a
                    // request arriving right after that finds its State. m_Sessions does not keep
                    // the session alive; m_States does keep the State.
                    m_Sessions[session.get()] = session;
                    m_States[session.get()] = state;
                }
                sim.AddSession(session);
            }
            return a;
        });
    m_Sim.SetFirstMessageHandler(
        oku::link::kTypeBackupData, [this](RecorderSim& sim, const RecorderSim::FirstMessage& m) {
            RecorderSim::FirstAnswer a;
            const std::string type = std::to_string(m.type);
            // The data connection is tied to a log-in by its peer: there must be a command session
            // from the same peer that has a State. Otherwise the answer goes back without a
            // message.
            auto session = sim.FindSession(m.peer, oku::link::kTypeBackupCommand);
            auto state = session ? StateOf(*session) : nullptr;
            if (!state) {
                sim.Log().Received(type, m.payload, "refused: not logged in");
                return a;
            }
            sim.Log().Received(type, m.payload);
            auto ack = RemoteResponse(kRemoteDataConnect, std::vector<uint8_t>{20, 0});
            if (state->fragmentKind) {
                const std::span<const uint8_t> p(ack.data() + 4, ack.size() - 4);
                ack = FragmentResponse(p, state->fragmentKind, kWholeFragment).front();
            }
            a.messages.push_back(std::move(ack));
            a.keep = true;
            return a;
        });
    RegisterQueries();
    RegisterRuns();
}

// ---- queries --------------------------------------------------------------------------------------------

void BackupService::RegisterQueries() {
    // Wraps a query so that it gets its State and the body behind the request head. A request from
    // a session without a State is dropped without an answer. fn is captured by value because this
    // lambda is gone once RegisterQueries returns, while the handlers live on.
    auto handle = [this](uint16_t code, std::function<void(Session&, State&, std::span<const uint8_t>)> fn) {
        m_Sim.SetRequestHandler(code, [this, fn](RecorderSim&, Session& s, std::span<const uint8_t> p) {
            auto state = StateOf(s);
            if (state) fn(s, *state, p.subspan(oku::link::kRequestHeadSize));
            return 1;
        });
    };
    // Starts a fresh size estimate and gives two answers in a fixed order: recorder data, then the
    // day list. Without a store the list is empty but still sent.
    handle(kRemoteInfoRequest, [this](Session& s, State& st, std::span<const uint8_t>) {
        {
            std::lock_guard<std::mutex> g(st.lock);
            st.estimate = 0;
        }
        Send(s, st, InfoResponse());
        std::vector<uint32_t> days;
        if (auto reader = OpenStore()) reader->ReadRecordedDayAll(days);
        std::reverse(days.begin(), days.end());  // newest first, as the tree shows them
        Send(s, st, RemoteDayListResponse(days));
    });
    handle(kRemoteDayRequest, [this](Session& s, State& st, std::span<const uint8_t> body) {
        SYSTEMTIME day{};
        // The map starts as zeros and is sent in every case, so an unreadable day, a missing store
        // or a day without recordings gets an empty map instead of silence.
        std::vector<uint8_t> map(kReasonMapBytes, 0);
        auto reader = OpenStore();
        if (ParseDayBody(body, day) && reader &&
            reader->Read_MinuteInfo(day.wYear, day.wMonth, day.wDay) == SEARCH_OK)
            std::memcpy(map.data(), reader->GetMinuteInfo(), map.size());
        Send(s, st, RemoteResponse(kRemoteDayMap, map));
    });
    handle(kRemoteCheckSizeRequest, [this](Session& s, State& st, std::span<const uint8_t> body) {
        CheckContext context;
        DaySelectionMap map;
        uint64_t estimate = 0;
        {
            std::lock_guard<std::mutex> g(st.lock);
            // The estimate is taken out and written back under the lock, but computed without it,
            // because the scan of the store can take long. If the body cannot be read or there is
            // no store, the old value is sent again.
            estimate = st.estimate;
        }
        auto reader = OpenStore();
        if (ParseCheckBody(body, context, map) && reader)
            estimate = CheckSize(*reader, context, map, estimate);
        {
            std::lock_guard<std::mutex> g(st.lock);
            st.estimate = estimate;
        }
        Send(s, st, RemoteSizeResponse(kRemoteCheckSize, estimate));
    });
    handle(kRemoteRangeSizeRequest, [this](Session& s, State& st, std::span<const uint8_t> body) {
        RangeFields r;
        uint64_t bytes = 0;
        auto reader = OpenStore();
        tagFrameInfo info{};
        // The find puts the cursor on the first frame of the period, which is why the loop below
        // handles a frame before it asks for the next. No hit leaves the size at 0.
        if (ParseRangeBody(body, r) && reader &&
            reader->FindFrameData(&r.start, &r.end, &info, nullptr) == 1) {
            const std::time_t end = oku::fromSystemTime(r.end);
            do {
                // The find takes no camera list, so the first frame may belong to an unselected
                // camera and has to be filtered here. The bound of 16 must be tested before the
                // camera number is used as an index.
                if (info.nCamera < 16 && r.cameras[info.nCamera] && MinuteIn(info.time, r.start, r.end))
                    bytes += FrameBytes(info);
            } while (reader->NextFrameData(1, r.cameras, end, &info, nullptr, 0) == SEARCH_OK);
        }
        Send(s, st, RemoteSizeResponse(kRemoteRangeSize, bytes));
    });
    handle(kRemoteDrivesRequest, [this](Session& s, State& st, std::span<const uint8_t>) {
        const auto volumes = oku::VolumeTable::load();
        std::vector<uint8_t> body(sizeof(RemoteDrivesBody), 0);
        uint32_t mask = 0;
        for (char letter : volumes.letters()) {
            // Bit n of the mask stands for a drive letter, and its type sits at byte 4 + 4 * n.
            // With C and D present the mask is 4 + 8 = 12, and the type of D (n = 3) is at byte
            // 16.
            const int n = letter - 'A';
            mask |= 1u << n;
            oku::bytes::storeLe32(body.data() + 4 + 4 * n, volumes.driveType(letter));
        }
        oku::bytes::storeLe32(body.data(), mask);
        Send(s, st, RemoteResponse(kRemoteDrives, body));
    });
    handle(kRemoteFoldersRequest, [this](Session& s, State& st, std::span<const uint8_t> body) {
        std::string path;
        std::vector<std::string> names;
        if (ParsePathBody(body, path)) {
            if (const auto folder = RecorderFolder(path)) {
                // The error_code forms turn a folder that cannot be opened into an empty list
                // instead of an exception.
                std::error_code ec;
                for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
                    if (it->is_directory(ec)) names.push_back(it->path().filename().string());
            }
        }
        // Directory iteration has no defined order, so the names are sorted to give the same
        // answer each time.
        std::sort(names.begin(), names.end());
        // An empty list is answered with 1, whether the path was refused, could not be opened or
        // just has no folders in it.
        Send(s, st, RemoteFoldersResponse(names.empty() ? 1 : 0, names));
    });
    // The path is stored as it came; RunOnRecorder checks it when a run starts. No answer is sent,
    // and a body that cannot be read leaves the former target in place.
    handle(kRemoteTargetPath, [this](Session&, State& st, std::span<const uint8_t> body) {
        std::string path;
        if (!ParsePathBody(body, path)) return;
        m_Sim.Log().Event("backup target " + path);
        std::lock_guard<std::mutex> g(st.lock);
        st.target = path;
    });
    handle(kRemoteScheduleRequest, [this](Session& s, State& st, std::span<const uint8_t>) {
        // The body holds 16 camera blocks of 168 bytes, then one byte per drive letter from 16 *
        // 168 = 2688 on, then the schedule record. Camera 2 begins at byte 336 and drive D is byte
        // 2691. A camera field of another size leaves its block at zero.
        std::vector<uint8_t> body(sizeof(RemoteScheduleBody), 0);
        const auto config = m_Sim.Config();
        for (int c = 0; c < 16; ++c) {
            const auto week = config.camera(c).field(oku::camera_record::kSchedule, kWeekScheduleBytes);
            if (week.size() == kWeekScheduleBytes)
                std::copy(week.begin(), week.end(), body.begin() + c * 168);
        }
        const auto volumes = oku::VolumeTable::load();
        for (char letter : volumes.letters()) body[16 * 168 + static_cast<size_t>(letter - 'A')] = 1;
        {
            std::lock_guard<std::mutex> g(m_Lock);
            std::copy(m_Schedule.begin(), m_Schedule.end(), body.begin() + 16 * 168 + kDriveLetters);
        }
        Send(s, st, RemoteResponse(kRemoteSchedule, body));
    });
    handle(kRemoteScheduleSet, [this](Session&, State&, std::span<const uint8_t> body) {
        // A record that is too short changes nothing and gets no answer; bytes beyond the record
        // are ignored. What is stored here comes back with the next schedule request.
        if (body.size() < kScheduleRecordBytes) return;
        {
            std::lock_guard<std::mutex> g(m_Lock);
            std::copy(body.begin(), body.begin() + kScheduleRecordBytes, m_Schedule.begin());
        }
        m_Sim.Log().Event(ScheduleLine(body.first<kScheduleRecordBytes>()));
    });
    handle(kRemoteFileCountRequest, [this](Session& s, State& st, std::span<const uint8_t> body) {
        uint32_t count = 0;
        m_Sim.Log().Event("backup file count drive=" +
                          (body.empty() ? std::string("none") : std::to_string(body[0])));
        // Drives are numbered from 0 for A, so 3 means D. Entries directly in the folder are
        // counted, files and folders alike. An unknown drive or a missing folder gives 0.
        if (!body.empty() && body[0] < 26) {
            if (const auto drive = oku::VolumeTable::load().drivePath(static_cast<char>('A' + body[0]))) {
                std::error_code ec;
                for (fs::directory_iterator it(*drive / "OkuBackup", ec), end; !ec && it != end;
                     it.increment(ec))
                    ++count;
            }
        }
        Send(s, st, RemoteU32Response(kRemoteFileCount, count));
    });
    // Nothing waits for this answer: KeepAlives forgets a session because the simulator no longer
    // has it, not because the client stays silent.
    handle(kRemoteKeepAliveAnswer, [](Session&, State&, std::span<const uint8_t>) {});
}

// The estimate after a check change, by the rules of the backup window's own estimate.
uint64_t BackupService::CheckSize(CSearch& reader, const CheckContext& c, const DaySelectionMap& map,
                                  uint64_t estimate) {
    // The estimate is adjusted instead of being summed anew. Level 1 is the whole day, 2 one
    // camera, 3 one hour of a camera and anything else one slot. An item that was checked before
    // (oldState) has its bytes taken off; one that was not has them added.
    const SYSTEMTIME day = Slot(c.time, 0, 0);
    // Bytes of the frames between two times, for one camera or, with -1, for all 16. It moves the
    // reader's cursor, so calls must not be nested. A period without frames gives 0.
    auto period = [&](const SYSTEMTIME& from, const SYSTEMTIME& to, int camera) {
        uint8_t cameras[16] = {};
        for (int k = 0; k < 16; ++k) cameras[k] = camera < 0 || camera == k ? 1 : 0;
        uint64_t bytes = 0;
        tagFrameInfo info{};
        if (reader.FindFrameData(&from, &to, &info, nullptr) != 1) return bytes;
        const std::time_t end = oku::fromSystemTime(to);
        do {
            if (info.nCamera < 16 && cameras[info.nCamera] && MinuteIn(info.time, from, to))
                bytes += FrameBytes(info);
        } while (reader.NextFrameData(1, cameras, end, &info, nullptr, 0) == SEARCH_OK);
        return bytes;
    };
    // Works on a copy and closes the given minute at second 59, so hour 23 and minute 59 give the
    // last second of the day.
    auto upTo = [](SYSTEMTIME t, int hour, int minute) {
        t.wHour = static_cast<uint16_t>(hour);
        t.wMinute = static_cast<uint16_t>(minute);
        t.wSecond = 59;
        return t;
    };
    const int camera = c.level == 1 ? -1 : c.camera;
    // The value is unsigned, so it is held at 0: taking 800 from 500 gives 0 instead of wrapping
    // to a huge number.
    auto sub = [&](uint64_t bytes) { estimate = bytes > estimate ? 0 : estimate - bytes; };
    if (c.oldState && !c.allChecked) {
        // Only the checked slots below the item go.
        for (int k = 0; k < 16; ++k) {
            // Each set slot is measured on its own. At level 3 with camera 2, hour 9 and slots 0
            // and 7 set, the periods 9:00 to 9:04 and 9:35 to 9:39 are taken off and the rest of
            // the hour is left alone.
            if (camera >= 0 && k != camera) continue;
            for (int h = 0; h < 24; ++h) {
                if (c.level == 3 && h != c.time.wHour) continue;
                for (int s = 0; s < 12; ++s)
                    if (map.at[k][h][s]) sub(period(Slot(day, h, s), upTo(day, h, s * 5 + 4), k));
            }
        }
        return estimate;
    }
    uint64_t whole = 0;
    switch (c.level) {
        case 1:
        case 2:
            // Levels 1 and 2 share the period; they differ in camera, which is -1 for the whole
            // day.
            whole = period(day, upTo(day, 23, 59), camera);
            break;
        case 3:
            whole = period(Slot(day, c.time.wHour, 0), upTo(day, c.time.wHour, 59), camera);
            break;
        default:
            // The integer division finds the slot: minute 37 gives slot 7, so the period runs from
            // minute 35 to 39.
            whole = period(Slot(day, c.time.wHour, c.time.wMinute / 5),
                           upTo(day, c.time.wHour, c.time.wMinute / 5 * 5 + 4), camera);
            break;
    }
    if (c.oldState)
        sub(whole);
    else
        estimate += whole;
    return estimate;
}

// ---- runs -----------------------------------------------------------------------------------------------

void BackupService::RegisterRuns() {
    // The handler has just a reference to the session, but the job outlives the call, so the
    // shared pointer is looked up again. All sessions share one queue and one worker: a second run
    // waits until the first has ended.
    auto queue = [this](Session& s, Job job) {
        auto session = m_Sim.FindSession(s.peer, s.commandType);
        if (!session || !job.state) return;
        job.session = session;
        {
            std::lock_guard<std::mutex> g(job.state->lock);
            // Without this reset a stop left from an earlier run would end the new one at its
            // first frame. It is done on queueing and not when the run begins, so a stop that
            // arrives while the job still waits keeps its effect.
            job.state->stop = false;
            job.state->ackArrived = false;
        }
        {
            std::lock_guard<std::mutex> g(m_Lock);
            m_Jobs.push_back(std::move(job));
        }
        m_Wake.notify_all();
    };
    m_Sim.SetRequestHandler(
        kRemoteDayBackupRequest, [this, queue](RecorderSim&, Session& s, std::span<const uint8_t> p) {
            Job job;
            job.state = StateOf(s);
            // A body that cannot be read queues nothing, and the client gets no answer.
            if (ParseDayBackupBody(p.subspan(oku::link::kRequestHeadSize), job.day, job.wholeDay, job.map))
                queue(s, std::move(job));
            return 1;
        });
    m_Sim.SetRequestHandler(kRemoteRangeBackupRequest,
                            [this, queue](RecorderSim&, Session& s, std::span<const uint8_t> p) {
                                Job job;
                                job.state = StateOf(s);
                                // Makes RunJob and RunOnRecorder use fields; for a day request
                                // they use day, wholeDay and map.
                                job.range = true;
                                if (ParseRangeBody(p.subspan(oku::link::kRequestHeadSize), job.fields))
                                    queue(s, std::move(job));
                                return 1;
                            });
    m_Sim.SetRequestHandler(kRemoteFrameAck, [this](RecorderSim&, Session& s, std::span<const uint8_t> p) {
        uint16_t value = 0;
        auto st = StateOf(s);
        if (!st || !ParseU16(p.subspan(oku::link::kRequestHeadSize), value)) return 1;
        // Flag and value are set under one lock, so SendFrame cannot see the arrival without its
        // value. A value of 0 lets the run go on; any other ends it.
        std::lock_guard<std::mutex> g(st->lock);
        st->ackArrived = true;
        st->ack = value;
        st->wake.notify_all();
        return 1;
    });
    m_Sim.SetRequestHandler(kRemoteStop, [this](RecorderSim&, Session& s, std::span<const uint8_t>) {
        if (auto st = StateOf(s)) {
            std::lock_guard<std::mutex> g(st->lock);
            // Just raises the flag. The worker notices it in SendFrame, or at the next progress
            // report of a remote control run, and sends the end message itself.
            st->stop = true;
            st->wake.notify_all();
        }
        return 1;
    });
}

// One thread does both runs and keep-alives, so no keep-alive goes out while a run is in progress.
void BackupService::Worker() {
    auto lastKeepAlive = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(m_Lock);
    for (;;) {
        // The time limit lets the loop look at the keep-alive clock when there are no jobs. It
        // also sets the finest step: an interval of 10 ms comes out at about 50 ms while the queue
        // is empty.
        m_Wake.wait_for(lk, 50ms, [this] { return m_Stop || !m_Jobs.empty(); });
        if (m_Stop) return;
        const auto now = std::chrono::steady_clock::now();
        if (m_KeepAliveMs > 0 && now - lastKeepAlive >= std::chrono::milliseconds(m_KeepAliveMs)) {
            lastKeepAlive = now;
            // KeepAlives locks m_Lock itself, and the mutex cannot be locked twice by one thread.
            // For RunJob below the lock is released too, since a run may last long and the
            // handlers need the lock to find a State.
            lk.unlock();
            KeepAlives();
            lk.lock();
        }
        // The wait may have ended by its time limit, and taking the front of an empty queue is
        // undefined.
        if (m_Jobs.empty()) continue;
        Job job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        lk.unlock();
        RunJob(job);
        lk.lock();
    }
}

void BackupService::KeepAlives() {
    std::vector<std::pair<std::shared_ptr<Session>, std::shared_ptr<State>>> live;
    {
        // The simulator is asked while m_Lock is held. It must therefore not call into this class
        // while it holds a lock that FindSession needs.
        std::lock_guard<std::mutex> g(m_Lock);
        for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
            auto s = it->second.lock();
            // A session the recorder no longer has is forgotten.
            if (!s || m_Sim.FindSession(s->peer, s->commandType) != s) {
                // The State is erased first because its key is read from the entry that the next
                // line removes.
                m_States.erase(it->first);
                it = m_Sessions.erase(it);
                continue;
            }
            live.emplace_back(s, m_States[it->first]);
            ++it;
        }
    }
    // Sent from the copied list after m_Lock is released, so a slow client does not block the
    // other sessions' handlers.
    for (auto& [s, st] : live) Send(*s, *st, RemoteRequest(kRemoteKeepAlive));
}

// Compares the session itself, not just its peer: a client that has reconnected has a new session,
// and the old run must not go on into it.
bool BackupService::SessionAlive(const Job& job) {
    return m_Sim.FindSession(job.session->peer, job.session->commandType) == job.session;
}

void BackupService::RunJob(Job& job) {
    int result = BACKUP_COMPLETED;
    const std::string what = job.range ? "range " + oku::dateTimeText(job.fields.start) + " to " +
                                             oku::dateTimeText(job.fields.end)
                                       : "day " + oku::dateText(job.day) + (job.wholeDay ? " whole" : "");
    m_Sim.Log().Event("backup run " + what);
    // If no store can be opened, the result stays BACKUP_COMPLETED and the client sees a run that
    // ends without frames.
    if (job.state->sessionKind == kSessionRemoteControl) {
        result = RunOnRecorder(job);
    } else if (auto reader = OpenStore()) {
        result = job.range ? RunRange(job, *reader) : RunDay(job, *reader);
    }
    if (!SessionAlive(job)) {
        m_Sim.Log().Event("backup run ended: the link is gone");
        return;
    }
    // A refused remote control run has already had its own answer, so no end message follows it.
    // The false marks the end of the whole run, where RunDay sends true after each slot.
    if (result != BACKUP_NO_SPACE)
        Send(*job.session, *job.state, RemotePartEnd(false, static_cast<uint32_t>(result)));
    m_Sim.Log().Event("backup run end result=" + std::to_string(result));
}

// A frame of the store's cursor, read and sent; false when the run must end.
bool BackupService::SendStored(Job& job, CSearch& reader, const tagFrameInfo& info) {
    CFrameData frame;
    if (reader.ReadFrameData(&info, &frame, 0) != SEARCH_OK) return true;  // left out
    return SendFrame(job, info, frame);
}

// One frame to the backup program, then its acknowledgement. False when the run must end (stop asked,
// the program said stop, or the link is gone).
bool BackupService::SendFrame(Job& job, const tagFrameInfo& info, const CFrameData& frame) {
    if (frame.GetDataLength() != static_cast<uint32_t>(info.nLength))
        return true;  // the store could not give it
    State& st = *job.state;
    {
        std::lock_guard<std::mutex> g(st.lock);
        if (st.stop) return false;
        // Must be cleared before the frame is sent: the acknowledgement arrives on another thread
        // and may come before the wait begins. Cleared later, it would be lost and the run would
        // hang.
        st.ackArrived = false;
    }
    Send(*job.session, st,
         RemoteFrameResponse(RecordOf(info), {frame.m_pData, frame.GetDataLength()}, frame.m_SideBlock1,
                             frame.m_SideBlock2));
    int delay = 0;
    {
        std::unique_lock<std::mutex> lk(st.lock);
        while (!st.ackArrived && !st.stop) {
            // Nothing signals wake when the link goes down, so the wait is cut into steps of 100
            // ms to look for the session. There is no other time limit: a connected client may
            // take as long as it likes.
            st.wake.wait_for(lk, 100ms);
            if (!st.ackArrived && !SessionAlive(job)) return false;
        }
        if (st.stop || st.ack != 0) return false;
    }
    {
        std::lock_guard<std::mutex> g(m_Lock);
        // Read anew for each frame, so "ack-delay" also acts on a run in progress. The sleep is
        // outside the locks; 200 ms limits a run to fewer than five frames a second.
        delay = m_AckDelayMs;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return true;
}

// The frames a delta frame depends on: the camera's key frame, and for wavelet the chain from it up to
// the frame before. The store's cursor is put back after the frame.
int BackupService::SendLeadIn(Job& job, CSearch& reader, const tagFrameInfo& info) {
    uint8_t drive = 0;
    uint32_t file = 0, entry = 0;
    // The key frame calls move the reader's cursor, so its place is noted first. Callers rely on
    // it for their next NextFrameData.
    const bool here = reader.GetCurFrameFileInfo(0, drive, file, entry) == 1;
    CFrameData current;
    // A frame that cannot be read gets no lead-in, and the run goes on; a key frame needs none
    // because it can be decoded alone.
    if (reader.ReadFrameData(&info, &current, 0) != SEARCH_OK) return BACKUP_COMPLETED;
    if (PayloadIsKeyFrame(current.m_pData, current.GetDataLength())) return BACKUP_COMPLETED;
    const int codec = PayloadCodecType(current.m_pData, current.GetDataLength());
    tagFrameInfo key{};
    CFrameData keyFrame;
    int result = BACKUP_COMPLETED;
    const int c = reader.GetKeyData(static_cast<uint32_t>(info.nKeyEntry), info.nCamera, &key, &keyFrame);
    if (c != -1) {
        if (!SendFrame(job, key, keyFrame)) result = BACKUP_STOPPED;
        // Each wavelet frame builds on the one before, so the chain is sent from the key frame on;
        // for other codecs the key frame is enough. The result is tested first, so a stop ends the
        // chain without a further read.
        while (result == BACKUP_COMPLETED && codec == CODEC_WAVELET &&
               reader.NextKeyData(info.nCamera, c, &key, &keyFrame) == 1)
            if (!SendFrame(job, key, keyFrame)) result = BACKUP_STOPPED;
    }
    // GetFrameData writes into the structure it is given, so it gets a copy and the caller's info
    // stays intact. The cursor is put back after a stop as well.
    tagFrameInfo back = info;
    if (here) reader.GetFrameData(1, drive, static_cast<uint16_t>(file), entry, nullptr, nullptr, &back);
    return result;
}

int BackupService::RunDay(Job& job, CSearch& reader) {
    uint8_t all[16];
    std::fill(std::begin(all), std::end(all), 1);
    // The map is copied so that the whole-day choice, which overrides any single checks, does not
    // alter the job.
    DaySelectionMap map = job.map;
    if (job.wholeDay) map.SelectAll(all);
    for (int hour = 0; hour < kHours; ++hour) {
        for (int slot = 0; slot < kSlots; ++slot) {
            uint8_t cameras[16];
            if (!map.SlotCameras(hour, slot, cameras)) continue;
            const SYSTEMTIME t = Slot(job.day, hour, slot);
            tagFrameInfo info{};
            if (reader.FindFrameData(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, &info, nullptr) != 1)
                continue;
            const uint32_t key = TimeKey(t, 3);
            const std::time_t end = SlotEnd(t);
            // Counted anew for each slot, because each slot must be decodable alone. If camera 2
            // records through 10:00 to 10:09 and both slots are checked, its first delta frame
            // after 10:05 gets a lead-in again, though those frames were already sent with the
            // slot before.
            bool met[16] = {};
            // A slot that has no matching frames opened no part, so no part end may be sent for
            // it.
            bool sent = false;
            do {
                // In a do-while loop, continue goes to the condition, so the cursor still moves on
                // to the next frame.
                if (TimeKey(info.time, 3) != key || info.nCamera >= 16 || !cameras[info.nCamera]) continue;
                if (!met[info.nCamera]) {
                    met[info.nCamera] = true;
                    if (SendLeadIn(job, reader, info) != BACKUP_COMPLETED) return BACKUP_STOPPED;
                }
                if (!SendStored(job, reader, info)) return BACKUP_STOPPED;
                sent = true;
            } while (reader.NextFrameData(1, cameras, end, &info, nullptr, 0) == SEARCH_OK);
            // Each slot is a part of its own: its leaves close before the next slot's open.
            if (sent) Send(*job.session, *job.state, RemotePartEnd(true, BACKUP_COMPLETED));
        }
    }
    return BACKUP_COMPLETED;
}

// The whole range is a single part: each camera gets its lead-in once, before its first frame, and
// the one end message comes from RunJob.
int BackupService::RunRange(Job& job, CSearch& reader) {
    const RangeFields& r = job.fields;
    tagFrameInfo info{};
    if (reader.FindFrameData(&r.start, &r.end, &info, nullptr) != 1) return BACKUP_COMPLETED;
    const std::time_t end = oku::fromSystemTime(r.end);
    bool met[16] = {};
    do {
        if (info.nCamera >= 16 || !r.cameras[info.nCamera] || !MinuteIn(info.time, r.start, r.end)) continue;
        if (!met[info.nCamera]) {
            met[info.nCamera] = true;
            if (SendLeadIn(job, reader, info) != BACKUP_COMPLETED) return BACKUP_STOPPED;
        }
        if (!SendStored(job, reader, info)) return BACKUP_STOPPED;
    } while (reader.NextFrameData(1, r.cameras, end, &info, nullptr, 0) == SEARCH_OK);
    return BACKUP_COMPLETED;
}

// Remote control: the recorder's own backup program writes the tree into a folder of the recorder and
// reports its progress.
int BackupService::RunOnRecorder(Job& job) {
    State& st = *job.state;
    std::string target;
    {
        std::lock_guard<std::mutex> g(st.lock);
        // Copied under the lock, since the client may send a new target while the run is going;
        // this run keeps the folder it began with.
        target = st.target;
    }
    bool noSpace = false;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        noSpace = m_NoSpace;
    }
    const auto folder = RecorderFolder(target);
    // A target that RecorderFolder refuses, an unset one included, is reported like a full disk.
    // The refusal has its own message code for day and range runs.
    if (noSpace || !folder) {
        Send(*job.session, st, RemoteU16Response(job.range ? kRemoteRangeRefused : kRemoteDayRefused, 1));
        return BACKUP_NO_SPACE;
    }
    auto reader = OpenStore();
    if (!reader) return BACKUP_COMPLETED;

    class Progress : public BackupRunOwner {
    public:
        Progress(BackupService& service, Job& job) : service_(service), job_(job) {}
        void OnBackupProgress(const BackupProgress& p) override {
            service_.Send(*job_.session, *job_.state,
                          RemoteProgressResponse(p.frameTime, static_cast<uint16_t>(p.percent)));
            std::lock_guard<std::mutex> g(job_.state->lock);
            // A stop reaches the backup with a progress report, so it takes effect at the next
            // report and not at once.
            if (job_.state->stop) backup->RequestStop();
        }
        // Set after construction because the two objects need each other: FolderBackup takes its
        // owner when it is built. It must be set before RunBackup, since the callback uses it
        // without a check.
        FolderBackup* backup = nullptr;

    private:
        BackupService& service_;
        Job& job_;
    } progress(*this, job);

    // Declared after reader and progress, so it is destroyed before the two objects it was given.
    FolderBackup backup(*reader, &progress);
    progress.backup = &backup;
    BackupRequest request;
    request.target = *folder;
    request.trailer = MakeTrailerTemplate("oku-recsim", "oku-recsim", "recorder");
    if (job.range) {
        request.mode = SelectionMode::kTime;
        request.start = job.fields.start;
        request.end = job.fields.end;
        std::copy(std::begin(job.fields.cameras), std::end(job.fields.cameras), request.cameras);
    } else {
        DaySelection day{job.day, job.map};
        if (job.wholeDay) {
            uint8_t all[16];
            std::fill(std::begin(all), std::end(all), 1);
            day.map.SelectAll(all);
        }
        request.days.push_back(day);
    }
    backup.SetRequest(std::move(request));
    // Runs on the worker thread and returns when the backup has ended; queued jobs wait until
    // then. The result goes to the client through RunJob.
    return backup.RunBackup();
}

// ---- control commands -----------------------------------------------------------------------------------

std::vector<std::string> BackupService::Help() {
    // Command takes the words after "backup", so the two must be kept in step when a command is
    // added.
    return {
        "backup ack-delay MS           wait MS milliseconds after each frame acknowledgement",
        "backup fragments 4|5 BYTES|off  send the backup responses of new sessions in fragments",
        "backup keepalive MS|off       send keep-alive (2047) to backup sessions this often",
        "backup refuse RESULT|off      answer every backup log-in with this result",
        "backup no-space on|off        refuse remote control runs for lack of space",
        "backup status CODE            send a backup status (2037) to every backup session",
        "backup prompt CODE            send a backup prompt (2051)",
        "backup close                  send the close message (2045)",
    };
}

std::vector<std::string> BackupService::Command(const std::vector<std::string>& w, bool& ok) {
    // Stays false on each early return, which carries the reason as text. A command that worked
    // returns no lines. A known command with the wrong number of words falls through to the
    // unknown case.
    ok = false;
    auto fail = [](const std::string& why) { return std::vector<std::string>{why}; };
    if (w.empty()) return fail("backup: what?");
    const std::string& c = w[0];
    long a = 0, b = 0;
    if (c == "ack-delay" && w.size() == 2) {
        if (!Number(w[1], 0, 60000, a)) return fail("backup ack-delay MS");
        std::lock_guard<std::mutex> g(m_Lock);
        m_AckDelayMs = static_cast<int>(a);
    } else if (c == "fragments" && (w.size() == 2 || w.size() == 3)) {
        std::lock_guard<std::mutex> g(m_Lock);
        if (w.size() == 2 && w[1] == "off") {
            m_FragmentKind = 0;
        } else {
            // Both numbers are read before either is stored, so a bad size leaves the old setting
            // whole. After "fragments 4 1000", sessions that log in get kind 4 in pieces of 1000.
            if (w.size() != 3 || !Number(w[1], 4, 5, a) || !Number(w[2], 1, 1 << 24, b))
                return fail("backup fragments 4|5 BYTES|off");
            m_FragmentKind = static_cast<uint8_t>(a);
            m_FragmentPiece = static_cast<size_t>(b);
        }
    } else if (c == "keepalive" && w.size() == 2) {
        if (w[1] == "off") {
            // Zero switches keep-alives off, since Worker tests for a value above 0.
            a = 0;
        } else if (!Number(w[1], 10, 600000, a)) {
            return fail("backup keepalive MS|off");
        }
        {
            std::lock_guard<std::mutex> g(m_Lock);
            m_KeepAliveMs = static_cast<int>(a);
        }
        m_Wake.notify_all();
    } else if (c == "refuse" && w.size() == 2) {
        std::lock_guard<std::mutex> g(m_Lock);
        if (w[1] == "off") {
            m_RefuseLogin.reset();
        } else {
            if (!Number(w[1], 0, 255, a)) return fail("backup refuse RESULT|off");
            m_RefuseLogin = static_cast<uint8_t>(a);
        }
    } else if (c == "no-space" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        std::lock_guard<std::mutex> g(m_Lock);
        m_NoSpace = w[1] == "on";
    } else if ((c == "status" || c == "prompt") && w.size() == 2) {
        // The upper limit fits a 32-bit long, which is what Windows has.
        if (!Number(w[1], 0, 0x7FFFFFFF, a)) return fail("backup " + c + " CODE");
        const auto m =
            RemoteU32Response(c == "status" ? kRemoteStatus : kRemotePrompt, static_cast<uint32_t>(a));
        // The simulator's list may hold sessions without a backup log-in; those have no State and
        // are passed over. The message goes out on the thread of the command, so it can fall
        // between the frames of a run.
        for (auto& s : m_Sim.Sessions())
            if (auto st = StateOf(*s)) Send(*s, *st, m);
    } else if (c == "close" && w.size() == 1) {
        for (auto& s : m_Sim.Sessions())
            if (auto st = StateOf(*s)) Send(*s, *st, RemoteRequest(kRemoteClose));
    } else {
        return fail("unknown backup command (try help)");
    }
    ok = true;
    return {};
}

}  // namespace oku::recsim
