// Times of the remote backup tests: January 2003, day d.
#pragma once

#include <cstdint>

#include "platform/Win32Types.h"

namespace remotetest {

inline SYSTEMTIME At(int d, int h, int mi, int s = 0) {
    SYSTEMTIME t{};
    t.wYear = 2003;
    t.wMonth = 1;
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

}  // namespace remotetest
