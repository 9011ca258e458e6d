/*
 * Plays a recorder for test clients: it logs them in, streams synthetic live pictures, answers
 * their requests and sends alarms, over the TCP link and, if asked, a modem. A connection's first
 * message goes through Send to a handler chosen by connection type; later ones on command
 * connections go through Receive and HandleRequest to a handler chosen by request code. A camera
 * thread encodes, stores and sends the frames each session's mask asks for. m_StateLock guards the
 * configuration, sessions, handler tables and tool locks; it is not recursive, so handlers are
 * copied out and called without it.
 */
#include "tools/oku-recsim/RecorderSim.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "client/core/ConfigChangeRequest.h"
#include "client/core/RecorderRequests.h"
#include "libs/link/LinkMessage.h"
#include "libs/sitemap/EMapFile.h"
#include "libs/sitemap/MapPicture.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "libs/store/MakeFile.h"
#include "libs/store/Save.h"
#include "libs/store/StorePaths.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "tools/oku-recsim/BackupService.h"
#include "tools/oku-recsim/ControlPort.h"
#include "tools/oku-recsim/LogDigest.h"
#include "tools/oku-recsim/ModemSide.h"
#include "tools/oku-recsim/RecorderMessages.h"
#include "tools/oku-recsim/SearchService.h"
#include "tools/oku-recsim/SimConfig.h"
#include "tools/oku-store/StoreRoot.h"
#include "tools/oku-store/SyntheticFrames.h"

namespace oku::recsim {

namespace {

// "a-b,c" for the byte ranges where two sections differ; "none" when they agree.
std::string DiffRanges(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // For sections that differ at bytes 3, 4, 5 and 9 the result is "3-5,9". Bytes past the end of
    // the shorter section are not compared.
    std::string out;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n;) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        // j runs to the last byte of this stretch of differences; a stretch of one byte is written
        // without a dash.
        size_t j = i;
        while (j + 1 < n && a[j + 1] != b[j + 1]) ++j;
        out += (out.empty() ? "" : ",") + std::to_string(i) + (j > i ? "-" + std::to_string(j) : "");
        i = j + 1;
    }
    return out.empty() ? "none" : out;
}

using namespace oku::link;
using oku::client::CameraRequestModemBody;
using oku::client::CameraRequestTcpBody;

// Used for the index check, for making the store and for writing it; all three must name the same
// folder.
constexpr char kStoreFolder[] = "OkuDat";
constexpr uint16_t kStoreSets = 4;
constexpr uint8_t kSizeClass = 1;  // the pictures are of the normal size
constexpr uint8_t kCapabilityA = 1;

// The four sections of a restore request (code 210, sub-command 1), each behind its tag; false when
// the request does not hold exactly that.
bool ReadRestoreSections(std::span<const uint8_t> p, oku::RecorderConfig& out) {
    // The first tag sits behind the 3-byte request head and the sub-command byte, at offset 4.
    constexpr size_t kFirst = sizeof(RequestHead) + 1;
    // The exact length is checked up front because the loop reads tags and sections without
    // further bounds checks.
    if (p.size() != kFirst + 4 * 2 + oku::kRecorderConfigSize || p[sizeof(RequestHead)] != 1) return false;
    size_t at = kFirst;
    for (int tag = 1; tag <= 4; ++tag) {
        // The tags must come in the order 1 to 4. A wrong tag later on leaves the earlier sections
        // already copied into `out`, so callers must drop it on false.
        if (oku::bytes::loadLe16(p.data() + at) != tag) return false;
        auto section = out.section(tag);
        std::copy_n(p.begin() + long(at + 2), section.size(), section.begin());
        at += 2 + section.size();
    }
    return true;
}

// Eight digits with leading zeros, so masks line up in the log: 0xFFFF gives "0x0000ffff".
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

std::string AddressOf(long peer) {
    char text[20];
    oku::link::AddressText(peer, text, sizeof text);
    return text;
}

// The session a request belongs to: the main client's group for its command and audio connections.
short SessionType(short type) {
    // An audio command connection has no session of its own; its requests run under the session of
    // the main command connection from the same peer.
    return type == kTypeAudioCommand ? static_cast<short>(kTypeMainCommand) : type;
}

// Where the fields the recorder reads sit in a payload.
constexpr size_t kLoginIdAt = sizeof(ConnectHead) + offsetof(LoginBody, id);
constexpr size_t kLoginPasswordAt = sizeof(ConnectHead) + offsetof(LoginBody, password);
constexpr size_t kLoginLeast =
    sizeof(ConnectHead) + offsetof(LoginBody, localAddress);  // the address is not read
// The TCP camera request is read without its reserved bytes.
constexpr size_t kCameraMaskAt = sizeof(RequestHead) + offsetof(CameraRequestTcpBody, mask);
// The shortest TCP camera request that still holds the whole mask.
constexpr size_t kCameraTcpLeast = kCameraMaskAt + sizeof(CameraRequestTcpBody::mask);
constexpr size_t kCameraTcpSize = sizeof(RequestHead) + sizeof(CameraRequestTcpBody);

}  // namespace

// The name also marks who holds a tool lock, so it must stay the same for as long as the session
// lives.
std::string Session::Name() const {
    return via == Via::kModem ? std::string("modem") : AddressOf(peer) + "/" + std::to_string(commandType);
}

RecorderSim::RecorderSim(const SimOptions& options, std::vector<SimUser> users)
    : Server(1), m_Options(options), m_AlarmHost(options.alarmHost), m_AlarmPort(options.alarmPort) {
    m_Config = BuildSimConfig({options.cameras, 0, "oku-recsim"}, users);
    // One bit for each camera: 4 cameras give (1 << 4) - 1 = 0xF. From 16 cameras on the mask is
    // 0xFFFF.
    m_SignalMask.store(options.cameras >= 16 ? 0xFFFFu : (1u << options.cameras) - 1);
    // Fills the handler tables without m_StateLock, which works because the link is not started
    // before Open.
    RegisterLiveClient();
    m_Services.push_back(std::make_unique<SearchService>(*this));
    // Held apart from m_Services because its order differs: it starts after the camera thread and
    // stops after the other services and the modem.
    m_Backup = std::make_unique<BackupService>(*this);
    m_Backup->Register();
}

// The threads use this object's members, so they have to end before the members go. After an
// explicit Shutdown this does nothing.
RecorderSim::~RecorderSim() {
    Shutdown();
}

// Brings the parts up in the order they need each other. On false `error` says why, and the parts
// already started stay up until Shutdown or the destructor takes them down.
bool RecorderSim::Open(std::string& error) {
    // Set before anything can fail, so that Shutdown also cleans up after an Open that stopped
    // half-way.
    m_Open = true;
    std::string why;
    m_Encoder = oku::storetool::MakeMjpegEncoder(m_Options.width, m_Options.height, m_Options.quality, why);
    if (!m_Encoder) {
        error = "no MJPEG encoder: " + why;
        return false;
    }
    // The store is ready before the camera thread exists, as Tick looks at m_Store without a lock.
    if (m_Options.store && !OpenStore(error)) return false;
    Start(m_Options.port);
    // Port 0 after Start means that the link is not listening.
    if (GetPort() == 0) {
        error = "cannot listen on port " + std::to_string(m_Options.port);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        // Clients must be told the port the link really has. The lock is needed since the link is
        // up and a login may be copying the configuration.
        m_Config.systemConfig().setU16(oku::dvr_system::kServerPort, static_cast<uint16_t>(GetPort()));
    }
    if (m_Options.modem) {
        m_Modem = std::make_unique<ModemSide>(*this);
        if (!m_Modem->Start()) {
            error = "cannot make a pseudo-terminal for the modem side";
            return false;
        }
    }
    for (auto& service : m_Services)
        if (!service->Start()) {
            error = "a service did not start";
            return false;
        }
    // Started once the encoder, store, link and modem are in place, since its first tick comes at
    // once and may use them.
    m_Camera = oku::startThread("recsim-camera", [this] { CameraLoop(); });
    m_Backup->Start();
    // Last: its commands reach everything above.
    if (m_Options.control >= 0) {
        m_Control = std::make_unique<ControlPort>(
            [this](const std::string& line, bool& ok) { return Command(line, ok); });
        if (!m_Control->Start(m_Options.control)) {
            error = "cannot listen on control port " + std::to_string(m_Options.control);
            return false;
        }
    }
    return true;
}

// Stops what feeds the others first: the camera thread, then the control port, services, modem,
// backup and link. A second call returns at once. After a failed Open it also stops services that
// were not started, so their Stop must allow for that.
void RecorderSim::Shutdown() {
    if (!m_Open) return;
    m_Open = false;
    {
        std::lock_guard<std::mutex> g(m_CameraLock);
        // Set under the lock the camera thread waits with; otherwise the wake-up could fall
        // between its check of the flag and its wait, and be lost.
        m_CameraStop = true;
    }
    m_CameraWake.notify_all();
    // Not joinable when Open failed before it started the thread.
    if (m_Camera.joinable()) m_Camera.join();
    if (m_Control) m_Control->Stop();
    for (auto& service : m_Services) service->Stop();
    if (m_Modem) m_Modem->Stop();
    m_Backup->Stop();
    Stop();
    // Closed after the camera thread has been joined, since that thread writes frames to it.
    if (m_Store) {
        m_Store->Save_STP();
        m_Store.reset();
    }
}

// 0 when there is no control port.
int RecorderSim::ControlPortNumber() const {
    return m_Control ? m_Control->Port() : 0;
}

std::string RecorderSim::ModemDevice() const {
    return m_Modem ? m_Modem->Device() : std::string();
}

// Finds the drive for the store's root, makes a store there if none exists and starts the writer.
// m_Store is set on success alone, and the rest of the class takes a null m_Store to mean that
// nothing is recorded.
bool RecorderSim::OpenStore(std::string& error) {
    auto drive = oku::storetool::DriveForRoot(*m_Options.store, error);
    if (!drive) return false;
    m_StoreDrive = *drive;
    const auto volumes = oku::store::Volumes();
    // The index file marks a store that is already there. It is used again, so recordings of an
    // earlier run are kept.
    if (!oku::findExisting(oku::store::StoreFolder(volumes, *drive, kStoreFolder) / "oku.inx")) {
        // A small ring of sparse sets: enough for a test run, overwritten when it runs long.
        CMakeFile make;
        make.SetBaseInfo({}, kStoreFolder, *drive);
        make.SetMessageBox([this](const char* text) { m_Log.Event(std::string("store: ") + text); });
        make.SetSparse(true);
        uint16_t count = kStoreSets, first = 0;
        const int end = make.MakeAndWait(&count, &first, 1);
        // 0 and any result other than 1 are both failures; they differ just in the text of the
        // error.
        if (end == 0) {
            error = "cannot make the store";
            return false;
        }
        if (end != 1) {
            error = "making the store failed";
            return false;
        }
    }
    m_Store = std::make_unique<CSave>();
    m_Store->SetBaseInfo({}, kStoreFolder, 1, 99, *drive, {});
    const int r = m_Store->Save_RUN();
    if (r != SAVE_DONE) {
        error = "the store writer did not start (" + std::to_string(r) + ")";
        // Without the reset, Tick would save to a writer that is not running and Shutdown would
        // try to stop it.
        m_Store.reset();
        return false;
    }
    return true;
}

// ---- sessions ------------------------------------------------------------------------------------

void RecorderSim::AddSession(const std::shared_ptr<Session>& session) {
    // A new login from the same peer with the same command type takes the old entry's place. Both
    // sessions have the same name, so tool locks held by the first carry over to the second.
    std::lock_guard<std::mutex> g(m_StateLock);
    m_Sessions[{session->peer, session->commandType}] = session;
}

void RecorderSim::RemoveSession(const Session& session) {
    std::shared_ptr<Session> keep;  // the session may be the caller's last reference
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        auto it = m_Sessions.find({session.peer, session.commandType});
        // Compares the object as well as the key, so the late end of a replaced session cannot
        // remove the newer one. Nothing is logged or released in that case.
        if (it == m_Sessions.end() || it->second.get() != &session) return;
        keep = it->second;
        m_Sessions.erase(it);
    }
    // Called after the block above has given up m_StateLock, because ReleaseLocks takes it again.
    ReleaseLocks(*keep);
    m_Log.Event("logout " + keep->Name() + " id=" + keep->id);
}

// The caller shares ownership, so the session stays valid even if another thread removes it
// meanwhile. Null when there is none.
std::shared_ptr<Session> RecorderSim::FindSession(long peer, short commandType) {
    std::lock_guard<std::mutex> g(m_StateLock);
    auto it = m_Sessions.find({peer, commandType});
    return it == m_Sessions.end() ? nullptr : it->second;
}

// A snapshot, so that callers can send to each session without holding m_StateLock. A session in
// it may have ended by the time it is used.
std::vector<std::shared_ptr<Session>> RecorderSim::Sessions() {
    std::lock_guard<std::mutex> g(m_StateLock);
    std::vector<std::shared_ptr<Session>> out;
    for (auto& [key, s] : m_Sessions) out.push_back(s);
    return out;
}

// An empty name means that the tool is free.
void RecorderSim::ReleaseLocks(const Session& session) {
    std::lock_guard<std::mutex> g(m_StateLock);
    for (auto& holder : m_LockHolder)
        if (holder == session.Name()) holder.clear();
}

// Hands out a copy. The sections and user records taken from it are views into that copy, so
// callers must keep it in a variable while they use them.
oku::RecorderConfig RecorderSim::Config() {
    std::lock_guard<std::mutex> g(m_StateLock);
    return m_Config;
}

// Empty for a camera number outside 0 to 15 and for a camera that has not been encoded yet.
std::vector<uint8_t> RecorderSim::LatestFrame(int camera) {
    std::lock_guard<std::mutex> g(m_StateLock);
    return camera >= 0 && camera < 16 ? m_Latest[static_cast<size_t>(camera)] : std::vector<uint8_t>();
}

// A later handler for the same code replaces the earlier one. A call already under way goes on
// with its own copy of the old handler.
void RecorderSim::SetRequestHandler(uint16_t code, RequestHandler handler) {
    std::lock_guard<std::mutex> g(m_StateLock);
    m_Requests[code] = std::move(handler);
}

void RecorderSim::SetFirstMessageHandler(short type, FirstMessageHandler handler) {
    std::lock_guard<std::mutex> g(m_StateLock);
    m_FirstMessages[type] = std::move(handler);
}

void RecorderSim::SetModemLoginHandler(uint16_t code, ModemLoginHandler handler) {
    std::lock_guard<std::mutex> g(m_StateLock);
    m_ModemLogins[code] = std::move(handler);
}

void RecorderSim::AddCommand(const std::string& word, const std::string& help, CommandHandler handler) {
    std::lock_guard<std::mutex> g(m_StateLock);
    m_Commands[word] = {help, std::move(handler)};
}

// Two separate answers: the return value tells whether the message was a login at all, `accepted`
// whether that login succeeded. On false no reply has been made.
bool RecorderSim::ModemLogin(std::span<const uint8_t> payload, Session& session, bool& accepted,
                             std::vector<uint8_t>& reply) {
    uint8_t kind = 0;
    uint16_t code = 0;
    accepted = false;
    if (!oku::link::ReadRequestHeader(payload.data(), payload.size(), &kind, &code)) return false;
    // Copied so that it runs with the lock released; Login calls Config, which takes m_StateLock
    // and would otherwise block forever.
    ModemLoginHandler handler;
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        auto it = m_ModemLogins.find(code);
        if (it == m_ModemLogins.end()) return false;
        handler = it->second;
    }
    reply = handler(*this, payload, session, accepted);
    return true;
}

// False when the recorder runs without a modem side.
bool RecorderSim::HangUpModem() {
    if (!m_Modem) return false;
    m_Modem->HangUp();
    return true;
}

void RecorderSim::TakeStall() {
    // The exchange takes the stall and clears it, so it delays a single answer. The wait is cut
    // into slices of at most 20 ms to notice a stop soon: 50 ms becomes about 20, 20 and 10. With
    // no stall set, `end` is already reached and the loop does not run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_StallMs.exchange(0));
    // A stopping recorder holds nothing back.
    for (auto now = std::chrono::steady_clock::now(); now < end && !m_Stopping.load();
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
}

// Sends on the session's own path. True means queued for the modem's next turns, or taken by the
// link for TCP; a silent recorder drops the message and returns false. The stall applies to the
// TCP path here.
bool RecorderSim::Reply(Session& session, const std::vector<uint8_t>& message) {
    if (m_Silent.load()) return false;
    if (session.via == Session::Via::kModem) return m_Modem && m_Modem->QueueReply(message);
    TakeStall();
    return Server::Send(message.data(), message.size(), session.ReplyType(), nullptr, session.peer) == 1;
}

// Goes to modem sessions too, and one failed reply does not keep the message from the others.
void RecorderSim::ReplyAll(const std::vector<uint8_t>& message) {
    for (auto& s : Sessions()) Reply(*s, message);
}

// ---- the link --------------------------------------------------------------------------------------

bool RecorderSim::HasConnection(long peer, short type) {
    // m_Lock belongs to the link's connection list and is not m_StateLock.
    oku::MutexLock g(m_Lock);
    for (auto& c : m_Connections)
        if (c->m_Peer == peer && c->m_Type == type) return true;
    return false;
}

// Takes what arrives on connections. For those that are not command connections it returns 1 and
// does nothing else, so data sent on them after the first message is not handled.
int RecorderSim::Receive(unsigned char* data, unsigned long length, short type, long peer) {
    // First messages are answered in Send, where the new connection is at hand. A command connection
    // is in the list before its receive thread delivers anything else.
    if (!IsCommandType(type) || !HasConnection(peer, type)) return 1;
    const std::span<const uint8_t> payload(data, length);
    // Gone when the login has ended while its connection still delivers. The result is then 0,
    // whereas a request with an unknown code in a live session gives 1.
    auto session = FindSession(peer, SessionType(type));
    if (!session) {
        m_Log.Received(std::to_string(type), payload, "no session");
        return 0;
    }
    return HandleRequest(*session, payload, type);
}

// Serves two cases. Without `client` it is a plain send to a peer; with one, `data` is what the
// client sent first, and the answers go back on that new connection. The result 1 keeps the
// connection.
int RecorderSim::Send(const unsigned char* data, unsigned long length, short type, ServerClient* client,
                      long peer) {
    if (!client) return Server::Send(data, length, type, nullptr, peer);
    // The answer to a first message, on its handshake thread. A silent recorder hangs: the client gives
    // up waiting.
    for (int waited = 0; m_Silent.load() && !m_Stopping.load() && waited < 10000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Reached while still silent after 10 seconds or because the recorder is stopping: the
    // connection ends without an answer.
    if (m_Silent.load()) return 0;
    const std::span<const uint8_t> payload(data, length);
    uint8_t kind = 0;
    uint16_t code = 0;
    oku::link::ReadRequestHeader(data, length, &kind, &code);
    const long from = client->m_Peer;
    // A login handler has added its session by the time this returns, so every failure below must
    // take the session out again.
    FirstAnswer answer = AnswerFirst({from, type, code, payload});
    TakeStall();
    // A refusal still sends its answer (a refused login tells why) before the connection closes.
    bool kept = answer.keep && !answer.messages.empty();
    for (auto& m : answer.messages)
        if (!Server::Send(m.data(), m.size(), type, client, 0)) {
            // One failed message makes the whole answer fail, and the rest is not sent.
            kept = false;
            break;
        }
    // A session opened for a connection that is not kept goes with it.
    if (!kept && IsCommandType(type))
        if (auto s = FindSession(from, type)) RemoveSession(*s);
    return kept ? 1 : 0;
}

// A session lives as long as its command connection. Removing it also frees its tool locks.
void RecorderSim::DisConnect(long peer, short type) {
    m_Log.Event("disconnect " + AddressOf(peer) + " " + std::to_string(type));
    if (type == kTypeAudioData || type == kTypeAudioCommand) {
        std::lock_guard<std::mutex> g(m_StateLock);
        // Losing either of the two audio connections ends the sound to that peer.
        m_AudioPeers.erase(peer);
    }
    if (IsCommandType(type) && type != kTypeAudioCommand)
        if (auto s = FindSession(peer, type)) RemoveSession(*s);
}

RecorderSim::FirstAnswer RecorderSim::AnswerFirst(const FirstMessage& m) {
    FirstMessageHandler handler;
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        auto it = m_FirstMessages.find(m.type);
        if (it != m_FirstMessages.end()) handler = it->second;
    }
    // An unknown type gets an empty answer, which Send takes as a refusal.
    if (!handler) {
        m_Log.Received(std::to_string(m.type), m.payload, "refused: no such connection type");
        return {};
    }
    return handler(*this, m);
}

void RecorderSim::CloseType(short type) {
    // The peers are gathered first and deleted after the lock is released, so that nothing Delete
    // does to the list can upset the walk through it.
    std::vector<long> peers;
    {
        oku::MutexLock g(m_Lock);
        for (auto& c : m_Connections)
            if (c->m_Type == type) peers.push_back(c->m_Peer);
    }
    for (long p : peers) Delete(p, type);
}

// ---- the live client's protocol --------------------------------------------------------------------

std::vector<uint8_t> RecorderSim::Login(std::span<const uint8_t> payload, Session& session, bool& accepted) {
    // The text the log uses for this login; at this point a TCP login can come from a main command
    // connection alone.
    const std::string type =
        session.via == Session::Via::kModem ? std::string("modem") : std::to_string(kTypeMainCommand);
    accepted = false;
    // Checked before any field is read. The refusal holds just the head, so an empty configuration
    // will do for building it.
    if (payload.size() < kLoginLeast) {
        m_Log.Received(type, payload, "refused: too short");
        return LoginReplyMessage({kNoSuchId}, {});
    }
    const auto* fields = reinterpret_cast<const char*>(payload.data());
    // The text is bounded by the size of its field, so an id that fills the field needs no
    // terminating zero.
    const std::string id(oku::fieldText(fields + kLoginIdAt, sizeof(LoginBody::id)));
    oku::RecorderConfig config = Config();
    LoginCheck check =
        CheckLogin(config, id, oku::fieldText(fields + kLoginPasswordAt, sizeof(LoginBody::password)),
                   m_Options.callbackAccount);
    m_Log.Received(type, payload, "id=" + id);
    const int forced = m_RefuseLogins.load();
    // A forced result replaces the checked one before the test for acceptance, so the log, the
    // session and the reply all follow it. A negative setting leaves the check alone.
    if (forced >= 0) check.result = static_cast<uint16_t>(forced);
    m_Log.Event("login " + type + " id=" + id + " result=" + std::to_string(check.result));
    if (!LoginAccepted(check.result)) return LoginReplyMessage({check.result}, config);
    accepted = true;
    // The session is filled in after acceptance; on a refusal it stays as the caller made it.
    session.userIndex = check.userIndex;
    session.level = check.level;
    session.id = id;
    LoginReplyFields f;
    f.result = check.result;
    f.userIndex = static_cast<uint32_t>(check.userIndex);
    f.model = m_Options.model;
    f.cameraMask = m_SignalMask.load();
    f.capabilityA = kCapabilityA;
    f.capabilityB = static_cast<uint8_t>(m_Options.cameras);
    // Changes the index the client is told and nothing else. The session keeps the real one, which
    // the permission checks use.
    if (const long forcedUser = m_LoginUser.load(); forcedUser >= 0) f.userIndex = uint32_t(forcedUser);
    return LoginReplyMessage(f, config, !m_LoginShort.load());
}

// False when no map folder is set or its setting file cannot be read; the second case is logged
// with the file's name.
bool RecorderSim::ReadSiteMaps(oku::sitemap::EMapItemSetting& block) {
    if (!m_Options.siteMap) return false;
    std::string error;
    const auto file = oku::sitemap::SettingFile(*m_Options.siteMap);
    if (oku::sitemap::ReadSettingFile(file, block, error) != oku::sitemap::SettingRead::kRead) {
        m_Log.Event("no site maps: " + file.string() + (error.empty() ? "" : " " + error));
        return false;
    }
    return true;
}

std::vector<uint8_t> RecorderSim::MapPicture(const oku::sitemap::EMapItemSetting& block, int index) {
    // The count comes from the setting file, so the index is also held against the array's real
    // size. The name is checked before it becomes part of a path.
    if (index < 0 || index >= block.mapCount || index >= oku::sitemap::kMaxMaps ||
        !oku::sitemap::IsUsableMapName(block.mapName[index]))
        return {};
    const std::string name(oku::fieldText(block.mapName[index], oku::sitemap::kNameSize));
    const std::filesystem::path jpeg = *m_Options.siteMap / (name + ".jpg");
    // A ready JPEG is sent as it is and wins over a bitmap of the same name. Otherwise the bitmap
    // is read and converted, and an empty result means no picture. The folder option must be set
    // here, which a successful ReadSiteMaps has already shown.
    if (std::ifstream in{jpeg, std::ios::binary}; in)
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    oku::sitemap::MapPicture picture;
    if (oku::sitemap::ReadMapBitmap(oku::sitemap::MapBitmapFile(*m_Options.siteMap, name), false, picture) !=
        oku::sitemap::kBitmapOk)
        return {};
    return oku::sitemap::PictureToJpeg(picture);
}

// Fills the three tables that AnswerFirst, HandleRequest and ModemLogin search. The handlers
// capture nothing and get the recorder as a parameter.
void RecorderSim::RegisterLiveClient() {
    m_ModemLogins[kCodeLogin] = [](RecorderSim& sim, std::span<const uint8_t> p, Session& s, bool& accepted) {
        return sim.Login(p, s, accepted);
    };
    m_FirstMessages[kTypeMainCommand] = [](RecorderSim& sim, const FirstMessage& m) {
        FirstAnswer a;
        auto s = std::make_shared<Session>();
        s->peer = m.peer;
        bool accepted = false;
        // The reply is added for a refused login as well, so that the client learns the reason;
        // `keep` then ends the connection.
        a.messages.push_back(sim.Login(m.payload, *s, accepted));
        // Known before the answer goes: the client opens its data connections right after it.
        if (accepted) sim.AddSession(s);
        a.keep = accepted;
        return a;
    };
    // The cameras' and the main data connections belong to a logged-in main client of the same address.
    auto data = [](RecorderSim& sim, const FirstMessage& m) {
        FirstAnswer a;
        // The peer is what ties a data connection to its login, so a data connection that comes
        // before the login is refused.
        auto s = sim.FindSession(m.peer, kTypeMainCommand);
        const std::string type = std::to_string(m.type);
        if (!s) {
            sim.m_Log.Received(type, m.payload, "refused: not logged in");
            return a;
        }
        if (m.type == kTypeMainData) {
            MainDataBody f{};
            if (!ReadConnectBody(m.payload, &f)) {
                sim.m_Log.Received(type, m.payload, "refused: too short");
                return a;
            }
            // From here on Tick finds these cameras in the session's mask. The fields are atomic
            // because the camera thread reads them without a lock.
            s->cameraMask.store(f.cameraMask);
            s->speed.store(f.speedClass);
        }
        sim.m_Log.Received(type, m.payload, sim.Detail(m.code, m.payload));
        a.messages.push_back(ConnectAck(m.code, static_cast<uint16_t>(m.type)));
        a.keep = true;
        return a;
    };
    // All the camera connections share one handler. Tick sends camera n's frames on type n.
    for (short t = kTypeCameraFirst; t <= kTypeCameraLast; ++t) m_FirstMessages[t] = data;
    m_FirstMessages[kTypeMainData] = data;
    // Two-way audio: the command connection carries the client's sound, the data connection ours.
    auto audio = [](RecorderSim& sim, const FirstMessage& m) {
        FirstAnswer a;
        const std::string type = std::to_string(m.type);
        if (!sim.FindSession(m.peer, kTypeMainCommand)) {
            sim.m_Log.Received(type, m.payload, "refused: not logged in");
            return a;
        }
        sim.m_Log.Received(type, m.payload);
        a.messages.push_back(ConnectAck(m.code, static_cast<uint16_t>(m.type)));
        a.keep = true;
        if (m.type == kTypeAudioData) {
            const int refusal = sim.m_AudioRefusal.load();
            // Goes out behind the acknowledgement and carries the setting as its sub-code. With 1
            // or 2 the connection stays open but gets no sound, because the peer is not entered
            // below.
            a.messages.push_back(AudioControlMessage(static_cast<uint8_t>(refusal), 0));
            if (refusal != 1 && refusal != 2) {
                std::lock_guard<std::mutex> g(sim.m_StateLock);
                sim.m_AudioPeers.insert(m.peer);
            }
        }
        return a;
    };
    m_FirstMessages[kTypeAudioData] = audio;
    m_FirstMessages[kTypeAudioCommand] = audio;

    // The site maps, read from the map folder at each request.
    m_Requests[oku::sitemap::kSiteMapRequest] = [](RecorderSim& sim, Session& s, std::span<const uint8_t>) {
        oku::sitemap::EMapItemSetting block{};
        // Without maps the request gets no answer.
        if (!sim.ReadSiteMaps(block)) return 1;
        const auto bytes = oku::sitemap::EncodeItemSetting(block);
        sim.Reply(s, oku::link::MakeRequest(oku::link::kKindRequest, oku::sitemap::kSiteMapSetting, bytes));
        return 1;
    };
    m_Requests[oku::sitemap::kMapPictureRequest] = [](RecorderSim& sim, Session& s,
                                                      std::span<const uint8_t> p) {
        oku::sitemap::EMapItemSetting block{};
        if (p.size() < 4 || !sim.ReadSiteMaps(block)) return 1;
        // Byte 3, the first behind the request head, is the map's index. A map without a picture
        // is still answered, with length 0 and no picture bytes.
        const std::vector<uint8_t> jpeg = sim.MapPicture(block, p[3]);
        std::vector<uint8_t> body(4 + jpeg.size());
        oku::bytes::storeLe32(body.data(), static_cast<uint32_t>(jpeg.size()));
        std::copy(jpeg.begin(), jpeg.end(), body.begin() + 4);
        sim.Reply(s, oku::link::MakeRequest(oku::link::kKindRequest, oku::sitemap::kMapPicture, body));
        return 1;
    };
    m_Requests[kCodeKeepAlive] = [](RecorderSim& sim, Session& s, std::span<const uint8_t>) {
        // A keep-alive that answers our camera status ends that exchange; any other gets the status.
        if (!s.statusAwaiting.exchange(false)) {
            // Set before sending, because the client's answer may arrive on another thread before
            // Reply returns. Three keep-alives in a row thus give a status, nothing, and a status
            // again; if the send fails, the flag is taken back and the next one tries anew.
            s.statusAwaiting.store(true);
            if (!sim.Reply(s, CameraStatusMessage(sim.SignalMask()))) s.statusAwaiting.store(false);
        }
        return 1;
    };
    // Modem and TCP clients lay this request out differently, so the session's path decides how it
    // is read. Either way 16 mask bits count, and a request that is too short leaves the mask as
    // it was.
    m_Requests[kCodeCameraRequest] = [](RecorderSim&, Session& s, std::span<const uint8_t> p) {
        if (s.via == Session::Via::kModem) {
            CameraRequestModemBody f{};
            if (ReadBody(p, &f)) s.cameraMask.store(f.mask & 0xFFFF);
        } else if (p.size() >= kCameraTcpLeast) {
            s.cameraMask.store(oku::bytes::loadLe16(p.data() + kCameraMaskAt));
        }
        return 1;
    };
    m_Requests[kCodeMainDataConnect] = [](RecorderSim&, Session& s, std::span<const uint8_t> p) {
        // After a modem login: the same fields as the main data connection's first message.
        MainDataBody f{};
        if (ReadConnectBody(p, &f)) {
            s.speed.store(f.speedClass);
            s.cameraMask.store(f.cameraMask);
        }
        return 1;
    };
    m_Requests[kCodeRelayRequest] = [](RecorderSim& sim, Session& s, std::span<const uint8_t> p) {
        RelayRequestBody f{};
        // Also keeps the output number within m_RelayState, which it indexes below.
        if (!ReadBody(p, &f) || f.output >= sim.m_RelayState.size()) return 1;
        const auto config = sim.Config();  // the user record is a view into it
        const auto user = config.user(s.userIndex);
        // Administrators may switch any relay; others need the manual-output right in their user
        // record. A refusal is logged, but the client gets no answer.
        if (s.level != kAdministrator && user.u8(oku::user_record::kManualOutput) != 1) {
            sim.m_Log.Event("relay refused for " + s.id);
            return 1;
        }
        {
            std::lock_guard<std::mutex> g(sim.m_StateLock);
            sim.m_RelayState[f.output] = f.state;
        }
        // Tells the client the state just stored. The lock has been released by now, as Reply may
        // wait out a stall.
        sim.Reply(s, IoStateMessage(f.output, f.state, 1));
        return 1;
    };
    m_Requests[kCodeAudioBlock] = [](RecorderSim& sim, Session&, std::span<const uint8_t> p) {
        // The client's microphone: the block after the request head, kept for the control port.
        if (p.size() < sizeof(RequestHead) + kSoundBytes) return 1;
        std::lock_guard<std::mutex> g(sim.m_StateLock);
        // Each block replaces the last one; the counter shows that new sound came in even when the
        // blocks are alike.
        sim.m_ClientSound.assign(p.begin() + sizeof(RequestHead),
                                 p.begin() + sizeof(RequestHead) + kSoundBytes);
        ++sim.m_ClientSoundBlocks;
        return 1;
    };
    m_Requests[kCodeControlLock] = [](RecorderSim& sim, Session& s, std::span<const uint8_t> p) {
        // Only the tool byte is sent.
        if (p.size() < sizeof(RequestHead) + offsetof(ToolBody, state) || p[sizeof(RequestHead)] > 2)
            return 1;
        // Already known to be 0, 1 or 2, so it can index m_LockHolder.
        const uint8_t tool = p[sizeof(RequestHead) + offsetof(ToolBody, tool)];
        const int answer = sim.m_LockAnswer.load();
        // Leaves before the holder is touched, so an unanswered request does not take the lock.
        if (answer == kLockUnanswered) {
            sim.m_Log.Event("lock tool=" + std::to_string(tool) + " unanswered for " + s.Name());
            return 1;
        }
        const auto config = sim.Config();
        const auto user = config.user(s.userIndex);
        // Set-up for administrators, colours for power users too, pan/tilt for whoever may steer it.
        bool allowed = answer == kLockRefuseAll ? false
                       : tool == 0              ? s.level == kAdministrator
                       : tool == 1
                           ? s.level <= kPowerUser
                           : (s.level == kAdministrator || user.u8(oku::user_record::kRemotePtz) != 0);
        {
            std::lock_guard<std::mutex> g(sim.m_StateLock);
            // Having the right is not enough: the tool must also be free or already held by this
            // session. Asking again for a tool one holds is granted again. While one client holds
            // colour a second gets result 1, until the first gives it back or its session ends.
            std::string& holder = sim.m_LockHolder[tool];
            if (allowed && (holder.empty() || holder == s.Name()))
                holder = s.Name();
            else
                allowed = false;
        }
        sim.m_Log.Event("lock tool=" + std::to_string(tool) + (allowed ? " granted to " : " refused to ") +
                        s.Name());
        sim.Reply(s, ControlLockReplyMessage(allowed ? 0 : 1, tool, config));
        return 1;
    };
    m_Requests[kCodeControlState] = [](RecorderSim& sim, Session& s, std::span<const uint8_t> p) {
        ToolBody f{};
        // State 0 gives the tool back; other states are ignored.
        if (!ReadBody(p, &f) || f.tool > 2 || f.state != 0) return 1;
        std::lock_guard<std::mutex> g(sim.m_StateLock);
        // A session can free just what it holds itself, so a late release does not take the tool
        // from its next holder.
        if (sim.m_LockHolder[f.tool] == s.Name()) sim.m_LockHolder[f.tool].clear();
        return 1;
    };
    m_Requests[kCodeConfigChange] = [](RecorderSim& sim, Session& s, std::span<const uint8_t> p) {
        sim.ApplyConfigChange(s, p);
        return 1;
    };
    m_Requests[kCodeConfigRestore] = [](RecorderSim& sim, Session& s, std::span<const uint8_t> p) {
        if (p.size() <= sizeof(RequestHead)) return 1;
        if (s.level != kAdministrator) {
            sim.m_Log.Event("config restore refused for " + s.id);
            return 1;
        }
        // Sub-command 2 is logged and leaves the configuration unchanged.
        if (p[sizeof(RequestHead)] == 2) {
            sim.m_Log.Event("config default");
            return 1;
        }
        oku::RecorderConfig restored;
        if (!ReadRestoreSections(p, restored)) {
            sim.m_Log.Event("config restore malformed");
            return 1;
        }
        // The restored file may name another port, but this recorder still listens on its own.
        restored.systemConfig().setU16(oku::dvr_system::kServerPort, static_cast<uint16_t>(sim.GetPort()));
        {
            std::lock_guard<std::mutex> g(sim.m_StateLock);
            sim.m_Config = restored;
        }
        sim.m_Log.Event("config restored");
        // Every client gets the new configuration, the one that restored it included. The message
        // is built from the local copy, so no lock is held while sending.
        sim.ReplyAll(ConfigRefreshMessage(sim.m_SignalMask.load(), restored));
        return 1;
    };
}

// Checks the sender, reads the change, logs what differs, puts it in place and tells all sessions.
// A request that is refused or malformed leaves the configuration as it was.
void RecorderSim::ApplyConfigChange(Session& s, std::span<const uint8_t> p) {
    if (s.level != kAdministrator) {
        m_Log.Event("config change refused for " + s.id);
        return;
    }
    oku::ConfigChange change;
    oku::RecorderConfig before;
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        // The change starts out as a copy of what the recorder holds, because change.config as a
        // whole becomes the new configuration below. `before` stays untouched for the comparison.
        change.config = m_Config;
        before = m_Config;
    }
    if (!oku::ParseConfigChangeRequest(p, change)) {
        m_Log.Event("config change malformed");
        return;
    }
    // Where each section sent differs from what the recorder held: offsets only, never the bytes.
    for (int tag = oku::kTagSystem; tag <= oku::kTagUsers; ++tag) {
        // Bit tag - 1 marks a section that was sent: 0x5 stands for sections 1 and 3.
        if (!(change.sections & (1u << (tag - 1)))) continue;
        m_Log.Event("config diff section=" + std::to_string(tag) +
                    " bytes=" + DiffRanges(before.section(tag), change.config.section(tag)));
    }
    std::string flags;
    for (uint8_t f : change.flags.bytes) flags += (flags.empty() ? "" : ",") + std::to_string(f);
    m_Log.Event("config flags=" + flags);
    // Ours to keep: the port the recorder really listens on.
    change.config.systemConfig().setU16(oku::dvr_system::kServerPort, static_cast<uint16_t>(GetPort()));
    oku::RecorderConfig applied;
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        m_Config = change.config;
        applied = m_Config;
    }
    m_Log.Event("config changed sections=" + Hex(change.sections));
    ReplyAll(ConfigRefreshMessage(m_SignalMask.load(), applied));
}

// Text for the log alone; handling a request does not depend on it. Empty for codes without a case
// here and for most bodies of the wrong size.
std::string RecorderSim::Detail(uint16_t code, std::span<const uint8_t> p) const {
    switch (code) {
        case kCodeMainDataConnect: {
            MainDataBody f{};
            if (!ReadConnectBody(p, &f)) return {};
            return "mode=" + std::to_string(f.mode) + " speed=" + std::to_string(f.speedClass) +
                   " mask=" + Hex(f.cameraMask);
        }
        case kCodeCameraRequest: {
            // There is no session here to tell the path, so the length decides: the two TCP sizes
            // are read as TCP, others as the modem's layout.
            if (p.size() == kCameraTcpLeast || p.size() == kCameraTcpSize)
                return "mask=" + Hex(oku::bytes::loadLe16(p.data() + kCameraMaskAt));
            CameraRequestModemBody f{};
            return ReadBody(p, &f) ? "mask=" + Hex(f.mask) : std::string();
        }
        case kCodeRelayRequest: {
            RelayRequestBody f{};
            return ReadBody(p, &f)
                       ? "output=" + std::to_string(f.output) + " state=" + std::to_string(f.state)
                       : std::string();
        }
        case kCodeControlLock:
            return p.size() > sizeof(RequestHead) ? "tool=" + std::to_string(p[sizeof(RequestHead)])
                                                  : std::string();
        case kCodeControlState: {
            ToolBody f{};
            return ReadBody(p, &f) ? "tool=" + std::to_string(f.tool) + " state=" + std::to_string(f.state)
                                   : std::string();
        }
        case kCodeSpeed:
        case kCodeModemSpeed: {
            SpeedBody f{};
            return ReadBody(p, &f) ? "speed=" + std::to_string(f.speed) : std::string();
        }
        case kCodeColorAdjust: {
            // camera, then the colour block: brightness, contrast, sharpness, hue, sixth, saturation
            constexpr size_t kBlockAt = sizeof(RequestHead) + 1;
            // The size must match exactly, so the six values below are within the payload.
            if (p.size() != kBlockAt + oku::camera_record::kColourBlockSize) return {};
            std::string d = "camera=" + std::to_string(p[sizeof(RequestHead)]) + " values=";
            // Each value is four little-endian bytes read as signed, so FF FF FF FF shows as -1.
            // The digest that follows covers the whole block.
            for (size_t i = 0; i < 6; ++i)
                d += (i ? "," : "") +
                     std::to_string(int32_t(oku::bytes::loadLe32(p.data() + kBlockAt + 4 * i)));
            return d + " block=" + LogDigest(p.subspan(kBlockAt));
        }
        case kCodeConfigRestore: {
            if (p.size() <= sizeof(RequestHead)) return {};
            // The sections belong to sub-command 1; any other is shown by its number.
            if (p[sizeof(RequestHead)] != 1) return "sub=" + std::to_string(p[sizeof(RequestHead)]);
            oku::RecorderConfig c;
            if (!ReadRestoreSections(p, c)) return "sub=1 malformed";
            std::string d = "sub=1";
            // A digest for each section lets a test compare them without the contents, accounts
            // included, going into the log.
            for (int tag = 1; tag <= 4; ++tag)
                d += " s" + std::to_string(tag) + "=" + LogDigest(c.section(tag));
            return d;
        }
        case kCodePtz: {
            PtzBody f{};
            // p[0] is the kind byte of the request head, which is not part of PtzBody.
            return ReadBody(p, &f) ? "kind=" + std::to_string(p[0]) + " camera=" + std::to_string(f.camera) +
                                         " function=" + std::to_string(f.function)
                                   : std::string();
        }
        default:
            return {};
    }
}

// The common entry for requests of logged-in clients. The connection type serves the log alone; a
// negative one stands for the session's command type.
int RecorderSim::HandleRequest(Session& session, std::span<const uint8_t> payload, short connectionType) {
    uint8_t kind = 0;
    uint16_t code = 0;
    const std::string type = session.via == Session::Via::kModem
                                 ? std::string("modem")
                                 : std::to_string(connectionType >= 0 ? connectionType : session.commandType);
    // A message without a readable head is logged and otherwise ignored.
    if (!oku::link::ReadRequestHeader(payload.data(), payload.size(), &kind, &code)) {
        m_Log.Received(type, payload);
        return 1;
    }
    m_Log.Received(type, payload, Detail(code, payload));
    // Copied under the lock and called without it, since many handlers take m_StateLock
    // themselves.
    RequestHandler handler;
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        auto it = m_Requests.find(code);
        if (it != m_Requests.end()) handler = it->second;
    }
    return handler ? handler(*this, session, payload) : 1;
}

// ---- cameras, store, alarms --------------------------------------------------------------------------

void RecorderSim::CameraLoop() {
    // A whole number of milliseconds: 30 frames a second give 33 ms. The rate must be at least 1,
    // as it is a divisor here and in Tick.
    const auto period = std::chrono::milliseconds(1000 / m_Options.fps);
    auto next = std::chrono::steady_clock::now();
    for (int tick = 0;; ++tick) {
        {
            std::unique_lock<std::mutex> lk(m_CameraLock);
            // True just when the stop flag is set; a timeout gives false and goes on to the next
            // frame. The first wait ends at once, as `next` starts at the present time.
            if (m_CameraWake.wait_until(lk, next, [this] { return m_CameraStop; })) return;
        }
        // Counting on from the planned time rather than from now keeps small delays from adding
        // up.
        next += period;
        // A loaded machine skips frames rather than sending a burst of old ones.
        const auto now = std::chrono::steady_clock::now();
        // With a period of 40 ms, a tick that took 100 ms leaves `next` 60 ms behind; it moves to
        // 40 ms from now and the missed frames are dropped.
        if (next < now) next = now + period;
        SYSTEMTIME t = oku::localTime();
        Tick(t, tick);
    }
}

// One round over the cameras: encode, store, keep as the latest picture and send, then the
// once-a-second work.
void RecorderSim::Tick(const SYSTEMTIME& now, int tick) {
    struct Want {
        long peer;
        uint32_t mask;
    };
    std::vector<Want> wants;
    std::vector<long> audio;
    bool modemWants = false;
    // Sessions are copied into plain lists so that no lock is held while encoding and sending.
    // Command types other than the main one get no live frames.
    for (auto& s : Sessions()) {
        if (s->via == Session::Via::kModem)
            modemWants = modemWants || s->cameraMask.load() != 0;
        else if (s->commandType == kTypeMainCommand)
            wants.push_back({s->peer, s->cameraMask.load()});
    }
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        audio.assign(m_AudioPeers.begin(), m_AudioPeers.end());
    }
    const bool silent = m_Silent.load();
    std::vector<uint8_t> payload;
    for (int c = 0; c < m_Options.cameras; ++c) {
        bool wanted = modemWants;
        for (auto& w : wants) wanted = wanted || (w.mask & (1u << c));
        // A camera nobody asks for is not encoded unless a store records it, so its entry in
        // m_Latest may be old. One modem session with any mask makes all cameras wanted.
        if (!wanted && !m_Store) continue;
        if (!m_Encoder->Encode(c, now, payload)) continue;
        if (m_Store) {
            uint8_t side1[16], side2[16];
            oku::storetool::SideBlocks(c, now, side1, side2);
            tagFrameInfo info{};
            info.time = now;
            info.nCamera = static_cast<uint8_t>(c);
            info.nFlags = oku::storetool::kFrameFlags;
            info.nLength = static_cast<int32_t>(payload.size());
            const int r = m_Store->SaveCurImage(&info, side1, side2, payload.data(), 4);
            // The first failure is logged and later ones are not, as they could come with each
            // frame. Storing is still tried.
            if (r != SAVE_DONE && !m_StoreFailed) {
                m_StoreFailed = true;
                m_Log.Event("store: frame not stored (" + std::to_string(r) + ")");
            }
        }
        {
            std::lock_guard<std::mutex> g(m_StateLock);
            // Kept for LatestFrame, which other threads call; modem sessions get nothing from the
            // sends below.
            m_Latest[static_cast<size_t>(c)] = payload;
        }
        // A silent recorder still records and keeps its latest pictures; it just stops sending.
        if (silent) continue;
        std::vector<std::vector<uint8_t>> messages;
        for (auto& w : wants) {
            if (!(w.mask & (1u << c))) continue;
            // Built for the first client that wants this camera and shared by the rest, so they
            // all get the same bytes and the same send time.
            if (messages.empty()) {
                const auto sent = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
                messages = LiveFrameMessages(
                    static_cast<uint8_t>(c), kSizeClass, static_cast<uint16_t>(m_Options.width),
                    static_cast<uint16_t>(m_Options.height),
                    WithSendStamp(payload, static_cast<uint64_t>(sent.count())), m_PieceSize.load());
            }
            // The camera number is also the connection type, and a client that has not opened that
            // connection does not hold up the others.
            for (auto& m : messages) Server::Send(m.data(), m.size(), static_cast<short>(c), nullptr, w.peer);
        }
    }
    // Once a second: the recorder's sound to the two-way audio clients, and the timed alarm.
    if (tick % m_Options.fps != 0) return;
    const int second = tick / m_Options.fps;
    if (!silent && !audio.empty()) {
        uint8_t sound[kSoundBytes];
        oku::storetool::SoundBlock(0, now, sound);
        const auto m = AudioBlockMessage(0, std::span<const uint8_t, kSoundBytes>(sound, kSoundBytes));
        for (long peer : audio) Server::Send(m.data(), m.size(), kTypeAudioData, nullptr, peer);
    }
    // No alarm at second 0. With an interval of 10 and 4 cameras, seconds 10, 20, 30 and 40 report
    // cameras 1, 2, 3 and 0.
    if (m_Options.alarmEverySeconds > 0 && second > 0 && second % m_Options.alarmEverySeconds == 0)
        PushAlarm(static_cast<uint8_t>((second / m_Options.alarmEverySeconds) % m_Options.cameras), 1, 0);
}

// Sends one alarm notice to the modem sessions, over the call they have open, and to the alarm
// host. The result speaks for the host alone: it is false without a host, even if a modem session
// got the notice.
bool RecorderSim::PushAlarm(uint8_t camera, uint8_t kind, uint8_t sensor) {
    oku::link::AlarmNotice notice;
    notice.camera = camera;
    notice.port = static_cast<uint16_t>(GetPort());
    notice.kind = kind;
    notice.sensor = sensor;
    const auto message = oku::link::AlarmNoticeMessage(notice);
    std::string host;
    int port = 0;
    {
        // Host and port are read together under their lock, so a change of target cannot pair the
        // old host with the new port.
        std::lock_guard<std::mutex> g(m_AlarmTargetLock);
        host = m_AlarmHost;
        port = m_AlarmPort;
    }
    for (auto& s : Sessions())
        if (s->via == Session::Via::kModem) Reply(*s, message);
    if (host.empty()) return false;
    // 1 means that the link took the notice for sending, not that it has arrived.
    const bool queued = SetAlarm(host.c_str(), port, message.data(), message.size()) == 1;
    m_Log.Event("alarm camera=" + std::to_string(camera) + " to " + host + ":" + std::to_string(port) +
                (queued ? "" : " refused"));
    return queued;
}

}  // namespace oku::recsim
