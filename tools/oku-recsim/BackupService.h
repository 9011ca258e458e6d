// The test recorder's side of the backup program's protocol (codes 2001-2051): the backup log-in on a
// type 21 connection and the data connection (type 20) its answers go out on; recorder information,
// recorded days, a day's minute map and the sizes of selections, all from the recorder's store; runs
// that send the selected frames one at a time (each with the key-frame lead-in its leaf needs,
// waiting for the backup program's acknowledgement before the next, a part per five-minute slot);
// remote control runs that back up into a folder on the recorder's own drives with progress, status
// and prompts; the drives and folders the remote folder chooser lists (the volume table's drives);
// the schedule settings; and keep-alives.
//
// Runs take turns on one worker thread ("recsim-backup"), which also sends the keep-alives. Control
// commands ("backup ...") delay every acknowledgement, send responses in fragments, refuse log-ins or
// space, and push status, prompts or the close message; "silent on" and "close 20" (the recorder's
// general commands) make the recorder silent or drop the link.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "backup/core/BackupSelection.h"
#include "backup/core/RemoteBackupMessages.h"

class CSearch;
class CFrameData;
struct tagFrameInfo;

namespace oku::recsim {

class RecorderSim;
struct Session;

class BackupService {
public:
    explicit BackupService(RecorderSim& sim);
    ~BackupService();
    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

    // The first-message and request handlers (called once, before the recorder listens).
    void Register();
    void Start();
    void Stop();

    // "backup ..." control commands: `words` without "backup". The reply lines.
    std::vector<std::string> Command(const std::vector<std::string>& words, bool& ok);
    static std::vector<std::string> Help();

private:
    // What the recorder keeps for one logged-in backup program.
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        uint8_t sessionKind = 0;
        uint8_t fragmentKind = 0;  // 0 whole responses, 4 or 5 fragments
        size_t fragmentPiece = 0;
        bool ackArrived = false;
        uint16_t ack = 0;
        bool stop = false;
        uint64_t estimate = 0;
        std::string target;  // remote control: the folder on the recorder (2033)
    };
    struct Job {
        std::shared_ptr<Session> session;
        std::shared_ptr<State> state;
        bool range = false;
        SYSTEMTIME day{};
        bool wholeDay = false;
        oku::backup::DaySelectionMap map;
        oku::backup::RangeFields fields;
    };

    void RegisterQueries();
    void RegisterRuns();
    std::shared_ptr<State> StateOf(const Session& session);
    // A response to the session, whole or in fragments as its log-in fixed.
    bool Send(Session& session, State& state, const std::vector<uint8_t>& message);
    std::unique_ptr<CSearch> OpenStore();
    std::vector<uint8_t> InfoResponse();

    void Worker();
    void RunJob(Job& job);
    int RunDay(Job& job, CSearch& reader);
    int RunRange(Job& job, CSearch& reader);
    int RunOnRecorder(Job& job);
    bool SendStored(Job& job, CSearch& reader, const tagFrameInfo& info);
    bool SendFrame(Job& job, const tagFrameInfo& info, const CFrameData& frame);
    int SendLeadIn(Job& job, CSearch& reader, const tagFrameInfo& info);
    bool SessionAlive(const Job& job);
    void KeepAlives();
    uint64_t CheckSize(CSearch& reader, const oku::backup::CheckContext& c,
                       const oku::backup::DaySelectionMap& map, uint64_t estimate);

    RecorderSim& m_Sim;
    std::thread m_Thread;

    std::mutex m_Lock;  // guards everything below
    std::condition_variable m_Wake;
    bool m_Stop = false;
    std::deque<Job> m_Jobs;
    std::map<const Session*, std::weak_ptr<Session>> m_Sessions;
    std::map<const Session*, std::shared_ptr<State>> m_States;
    std::optional<uint8_t> m_RefuseLogin;
    bool m_NoSpace = false;
    uint8_t m_FragmentKind = 0;
    size_t m_FragmentPiece = 0;
    int m_AckDelayMs = 0;
    int m_KeepAliveMs = 20000;
    std::array<uint8_t, oku::backup::kScheduleRecordBytes> m_Schedule{};
};

}  // namespace oku::recsim
