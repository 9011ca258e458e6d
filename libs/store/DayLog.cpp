#include "libs/store/DayLog.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/LocalTime.h"
#include "platform/Paths.h"

namespace {

constexpr int64_t kRecord = sizeof(DayLogRecord);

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

// A new or emptied file starts with the header record holding the day.
void WriteHeaderIfEmpty(const oku::File& f, const std::string& day) {
    if (f.size() != 0) return;
    uint8_t header[kRecord] = {};
    std::memcpy(header, day.data(), std::min<size_t>(day.size(), 8));
    f.writeAt(0, header, sizeof header);
}

}  // namespace

oku::Mutex CDayLog::s_Lock;

CDayLog::CDayLog(int32_t source, Clock clock) : m_nSource(source), m_Clock(clock ? clock : &oku::localTime) {
    oku::MutexLock lock(s_Lock);
    Open(m_Clock());
}

bool CDayLog::IsOpen() const {
    oku::MutexLock lock(s_Lock);
    return m_File.valid();
}

CDayLog::~CDayLog() = default;

void CDayLog::Open(const SYSTEMTIME& now) {
    m_File.close();
    m_Day = DayText(now);
    std::filesystem::path dir = oku::systemDir() / "MS";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = oku::resolveExisting(dir / (m_Day + ".lgr"));
    m_File = oku::File::open(file, O_RDWR | O_CREAT, 0644);
    if (!m_File) return;
    bool locked = LockFile(m_File.fd(), F_WRLCK);
    WriteHeaderIfEmpty(m_File, m_Day);
    if (locked) LockFile(m_File.fd(), F_UNLCK);
}

void CDayLog::WriteLog(const char* format, ...) {
    oku::MutexLock lock(s_Lock);
    SYSTEMTIME now = m_Clock();
    if (DayText(now) != m_Day) Open(now);
    if (!m_File) return;

    DayLogRecord rec{};
    rec.source = static_cast<uint8_t>(m_nSource);
    rec.time = now;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::memcpy(rec.text, text, std::min(std::strlen(text), sizeof rec.text));

    bool locked = LockFile(m_File.fd(), F_WRLCK);
    WriteHeaderIfEmpty(m_File, m_Day);
    if (const int64_t size = m_File.size(); size >= 0) {
        const int64_t at = (size + kRecord - 1) / kRecord * kRecord;
        m_File.writeAt(at, &rec, sizeof rec);
    }
    if (locked) LockFile(m_File.fd(), F_UNLCK);
}
