/*
 * Runs one remote session at a time over TCP or a modem: it connects, sends requests, turns
 * responses into events and carries a backup run to its end. Shared state is guarded by lock_, and
 * work that leaves the session is queued by Post and Later while the lock is held, then run by
 * Flush after it is released. Responses enter at OnResponse and are sorted by Dispatch. A run goes
 * from StartBackup through SendDay, TakeFrame and FrameDone to PartEnd, which sends the next day
 * or calls Finish. DropLinkUi resets the session when the link ends.
 */
#include "backup/core/RemoteBackupSession.h"

#include <cstdio>

#include "backup/core/CBackupClient.h"
#include "backup/core/CBackupModem.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"

namespace oku::backup {

// The writer's reports, turned into events that go out once the session's lock is released.
class RemoteBackupSession::RunEvents : public BackupRunOwner {
public:
    explicit RunEvents(RemoteBackupSession& s) : s_(s) {}
    // The session calls the writer with lock_ held, so this report arrives under the lock and may
    // use Later directly. The analysis cannot follow that path and is switched off. The progress
    // is copied, because the event goes out after this call has returned.
    void OnBackupProgress(const BackupProgress& p) override OKU_NO_THREAD_SAFETY_ANALYSIS {
        s_.Later([&e = s_.events_, p] { e.OnBackupProgress(p); });
    }
    void OnBackupFileError(const std::string& text) override OKU_NO_THREAD_SAFETY_ANALYSIS {
        s_.Later([&e = s_.events_, text] { e.OnBackupFileError(text); });
    }

private:
    RemoteBackupSession& s_;
};

// The writer is given the raw pointer of runEvents_, so runEvents_ must be declared before writer_
// in the class.
RemoteBackupSession::RemoteBackupSession(RemoteBackupEvents& events, Settings settings)
    : events_(events),
      settings_(std::move(settings)),
      runEvents_(std::make_unique<RunEvents>(*this)),
      writer_(runEvents_.get()) {}

RemoteBackupSession::~RemoteBackupSession() {
    // The links call back into the session: they go while it is whole.
    if (client_) client_->Stop();
    // Both links go before the lock is taken, because a last callback from them needs the same
    // lock.
    modem_.reset();
    client_.reset();
    oku::MutexLock g(lock_);
    // Closes the leaves of a run that was still being written.
    writer_.EndPart();
}

// Maps a log-in result to the number of its message. Results 1 and 2 share a message, and a result
// without a case of its own gets 6. A protocol error sets result 5 and so shows message 4.
int RemoteBackupSession::LoginErrorStringId(int result) {
    switch (result) {
        case 1:
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        case 5:
            return 4;
        case 6:
            return 5;
        case 7:
            return 14;
        default:
            return 6;
    }
}

// 0 means accepted, but also not answered yet, since ConnectTcp and Dial reset it before they
// start.
int RemoteBackupSession::LoginResult() {
    oku::MutexLock g(lock_);
    return loginResult_;
}
int RemoteBackupSession::Mode() {
    oku::MutexLock g(lock_);
    return mode_;
}
int RemoteBackupSession::Link() {
    oku::MutexLock g(lock_);
    return linkKind_;
}
bool RemoteBackupSession::RunActive() {
    oku::MutexLock g(lock_);
    return runActive_;
}
// 2 while a run takes frames, 0 when nothing is awaited. After a failed frame it is 0 although
// RunActive stays true until the recorder ends the part.
int RemoteBackupSession::PendingAction() {
    oku::MutexLock g(lock_);
    return pending_;
}

void RemoteBackupSession::SetRollOverLimit(uint64_t bytes) {
    oku::MutexLock g(lock_);
    writer_.SetRollOverLimit(bytes);
}

// ---- sending --------------------------------------------------------------------------------------------

void RemoteBackupSession::Post(std::vector<uint8_t> message) {
    // Needs lock_. The link kind is fixed at queueing time, so a message meant for one kind of
    // link does not go out on the other.
    actions_.push_back([this, kind = linkKind_, m = std::move(message)] { Transmit(kind, m); });
}

// Needs lock_. The action runs in a later Flush, in the order of queueing within its batch.
void RemoteBackupSession::Later(Action action) {
    actions_.push_back(std::move(action));
}

// Must be called without lock_: events may call back into the session, and sending may lead to
// callbacks that take it. The queue is swapped out under the lock and run outside it. The loop
// repeats because an action may queue more, and it ends when a pass finds nothing.
void RemoteBackupSession::Flush() {
    for (;;) {
        std::vector<Action> now;
        {
            oku::MutexLock g(lock_);
            now.swap(actions_);
        }
        if (now.empty()) return;
        for (auto& a : now) a();
    }
}

// A message whose link object does not exist is dropped silently.
void RemoteBackupSession::Transmit(int kind, const std::vector<uint8_t>& m) {
    if (kind == kLinkTcp && client_) {
        client_->Send(m.data(), m.size(), oku::link::kTypeBackupCommand, nullptr);
    } else if (kind == kLinkModem && modem_) {
        modem_->Queue(m.data(), m.size());
    }
}

// ---- connecting -----------------------------------------------------------------------------------------

bool RemoteBackupSession::ConnectTcp(const std::string& host, int port, std::string_view id,
                                     std::string_view password, uint8_t sessionKind) {
    CBackupClient* client = nullptr;
    {
        oku::MutexLock g(lock_);
        // Testing and claiming the link under one lock makes a second ConnectTcp or Dial fail
        // while this one is still connecting.
        if (linkKind_ != kLinkNone) return false;
        if (!client_) client_ = std::make_unique<CBackupClient>(this, settings_.link);
        client = client_.get();
        linkKind_ = kLinkTcp;
        sessionKind_ = sessionKind;
        loginResult_ = 0;
    }
    client->SetAccount(id, password, sessionKind);
    // The command connection comes first because it carries the log-in; the data connection is not
    // tried unless it succeeded.
    const bool ok = client->Start(host.c_str(), port, oku::link::kTypeBackupCommand, 0, -1) == 1 &&
                    client->Start(host.c_str(), port, oku::link::kTypeBackupData, 0, -1) == 1;
    if (!ok) {
        client->SetAccount({}, {}, 0);  // a log-in that never went out is not kept either
        OKU_LOG_INFO("backup", "connecting to %s:%d failed (log-in result %d)", host.c_str(), port,
                     LoginResult());
        // Stop runs without the lock, since the end of a link is reported through DropLinkUi,
        // which takes it. The fields are then reset here as well, whether or not that report came.
        client->Stop();
        oku::MutexLock g(lock_);
        linkKind_ = kLinkNone;
        mode_ = kModeLocal;
        return false;
    }
    {
        oku::MutexLock g(lock_);
        // The link may have gone already.
        if (linkKind_ == kLinkTcp) RequestRecordInfo();
    }
    Flush();
    // The link may have dropped while the request was going out, so the answer is read afresh.
    return Link() == kLinkTcp;
}

bool RemoteBackupSession::Dial(const std::string& number, std::string_view id, std::string_view password,
                               uint8_t sessionKind) {
    // Unlike ConnectTcp, this does not ask for the recorder's information. Dispatch does so when
    // the log-in answer arrives over the call.
    CBackupModem* modem = nullptr;
    {
        oku::MutexLock g(lock_);
        if (linkKind_ != kLinkNone) return false;
        if (!modem_)
            modem_ = std::make_unique<CBackupModem>(
                this, settings_.modem ? *settings_.modem : oku::link::ModemSettings{});
        modem = modem_.get();
        linkKind_ = kLinkModem;
        sessionKind_ = sessionKind;
        loginResult_ = 0;
    }
    modem->SetAccount(id, password, sessionKind);
    if (modem->Dial(number.c_str(), 0) == 1) return true;
    modem->SetAccount({}, {}, 0);
    // The claim on the link is given back, so another attempt can be made.
    oku::MutexLock g(lock_);
    linkKind_ = kLinkNone;
    return false;
}

// Reads the kind under the lock but stops the link without it, as DropLinkUi needs the lock. The
// session's state is reset there, not here.
void RemoteBackupSession::Disconnect() {
    const int kind = Link();
    if (kind == kLinkTcp && client_) client_->Stop();
    if (kind == kLinkModem && modem_) modem_->HangUp();
}

// Needs lock_. Setting the mode is what opens the session for requests, which are refused while it
// is local. The silence count starts from zero at the same moment.
void RemoteBackupSession::RequestRecordInfo() {
    mode_ = sessionKind_ == kSessionRemoteControl ? kModeRemoteControl : kModeRemoteBackup;
    dayListAwaited_ = 1;
    silentTicks_.store(0);
    Post(RemoteInfoRequest(1));
}

bool RemoteBackupSession::SilenceTick() {
    if (Mode() == kModeLocal) return false;
    // fetch_add returns the old count, hence the + 1. If 3 ticks were allowed, the first three
    // would return false and the fourth would drop the link; every response sets the count back to
    // 0.
    if (silentTicks_.fetch_add(1) + 1 <= kSilentTicksAllowed) return false;
    OKU_LOG_INFO("backup", "the recorder has been silent for %d ticks: dropping the link",
                 kSilentTicksAllowed + 1);
    Disconnect();
    return true;
}

void RemoteBackupSession::DropLinkUi() {
    {
        oku::MutexLock g(lock_);
        // Mode and link are noted before they are reset below, so the event can tell what was
        // lost.
        LinkDrop drop{mode_ != kModeLocal, linkKind_};
        if (runActive_) {
            // Whatever came stays readable: the leaves are closed with their trailers.
            const int closed = mode_ == kModeRemoteBackup ? writer_.EndPart() : BACKUP_COMPLETED;
            // An earlier failure of the run is kept. Otherwise a failure to close the leaves is
            // reported, and if closing went well the run counts as stopped.
            if (runResult_ == BACKUP_COMPLETED)
                runResult_ = closed != BACKUP_COMPLETED ? closed : BACKUP_STOPPED;
            // Queued before the drop event, so the owner hears that the run ended before it hears
            // that the link is gone.
            Finish();
        }
        mode_ = kModeLocal;
        linkKind_ = kLinkNone;
        silentTicks_.store(-1);
        pending_ = 0;
        dayListAwaited_ = 0;
        // Makes an answer to a folder question that is still open count as outdated.
        ++question_;
        Later([this, drop] { events_.OnLinkDropped(drop); });
    }
    Flush();
}

// ---- requests -------------------------------------------------------------------------------------------

bool RemoteBackupSession::Request(std::vector<uint8_t> message) {
    {
        oku::MutexLock g(lock_);
        // The mode is tested and the message queued under one lock. True means that the message
        // was handed on, not that the recorder has answered.
        if (mode_ == kModeLocal) return false;
        Post(std::move(message));
    }
    Flush();
    return true;
}

bool RemoteBackupSession::Update() {
    {
        oku::MutexLock g(lock_);
        if (mode_ == kModeLocal) return false;
        // Marks the next day list as asked for; Dispatch reports any non-zero value as awaited.
        dayListAwaited_ = 2;
        Post(RemoteInfoRequest(0));
    }
    Flush();
    return true;
}

bool RemoteBackupSession::ExpandDay(const SYSTEMTIME& day) {
    {
        oku::MutexLock g(lock_);
        if (mode_ == kModeLocal) return false;
        // The minute map comes back without a date, so the day asked for last is kept and passed
        // on with it.
        expandedDay_ = day;
        Post(RemoteDayRequest(day));
    }
    Flush();
    return true;
}

bool RemoteBackupSession::CheckChanged(const CheckContext& context, const DaySelectionMap& map) {
    return Request(RemoteCheckSizeRequest(context, map));
}

bool RemoteBackupSession::RequestRangeSize(const SYSTEMTIME& start, const SYSTEMTIME& end,
                                           const uint8_t (&cameras)[16]) {
    return Request(RemoteRangeRequest(kRemoteRangeSizeRequest, start, end, cameras));
}

bool RemoteBackupSession::StartBackup(const RemoteRun& run) {
    {
        oku::MutexLock g(lock_);
        const bool tree = run.request.mode == SelectionMode::kTree;
        // A tree run without days is refused because SendDay reads the first one straight away.
        if (mode_ == kModeLocal || runActive_ || (tree && run.request.days.empty())) return false;
        run_ = run;
        // Gives every day a flag, since SendDay indexes both lists alike. A day without a flag
        // from the caller is backed up by its map.
        if (tree) run_.wholeDays.resize(run_.request.days.size(), 0);
        // Titles the caller left empty are filled from the recorder's last information.
        for (size_t c = 0; c < kBackupCameras; ++c)
            if (run_.request.titles[c].empty()) run_.request.titles[c] = titles_[c];
        if (run_.request.trailer.version == 0) run_.request.trailer = MakeTrailerTemplate("", "", "");
        runActive_ = true;
        pending_ = 2;
        runResult_ = BACKUP_COMPLETED;
        dayIndex_ = 0;
        runStart_ = std::chrono::steady_clock::now();
        // The writer is needed when the files are written here. In a remote control run the
        // recorder writes them, and it is told the target before the backup request, as messages
        // leave in the order they were posted.
        if (mode_ == kModeRemoteBackup) writer_.BeginRun(run_.request);
        if (mode_ == kModeRemoteControl) Post(RemotePathRequest(kRemoteTargetPath, run_.recorderTarget));
        // A tree run asks for one day at a time, and PartEnd sends the next. A time run is a
        // single request for the whole range.
        if (tree) {
            SendDay();
        } else {
            if (mode_ == kModeRemoteBackup) writer_.BeginRange();
            Post(RemoteRangeRequest(kRemoteRangeBackupRequest, run_.request.start, run_.request.end,
                                    run_.request.cameras));
        }
    }
    Flush();
    return true;
}

// Needs lock_ and a day index within the list, which StartBackup and PartEnd see to.
void RemoteBackupSession::SendDay() {
    const DaySelection& d = run_.request.days[dayIndex_];
    const bool whole = run_.wholeDays[dayIndex_] != 0;
    // The writer is prepared before the request is queued, so it is ready when the first frame
    // comes. For a whole day it gets an empty map, and the request leaves the map out as well.
    if (mode_ == kModeRemoteBackup) writer_.BeginDay(d.day, whole ? DaySelectionMap{} : d.map, whole);
    Post(RemoteDayBackupRequest(d.day, whole, d.map));
}

bool RemoteBackupSession::StopBackup() {
    {
        oku::MutexLock g(lock_);
        if (!runActive_ || mode_ == kModeLocal) return false;
        // This just asks. The run stays active until the recorder ends the part or the link drops.
        Post(RemoteRequest(kRemoteStop));
    }
    Flush();
    return true;
}

bool RemoteBackupSession::RequestDrives() {
    return Request(RemoteRequest(kRemoteDrivesRequest));
}

bool RemoteBackupSession::ExpandFolder(std::string_view path) {
    // A path that is too long returns false without anything being sent.
    return path.size() <= kMaxFolderPath && Request(RemotePathRequest(kRemoteFoldersRequest, path));
}

bool RemoteBackupSession::RequestSchedule() {
    return Request(RemoteRequest(kRemoteScheduleRequest));
}

bool RemoteBackupSession::RequestFileCount(uint8_t drive) {
    return Request(RemoteFileCountRequest(drive));
}

bool RemoteBackupSession::SendSchedule(const std::array<uint8_t, kScheduleRecordBytes>& record) {
    std::vector<uint8_t> message = RemoteScheduleSet(record);
    bool ask = false;
    {
        oku::MutexLock g(lock_);
        if (mode_ == kModeLocal) return false;
        // Asks when overwriting is about to be switched on: the new byte is non-zero and the
        // recorder's last reported one is 0 or not known. From 0 to 1 asks; from 1 to 1 does not.
        ask = record[kScheduleOverwriteAt] != 0 &&
              (!lastSchedule_ || (*lastSchedule_)[kScheduleOverwriteAt] == 0);
        if (!ask) Post(std::move(message));
    }
    if (ask) {
        // Called without the lock, because the answer may come before this call returns. The
        // message waits inside the callback, so the session must still exist when the callback is
        // used.
        events_.ConfirmOverwrite(
            [this, m = std::move(message)](bool yes) mutable { AnswerOverwrite(std::move(m), yes); });
    }
    Flush();
    // True also while the question is open, when nothing has been sent yet.
    return true;
}

void RemoteBackupSession::AnswerOverwrite(std::vector<uint8_t> message, bool yes) {
    // Goes through Request, so a yes that comes after the link has dropped sends nothing.
    if (yes) Request(std::move(message));
}

// ---- responses ------------------------------------------------------------------------------------------

int RemoteBackupSession::OnResponse(const uint8_t* payload, size_t length) {
    // Any message counts as a sign of life, even one that is ignored or refused below.
    silentTicks_.store(0);
    int keep = 1;
    {
        oku::MutexLock g(lock_);
        keep = Dispatch({payload, length});
    }
    // Before returning: on a modem link a request queued here may be the answer to this message.
    Flush();
    return keep;
}

// Needs lock_. Returns 0, which the caller passes back to end the connection. On a modem call the
// owner is also told and the line hung up, both queued because hanging up leads to DropLinkUi and
// its lock.
int RemoteBackupSession::ProtocolError(const char* what, uint16_t code) {
    OKU_LOG_WARN("backup", "recorder response %u refused: %s", code, what);
    loginResult_ = 5;
    if (linkKind_ == kLinkModem) {
        Later([this] {
            events_.OnRemoteDrop(5);
            if (modem_) modem_->HangUp();
        });
    }
    return 0;
}

int RemoteBackupSession::Dispatch(std::span<const uint8_t> payload) {
    ResponseView v;
    if (!ReadResponse(payload, v)) return ProtocolError("no head", 0);
    if (v.kind == kKindIgnored) return 1;
    // Kinds 1, 2, 4 and 5 go on to the switch; kind 0 was already taken as ignored above.
    if (v.kind == 3 || v.kind > kKindFragment3) return ProtocolError("unknown kind", v.code);
    switch (v.code) {
        case kRemoteLoginReply: {
            uint8_t result = 0;
            if (!ParseLoginReply(v.body, result)) return ProtocolError("short log-in answer", v.code);
            loginResult_ = result;
            if (result == 0) {
                // Over TCP the same request is made by ConnectTcp once the data connection is up
                // too. A modem call has one line, so it can follow the log-in at once.
                if (linkKind_ == kLinkModem) RequestRecordInfo();
                return 1;
            }
            // A TCP caller learns of the refusal from ConnectTcp returning false. Dial may have
            // returned long before, so here it takes an event.
            if (linkKind_ == kLinkModem) {
                Later([this, result] {
                    events_.OnRemoteDrop(result);
                    if (modem_) modem_->HangUp();
                });
            }
            return 0;
        }
        case kRemoteInfo: {
            RecorderInfo info;
            if (!ParseRecorderInfo(v.body, info)) return ProtocolError("short recorder information", v.code);
            // Kept for the titles of later runs; an answer without fields must not blank them.
            if (info.status == 1) titles_ = info.titles;
            Later([this, info] { events_.OnRecorderInfo(info); });
            return 1;
        }
        case kRemoteDayList: {
            std::vector<uint32_t> days;
            if (!ParseDayList(v.body, days)) return ProtocolError("day list longer than its body", v.code);
            // Noted and cleared at once, so a list the recorder sends unasked later on is reported
            // as not awaited.
            const bool awaited = dayListAwaited_ != 0;
            dayListAwaited_ = 0;
            Later([this, days = std::move(days), awaited] { events_.OnDayList(days, awaited); });
            return 1;
        }
        case kRemoteDayMap: {
            std::span<const uint8_t> map;
            if (!ParseDayMap(v.body, map)) return ProtocolError("short minute map", v.code);
            // The map is a view into the payload, which need not outlive this call, so the event
            // gets its own copy.
            Later([this, day = expandedDay_, m = std::vector<uint8_t>(map.begin(), map.end())] {
                events_.OnDayMap(day, m);
            });
            return 1;
        }
        case kRemoteCheckSize:
        case kRemoteRangeSize: {
            uint64_t bytes = 0;
            if (!ParseSize(v.body, bytes)) return ProtocolError("short size", v.code);
            // A size ends a size action, never a running backup.
            if (pending_ == 1) pending_ = 0;
            Later([this, bytes] { events_.OnSelectionSize(bytes); });
            return 1;
        }
        case kRemoteDayRefused:
        case kRemoteRangeRefused: {
            uint16_t refused = 0;
            if (!ParseU16(v.body, refused)) return ProtocolError("short refusal", v.code);
            // A non-zero value ends a remote control run for lack of space. In a remote backup run
            // the refusal is read and otherwise ignored.
            if (mode_ == kModeRemoteControl && refused != 0 && runActive_) {
                runResult_ = BACKUP_NO_SPACE;
                Finish();
            }
            return 1;
        }
        case kRemoteFrame: {
            int keep = 1;
            TakeFrame(v.body, keep);
            return keep;
        }
        case kRemotePartEnd: {
            bool more = false;
            uint32_t result = 0;
            if (!ParsePartEnd(v.body, more, result)) return ProtocolError("short end of part", v.code);
            PartEnd(more, result);
            return 1;
        }
        case kRemoteDrives: {
            RemoteDrives drives;
            if (!ParseDrives(v.body, drives)) return ProtocolError("short drive list", v.code);
            Later([this, drives] { events_.OnDrives(drives); });
            return 1;
        }
        case kRemoteFolders: {
            RemoteFolders folders;
            if (!ParseFolders(v.body, folders))
                return ProtocolError("folder list does not fit its body", v.code);
            Later([this, folders = std::move(folders)] { events_.OnFolders(folders); });
            return 1;
        }
        case kRemoteProgress: {
            SYSTEMTIME time{};
            uint16_t percent = 0;
            if (!ParseProgress(v.body, time, percent)) return ProtocolError("bad progress", v.code);
            // In a remote backup run the progress shown comes from the writer, so the recorder's
            // is checked but not passed on.
            if (mode_ != kModeRemoteControl) return 1;
            BackupProgress p = MakeProgress(time, 0, 0);
            p.percent = percent;
            Later([this, p] { events_.OnBackupProgress(p); });
            return 1;
        }
        case kRemoteStatus:
        case kRemotePrompt: {
            uint32_t value = 0;
            if (!ParseU32(v.body, value)) return ProtocolError("short status", v.code);
            if (v.code == kRemoteStatus)
                Later([this, value] { events_.OnStatus(value); });
            else
                Later([this, value] { events_.OnPrompt(value); });
            return 1;
        }
        case kRemoteSchedule: {
            ScheduleSettings s;
            if (!ParseSchedule(v.body, s)) return ProtocolError("short schedule settings", v.code);
            // SendSchedule compares against this record to decide whether to ask about
            // overwriting.
            lastSchedule_ = s.record;
            Later([this, s] { events_.OnSchedule(s); });
            return 1;
        }
        case kRemoteFileCount: {
            uint32_t count = 0;
            if (!ParseU32(v.body, count)) return ProtocolError("short file count", v.code);
            Later([this, count] { events_.OnFileCount(count); });
            return 1;
        }
        case kRemoteClose:
            OKU_LOG_INFO("backup", "the recorder closes the link");
            return 0;
        case kRemoteKeepAlive:
            Post(RemoteRequest(kRemoteKeepAliveAnswer));
            return 1;
        default:
            // An unknown code is no error: the message is skipped and the link kept.
            return 1;
    }
}

void RemoteBackupSession::TakeFrame(std::span<const uint8_t> body, int& keep) {
    // A frame outside a run, or one still on its way after a failure, is dropped unread and
    // without an acknowledgement; FrameDone has already sent the stop for that failure.
    if (pending_ == 0 || !runActive_) return;
    RemoteFrame frame;
    if (!ParseFrame(body, frame)) {
        keep = ProtocolError("frame out of range or longer than its body", kRemoteFrame);
        return;
    }
    // Frames are written only here: a remote control run writes on the recorder.
    if (mode_ != kModeRemoteBackup) return;
    const int r = writer_.Frame(frame);
    if (r == RemoteBackupWriter::kAskFirst) {
        // No acknowledgement goes out yet, so the recorder waits while the user decides. The
        // number ties the answer to this one question.
        const uint64_t generation = ++question_;
        Later([this, generation, leaf = writer_.QuestionLeaf()] {
            events_.ConfirmSuffixedFolder(leaf,
                                          [this, generation](bool yes) { AnswerQuestion(generation, yes); });
        });
        return;
    }
    FrameDone(r);
}

// The acknowledgement the recorder waits for: go on, or stop after a failure.
void RemoteBackupSession::FrameDone(int result) {
    if (result == BACKUP_COMPLETED) {
        Post(RemoteFrameAck(0));
        return;
    }
    // The first failure is the one the run reports.
    if (runResult_ == BACKUP_COMPLETED) runResult_ = result;
    // Makes TakeFrame skip what still arrives, while the run itself stays active until the end of
    // the part.
    pending_ = 0;
    Post(RemoteFrameAck(1));
}

void RemoteBackupSession::AnswerQuestion(uint64_t generation, bool goOn) {
    {
        oku::MutexLock g(lock_);
        // Drops an answer that comes too late or twice. If question 4 is open and the link drops,
        // the number becomes 5 and the answer carrying 4 does nothing.
        if (generation != question_ || !writer_.Asking() || !runActive_) return;
        // The writer finishes the frame it had held back, and its result decides between go on and
        // stop as for any other frame.
        FrameDone(writer_.Answer(goOn));
    }
    Flush();
}

void RemoteBackupSession::PartEnd(bool moreToCome, uint32_t result) {
    if (mode_ == kModeRemoteBackup) {
        // Each end of part closes the writer's part, even when more parts follow.
        const int closed = writer_.EndPart();
        if (closed != BACKUP_COMPLETED && runResult_ == BACKUP_COMPLETED) runResult_ = closed;
    }
    if (moreToCome || !runActive_) return;
    // A failure here stays the run's result whatever the recorder reports.
    if (runResult_ == BACKUP_COMPLETED) runResult_ = static_cast<int>(result);
    // The run ends on a failure, after a time range, or after its last day. With 3 days, index 2
    // gives 2 + 1 >= 3 and ends it, while index 1 moves on to the last day.
    if (runResult_ != BACKUP_COMPLETED || run_.request.mode == SelectionMode::kTime ||
        dayIndex_ + 1 >= run_.request.days.size()) {
        Finish();
        return;
    }
    ++dayIndex_;
    SendDay();
}

// Needs lock_. Gathers the summary before the run's state is cleared and queues it by value, so a
// new run started later cannot change it.
void RemoteBackupSession::Finish() {
    RemoteRunSummary s;
    s.result = runResult_;
    s.framesCounted = writer_.FramesCounted();
    s.framesWritten = writer_.FramesWritten();
    s.bytesDone = writer_.BytesDone();
    // Measured with the steady clock, so a change of the system time does not distort the rate.
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
    if (s.seconds > 0) s.bytesPerSecond = static_cast<double>(s.bytesDone) / s.seconds;
    OKU_LOG_INFO("backup", "remote run ended with %d: %llu frames, %llu bytes in %.1f s (%.1f KB/s)",
                 s.result, static_cast<unsigned long long>(s.framesCounted),
                 static_cast<unsigned long long>(s.bytesDone), s.seconds, s.bytesPerSecond / 1024);
    // From here StartBackup accepts a new run, and frames that still arrive are dropped.
    runActive_ = false;
    pending_ = 0;
    Later([this, s] { events_.OnBackupFinished(s); });
}

}  // namespace oku::backup
