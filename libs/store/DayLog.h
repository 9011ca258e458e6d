// Daily failure log: fixed 96-byte records appended to one file per day under the system folder
// ("MS\yyyymmdd.lgr"), the first record of a file holding the day. Several threads and processes may
// log at once; each record lands whole in a slot of its own. The files go through the store's file layer.
#pragma once

#include <cstdint>
#include <string>

#include "libs/store/StoreFile.h"
#include "platform/ThreadSafety.h"
#include "platform/Win32Types.h"

#pragma pack(push, 1)
struct DayLogRecord {
    uint8_t source;
    SYSTEMTIME time;
    char text[78];
    uint8_t zero;
};
#pragma pack(pop)
static_assert(sizeof(DayLogRecord) == 96);

class CDayLog {
public:
    using Clock = SYSTEMTIME (*)();

    explicit CDayLog(int32_t source, Clock clock = nullptr);
    virtual ~CDayLog();
    CDayLog(const CDayLog&) = delete;
    CDayLog& operator=(const CDayLog&) = delete;

    // Appends one record with the formatted text (cut at 78 characters).
    void WriteLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsOpen() const;

private:
    void Open(const SYSTEMTIME& now) OKU_REQUIRES(s_Lock);

    // The log lock: serialises the writers of the process, whichever object they use.
    static oku::Mutex s_Lock;

    oku::store::StoreFile m_File OKU_GUARDED_BY(s_Lock);
    std::string m_Day OKU_GUARDED_BY(s_Lock);
    int32_t m_nSource;
    Clock m_Clock;
};
