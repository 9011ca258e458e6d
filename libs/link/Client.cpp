/*
 * Runs a client's link session with a recorder. Both Start forms lead to Open, which connects a
 * socket, has Send write the first message, passes the answer to Receive and only then lists the
 * connection, with a receive thread for data types. m_Lock guards the list; the socket being
 * opened and the pushed alarm being read have locks of their own, so another thread can cut those
 * waits short. Lost connections, Delete, partial sends and Stop can all lead to EndSession, which
 * empties the list and calls DisConnect.
 */
#include "libs/link/Client.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libs/link/LinkMessage.h"
#include "platform/Bytes.h"
#include "platform/Log.h"

using oku::link::IsCommandType;
using oku::link::kStopAsked;

namespace {

WinSockInit s_ClientInit;

// The first IPv4 address of an interface that is up and not the loopback, as the link keeps it.
long FirstInterfaceAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    long found = 0;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* b =
            reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
        found = static_cast<long>(oku::bytes::loadLe32(b));
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

CConnectClient::CConnectClient(Socket* socket, CClient* owner, short extra)
    : m_pSocket(socket), m_pOwner(owner), m_Extra(extra) {}

CConnectClient::~CConnectClient() {
    delete m_pSocket;
}

CClient::CClient() = default;

CClient::CClient(const oku::link::LinkSettings& settings) : m_Settings(settings) {}

CClient::~CClient() {
    AlarmStop();
    m_Stopping.store(true);
    {
        // The lock is given up before JoinAll, because an ending receive thread takes it in
        // ConnectionEnded. With the list emptied, that thread finds nothing to remove and returns
        // without calling DisConnect.
        oku::link::TrackedLock g(m_Lock);
        for (auto& c : m_Connections) {
            c->m_Thread.stop.store(kStopAsked);
            c->m_pSocket->Shutdown();
        }
        m_Connections.clear();
    }
    m_Threads.JoinAll();
}

int CClient::Receive(unsigned char*, unsigned long, short, short) {
    return 1;
}
void CClient::DisConnect(short) {}
int CClient::ReceiveAlarm(unsigned char*, unsigned long, long) {
    return 1;
}

int CClient::KorvoSocketInit() {
    return s_ClientInit.started ? 1 : 0;
}
void CClient::MSGPROCESSOR() {
    oku::link::PumpStep();
}
void CClient::SetMessagePump(void (*pump)()) {
    oku::link::SetThreadPump(pump);
}

int CClient::Start(const char* host, int port, short type, short value, short extra) {
    long address = 0;
    if (!Socket::LookupHost(host, &address)) return 0;
    return Open(address, port, type, value, extra);
}

int CClient::Start(long address, int port, short type, short value, short extra) {
    return Open(address, port, type, value, extra);
}

int CClient::Open(long address, int port, short type, short value, short extra) {
    // A new session must not meet a late receive thread of the old one.
    bool mayJoin = !m_Threads.IsMember() && !m_Lock.HeldHere();
    // After a stop all old threads are waited for. In a running session only finished ones are
    // collected, since the others are still receiving.
    if (m_Stopping.load() && mayJoin) {
        m_Threads.JoinAll();
    } else if (mayJoin) {
        m_Threads.JoinFinished();
    }
    m_Stopping.store(false);

    char where[24];
    oku::link::AddressText(address, where, sizeof where);
    auto* s = new Socket;
    s->SetConnectTimeout(m_Settings.connectTimeoutMs);
    s->SetSendWait(m_Settings.sendWaitMs);
    // From here on a Stop shuts the socket down, which ends the connect or the wait for the answer.
    bool stopped = false;
    if (s->Create()) {
        oku::MutexLock g(m_ConnectingLock);
        // Stop sets m_Stopping before it takes m_ConnectingLock. So either the flag is seen here,
        // or Stop finds m_pConnecting set and shuts that socket down; no stop falls between the
        // two.
        stopped = m_Stopping.load();
        if (!stopped) m_pConnecting = s;
    }
    auto untrack = [this] {
        oku::MutexLock g(m_ConnectingLock);
        m_pConnecting = nullptr;
    };
    if (stopped || !s->Bind(0, 0) || !s->Connect(address, port)) {
        if (stopped)
            OKU_LOG_INFO("link", "connect to %s:%d for type %d given up: stopped", where, port, type);
        else
            OKU_LOG_WARN("link", "connect to %s:%d for type %d failed: %s", where, port, type,
                         std::strerror(errno));
        // The pointer is cleared before the delete, so that a Stop on another thread cannot call
        // Shutdown on a deleted socket.
        untrack();
        delete s;
        return 0;
    }

    // Held through the first message and the wait for the answer, so another thread's Send on this
    // client waits that long too.
    oku::link::TrackedLock g(m_Lock);
    auto c = std::make_shared<CConnectClient>(s, this, extra);
    // Let go of the socket before `c` (declared earlier) deletes it.
    struct Untrack {
        decltype(untrack)& f;
        ~Untrack() { f(); }
    } untracking{untrack};
    c->m_Reader.SetMaxPayload(m_Settings.maxMessage);
    c->m_Reader.SetMessageLimit(m_Settings.messageLimit);
    c->m_Local = s->LocalAddress();
    // Lets GetLocalIP, when the override calls it while building its message, return this
    // connection's address before the connection is listed.
    m_pOpening = c.get();
    // On any failure `c` goes with this scope, and with it the socket.
    struct Opening {
        CConnectClient*& slot;
        ~Opening() { slot = nullptr; }
    } opening{m_pOpening};
    auto refused = [&](const char* why) {
        OKU_LOG_INFO("link", "type %d to %s:%d not kept: %s", type, where, port, why);
        return 0;
    };

    // The program's tag is known while it builds the first message (it may depend on it).
    c->m_Value = value;
    static const unsigned char kNothing[1] = {0};
    if (!Send(kNothing, 0, type, c.get())) return refused("the first message did not go out");
    c->m_Peer = s->PeerAddress();
    // Turns a duplicate away without waiting for an answer. The test is repeated after Receive,
    // because the list can change while the lock is free.
    for (auto& o : m_Connections)
        if (o->m_Peer == c->m_Peer && o->m_Type == type) return refused("already connected");
    c->m_Type = type;

    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (!oku::link::ReceiveMessage(*s, c->m_Reader, m_Settings.answerTimeoutMs, &payload, &length))
        return refused("no answer");
    // The program takes its own receive locks over the answer, and its receive threads hold those
    // while they send on this client: the answer goes over without the client's lock, or the two
    // would wait for each other.
    g.unlock();
    const int kept = Receive(const_cast<unsigned char*>(payload), length, value, -1);
    // The connection is not in the list yet, so an EndSession that ran while the lock was free
    // could not remove it. The flag and the list are therefore checked again before it is added.
    g.lock();
    if (!kept) return refused("the answer was refused");
    // Meanwhile the session may have been stopped, or the same type opened from another thread.
    if (m_Stopping.load()) return refused("stopped meanwhile");
    for (auto& o : m_Connections)
        if (o->m_Peer == c->m_Peer && o->m_Type == type) return refused("already connected");

    // Listed before the thread starts, so that ConnectionEnded can find it even when the first
    // read fails at once. The thread's lambda copies the shared pointer and keeps the connection
    // alive after it leaves the list.
    m_Connections.push_back(c);
    if (!IsCommandType(type)) {
        bool started = m_Threads.Start(
            "link-recv", c->m_Thread, [this, c] { ReceiveLoop(c); }, true, m_Settings.handshakeWaitMs);
        if (!started) {
            c->m_pSocket->Shutdown();
            m_Connections.erase(std::find(m_Connections.begin(), m_Connections.end(), c));
            return refused("no receive thread");
        }
    }
    return 1;
}

void CClient::ReceiveLoop(const ConnectionPtr& c) {
    const auto value = static_cast<short>(c->m_Value);
    oku::link::ReceiveMessages(
        *c->m_pSocket, c->m_Reader, c->m_Thread,
        [&](unsigned char* data, uint32_t length) { return Receive(data, length, value, c->m_Extra) != 0; });
    c->m_pSocket->Shutdown();
    ConnectionEnded(c);
}

void CClient::ConnectionEnded(const ConnectionPtr& c) {
    short value = -1;
    bool ends = false;
    {
        oku::link::TrackedLock g(m_Lock);
        auto it = std::find(m_Connections.begin(), m_Connections.end(), c);
        // Already taken out by Stop, Delete or a failed send: whoever did that reports it.
        if (it == m_Connections.end()) return;
        value = static_cast<short>(c->m_Value);
        ends = oku::link::EndsSession(c->m_Type);
        m_Connections.erase(it);
    }
    // The exchange returns the old flag, so one thread alone goes on to EndSession. If types 16
    // and 18 drop together, the first gets false and ends the session, the second gets true and
    // leaves.
    if (ends && !m_Stopping.exchange(true)) EndSession(value);
}

void CClient::Delete(long peer, short type) {
    short value = -1;
    bool ends = false;
    {
        oku::link::TrackedLock g(m_Lock);
        for (auto it = m_Connections.begin(); it != m_Connections.end();) {
            auto& c = *it;
            if (c->m_Peer != peer || c->m_Type != type) {
                ++it;
                continue;
            }
            value = static_cast<short>(c->m_Value);
            ends = ends || oku::link::EndsSession(c->m_Type);
            c->m_Thread.stop.store(kStopAsked);
            c->m_pSocket->Shutdown();
            // A receive thread holds its own reference, so the socket outlives this erase until
            // that thread is done. Its ConnectionEnded then finds no entry and reports nothing.
            it = m_Connections.erase(it);
        }
    }
    if (ends && !m_Stopping.exchange(true)) EndSession(value);
}

void CClient::Stop() {
    m_Stopping.store(true);
    {
        // An Open waiting for its answer holds m_Lock, which EndSession needs. Shutting its socket
        // down first ends that wait; otherwise Stop could block until the answer time-out.
        oku::MutexLock g(m_ConnectingLock);
        if (m_pConnecting) m_pConnecting->Shutdown();
    }
    EndSession(-1);
}

void CClient::EndSession(short value) {
    std::vector<ConnectionPtr> closing;
    {
        oku::link::TrackedLock g(m_Lock);
        // The swap empties the shared list under the lock, so threads woken by the shutdown find
        // themselves already removed and do not start a second EndSession.
        closing.swap(m_Connections);
        for (auto& c : closing) {
            c->m_Thread.stop.store(kStopAsked);
            c->m_pSocket->Shutdown();
        }
    }
    closing.clear();
    // Joining from a receive thread, or under the lock, could wait for a thread that waits for us.
    if (!m_Threads.IsMember() && !m_Lock.HeldHere()) m_Threads.JoinAll();
    // Taken only after the join, since receive threads need this lock to finish.
    oku::link::TrackedLock g(m_Lock);
    DisConnect(value);
}

int CClient::Send(const unsigned char* data, unsigned long length, short type, CConnectClient* connection) {
    if (!data && length) return 0;
    oku::link::TrackedLock g(m_Lock);
    if (connection) {
        const int r = connection->m_pSocket->SendAll(data, length);
        if (r == 0) OKU_LOG_WARN("link", "short send of %lu bytes on type %d", length, type);
        return r == 1 ? 1 : 0;
    }

    bool any = false, allOut = true, endSession = false;
    for (auto it = m_Connections.begin(); it != m_Connections.end();) {
        auto& c = *it;
        if (c->m_Type != type) {
            ++it;
            continue;
        }
        any = true;
        int r = c->m_pSocket->SendAll(data, length);
        // One failure makes the call return 0, but the loop still serves the other connections.
        // With results 1 and 0 for two connections, the first got the message, yet the return is
        // 0.
        if (r != 1) allOut = false;
        if (r == 0) {
            // Part of a message went out: that stream is broken, and with it the session.
            OKU_LOG_WARN("link", "short send of %lu bytes on type %d: the session ends", length, type);
            if (!m_Stopping.exchange(true)) endSession = true;
            c->m_Thread.stop.store(kStopAsked);
            c->m_pSocket->Shutdown();
            // A command connection has no receive thread to take it out, so that is done here. A
            // data connection stays listed until its own thread or EndSession removes it.
            if (IsCommandType(c->m_Type)) {
                it = m_Connections.erase(it);
                continue;
            }
        }
        ++it;
    }
    // EndSession joins threads only when the caller does not hold the lock, so it is released
    // first. If an outer call on this thread still holds it, the join is skipped.
    g.unlock();
    if (endSession) EndSession(-1);
    return any && allOut ? 1 : 0;
}

long CClient::GetConnectedIP() {
    oku::link::TrackedLock g(m_Lock);
    return m_Connections.empty() ? 0 : m_Connections.front()->m_Peer;
}

long CClient::GetLocalIP() {
    {
        oku::link::TrackedLock g(m_Lock);
        if (m_pOpening && m_pOpening->m_Local) return m_pOpening->m_Local;
        for (auto& c : m_Connections)
            if (c->m_Local) return c->m_Local;
    }
    return FirstInterfaceAddress();
}

int CClient::AlarmStart(int port) {
    AlarmStop();
    if (m_pAlarm) return 1;  // the old listener is still ending on its own thread
    {
        oku::MutexLock g(m_AlarmLock);
        // Cleared before the listener starts, because AddAlarm deletes incoming sockets while the
        // flag is set.
        m_AlarmStopping = false;
    }
    auto* l = new CAlarmListener(this);
    if (l->Start(
            port, "link-alarm-in", [this](Socket* s) { AddAlarm(s); }, m_Settings.handshakeWaitMs)) {
        m_pAlarm = l;
    } else {
        delete l;
    }
    return 1;
}

void CClient::AlarmStop() {
    if (!m_pAlarm) return;
    m_pAlarm->RequestStop();
    {
        oku::MutexLock g(m_AlarmLock);
        // Flag and socket are handled under one lock: an AddAlarm that has registered its socket
        // is woken, and a later one sees the flag and does not begin to read.
        m_AlarmStopping = true;
        if (m_pAlarmSocket) m_pAlarmSocket->Shutdown();
    }
    if (m_pAlarm->IsAcceptThread()) return;  // from ReceiveAlarm: the next AlarmStop from outside ends it
    m_pAlarm->Stop();
    delete m_pAlarm;
    m_pAlarm = nullptr;
}

int CClient::AlarmPort() const {
    return m_pAlarm ? m_pAlarm->Port() : 0;
}

int CClient::AddAlarm(Socket* socket) {
    if (!socket) return 0;
    {
        oku::MutexLock g(m_AlarmLock);
        if (m_AlarmStopping) {
            delete socket;
            return 0;
        }
        m_pAlarmSocket = socket;
    }
    const long peer = socket->PeerAddress();
    oku::link::LinkReassembler reader(m_Settings.maxAlarmMessage);
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    int verdict = 0;
    if (oku::link::ReceiveMessage(*socket, reader, m_Settings.answerTimeoutMs, &payload, &length)) {
        verdict = ReceiveAlarm(const_cast<unsigned char*>(payload), length, peer) ? 1 : 0;
    } else {
        char from[24];
        oku::link::AddressText(peer, from, sizeof from);
        OKU_LOG_INFO("link", "pushed alarm from %s dropped: no whole message within the limits", from);
    }
    {
        // Unregistered before the delete, so that AlarmStop cannot reach a deleted socket.
        oku::MutexLock g(m_AlarmLock);
        m_pAlarmSocket = nullptr;
    }
    delete socket;
    return verdict;
}
