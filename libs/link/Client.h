// The client side of the recorder link: one CClient holds the connections of one session with one
// recorder (one connection per connection type and peer), runs a receive thread per data connection,
// sends to one connection or to every connection of a type, and tells the program once when the
// session ends. It also carries the pushed-alarm listener. Programs derive from it and override the
// virtuals below; each is called at a fixed point, on a fixed thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "libs/link/LinkReassembler.h"
#include "libs/link/LinkTypes.h"
#include "libs/link/Listener.h"
#include "libs/link/Socket.h"
#include "libs/link/WorkerThread.h"
#include "platform/ThreadSafety.h"

class CClient;

// One connection of a client. Owned by the client; a running receive thread keeps it alive until it
// has finished with it.
class CConnectClient {
public:
    CConnectClient(Socket* socket, CClient* owner, short extra);
    virtual ~CConnectClient();  // closes and deletes the socket
    CConnectClient(const CConnectClient&) = delete;
    CConnectClient& operator=(const CConnectClient&) = delete;

    oku::link::Handshake m_Thread;  // stop and state bytes of the receive thread
    Socket* m_pSocket;
    CClient* m_pOwner;
    long m_Peer = -1;   // the recorder's address once connected
    short m_Type = -1;  // the connection type once the first message went out
    short m_Extra;      // handed back to Receive
    long m_Value = -1;  // handed back to Receive and DisConnect (the program's tag, e.g. its slot)
    long m_Local = 0;   // the local address this connection goes out from
    oku::link::LinkReassembler m_Reader;
};

// The pushed-alarm listener of a client.
class CAlarmListener : public oku::link::Listener {
public:
    explicit CAlarmListener(CClient* owner) : m_pOwner(owner) {}
    CClient* m_pOwner;
};

class CClient {
public:
    CClient();
    explicit CClient(const oku::link::LinkSettings& settings);
    // Joins whatever threads are left. The owner calls Stop and AlarmStop first: the threads call the
    // derived class's overrides, which are gone by the time this runs.
    virtual ~CClient();
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // Called inside Start with length 0 and the new connection, holding the client's lock, on the
    // thread that called Start: the override builds the type's first message and sends it with the
    // base Send(message, its length, type, connection); 0 refuses the connection.
    // Called by the program with a built LinkMessage (length prefix included):
    // - with a connection: writes it there; 1 when it all went out, else 0;
    // - without one: writes it to every connection of the type; 1 when there was at least one and
    //   every write went out, else 0. A write that went out only in part closes that connection and
    //   ends the session (Stop, so DisConnect(-1) follows); a write that could not start within the
    //   send wait is dropped and ends nothing.
    virtual int Send(const unsigned char* data, unsigned long length, short type, CConnectClient* connection);
    // Inside Start, with the recorder's answer to the first message and extra = -1, on the thread
    // that called Start, without the client's lock (the override may take locks that its receive
    // threads hold while they send): non-zero keeps the connection, 0 refuses it. A Stop meanwhile
    // refuses it too.
    // On a data connection's receive thread, for every message (payload without its prefix; valid
    // only during the call), with the connection's value and extra, without any lock of the library's
    // (several receive threads call it at once): non-zero keeps receiving, 0 ends the connection.
    // The default returns 1.
    virtual int Receive(unsigned char* data, unsigned long length, short value, short extra);
    // Once per Stop, holding the client's lock, on the thread that ran Stop: the program's for an
    // explicit Stop (value -1), the receive thread of a lost connection of type 16, 18, 20, 22, 24
    // or 26 (that connection's value), or the thread whose send went out only in part (-1). After an
    // explicit Stop all receive threads have ended. The default does nothing.
    virtual void DisConnect(short value);
    // On the alarm listener's accept thread, without any lock, for each pushed alarm: its payload
    // (no prefix; valid only during the call) and the sender's address. The connection is closed
    // whatever it returns. The default returns 1.
    virtual int ReceiveAlarm(unsigned char* data, unsigned long length, long peer);

    // Opens one connection of `type`: connect, first message, the recorder's answer within the answer
    // time-out, and for a data type its receive thread. `value` and `extra` are the program's tags.
    // 1 when the connection is kept, 0 otherwise (nothing is left behind). The first Start after a
    // Stop joins the threads the old session left.
    int Start(const char* host, int port, short type, short value, short extra);
    int Start(long address, int port, short type, short value, short extra);
    // Closes every connection, joins the receive threads (unless called on one of them: they are then
    // joined by the next Stop, Start or the destructor) and raises DisConnect(-1) once. A Start under
    // way on another thread gives up at once (its connect or its wait for the answer is cut short). Never
    // call it while holding a lock that the overrides take.
    void Stop();
    // Removes every connection with that peer and type; losing a type 16, 18, 20, 22, 24 or 26
    // connection this way ends the session.
    void Delete(long peer, short type);
    // The peer of the first connection, 0 when there is none.
    long GetConnectedIP();
    // The local address for messages that carry it: that of the connection being opened (inside
    // Start), else of the first connection, else the machine's first non-loopback address, else 0.
    long GetLocalIP();

    // Listens for pushed alarms on the port (any local address; 0 picks a free port). Returns 1 also
    // when listening failed; the client then has no listener (AlarmPort() is 0).
    int AlarmStart(int port);
    // Stops and deletes the listener, waking a blocked accept or read. Harmless without one.
    void AlarmStop();
    // Reads one pushed alarm from an accepted socket and hands it to ReceiveAlarm; always closes and
    // deletes the socket. The verdict of ReceiveAlarm, 0 when reading failed.
    int AddAlarm(Socket* socket);
    int AlarmPort() const;

    static int KorvoSocketInit();
    // One message-pump step: the calling thread's pump (SetMessagePump), then a 1 ms pause.
    static void MSGPROCESSOR();
    // Installs the calling thread's pump step for MSGPROCESSOR; null removes it.
    static void SetMessagePump(void (*pump)());

    const oku::link::LinkSettings& Settings() const { return m_Settings; }

protected:
    using ConnectionPtr = std::shared_ptr<CConnectClient>;

    // Guards the connection list. Recursive: overrides called under it call back into Send.
    oku::link::TrackedMutex m_Lock;
    std::vector<ConnectionPtr> m_Connections OKU_GUARDED_BY(m_Lock);  // in the order they were opened
    std::atomic<bool> m_Stopping{false};
    CAlarmListener* m_pAlarm = nullptr;
    oku::link::LinkSettings m_Settings;

private:
    int Open(long address, int port, short type, short value, short extra);
    void ReceiveLoop(const ConnectionPtr& c);
    void ConnectionEnded(const ConnectionPtr& c);
    void EndSession(short value);

    CConnectClient* m_pOpening OKU_GUARDED_BY(m_Lock) = nullptr;  // the connection inside Start
    // The socket a Start is connecting or waiting on, for Stop to cut short; Start holds m_Lock while it
    // waits for the answer, so this has a lock of its own.
    oku::Mutex m_ConnectingLock;
    Socket* m_pConnecting OKU_GUARDED_BY(m_ConnectingLock) = nullptr;
    oku::link::ThreadGroup m_Threads;
    oku::Mutex m_AlarmLock;
    Socket* m_pAlarmSocket OKU_GUARDED_BY(m_AlarmLock) = nullptr;  // the alarm being read, woken by AlarmStop
    bool m_AlarmStopping OKU_GUARDED_BY(m_AlarmLock) = false;
};
