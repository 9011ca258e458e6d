// The backup program's side of a recorder link: the remote backup and remote control of the recorder's
// backup program. It opens the link (TCP through CBackupClient, or a modem call through CBackupModem)
// with the backup log-in, sends the requests of the protocol, handles every response, writes the
// frames of a remote backup into the folder tree (RemoteBackupWriter) with the acknowledgement the
// recorder waits for after each, answers the recorder's keep-alive, and drops a link that stays silent
// for four ticks of the window's silence timer.
//
// The window drives it and shows what it reports:
//   - ConnectTcp (off the GUI thread: it waits for the recorder's answers) or Dial, then LoginResult /
//     LoginErrorStringId when it failed; Disconnect; SilenceTick from timer 200 (20 s) while connected;
//   - Update, ExpandDay, CheckChanged, RequestRangeSize, StartBackup, StopBackup, RequestDrives,
//     ExpandFolder, RequestSchedule, RequestFileCount, SendSchedule: the requests;
//   - RemoteBackupEvents: the results, called on the links' threads (or on the caller's), never under
//     the session's lock; the window posts them to its GUI thread.
//
// Threads: requests may be made from any thread, also from inside an event. Requests and events go out
// only after the session's lock is released, so a link thread holding a lock of its link never waits
// for the session while the session waits for that link. Frames are written on the link's receive
// thread, as they arrive.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/core/BackupSelection.h"
#include "backup/core/FolderBackup.h"
#include "backup/core/RemoteBackupHost.h"
#include "backup/core/RemoteBackupMessages.h"
#include "backup/core/RemoteBackupWriter.h"
#include "libs/link/LinkTypes.h"
#include "platform/ThreadSafety.h"

class CBackupClient;
class CBackupModem;

namespace oku::link {
struct ModemSettings;
}

namespace oku::backup {

// Remote mode of the window.
enum RemoteMode : int { kModeLocal = 0, kModeRemoteBackup = 1, kModeRemoteControl = 2 };
// Link kind.
enum LinkKind : int { kLinkNone = 0, kLinkTcp = 1, kLinkModem = 2 };

// What a run of the recorder copies.
struct RemoteRun {
    // Target (a local folder in a remote backup), mode, checked days with their maps (oldest first) or
    // time range and cameras, estimate, trailer template and titles (empty titles take the recorder's).
    BackupRequest request;
    // Tree selection, one a day: 1 when the day's children were never loaded; the recorder then sends
    // the whole day.
    std::vector<uint8_t> wholeDays;
    // Remote control: the target folder on the recorder (sent as 2033).
    std::string recorderTarget;
};

struct RemoteRunSummary {
    int result = 0;  // BackupRunResult
    uint64_t framesCounted = 0;
    uint64_t framesWritten = 0;  // lead-ins included
    uint64_t bytesDone = 0;      // payload + 56 a counted frame
    double seconds = 0;
    double bytesPerSecond = 0;
};

struct LinkDrop {
    bool wasRemote = false;    // a remote mode was active: the window resets for local use
    int linkKind = kLinkNone;  // a modem link: the window clears DialUpInUse
};

// Results for the window; called on the link threads (and, for ConnectTcp's, on its caller's), without
// the session's lock. Nothing here may block for long: the recorder waits meanwhile.
class RemoteBackupEvents {
public:
    virtual ~RemoteBackupEvents() = default;
    // A modem log-in was refused, or the recorder broke the protocol on a modem link (WM_REMOTE_DROP):
    // the call is being hung up; the window shows LoginErrorStringId(result).
    virtual void OnRemoteDrop(int result) {}
    virtual void OnRecorderInfo(const RecorderInfo& info) {}  // 2010
    // 2011: the days in the order received; `awaited` when the log-in or Update asked for them.
    virtual void OnDayList(const std::vector<uint32_t>& days, bool awaited) {}
    // 2015: the MinuteReasonMap of the day expanded last.
    virtual void OnDayMap(const SYSTEMTIME& day, const std::vector<uint8_t>& reasonMap) {}
    virtual void OnSelectionSize(uint64_t bytes) {}  // 2018, 2020
    // Frames written (remote backup) or 2035 (remote control).
    virtual void OnBackupProgress(const BackupProgress& progress) {}
    // The first file error of a run (shown in "OkuBackup - Status").
    virtual void OnBackupFileError(const std::string& text) {}
    // A camera's first time-selection leaf must take a suffixed name: string 15 followed by
    // "\n '%s'" with the leaf. `answer` (any thread, once) goes on (true) or leaves the camera out.
    // The recorder waits for the answer. Unanswered, the frame waits until the part ends.
    virtual void ConfirmSuffixedFolder(const std::filesystem::path& leaf, std::function<void(bool)> answer) {
        answer(true);
    }
    virtual void OnBackupFinished(const RemoteRunSummary& summary) {}  // WM_BACKUP_FINISHED
    virtual void OnStatus(uint32_t status) {}                          // 2037
    virtual void OnPrompt(uint32_t prompt) {}                          // 2051
    virtual void OnDrives(const RemoteDrives& drives) {}               // 2030
    virtual void OnFolders(const RemoteFolders& folders) {}            // 2032
    virtual void OnSchedule(const ScheduleSettings& settings) {}       // 2040
    virtual void OnFileCount(uint32_t count) {}                        // 2044
    // SendSchedule with "Overwrite" turned on: the recorder would empty a backup drive that holds a
    // store without asking. `answer(true)` (any thread, once) sends it; false sends nothing.
    virtual void ConfirmOverwrite(std::function<void(bool)> answer) { answer(false); }
    virtual void OnLinkDropped(const LinkDrop& drop) {}  // DropLinkUi
};

class RemoteBackupSession final : public RemoteBackupHost {
public:
    struct Settings {
        oku::link::LinkSettings link;
        std::shared_ptr<const oku::link::ModemSettings> modem;  // null: the defaults
    };
    static constexpr int kSilentTicksAllowed = 3;  // the fourth silent tick drops the link

    // `events` must outlive the session.
    explicit RemoteBackupSession(RemoteBackupEvents& events, Settings settings = Settings{});
    ~RemoteBackupSession() override;  // drops the link
    RemoteBackupSession(const RemoteBackupSession&) = delete;
    RemoteBackupSession& operator=(const RemoteBackupSession&) = delete;

    // TCP: the command connection with the log-in, then the data connection; then the recorder is
    // asked for its information and days (2009 with 1). Blocks until the recorder answered both (up to
    // the answer time-out each). False when either failed: the link is stopped, LoginResult says why.
    bool ConnectTcp(const std::string& host, int port, std::string_view id, std::string_view password,
                    uint8_t sessionKind);
    // Modem: dials; the log-in goes out when the call connects and its answer arrives as 2002. False
    // when dialling could not start.
    bool Dial(const std::string& number, std::string_view id, std::string_view password, uint8_t sessionKind);
    // Stops the TCP link (OnLinkDropped follows before it returns) or hangs the call up (it follows).
    void Disconnect();

    // The log-in result byte: 0 before and after a log-in accepted, the recorder's refusal, 5 after a
    // protocol error.
    int LoginResult();
    // BackupSkin string of a log-in result: 1 "Access denied." (1, 2), 2 "Server is busy." (3), 3
    // "You're not authorized." (4), 4 "Version invalid." (5), 5 "Network trouble." (6), 14 "Can't run
    // remote OkuBackup.exe." (7), else 6 "Connection failed...".
    static int LoginErrorStringId(int result);
    int Mode();
    int Link();
    bool RunActive();
    int PendingAction();  // 0 none, 1 size, 2 backup
    int SilentTicks() const { return silentTicks_.load(); }

    // Requests; false when there is no link to send them on (or, for a run, one is active).
    bool Update();                          // 2009 with 0, a day list awaited
    bool ExpandDay(const SYSTEMTIME& day);  // 2013
    bool CheckChanged(const CheckContext& context, const DaySelectionMap& map);  // 2017
    bool RequestRangeSize(const SYSTEMTIME& start, const SYSTEMTIME& end,
                          const uint8_t (&cameras)[16]);  // 2019
    bool StartBackup(const RemoteRun& run);    // 2033 first in remote control; 2021 per day or 2023
    bool StopBackup();                         // 2049
    bool RequestDrives();                      // 2029
    bool ExpandFolder(std::string_view path);  // 2031
    bool RequestSchedule();                    // 2039
    bool RequestFileCount(uint8_t drive);      // 2043
    // 2041; with "Overwrite" turned on (set, and not set in the recorder's last 2040), only after
    // ConfirmOverwrite said yes.
    bool SendSchedule(const std::array<uint8_t, kScheduleRecordBytes>& record);
    // Timer 200: one more tick without a response; the fourth drops the link (true).
    bool SilenceTick();

    // The roll-over size of time-selection leaves (600 MiB; smaller in tests).
    void SetRollOverLimit(uint64_t bytes);

    // RemoteBackupHost, on the links' threads.
    int OnResponse(const uint8_t* payload, size_t length) override;
    void DropLinkUi() override;

private:
    class RunEvents;
    using Action = std::function<void()>;

    int Dispatch(std::span<const uint8_t> payload) OKU_REQUIRES(lock_);
    int ProtocolError(const char* what, uint16_t code) OKU_REQUIRES(lock_);
    // Sends a request while a remote mode is active.
    bool Request(std::vector<uint8_t> message) OKU_EXCLUDES(lock_);
    void RequestRecordInfo() OKU_REQUIRES(lock_);
    void SendDay() OKU_REQUIRES(lock_);
    void TakeFrame(std::span<const uint8_t> body, int& keep) OKU_REQUIRES(lock_);
    void FrameDone(int result) OKU_REQUIRES(lock_);
    void PartEnd(bool moreToCome, uint32_t result) OKU_REQUIRES(lock_);
    void Finish() OKU_REQUIRES(lock_);
    void AnswerQuestion(uint64_t generation, bool goOn) OKU_EXCLUDES(lock_);
    void AnswerOverwrite(std::vector<uint8_t> message, bool yes) OKU_EXCLUDES(lock_);
    // Queues a request (or an event) to go out once the lock is released.
    void Post(std::vector<uint8_t> message) OKU_REQUIRES(lock_);
    void Later(Action action) OKU_REQUIRES(lock_);
    // Runs what was queued, in order, without the lock.
    void Flush() OKU_EXCLUDES(lock_);
    void Transmit(int kind, const std::vector<uint8_t>& message);

    RemoteBackupEvents& events_;
    Settings settings_;
    std::unique_ptr<RunEvents> runEvents_;
    // Made on the first connect and kept until the session goes; used without the lock.
    std::unique_ptr<CBackupClient> client_;
    std::unique_ptr<CBackupModem> modem_;
    std::atomic<int> silentTicks_{-1};  // -1 while no link is up

    oku::Mutex lock_;
    std::vector<Action> actions_ OKU_GUARDED_BY(lock_);
    int mode_ OKU_GUARDED_BY(lock_) = kModeLocal;
    int linkKind_ OKU_GUARDED_BY(lock_) = kLinkNone;
    uint8_t sessionKind_ OKU_GUARDED_BY(lock_) = kSessionRemoteBackup;
    int loginResult_ OKU_GUARDED_BY(lock_) = 0;
    int dayListAwaited_ OKU_GUARDED_BY(lock_) = 0;  // 1 after the log-in, 2 after Update
    SYSTEMTIME expandedDay_ OKU_GUARDED_BY(lock_){};
    std::array<std::string, kBackupCameras> titles_ OKU_GUARDED_BY(lock_);  // the recorder's, from 2010
    std::optional<std::array<uint8_t, kScheduleRecordBytes>> lastSchedule_ OKU_GUARDED_BY(lock_);

    int pending_ OKU_GUARDED_BY(lock_) = 0;  // 0 none, 1 size, 2 backup
    bool runActive_ OKU_GUARDED_BY(lock_) = false;
    RemoteRun run_ OKU_GUARDED_BY(lock_);
    size_t dayIndex_ OKU_GUARDED_BY(lock_) = 0;
    int runResult_ OKU_GUARDED_BY(lock_) = 0;
    std::chrono::steady_clock::time_point runStart_ OKU_GUARDED_BY(lock_){};
    uint64_t question_ OKU_GUARDED_BY(lock_) = 0;  // generation of the leaf question asked
    RemoteBackupWriter writer_ OKU_GUARDED_BY(lock_);
};

}  // namespace oku::backup
