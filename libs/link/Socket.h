// One TCP socket of the link, over POSIX sockets: Nagle off, sends that wait a bounded time for
// buffer space, receives with an overall deadline, connects with a deadline. A thread blocked in a
// receive or an accept is woken by Shutdown from another thread; the handle is closed only once no
// thread uses it any more.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace oku::link {
class LinkReassembler;
struct Handshake;
}  // namespace oku::link

// IPv4 addresses travel as the 4 bytes of the socket address, first octet first, read as a
// little-endian u32 (127.0.0.1 is 0x0100007F). They are kept in a `long`, 0 to 0xFFFFFFFF.

// The library's start-up object. POSIX sockets need no start-up; it only records that the library
// is ready, which KorvoSocketInit reports.
class WinSockInit {
public:
    WinSockInit();
    ~WinSockInit();
    bool started;
};

class Socket {
public:
    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // All return 1 for success, 0 for failure unless noted.
    int Create();                             // IPv4 stream socket with TCP_NODELAY
    int Bind(int port, int loopback);         // port 0 = any; loopback: 127.0.0.1, else any address
    int Connect(const char* host, int port);  // dotted text or a host name (first address)
    int Connect(long address, int port);
    int Listen();  // backlog 5
    // Blocking; null once the listening socket is shut down or closed, whatever accept then reports.
    Socket* Accept();
    int SetTimeouts(int milliseconds);  // receive deadline of later receives; 0 = none
    // 1 all sent; -1 nothing could be sent within the send wait, or an error before any byte went out;
    // 0 only part went out (the stream is broken and the connection must be closed).
    int SendAll(const void* data, unsigned long length);
    // Exactly `length` bytes within the receive deadline; 0 on close, error or time-out.
    int ReceiveAll(void* buffer, unsigned long length);
    // Some bytes, waiting at most `timeoutMs` (negative: no limit). >0 bytes read, 0 closed by the
    // peer, -1 error or time-out.
    long ReceiveSome(void* buffer, unsigned long length, int timeoutMs);
    int Close();
    int Shutdown();

    long PeerAddress() const;   // 0 when there is no peer
    long LocalAddress() const;  // the address this connected socket goes out from; 0 when none
    int LocalPort() const;      // 0 when not bound
    // 0 for a dotted address or an unknown name; otherwise the name's first address.
    static long ResolveHost(const char* text);
    // Dotted text or a host name to an address; false when it cannot be had.
    static bool LookupHost(const char* text, long* address);

    void SetConnectTimeout(int milliseconds) { m_ConnectTimeout = milliseconds; }
    void SetSendWait(int milliseconds) { m_SendWait = milliseconds; }
    int Handle() const { return m_hSocket.load(); }

protected:
    explicit Socket(int handle);

    std::atomic<int> m_hSocket;
    std::atomic<bool> m_Shut{false};  // Shutdown or Close was called; Create clears it
    int m_Timeout = 0;
    int m_ConnectTimeout = 5000;
    int m_SendWait = 2000;
};

namespace oku::link {

// Reads until `reader` holds one whole message, within `timeoutMs` overall (0: no limit). 1 with
// the payload (valid until the reader's next use), 0 on close, error, time-out or oversize.
int ReceiveMessage(Socket& socket, LinkReassembler& reader, int timeoutMs, const uint8_t** payload,
                   uint32_t* length);

// A receive thread's loop: reads messages until the peer closes, a read fails, a message exceeds the
// reader's limit, the stop byte asks, or `deliver` returns false; one pump step after each message.
void ReceiveMessages(Socket& socket, LinkReassembler& reader, const Handshake& hs,
                     const std::function<bool(unsigned char*, uint32_t)>& deliver);

// "a.b.c.d" of an address kept as above.
void AddressText(long address, char* text, unsigned long size);

}  // namespace oku::link
