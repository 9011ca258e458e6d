/*
 * Supplies the recording server and client that the link tests run against each other, and plain
 * socket helpers for playing a misbehaving peer. The two classes override the library's callbacks
 * to store what arrives, and answer or build the first message of each connection, so a test only
 * has to open types and look at the records. Callbacks may come on other threads, so the records
 * are kept under each object's m_Mutex and handed out as copies. Connection counts are read under
 * the library's own m_Lock instead. The socket helpers that read work against one overall
 * deadline.
 */
#include "LinkFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace linktest {

oku::link::LinkSettings FastSettings() {
    oku::link::LinkSettings s;
    // The waits are upper bounds for a slow machine, not delays; a test that is about a timeout
    // shortens it in its own copy.
    s.connectTimeoutMs = 5000;
    s.answerTimeoutMs = 10000;
    s.sendWaitMs = 2000;
    s.ageingPeriodMs = 0;  // tests drive the ticks
    return s;
}

int TestServer::Receive(unsigned char* data, unsigned long length, short type, long) {
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Requests.push_back({type, 0, std::vector<uint8_t>(data, data + length)});
    return 1;
}

int TestServer::Send(const unsigned char* data, unsigned long length, short type, ServerClient* client,
                     long peer) {
    // Without a client the bytes are a test's own and go out unchanged. With one the call is taken
    // as the answer to a first message, and the given data is replaced by the answer below.
    if (!client) return Server::Send(data, length, type, client, peer);
    if (refuseFirst) return 0;
    // The type follows the OK, low byte first: type 17 gives 'O', 'K', 17, 0.
    const uint8_t ok[] = {'O', 'K', static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
    auto m = oku::link::MakeLinkMessage(ok);
    return Server::Send(m.data(), m.size(), type, client, peer);
}

void TestServer::Close() {
    std::lock_guard<std::mutex> g(m_Mutex);
    ++m_Closes;
}

void TestServer::DisConnect(long peer, short type) {
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Disconnects.emplace_back(peer, type);
}

int TestServer::Count() {
    // The connection list belongs to the base class, so its m_Lock is taken here, not the m_Mutex
    // that guards the records.
    oku::MutexLock g(m_Lock);
    return static_cast<int>(m_Connections.size());
}

std::vector<Message> TestServer::Requests() {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Requests;
}

std::vector<std::pair<long, short>> TestServer::Disconnects() {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Disconnects;
}

int TestServer::Closes() {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Closes;
}

int TestClient::Send(const unsigned char* data, unsigned long length, short type,
                     CConnectClient* connection) {
    // A connection together with a length of 0 asks for that type's first message, which is built
    // below. Other calls already carry their bytes.
    if (!connection || length != 0) return CClient::Send(data, length, type, connection);
    using namespace oku::link;
    std::vector<uint8_t> m;
    if (IsCameraType(type)) {
        m = CameraConnectRequest(static_cast<uint16_t>(type));
    } else if (type == kTypeMainData) {
        m = MainDataConnectRequest(1, 0, 0xFFFF);
    } else if (type == kTypeMainCommand) {
        m = LoginRequest("admin", "admin", static_cast<uint32_t>(GetLocalIP()));
    } else if (type == kTypeSearchData) {
        m = SearchDataConnectRequest();
    } else if (type == kTypeSearchCommand) {
        m = SearchLoginRequest("admin", "admin");
    } else if (type == kTypeBackupData) {
        m = BackupDataConnectRequest();
    } else if (type == kTypeBackupCommand) {
        m = BackupLoginRequest("admin", "admin", 0);
    } else if (type == kTypeAudioData) {
        m = AudioDataConnectRequest();
    } else if (type == kTypeAudioCommand) {
        m = AudioCommandConnectRequest();
    } else {
        // A type with no request of its own still gets a plain connect request carrying its
        // number.
        m = MakeConnectRequest(0, static_cast<uint16_t>(type));
    }
    return CClient::Send(m.data(), m.size(), type, connection);
}

int TestClient::Receive(unsigned char* data, unsigned long length, short value, short extra) {
    // An answer to a first message is judged, not recorded: 1 accepts the connection and 0 makes
    // Start fail. The length is tested first so that a short answer is not read past its end.
    if (extra == -1) return length >= 2 && data[0] == 'O' && data[1] == 'K';
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Messages.push_back({value, extra, std::vector<uint8_t>(data, data + length)});
    return 1;
}

void TestClient::DisConnect(short value) {
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Disconnects.push_back(value);
}

int TestClient::ReceiveAlarm(unsigned char* data, unsigned long length, long peer) {
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Alarms.emplace_back(std::vector<uint8_t>(data, data + length), peer);
    return 1;
}

int TestClient::Count() {
    oku::link::TrackedLock g(m_Lock);
    return static_cast<int>(m_Connections.size());
}

std::vector<Message> TestClient::Messages() {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Messages;
}

std::vector<short> TestClient::Disconnects() {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Disconnects;
}

std::vector<std::pair<std::vector<uint8_t>, long>> TestClient::Alarms() {
    std::lock_guard<std::mutex> g(m_Mutex);
    return m_Alarms;
}

void TestClient::Forget() {
    // Clears the records only; open connections stay, so a test can use this in the middle of a
    // session.
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Messages.clear();
    m_Disconnects.clear();
    m_Alarms.clear();
}

bool TestClient::Open(int port, std::initializer_list<int> types, short value) {
    for (int t : types) {
        // Stops at the first refusal and leaves the connections opened before it in place. The
        // type is passed as the extra too, so a recorded message shows which connection it came
        // by.
        if (!Start("127.0.0.1", port, static_cast<short>(t), value, static_cast<short>(t))) {
            std::fprintf(stderr, "connection type %d to port %d refused\n", t, port);
            return false;
        }
    }
    return true;
}

bool TestClient::OpenMain(int port, short value) {
    using namespace oku::link;
    // The command connection goes first and the main data connection last; the tests rely on this
    // order when they look at the first and last request.
    if (!Open(port, {kTypeMainCommand}, value)) return false;
    for (int t = kTypeCameraFirst; t <= kTypeCameraLast; ++t)
        if (!Open(port, {t}, value)) return false;
    return Open(port, {kTypeMainData}, value);
}

int RawConnect(int port, const char* from) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_aton(from, &a.sin_addr);
    // The port is still 0 here, so the system picks the source port and only the source address is
    // fixed. The same structure is then refilled with the destination.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_aton("127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RawSend(int fd, const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // a false return instead of a signal that would end the test program.
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// One recv once the socket is readable before `end`; -2 when it does not become readable in time.
ssize_t RecvBefore(int fd, void* p, size_t n, std::chrono::steady_clock::time_point end) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd pf{fd, POLLIN, 0};
    // Time already used up has to be caught before poll, which would take a negative timeout as a
    // wait without end.
    if (left <= 0 || ::poll(&pf, 1, static_cast<int>(left)) <= 0) return -2;
    return ::recv(fd, p, n, 0);
}

bool ReadExact(int fd, uint8_t* p, size_t n, std::chrono::steady_clock::time_point end) {
    for (size_t at = 0; at < n;) {
        ssize_t r = RecvBefore(fd, p + at, n - at, end);
        // Timeout, end of stream and error all end the read as a failure. A request for 0 bytes
        // succeeds without touching the socket.
        if (r <= 0) return false;
        at += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

bool RawReadMessage(int fd, std::vector<uint8_t>* payload, int ms) {
    // The length and the payload share this one deadline, so a peer that sends slowly cannot
    // stretch the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t len[4];
    if (!ReadExact(fd, len, 4, end)) return false;
    payload->resize(oku::link::GetU32(len));
    return ReadExact(fd, payload->data(), payload->size(), end);
}

bool RawSeesClose(int fd, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t b[4096];
    for (;;) {
        ssize_t r = RecvBefore(fd, b, sizeof b, end);
        if (r == -2) return false;
        // An error such as a reset counts as closed, just like an orderly end. Data that still
        // arrives is thrown away and the wait goes on until the deadline.
        if (r <= 0) return true;
    }
}

}  // namespace linktest
