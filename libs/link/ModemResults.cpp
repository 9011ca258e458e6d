/*
 * Turns the bytes a modem sends into classified result lines. The reader gathers bytes up to a
 * line end and hands them to the classifier, which trims and upper-cases them, then tries them as
 * a number and after that as words. The buffer and its overflow flag are what carries over between
 * bytes.
 */
#include "libs/link/ModemResults.h"

#include <cctype>
#include <iterator>
#include <utility>

namespace oku::link {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

ResultLine ClassifyResultLine(std::string_view line) {
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    ResultLine r;
    r.text.reserve(line.size());
    for (char c : line) r.text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    const std::string& u = r.text;

    // Three digits at most, so stoi cannot overflow and the index is never negative. "007" becomes
    // 7, Busy; "9600" has four digits, goes on to the words and stays Unknown.
    if (!u.empty() && u.size() <= 3 && u.find_first_not_of("0123456789") == std::string::npos) {
        // By code; 9 and the numbers above 10 mean different things on different modems.
        static constexpr ModemResult kNumeric[] = {
            ModemResult::Ok,       ModemResult::Connect, ModemResult::Ring,       ModemResult::NoCarrier,
            ModemResult::Error,    ModemResult::Connect, ModemResult::NoDialtone, ModemResult::Busy,
            ModemResult::NoAnswer, ModemResult::Unknown, ModemResult::Connect,
        };
        r.numeric = true;
        r.code = std::stoi(u);
        r.result = r.code < static_cast<int>(std::size(kNumeric)) ? kNumeric[r.code] : ModemResult::Unknown;
        return r;
    }
    static constexpr std::pair<std::string_view, ModemResult> kWords[] = {
        {"OK", ModemResult::Ok},
        {"RING", ModemResult::Ring},
        {"NO CARRIER", ModemResult::NoCarrier},
        {"ERROR", ModemResult::Error},
        {"NO DIALTONE", ModemResult::NoDialtone},
        {"NO DIAL TONE", ModemResult::NoDialtone},
        {"BUSY", ModemResult::Busy},
        {"NO ANSWER", ModemResult::NoAnswer},
    };
    // The prefix alone marks an echo, whatever follows it. CONNECT needs an end, a space or a
    // slash after it, so "CONNECT 9600" matches and "CONNECTED" does not.
    if (StartsWith(u, "AT")) {
        r.result = ModemResult::Echo;
    } else if (u == "CONNECT" || StartsWith(u, "CONNECT ") || StartsWith(u, "CONNECT/")) {
        r.result = ModemResult::Connect;
    } else {
        for (const auto& [word, result] : kWords)
            if (u == word) r.result = result;
    }
    return r;
}

bool ResultLineReader::Push(char byte, ResultLine* line, bool* endedByCr) {
    if (byte != '\r' && byte != '\n') {
        if (m_Buf.size() < kMaxLine) {
            m_Buf.push_back(byte);
        } else {
            // 128 bytes still fit; the 129th sets the flag, which lasts until the line ends and
            // then drops all of it.
            m_Overflow = true;
        }
        return false;
    }
    const bool overflow = m_Overflow;
    m_Overflow = false;
    if (overflow) {
        m_Buf.clear();
        return false;
    }
    ResultLine r = ClassifyResultLine(m_Buf);
    m_Buf.clear();
    // In "OK\r\n" the carriage return reports the line and the line feed ends an empty one here,
    // so OK is reported once.
    if (r.text.empty()) return false;
    *line = std::move(r);
    if (endedByCr) *endedByCr = byte == '\r';
    return true;
}

void ResultLineReader::Clear() {
    m_Buf.clear();
    m_Overflow = false;
}

}  // namespace oku::link
