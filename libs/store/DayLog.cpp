/*
 * Appends failure records to a log file for the current day, as told by the clock chosen at
 * construction. A log call takes the process-wide lock, opens another file when the date has
 * changed, formats its text into a zeroed record, then locks the file, derives the next slot from
 * the file's size and writes there. When no file could be opened, the message is dropped.
 */
#include "libs/store/DayLog.h"

#include <algorithm>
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

// A new or emptied file starts with the header record holding the day.
void WriteHeaderIfEmpty(oku::store::StoreFile& f, const std::string& day) {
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
    return m_File.isOpen();
}

CDayLog::~CDayLog() = default;

// The whole file is locked while a slot is chosen and written, so writers in other processes never
// pick the same slot; the lock goes with the process if it dies.
void CDayLog::Open(const SYSTEMTIME& now) {
    using oku::store::StoreFile;
    m_File.close();
    // The day is kept even if the open below fails, so WriteLog tries again only when the date
    // changes.
    m_Day = DayText(now);
    oku::store::FileLayer& layer = oku::store::CurrentFileLayer();
    const std::filesystem::path dir = oku::systemDir() / "MS";
    layer.makeFolders(dir);
    const std::filesystem::path file = oku::store::ResolveExisting(dir / (m_Day + ".lgr"));
    if (!m_File.open(file, StoreFile::kReadWrite, StoreFile::kNoRules, StoreFile::kCreateIfMissing)) return;
    const bool locked = m_File.lockAll();
    WriteHeaderIfEmpty(m_File, m_Day);
    if (locked) m_File.unlockAll();
}

void CDayLog::WriteLog(const char* format, ...) {
    oku::MutexLock lock(s_Lock);
    SYSTEMTIME now = m_Clock();
    if (DayText(now) != m_Day) Open(now);
    if (!m_File.isOpen()) return;

    DayLogRecord rec{};
    rec.source = static_cast<uint8_t>(m_nSource);
    rec.time = now;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A text of 78 characters or more fills the field without a terminator; the zero byte after it
    // ends the string.
    std::memcpy(rec.text, text, std::min(std::strlen(text), sizeof rec.text));

    const bool locked = m_File.lockAll();
    WriteHeaderIfEmpty(m_File, m_Day);
    if (const int64_t size = m_File.size(); size >= 0) {
        // Rounds up to a whole record: size 192 stays 192, while 200, a file with a partial record
        // at its end, gives (200 + 95) / 96 * 96 = 288.
        const int64_t at = (size + kRecord - 1) / kRecord * kRecord;
        m_File.writeAt(at, &rec, sizeof rec);
    }
    if (locked) m_File.unlockAll();
}
