#include "libs/link/ModemResults.h"

#include <cctype>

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

    if (!u.empty() && u.size() <= 3 && u.find_first_not_of("0123456789") == std::string::npos) {
        r.numeric = true;
        r.code = std::stoi(u);
        switch (r.code) {
            case 0:
                r.result = ModemResult::Ok;
                break;
            case 1:
            case 5:
            case 10:
                r.result = ModemResult::Connect;
                break;
            case 2:
                r.result = ModemResult::Ring;
                break;
            case 3:
                r.result = ModemResult::NoCarrier;
                break;
            case 4:
                r.result = ModemResult::Error;
                break;
            case 6:
                r.result = ModemResult::NoDialtone;
                break;
            case 7:
                r.result = ModemResult::Busy;
                break;
            case 8:
                r.result = ModemResult::NoAnswer;
                break;
            default:
                r.result = ModemResult::Unknown;
                break;
        }
        return r;
    }
    if (StartsWith(u, "AT")) {
        r.result = ModemResult::Echo;
    } else if (u == "OK") {
        r.result = ModemResult::Ok;
    } else if (u == "CONNECT" || StartsWith(u, "CONNECT ") || StartsWith(u, "CONNECT/")) {
        r.result = ModemResult::Connect;
    } else if (u == "RING") {
        r.result = ModemResult::Ring;
    } else if (u == "NO CARRIER") {
        r.result = ModemResult::NoCarrier;
    } else if (u == "ERROR") {
        r.result = ModemResult::Error;
    } else if (u == "NO DIALTONE" || u == "NO DIAL TONE") {
        r.result = ModemResult::NoDialtone;
    } else if (u == "BUSY") {
        r.result = ModemResult::Busy;
    } else if (u == "NO ANSWER") {
        r.result = ModemResult::NoAnswer;
    }
    return r;
}

bool ResultLineReader::Push(char byte, ResultLine* line, bool* endedByCr) {
    if (byte != '\r' && byte != '\n') {
        if (m_Buf.size() < kMaxLine) {
            m_Buf.push_back(byte);
        } else {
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
