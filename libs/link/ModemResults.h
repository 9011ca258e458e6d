// The result lines a Hayes modem sends in command mode, in word form (V1: "\r\nCONNECT 9600\r\n") or
// numeric form (V0: "1\r"), with the echo of our own commands mixed in (E1). A line ends at a carriage
// return or a line feed, whichever comes; empty lines are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oku::link {

enum class ModemResult {
    Ok,
    Connect,
    Ring,
    NoCarrier,
    Error,
    NoDialtone,
    Busy,
    NoAnswer,
    Echo,     // one of our commands coming back
    Unknown,  // anything else: information text, a maker's own result, noise
};

struct ResultLine {
    ModemResult result = ModemResult::Unknown;
    bool numeric = false;  // the V0 form; `code` holds the number
    int code = -1;
    std::string text;  // trimmed, upper case
};

// What a line says. The numeric codes taken are those every Hayes-compatible modem shares: 0 OK,
// 1 CONNECT, 2 RING, 3 NO CARRIER, 4 ERROR, 5 CONNECT 1200, 6 NO DIALTONE, 7 BUSY, 8 NO ANSWER and
// 10 CONNECT 2400. Makers give the other numbers different meanings (a connect speed on one modem,
// RINGING or VOICE on another), so they stay Unknown with `numeric` set: word results are needed to
// read them.
ResultLine ClassifyResultLine(std::string_view line);

// Cuts the bytes a modem sends into result lines, one byte at a time (so that the caller can stop
// reading at a CONNECT). Lines longer than kMaxLine are noise and are dropped whole.
class ResultLineReader {
public:
    static constexpr size_t kMaxLine = 128;

    // True when `byte` ended a line, which is then in `*line`; `endedByCr` tells whether it ended at a
    // carriage return (a word result is followed by a line feed then).
    bool Push(char byte, ResultLine* line, bool* endedByCr = nullptr);
    void Clear();

private:
    std::string m_Buf;
    bool m_Overflow = false;
};

}  // namespace oku::link
