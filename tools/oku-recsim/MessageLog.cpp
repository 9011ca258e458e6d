/*
 * Builds the log's text lines and keeps the newest in memory; writers and readers on different
 * threads share them under one lock.
 */
#include "tools/oku-recsim/MessageLog.h"

#include "libs/link/LinkMessage.h"

namespace oku::recsim {

// A payload of 12 bytes with code 230 on type "main" gives "main 230 12"; one without a readable
// header gives "main - 1" for a single byte. The length counts the whole payload, header included.
std::string Describe(const std::string& type, std::span<const uint8_t> payload) {
    uint8_t kind = 0;
    uint16_t code = 0;
    std::string text = type + " ";
    if (oku::link::ReadRequestHeader(payload.data(), payload.size(), &kind, &code))
        text += std::to_string(code);
    else
        text += "-";
    return text + " " + std::to_string(payload.size());
}

void MessageLog::Received(const std::string& type, std::span<const uint8_t> payload,
                          const std::string& detail) {
    std::string line = "rx " + Describe(type, payload);
    if (!detail.empty()) line += " " + detail;
    Add(std::move(line));
}

void MessageLog::Sent(const std::string& type, std::span<const uint8_t> payload) {
    Add("tx " + Describe(type, payload));
}

void MessageLog::Event(const std::string& text) {
    Add(text);
}

// Adding and trimming happen under one lock, so Lines never returns more than the limit.
void MessageLog::Add(std::string line) {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Lines.push_back(std::move(line));
    while (m_Lines.size() > m_Limit) m_Lines.pop_front();
}

std::vector<std::string> MessageLog::Lines() {
    std::lock_guard<std::mutex> g(m_Lock);
    return {m_Lines.begin(), m_Lines.end()};
}

void MessageLog::Clear() {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Lines.clear();
}

}  // namespace oku::recsim
