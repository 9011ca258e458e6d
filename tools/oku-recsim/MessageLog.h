// The test recorder's log: one line per message it received (and per message it sent on a modem
// line, where the turn-taking is what tests look at), plus the sessions' events. Kept in memory for
// the control port; the newest lines are kept when it runs long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace oku::recsim {

class MessageLog {
public:
    explicit MessageLog(size_t limit = 50000) : m_Limit(limit) {}

    // "rx TYPE CODE LENGTH[ DETAIL]": TYPE the connection type or "modem", CODE "-" for a payload too
    // short to have one. DETAIL never holds a password.
    void Received(const std::string& type, std::span<const uint8_t> payload, const std::string& detail = {});
    void Sent(const std::string& type, std::span<const uint8_t> payload);
    void Event(const std::string& text);

    std::vector<std::string> Lines();
    void Clear();

private:
    void Add(std::string line);

    std::mutex m_Lock;
    std::deque<std::string> m_Lines;
    size_t m_Limit;
};

// "TYPE CODE LENGTH" of a payload, the common part of the lines above.
std::string Describe(const std::string& type, std::span<const uint8_t> payload);

}  // namespace oku::recsim
