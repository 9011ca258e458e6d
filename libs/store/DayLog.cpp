#include "libs/store/DayLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/LocalTime.h"
#include "platform/Paths.h"

namespace {

constexpr off_t kRecord = sizeof(DayLogRecord);

std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

std::string DayText(const SYSTEMTIME& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d%02d%02d", t.wYear, t.wMonth, t.wDay);
    return buf;
}

// The whole file is locked while a slot is chosen and written, so writers in other processes never
// pick the same slot; the lock goes with the process if it dies.
bool LockFile(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool WriteAll(int fd, const void* data, size_t size, off_t at) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// A new or emptied file starts with the header record holding the day.
void WriteHeaderIfEmpty(int fd, const std::string& day) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != 0) return;
    uint8_t header[kRecord] = {};
    std::memcpy(header, day.data(), std::min<size_t>(day.size(), 8));
    WriteAll(fd, header, sizeof header, 0);
}

}  // namespace

CDayLog::CDayLog(int32_t source, Clock clock) : m_nSource(source), m_Clock(clock ? clock : &oku::localTime) {
    std::lock_guard<std::mutex> lock(LogLock());
    Open(m_Clock());
}

CDayLog::~CDayLog() {
    Close();
}

void CDayLog::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void CDayLog::Open(const SYSTEMTIME& now) {
    Close();
    m_Day = DayText(now);
    std::filesystem::path dir = oku::systemDir() / "MS";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = oku::resolveExisting(dir / (m_Day + ".lgr"));
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) return;
    bool locked = LockFile(m_fd, F_WRLCK);
    WriteHeaderIfEmpty(m_fd, m_Day);
    if (locked) LockFile(m_fd, F_UNLCK);
}

void CDayLog::WriteLog(const char* format, ...) {
    std::lock_guard<std::mutex> lock(LogLock());
    SYSTEMTIME now = m_Clock();
    if (DayText(now) != m_Day) Open(now);
    if (m_fd < 0) return;

    DayLogRecord rec{};
    rec.source = static_cast<uint8_t>(m_nSource);
    rec.time = now;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::memcpy(rec.text, text, std::min(std::strlen(text), sizeof rec.text));

    bool locked = LockFile(m_fd, F_WRLCK);
    WriteHeaderIfEmpty(m_fd, m_Day);
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) {
        off_t at = (st.st_size + kRecord - 1) / kRecord * kRecord;
        WriteAll(m_fd, &rec, sizeof rec, at);
    }
    if (locked) LockFile(m_fd, F_UNLCK);
}
