/*
 * Accepts sockets, runs a first-message handshake for each on its own thread, and keeps the
 * accepted ones in a list searched by peer address and type. OnAccepted books the socket and
 * spawns Add; Add passes the first message through Receive and Send, lists the connection and, for
 * command types, starts ReceiveLoop. Handshake table, connection list and group close numbers
 * share m_Lock, which is released before Receive, DisConnect, Accept and Close are called. The
 * ageing timer and the alarm sender have their own threads and locks. Stop must run before a
 * derived class is destroyed, since those threads call its overrides.
 */
#include "libs/link/Server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "libs/link/LinkMessage.h"
#include "platform/Log.h"
#include "platform/Thread.h"

using oku::link::IsCommandType;
using oku::link::kStopAsked;

namespace {

WinSockInit s_ServerInit;

// Made as a temporary inside a log call: `text` lives only to the end of that full expression, so
// don't keep the pointer.
struct Address {
    char text[24];
    explicit Address(long peer) { oku::link::AddressText(peer, text, sizeof text); }
};

}  // namespace

std::atomic<Server*> Server::Instance{nullptr};

ServerClient::ServerClient(Socket* socket, Server* owner) : m_pSocket(socket), m_pOwner(owner) {}
ServerClient::~ServerClient() {
    delete m_pSocket;
}

Server::Server() : Server(0) {}
Server::Server(unsigned char alarm) : Server(alarm, oku::link::LinkSettings{}) {}
Server::Server(unsigned char alarm, const oku::link::LinkSettings& settings)
    : m_Settings(settings), m_AlarmOn(alarm) {
    if (m_AlarmOn) _AlarmThreadRUN();
}

// Instance is cleared only if it still points here; a server started later keeps its place.
Server::~Server() {
    Stop();
    _AlarmThreadSTP();
    Server* self = this;
    Instance.compare_exchange_strong(self, nullptr);
}

int Server::Receive(unsigned char*, unsigned long, short, long) {
    return 1;
}
void Server::Close() {}
void Server::Accept() {}
void Server::DisConnect(long, short) {}

int Server::KorvoSocketInit() {
    return s_ServerInit.started ? 1 : 0;
}
void Server::MSGPROCESSOR() {
    oku::link::PumpStep();
}
Server* Server::GetInstance() {
    return Instance.load();
}

// Acts on the server whose Start ran last, and does nothing when there is none.
void Server::TimerProc() {
    if (Server* s = Instance.load()) s->CheckConnectState();
}

long Server::GetPeerAddress(ServerClient* client) {
    return client && client->m_pSocket ? client->m_pSocket->PeerAddress() : 0;
}

long Server::GetPeerAddress(const char* host) {
    return Socket::ResolveHost(host);
}

int Server::GetPort() const {
    return m_pListener ? m_pListener->Port() : 0;
}

// Can be called again: the old timer and listener are gone before the new listener tries the port,
// which may be the same one.
void Server::Start(int port) {
    StopTimer();
    if (m_pListener) {
        m_pListener->Stop();
        delete m_pListener;
        m_pListener = nullptr;
    }
    // Cleared before the listener runs, or OnAccepted would delete the first sockets as if the
    // server were stopping.
    m_Stopping.store(false);
    auto* l = new ServerListener(this);
    if (l->Start(
            port, "link-accept", [this](Socket* s) { OnAccepted(s); }, m_Settings.handshakeWaitMs)) {
        m_pListener = l;
    } else {
        delete l;
    }
    Instance.store(this);
    StartTimer();
}

void Server::OnAccepted(Socket* socket) {
    m_Threads.JoinFinished();
    // Each handshake runs on its own thread, so a slow first message holds up nobody else's; the
    // handshake table bounds how many wait at once.
    {
        oku::MutexLock g(m_Lock);
        // Flag and table entry are handled under one lock. Stop sets the flag before it walks the
        // table, so either this sees the flag or Stop sees the entry and shuts the socket.
        if (m_Stopping.load()) {
            delete socket;
            return;
        }
        EnterHandshakeLocked(socket, socket->PeerAddress());
    }
    bool spawned = m_Threads.Spawn("link-handshake", [this, socket] { Add(socket); });
    if (!spawned) {
        OKU_LOG_WARN("link", "no thread for a handshake; connection closed");
        {
            oku::MutexLock g(m_Lock);
            auto it = FindHandshakeLocked(socket);
            // An Add on another thread may have dropped this entry already and lowered the count
            // with it; lowering it twice would break the limit.
            if (it->awaiting) --m_Awaiting;
            m_Handshaking.erase(it);
        }
        delete socket;
    }
}

std::list<Server::Handshaking>::iterator Server::FindHandshakeLocked(const Socket* socket) {
    return std::find_if(m_Handshaking.begin(), m_Handshaking.end(),
                        [&](const Handshaking& h) { return h.socket == socket; });
}

// Keeps m_Awaiting equal to the number of entries with `awaiting` set. At most one entry is
// dropped per newcomer, which is enough because the newcomer adds just one.
void Server::EnterHandshakeLocked(Socket* socket, long peer) {
    // Add books every socket, also those OnAccepted has booked before spawning it.
    if (FindHandshakeLocked(socket) != m_Handshaking.end()) return;
    size_t fromPeer = 0;
    for (auto& h : m_Handshaking)
        if (h.awaiting && h.peer == peer) ++fromPeer;
    const bool peerFull = fromPeer >= oku::link::kMaxPendingPerAddress;
    if (peerFull || m_Awaiting >= oku::link::kMaxPendingHandshakes) {
        // New entries go to the back, so the first match is the oldest. When both limits are
        // reached, the address that is over its own share loses one, not a stranger.
        for (auto& h : m_Handshaking) {
            if (!h.awaiting || (peerFull && h.peer != peer)) continue;
            // The entry stays in the list until its own thread erases it; only its claim on the
            // limits ends here. The thread finds `dropped` once the shutdown has ended its wait.
            h.awaiting = false;
            h.dropped = true;
            --m_Awaiting;
            h.socket->Shutdown();  // its thread refuses it
            OKU_LOG_INFO("link", "handshake from %s dropped for a newer connection (%s)",
                         Address(h.peer).text, peerFull ? "too many from that address" : "too many waiting");
            break;
        }
    }
    m_Handshaking.push_back({socket, peer});
    ++m_Awaiting;
}

int Server::Add(Socket* socket) {
    if (!socket) return 0;
    socket->SetSendWait(m_Settings.sendWaitMs);
    // From here the socket belongs to `c`. Any return that leaves no other reference to `c`
    // deletes the socket, so the caller must not touch it after a 0.
    auto c = std::make_shared<ServerClient>(socket, this);
    c->m_Reader.SetMaxPayload(m_Settings.maxFirstMessage);
    const long from = socket->PeerAddress();
    // Leaves the table (where the accept thread may have put it already) before `c` and with it the
    // socket can go, whichever way this returns.
    struct Leave {
        Server* s;
        Socket* socket;
        ~Leave() {
            oku::MutexLock g(s->m_Lock);
            auto it = s->FindHandshakeLocked(socket);
            if (it == s->m_Handshaking.end()) return;
            if (it->awaiting) --s->m_Awaiting;
            s->m_Handshaking.erase(it);
        }
    } leave{this, socket};
    uint64_t startSeq = 0;
    {
        oku::MutexLock g(m_Lock);
        if (m_Stopping.load()) return 0;
        EnterHandshakeLocked(socket, from);
        // Remembers the newest group close at this moment. With startSeq 5, a close of this group
        // numbered 6 happened during the handshake and refuses it below; one numbered 5 is past
        // and does not count.
        startSeq = m_CloseSeq;
    }
    short type = -1;
    auto refuse = [&](const char* why) {
        OKU_LOG_INFO("link", "connection from %s (type %d) refused: %s", Address(from).text, type, why);
        return 0;
    };

    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // Waits without m_Lock, so other handshakes can enter, and drop this one, in the meantime.
    const bool read =
        oku::link::ReceiveMessage(*socket, c->m_Reader, m_Settings.answerTimeoutMs, &payload, &length) != 0;
    {
        oku::MutexLock g(m_Lock);
        auto it = FindHandshakeLocked(socket);
        // Checked before `read`: the message may have come in just as the place was lost, and
        // m_Awaiting was lowered at the drop.
        if (it->dropped) return 0;  // reported as it was dropped
        if (read) {
            // With its first message in, the handshake no longer counts against the limits and
            // cannot be dropped for a newer one while the program answers.
            it->awaiting = false;
            --m_Awaiting;
        }
    }
    if (!read)
        return refuse(c->m_Reader.Broken() ? "first message over the size limit" : "no whole first message");
    c->m_Idle.store(0);
    uint16_t wireType = 0;
    if (!oku::link::ReadConnectionType(payload, length, &wireType)) return refuse("too short for its type");
    type = static_cast<short>(wireType);
    c->m_Type = type;
    c->m_Peer = from;

    // A duplicate is refused before the program sees anything of it: its bytes would otherwise be
    // taken for a request of the connection it duplicates.
    const std::pair<long, short> key{c->m_Peer, c->m_Type};
    {
        oku::MutexLock g(m_Lock);
        if (m_Stopping.load()) return 0;
        if (std::find(m_Opening.begin(), m_Opening.end(), key) != m_Opening.end())
            return refuse("duplicate of one being opened");
        for (auto& o : m_Connections)
            if (o->m_Peer == key.first && o->m_Type == key.second) return refuse("duplicate");
        // Reserves peer and type while Receive and Send run unlocked. A second handshake with the
        // same pair finds it here or in m_Connections, since the move from one to the other is a
        // single locked step.
        m_Opening.push_back(key);
    }
    // Each way out after the reservation must call this once, or that peer and type would be
    // refused as a duplicate from then on.
    auto opened = [&]() OKU_REQUIRES(m_Lock) {
        m_Opening.erase(std::find(m_Opening.begin(), m_Opening.end(), key));
    };
    if (!Receive(const_cast<unsigned char*>(payload), length, c->m_Type, c->m_Peer)) {
        oku::MutexLock g(m_Lock);
        opened();
        return refuse("refused by the program");
    }
    int answered = Send(payload, length, c->m_Type, c.get(), 0);
    // Raised only after the program has accepted the first message, and before the receive thread
    // begins to use the reader.
    c->m_Reader.SetMaxPayload(m_Settings.maxMessage);
    {
        oku::MutexLock g(m_Lock);
        opened();
        if (!answered) return refuse("no answer went out");
        if (m_Stopping.load()) return 0;
        auto closed =
            m_LastGroupClose.find({c->m_Peer, static_cast<short>(oku::link::GroupCommandType(c->m_Type))});
        if (closed != m_LastGroupClose.end() && closed->second > startSeq)
            return refuse("its group closed meanwhile");
        m_Connections.push_back(c);
    }
    // Only command connections are read from after the handshake; the others get no thread and are
    // just written to.
    if (IsCommandType(c->m_Type)) {
        bool started = m_Threads.Start(
            "link-srv-recv", c->m_Thread, [this, c] { ReceiveLoop(c); }, true, m_Settings.handshakeWaitMs);
        if (!started) {
            oku::MutexLock g(m_Lock);
            // Looked up afresh, because Delete may have taken it out since the lock was released.
            auto it = std::find(m_Connections.begin(), m_Connections.end(), c);
            if (it != m_Connections.end()) m_Connections.erase(it);
            c->m_pSocket->Shutdown();
            return refuse("no receive thread");
        }
    }
    // The receive thread is already running here, so a command connection's first request can
    // reach Receive before Accept is called.
    Accept();
    return 1;
}

// Runs until the stream ends, a stop is asked or Receive returns 0. The reference is to the copy
// held by the thread's lambda, which keeps the connection alive after it has left the list.
void Server::ReceiveLoop(const ConnectionPtr& c) {
    oku::link::ReceiveMessages(*c->m_pSocket, c->m_Reader, c->m_Thread,
                               [&](unsigned char* data, uint32_t length) {
                                   c->m_Idle.store(0);
                                   return Receive(data, length, c->m_Type, c->m_Peer) != 0;
                               });
    c->m_pSocket->Shutdown();
    ConnectionEnded(c);
}

// Returns the iterator to go on from. The erase moves the later elements, so callers must continue
// with the result and drop any reference into the list.
std::vector<Server::ConnectionPtr>::iterator Server::CloseLocked(std::vector<ConnectionPtr>::iterator it) {
    auto& c = *it;
    c->m_Thread.stop.store(kStopAsked);
    c->m_pSocket->Shutdown();
    // A command connection stays for its receive thread to remove (and to close its group).
    if (IsCommandType(c->m_Type)) return std::next(it);
    return m_Connections.erase(it);
}

void Server::CloseGroupLocked(long peer, short type) {
    // Numbered even when no connection matches, for the sake of handshakes under way. The first
    // close gets 1, which is above the startSeq of 0 held by a handshake begun before it.
    m_LastGroupClose[{peer, static_cast<short>(oku::link::GroupCommandType(type))}] = ++m_CloseSeq;
    for (auto it = m_Connections.begin(); it != m_Connections.end();) {
        if ((*it)->m_Peer == peer && oku::link::InSameGroup(type, (*it)->m_Type)) {
            it = CloseLocked(it);
        } else {
            ++it;
        }
    }
}

void Server::ConnectionEnded(const ConnectionPtr& c) {
    bool empty = false;
    {
        oku::MutexLock g(m_Lock);
        auto it = std::find(m_Connections.begin(), m_Connections.end(), c);
        // Taken out by Delete already, which reported it.
        if (it == m_Connections.end()) return;
        m_Connections.erase(it);
        // Skipped while stopping, as Stop closes all connections itself.
        if (IsCommandType(c->m_Type) && !m_Stopping.load()) CloseGroupLocked(c->m_Peer, c->m_Type);
        empty = m_Connections.empty();
    }
    // Called after the lock is released, so an override may call back into methods that take it.
    DisConnect(c->m_Peer, c->m_Type);
    if (empty) Close();
}

void Server::Delete(long peer, short type) {
    bool empty = false;
    {
        oku::MutexLock g(m_Lock);
        auto it = std::find_if(m_Connections.begin(), m_Connections.end(), [&](const ConnectionPtr& o) {
            return o->m_Peer == peer && o->m_Type == type;
        });
        if (it != m_Connections.end()) {
            // This copy keeps the connection alive past the erase, for the stop request and
            // shutdown that follow.
            ConnectionPtr c = *it;
            m_Connections.erase(it);
            // Its receive thread, if any, ends on the shut socket and finds it gone.
            c->m_Thread.stop.store(kStopAsked);
            c->m_pSocket->Shutdown();
            if (IsCommandType(type) && !m_Stopping.load()) CloseGroupLocked(peer, type);
        }
        empty = m_Connections.empty();
    }
    DisConnect(peer, type);
    if (empty) Close();
}

int Server::Send(const unsigned char* data, unsigned long length, short type, ServerClient* client,
                 long peer) {
    if (!data && length) return 0;
    if (client) {
        // Goes to the socket directly, without the list or m_Lock: during the handshake the client
        // is not listed yet.
        const int r = client->m_pSocket->SendAll(data, length);
        if (r == 0)
            OKU_LOG_WARN("link", "short send of %lu bytes to %s (type %d)", length,
                         Address(client->m_Peer).text, client->m_Type);
        return r == 1 ? 1 : 0;
    }

    bool any = false, allOut = true, failed = false;
    long failedPeer = 0;
    {
        // Held across all the writes, so the list cannot change under the loop and two sends to a
        // type cannot mix their bytes. Handshakes and closes wait meanwhile.
        oku::MutexLock g(m_Lock);
        for (auto it = m_Connections.begin(); it != m_Connections.end();) {
            auto& c = *it;
            if (c->m_Type != type || (peer != 0 && c->m_Peer != peer)) {
                ++it;
                continue;
            }
            any = true;
            int r = c->m_pSocket->SendAll(data, length);
            // A result other than 0 or 1 makes the call return 0 but leaves the connection listed;
            // only 0, a partial write, closes it.
            if (r != 1) allOut = false;
            if (r == 0) {
                // Part of a message went out: that stream is broken.
                OKU_LOG_WARN("link", "short send of %lu bytes to %s (type %d): its group closes", length,
                             Address(c->m_Peer).text, type);
                failed = true;
                failedPeer = c->m_Peer;
                it = CloseLocked(it);
                continue;
            }
            ++it;
        }
        if (failed && !m_Stopping.load()) CloseGroupLocked(failedPeer, type);
    }
    if (failed && !m_Stopping.load()) DisConnect(failedPeer, type);
    // With two connections of the type, results 1 and 1 give 1, while 1 and 0 give 0; no matching
    // connection gives 0 as well.
    return any && allOut ? 1 : 0;
}

const std::vector<CPacket>& Server::GetConnectedIP() {
    oku::MutexLock g(m_Lock);
    m_Result.clear();
    for (auto& c : m_Connections) {
        if (!IsCommandType(c->m_Type)) continue;
        uint8_t bytes[4];
        oku::link::PutU32(bytes, static_cast<uint32_t>(c->m_Peer));
        m_Result.emplace_back(bytes, 4, static_cast<unsigned char>(c->m_Type & 0xFF), c->m_Peer);
    }
    return m_Result;
}

// Relies on list order: a command connection raises its count, and data connections of the same
// peer after it copy the result. If the command goes from 2 to 3, they get 3. Data connections
// never count up by themselves.
void Server::CheckConnectState() {
    oku::MutexLock g(m_Lock);
    bool grouped = false;
    long groupPeer = 0, groupCount = 0;
    for (auto it = m_Connections.begin(); it != m_Connections.end();) {
        auto& c = *it;
        if (IsCommandType(c->m_Type)) {
            groupCount = ++c->m_Idle;
            groupPeer = c->m_Peer;
            grouped = true;
        }
        // Data connections that follow their command connection share its count.
        if (grouped && c->m_Peer == groupPeer) c->m_Idle.store(groupCount);
        // A count equal to the limit still stays; the next pass closes it. A command connection
        // remains listed after CloseLocked, and its data connections, having the same count, go in
        // the same pass.
        if (c->m_Idle.load() > oku::link::kIdleTicksAllowed) {
            it = CloseLocked(it);
            continue;
        }
        ++it;
    }
}

// The order matters: no more ageing, then the flag that turns away new work, then the listener,
// then the shutdowns that wake blocked threads, and the join last.
void Server::Stop() {
    StopTimer();
    m_Stopping.store(true);
    if (m_pListener) {
        m_pListener->Stop();
        delete m_pListener;
        m_pListener = nullptr;
    }
    {
        oku::MutexLock g(m_Lock);
        for (auto& h : m_Handshaking) h.socket->Shutdown();
        for (auto it = m_Connections.begin(); it != m_Connections.end();) it = CloseLocked(it);
    }
    // Joined without m_Lock, which the threads need in order to finish. A thread of the group
    // cannot join itself, so a Stop called from a callback leaves the joining out.
    if (!m_Threads.IsMember()) m_Threads.JoinAll();
    oku::MutexLock g(m_Lock);
    m_Result.clear();
}

void Server::StartTimer() {
    if (m_Settings.ageingPeriodMs <= 0) return;
    {
        oku::MutexLock g(m_TimerLock);
        m_TimerOn = true;
    }
    const auto period = std::chrono::milliseconds(m_Settings.ageingPeriodMs);
    m_Timer = oku::startThread("link-ageing", [this, period] {
        oku::MutexLock g(m_TimerLock);
        while (m_TimerOn) {
            // True means the timer was switched off, false that a full period passed and a pass is
            // due.
            if (m_TimerWake.waitFor(m_TimerLock, period,
                                    [&]() OKU_REQUIRES(m_TimerLock) { return !m_TimerOn; }))
                break;
            // Released for the pass, so StopTimer can clear the flag meanwhile and m_TimerLock is
            // never held while m_Lock is taken.
            g.unlock();
            CheckConnectState();
            g.lock();
        }
    });
}

void Server::StopTimer() {
    {
        oku::MutexLock g(m_TimerLock);
        m_TimerOn = false;
    }
    m_TimerWake.notify_all();
    // Waits for a pass in progress, so none runs after StopTimer returns. The lock is released by
    // then, as the timer thread needs it to leave.
    if (m_Timer.joinable()) m_Timer.join();
}

int Server::SetAlarm(const char* host, int port, const unsigned char* data, unsigned long length) {
    // Null data is allowed with length 0. The size limit protects the fixed message array filled
    // below.
    if (!host || (!data && length) || length > oku::link::kAlarmSlotSize || port <= 0 || port > 65535)
        return 0;
    {
        oku::MutexLock g(m_AlarmLock);
        // The alarm being delivered counts too: six queued and one in flight make 7, and the next
        // is refused. Checking now spares a lookup that would be for nothing.
        if (PendingAlarmsLocked() >= oku::link::kMaxPendingAlarms) return 0;
    }
    // The lookup may take the resolver's time; it runs outside the lock the sender needs.
    long address = 0;
    if (!Socket::LookupHost(host, &address)) return 0;
    auto a = std::unique_ptr<tagAlarmInfo>(new (std::nothrow) tagAlarmInfo{});
    if (!a) return 0;
    oku::link::AddressText(address, a->address, sizeof a->address);
    a->port = port;
    if (length) std::memcpy(a->message, data, length);
    a->length = static_cast<uint32_t>(length);
    {
        oku::MutexLock g(m_AlarmLock);
        // Checked again, because other callers may have filled the queue during the lookup.
        if (PendingAlarmsLocked() >= oku::link::kMaxPendingAlarms) return 0;
        m_Alarms.push_back(std::move(a));
    }
    m_AlarmWake.notify_all();
    return 1;
}

int Server::_AlarmThreadRUN() {
    if (!m_AlarmThreads.Start(
            "link-alarm-out", m_AlarmThread, [this] { AlarmRun(); }, false, m_Settings.handshakeWaitMs)) {
        _AlarmThreadSTP();
        return 0;
    }
    oku::MutexLock g(m_AlarmLock);
    m_Alarms.clear();
    return 1;
}

void Server::_AlarmThreadSTP() {
    {
        oku::MutexLock g(m_AlarmLock);
        // Set under the lock, so the sender cannot check its condition, miss the change and then
        // sleep through the wake-up.
        m_AlarmThread.stop.store(kStopAsked);
    }
    m_AlarmWake.notify_all();
    m_AlarmThreads.JoinAll();
    oku::MutexLock g(m_AlarmLock);
    // Alarms still waiting are discarded, not sent.
    m_Alarms.clear();
}

// Sends alarms one at a time, oldest first, through a single socket that is created and closed
// anew for each. A failed alarm is logged and not queued again.
void Server::AlarmRun() {
    Socket socket;
    socket.SetConnectTimeout(m_Settings.connectTimeoutMs);
    socket.SetSendWait(m_Settings.sendWaitMs);
    oku::MutexLock g(m_AlarmLock);
    for (;;) {
        m_AlarmWake.wait(m_AlarmLock, [&]() OKU_REQUIRES(m_AlarmLock) {
            return m_AlarmThread.StopAsked() || !m_Alarms.empty();
        });
        // A stop wins over waiting alarms, so shutdown is held up by at most the delivery in
        // progress.
        if (m_AlarmThread.StopAsked()) break;
        std::unique_ptr<tagAlarmInfo> a = std::move(m_Alarms.front());
        m_Alarms.pop_front();
        // Set in the same locked step as the pop, so the pending count does not dip: 7 stays 7
        // until the attempt is over.
        m_AlarmInFlight = true;
        g.unlock();
        // One attempt; connect and send have their own deadlines and run outside the lock.
        if (!socket.Create() || !socket.Bind(0, 0) || !socket.Connect(a->address, a->port)) {
            OKU_LOG_WARN("link", "alarm to %s:%d not delivered: %s", a->address, a->port,
                         std::strerror(errno));
        } else if (int r = socket.SendAll(a->message, a->length); r != 1) {
            OKU_LOG_WARN("link", "alarm to %s:%d not delivered: %s", a->address, a->port,
                         r == 0 ? "short send" : "no room to send");
        }
        socket.Close();
        a.reset();
        g.lock();
        m_AlarmInFlight = false;
    }
}
