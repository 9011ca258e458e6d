// The test recorder: a recorder program on the link library's recorder-side Server. It logs clients
// in against its accounts and answers with its configuration, sends live MJPEG frames of synthetic
// cameras (whole or in pieces), camera status, control-lock, relay and configuration replies and
// audio, pushes alarms to a client's alarm port, records its cameras into a store, and takes line
// commands on a control port so that tests can steer it and read its message log. A modem side on a
// pseudo-terminal carries the same session over a modem call.
//
// Requests are handled by code through a table, and first messages by connection type; the search
// program's protocol is a service beside the live client's (SearchService), and others can join the
// same way.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "client/core/RecorderConfig.h"
#include "libs/link/Server.h"
#include "libs/sitemap/EMapItemSetting.h"
#include "platform/Win32Types.h"
#include "tools/oku-recsim/MessageLog.h"
#include "tools/oku-recsim/SimOptions.h"
#include "tools/oku-recsim/SimUsers.h"

class CSave;

namespace oku::storetool {
class FrameEncoder;
}

namespace oku::recsim {

class BackupService;
class ControlPort;
class ModemSide;

// What a protocol service keeps for one of its sessions.
struct ServiceState {
    virtual ~ServiceState() = default;
};

// One logged-in client: a TCP connection group of one peer, or the modem call.
struct Session {
    enum class Via { kTcp, kModem };
    Via via = Via::kTcp;
    long peer = 0;
    short commandType = oku::link::kTypeMainCommand;  // the group's command connection type
    int userIndex = 0;
    uint8_t level = kUser;
    std::string id;
    std::atomic<uint32_t> cameraMask{0};  // the cameras whose live frames it wants
    std::atomic<uint8_t> speed{1};
    std::atomic<bool> statusAwaiting{false};  // a camera status went out; its keep-alive answer is due
    std::shared_ptr<ServiceState> service;    // set at log-in by the service the session belongs to

    // "ADDRESS/TYPE" or "modem".
    std::string Name() const;
    // The data connection type replies go out on: the group's command type minus one.
    short ReplyType() const { return static_cast<short>(commandType - 1); }
};

// A protocol beside the live client's (remote search, remote backup): it registers its first
// messages, requests, modem log-ins and control commands with the recorder, and may run threads of
// its own between Start and Stop.
class RecorderService {
public:
    virtual ~RecorderService() = default;
    virtual bool Start() { return true; }
    virtual void Stop() {}
};

class RecorderSim : public Server {
public:
    // A request on a command connection (or a modem call), from the kind byte on. 0 closes the
    // connection it came on.
    using RequestHandler = std::function<int(RecorderSim&, Session&, std::span<const uint8_t> payload)>;
    struct FirstMessage {
        long peer;
        short type;
        uint16_t code;
        std::span<const uint8_t> payload;
    };
    // What answers a first message: the messages that go out on the new connection (the first is
    // the answer the client waits for) and whether the connection is kept.
    struct FirstAnswer {
        bool keep = false;
        std::vector<std::vector<uint8_t>> messages;
    };
    using FirstMessageHandler = std::function<FirstAnswer(RecorderSim&, const FirstMessage&)>;
    // The first message of a modem call, by its code: the reply, and whether `session` (made for the
    // call) is now logged in.
    using ModemLoginHandler = std::function<std::vector<uint8_t>(
        RecorderSim&, std::span<const uint8_t> payload, Session&, bool& accepted)>;
    // A control command by its first word; the reply lines, `ok` set when it succeeded.
    using CommandHandler = std::function<std::vector<std::string>(
        RecorderSim&, const std::vector<std::string>& words, bool& ok)>;

    RecorderSim(const SimOptions& options, std::vector<SimUser> users);
    ~RecorderSim() override;

    // Listens, opens the store and starts the cameras, the control port and the modem side. False with
    // the reason in `error`; whatever started is stopped again by Shutdown.
    bool Open(std::string& error);
    // Stops everything and closes the store. (Server::Close is the link's "last connection gone".)
    void Shutdown();
    int Port() const { return GetPort(); }
    int ControlPortNumber() const;
    std::string ModemDevice() const;

    void SetRequestHandler(uint16_t code, RequestHandler handler);
    void SetFirstMessageHandler(short type, FirstMessageHandler handler);
    void SetModemLoginHandler(uint16_t code, ModemLoginHandler handler);
    void AddCommand(const std::string& word, const std::string& help, CommandHandler handler);
    // A modem call's first message: false when no handler takes its code.
    bool ModemLogin(std::span<const uint8_t> payload, Session& session, bool& accepted,
                    std::vector<uint8_t>& reply);

    // Logs the request (under the connection type it came on, the session's command type by default)
    // and runs its handler; unknown codes are only logged.
    int HandleRequest(Session& session, std::span<const uint8_t> payload, short connectionType = -1);
    // A message to the client of a session: on its group's data connection, or as a modem turn.
    // Dropped while the recorder is silent; waits first when a stall was asked for. False when it did
    // not go out (or, on a modem call, was not queued).
    bool Reply(Session& session, const std::vector<uint8_t>& message);
    void ReplyAll(const std::vector<uint8_t>& message);

    void AddSession(const std::shared_ptr<Session>& session);
    void RemoveSession(const Session& session);
    std::shared_ptr<Session> FindSession(long peer, short commandType);
    std::vector<std::shared_ptr<Session>> Sessions();

    oku::RecorderConfig Config();
    uint32_t SignalMask() const { return m_SignalMask.load(); }
    const SimOptions& Options() const { return m_Options; }
    // The drive index of the store the recorder records into, -1 without one.
    int StoreDrive() const { return m_StoreDrive; }
    // Closes every connection of a connection type.
    void CloseType(short type);
    // Drops the modem call's carrier; false without a modem side.
    bool HangUpModem();
    MessageLog& Log() { return m_Log; }

    // The login of the main client, TCP or modem: checks the account (or applies a forced refusal)
    // and builds the reply. An accepted login fills `session`.
    std::vector<uint8_t> Login(std::span<const uint8_t> payload, Session& session, bool& accepted);
    // The newest encoded picture of a camera (empty before the first).
    std::vector<uint8_t> LatestFrame(int camera);
    size_t PieceSize() const { return m_PieceSize.load(); }
    bool Silent() const { return m_Silent.load(); }
    // Waits the stall asked for, once; a stopping recorder ends the wait.
    void TakeStall();

    // The site maps' placement block from the map folder; false without one. A map's picture as a
    // JPEG, empty when it has none.
    bool ReadSiteMaps(oku::sitemap::EMapItemSetting& block);
    std::vector<uint8_t> MapPicture(const oku::sitemap::EMapItemSetting& block, int index);

    // Pushes an alarm notice to the alarm target (and over a modem call). False when there is no
    // target or the push queue refused it.
    bool PushAlarm(uint8_t camera, uint8_t kind, uint8_t sensor);

    // One control-port command; the reply lines (the caller adds "ok" or "error ...").
    std::vector<std::string> Command(const std::string& line, bool& ok);
    // A number word of a command (decimal, 0x hexadecimal or 0 octal) within [low, high].
    static bool CommandNumber(const std::string& text, long low, long high, long& out);

    // Server
    int Receive(unsigned char* data, unsigned long length, short type, long peer) override;
    int Send(const unsigned char* data, unsigned long length, short type, ServerClient* client,
             long peer) override;
    void DisConnect(long peer, short type) override;

private:
    void RegisterLiveClient();
    FirstAnswer AnswerFirst(const FirstMessage& m);
    bool HasConnection(long peer, short type);
    void CameraLoop();
    void Tick(const SYSTEMTIME& now, int tick);
    bool OpenStore(std::string& error);
    void ReleaseLocks(const Session& session);
    void ApplyConfigChange(Session& session, std::span<const uint8_t> payload);
    std::string Detail(uint16_t code, std::span<const uint8_t> payload) const;

    SimOptions m_Options;
    MessageLog m_Log;

    std::mutex m_StateLock;  // guards everything below up to the next blank line
    oku::RecorderConfig m_Config;
    std::map<std::pair<long, short>, std::shared_ptr<Session>> m_Sessions;
    std::array<std::string, 3> m_LockHolder;  // set-up, colour, pan/tilt: the holder's Name()
    std::array<uint8_t, 16> m_RelayState{};
    std::set<long> m_AudioPeers;
    std::vector<uint8_t> m_ClientSound;  // the last sound block a client sent (code 350)
    uint64_t m_ClientSoundBlocks = 0;
    std::map<uint16_t, RequestHandler> m_Requests;
    std::map<short, FirstMessageHandler> m_FirstMessages;
    std::map<uint16_t, ModemLoginHandler> m_ModemLogins;
    std::map<std::string, std::pair<std::string, CommandHandler>> m_Commands;  // help text, handler
    std::array<std::vector<uint8_t>, 16> m_Latest;

    std::atomic<uint32_t> m_SignalMask{0};
    std::atomic<bool> m_Silent{false};
    std::atomic<int> m_StallMs{0};
    std::atomic<int> m_RefuseLogins{-1};  // a login result forced on every login, -1 none
    std::atomic<bool> m_LoginShort{false};  // accepted logins answered with the head alone
    std::atomic<long> m_LoginUser{-1};      // a user index forced on accepted logins' replies, -1 none
    std::atomic<int> m_AudioRefusal{0};   // sub-code sent to new audio connections, 0 accepted
    enum LockAnswer : int { kLockByRights = 0, kLockRefuseAll = 1, kLockUnanswered = 2 };
    std::atomic<int> m_LockAnswer{kLockByRights};  // how control lock requests are answered
    std::atomic<size_t> m_PieceSize{0};
    std::mutex m_AlarmTargetLock;
    std::string m_AlarmHost;
    int m_AlarmPort = 0;

    std::unique_ptr<oku::storetool::FrameEncoder> m_Encoder;
    std::unique_ptr<CSave> m_Store;
    bool m_StoreFailed = false;
    int m_StoreDrive = -1;

    std::thread m_Camera;
    std::mutex m_CameraLock;
    std::condition_variable m_CameraWake;
    bool m_CameraStop = false;

    std::unique_ptr<ControlPort> m_Control;
    std::unique_ptr<ModemSide> m_Modem;
    std::vector<std::unique_ptr<RecorderService>> m_Services;
    std::unique_ptr<BackupService> m_Backup;  // the backup program's protocol
    bool m_Open = false;
};

}  // namespace oku::recsim
