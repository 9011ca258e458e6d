// The recorder side of the link: accepts the suite's connections on one port, answers each first
// message, receives requests on command connections, sends frames and replies on data connections,
// closes connection groups together, drops silent connections, and pushes alarms to clients' alarm
// ports. A recorder program derives from it and overrides the virtuals below.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "libs/link/LinkReassembler.h"
#include "libs/link/LinkTypes.h"
#include "libs/link/Listener.h"
#include "libs/link/Packet.h"
#include "libs/link/Socket.h"
#include "libs/link/WorkerThread.h"
#include "platform/ThreadSafety.h"

class Server;

// One accepted connection. Owned by the server; a running receive thread keeps it alive until it
// has finished with it.
class ServerClient {
public:
    ServerClient(Socket* socket, Server* owner);
    virtual ~ServerClient();  // closes and deletes the socket
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    oku::link::Handshake m_Thread;  // stop and state bytes of a command connection's receive thread
    Socket* m_pSocket;
    Server* m_pOwner;
    long m_Peer = -1;             // the client's address once its first message is in
    short m_Type = -1;            // the connection type from the first message
    std::atomic<long> m_Idle{0};  // ageing ticks since the last message
    oku::link::LinkReassembler m_Reader;
};

class ServerListener : public oku::link::Listener {
public:
    explicit ServerListener(Server* owner) : m_pOwner(owner) {}
    Server* m_pOwner;
};

// One queued alarm: where to and the whole message.
struct tagAlarmInfo {
    char address[20];  // dotted text of the target
    int32_t port;
    uint8_t message[oku::link::kAlarmSlotSize];
    uint32_t length;
};

class Server {
public:
    Server();
    // With alarm non-zero the alarm sender starts at once.
    explicit Server(unsigned char alarm);
    Server(unsigned char alarm, const oku::link::LinkSettings& settings);

    // With a first message, on that connection's handshake thread, no lock held: 0 refuses the
    // connection. With a request on a command connection, on its receive thread, no lock held: 0
    // ends the connection. The default returns 1.
    virtual int Receive(unsigned char* data, unsigned long length, short type, long peer);
    // Writes the bytes as given. With a client: there (the answer to a first message goes out this
    // way, on the handshake thread; the base sends the given bytes unchanged, so a recorder program
    // builds its answer in its overrides); 1 when it all went out, else 0. Without one: to every
    // connection of the type (of that peer when peer is non-zero), holding the connection lock; 1 when
    // there was at least one and every write went out, else 0. A write that went out only in part
    // closes that connection and its group, and raises DisConnect(its peer, type).
    virtual int Send(const unsigned char* data, unsigned long length, short type, ServerClient* client,
                     long peer);
    // After the last connection has been deleted, on the thread that deleted it. Default: nothing.
    virtual void Close();
    // After each connection has been accepted and kept, on its handshake thread. Default: nothing.
    virtual void Accept();
    // When a command connection ends (on its receive thread, after its group was closed), when the
    // program deletes a connection, or after a partly failed send to all (on the sending thread); no
    // lock held. Default: nothing.
    virtual void DisConnect(long peer, short type);
    // Stops what is left. The owner calls Stop first: the threads call the derived class's overrides.
    virtual ~Server();

    // Listens on the port (0 picks a free one; GetPort tells which) and starts the ageing timer. When
    // listening fails the server goes on without a listener.
    void Start(int port);
    // Stops the timer and the listener, closes every connection and joins the threads (unless called
    // on one of them). Command connections raise DisConnect as their threads end, Close after the last.
    void Stop();
    // Handshake of one accepted socket, on the calling thread: 1 kept, 0 refused (socket closed). The
    // first message may hold at most LinkSettings::maxFirstMessage payload bytes; a connection refused
    // for any reason (a duplicate among them) never reaches Receive or Send.
    int Add(Socket* socket);
    // Removes the first connection with that peer and type; for a command type its group is closed.
    // Raises DisConnect(peer, type), and Close when no connection is left.
    void Delete(long peer, short type);
    // One packet per command connection: 4 bytes of its peer address, type = the type's low byte,
    // key = the peer. Valid until the next call or Stop.
    const std::vector<CPacket>& GetConnectedIP();
    long GetPeerAddress(ServerClient* client);
    static long GetPeerAddress(const char* host);  // 0 for a dotted address or an unknown name
    // Queues a whole LinkMessage of at most 1,000 bytes for one delivery attempt to host:port.
    // 1 queued; 0 when 7 are pending, the message does not fit, or the host cannot be looked up.
    int SetAlarm(const char* host, int port, const unsigned char* data, unsigned long length);
    int _AlarmThreadRUN();
    void _AlarmThreadSTP();
    // One ageing pass (the timer runs it every ageing period).
    void CheckConnectState();
    int GetPort() const;

    static void TimerProc();  // one ageing pass on the started server
    static Server* GetInstance();
    static int KorvoSocketInit();
    static void MSGPROCESSOR();

    static std::atomic<Server*> Instance;

    const oku::link::LinkSettings& Settings() const { return m_Settings; }

protected:
    using ConnectionPtr = std::shared_ptr<ServerClient>;

    oku::Mutex m_Lock;  // guards the connection list and the handshake bookkeeping
    std::vector<ConnectionPtr> m_Connections OKU_GUARDED_BY(m_Lock);  // in the order they were accepted
    std::atomic<bool> m_Stopping{false};
    oku::link::LinkSettings m_Settings;

private:
    // A socket between its accept and the end of its handshake.
    struct Handshaking {
        Socket* socket;
        long peer;
        bool awaiting = true;  // no first message yet: it may lose its place to a newer connection
        bool dropped = false;  // it lost it
    };

    void OnAccepted(Socket* socket);
    // Books `socket` into the handshake table unless it is there; over the table's limits the oldest
    // awaiting handshake (of the peer, else of all) is dropped to make room.
    void EnterHandshakeLocked(Socket* socket, long peer) OKU_REQUIRES(m_Lock);
    std::list<Handshaking>::iterator FindHandshakeLocked(const Socket* socket) OKU_REQUIRES(m_Lock);
    void ReceiveLoop(const ConnectionPtr& c);
    void ConnectionEnded(const ConnectionPtr& c);
    std::vector<ConnectionPtr>::iterator CloseLocked(std::vector<ConnectionPtr>::iterator it)
        OKU_REQUIRES(m_Lock);
    void CloseGroupLocked(long peer, short type) OKU_REQUIRES(m_Lock);
    void StartTimer();
    void StopTimer();
    void AlarmRun();
    int PendingAlarmsLocked() const OKU_REQUIRES(m_AlarmLock) {
        return static_cast<int>(m_Alarms.size()) + (m_AlarmInFlight ? 1 : 0);
    }

    // Alarm sender.
    oku::link::Handshake m_AlarmThread;
    unsigned char m_AlarmOn;
    oku::Mutex m_AlarmLock;
    std::deque<std::unique_ptr<tagAlarmInfo>> m_Alarms OKU_GUARDED_BY(m_AlarmLock);  // oldest first
    bool m_AlarmInFlight OKU_GUARDED_BY(m_AlarmLock) = false;
    oku::CondVar m_AlarmWake;
    oku::link::ThreadGroup m_AlarmThreads;

    // Ageing timer.
    std::thread m_Timer;  // the owner's
    oku::Mutex m_TimerLock;
    oku::CondVar m_TimerWake;
    bool m_TimerOn OKU_GUARDED_BY(m_TimerLock) = false;

    std::vector<CPacket> m_Result;  // the owner's: GetConnectedIP and Stop
    ServerListener* m_pListener = nullptr;
    std::list<Handshaking> m_Handshaking OKU_GUARDED_BY(m_Lock);           // oldest first
    size_t m_Awaiting OKU_GUARDED_BY(m_Lock) = 0;                          // entries still awaiting
    std::vector<std::pair<long, short>> m_Opening OKU_GUARDED_BY(m_Lock);  // peer and type being answered
    // Group closes are numbered; a handshake that a close of its own group overtook is dropped, so a
    // connection answered just before its group closed never lingers on without it.
    uint64_t m_CloseSeq OKU_GUARDED_BY(m_Lock) = 0;
    // Peer and command type of the group.
    std::map<std::pair<long, short>, uint64_t> m_LastGroupClose OKU_GUARDED_BY(m_Lock);
    oku::link::ThreadGroup m_Threads;  // handshake and receive threads
};
