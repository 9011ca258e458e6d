/*
 * Holds a link's login account in two fixed fields and builds from them the two forms in which it
 * leaves: the login request and the text handed to the search program. SetAccount has to come
 * before either, as the fields start out zeroed. Passwords are wiped with explicit_bzero because a
 * plain memset on memory about to be freed may be optimised away.
 */
#include "client/core/RecorderLinkState.h"

#include <string.h>

#include "common/core/SearchLaunch.h"
#include "libs/link/LinkMessage.h"
#include "platform/Cp949.h"

namespace oku::client {

RecorderLinkState::~RecorderLinkState() {
    ::explicit_bzero(m_Password, sizeof m_Password);
}

void RecorderLinkState::SetAccount(std::string_view id, std::string_view password) {
    // copyToField fills the whole field, the bytes after the text with zeros.
    copyToField(m_ID, sizeof m_ID, id);
    copyToField(m_Password, sizeof m_Password, password);
}

std::string_view RecorderLinkState::Id() const {
    return fieldText(m_ID, sizeof m_ID);
}

std::vector<uint8_t> RecorderLinkState::LoginMessage(uint32_t localAddress, uint16_t type) const {
    return oku::link::LoginRequest(fieldText(m_ID, sizeof m_ID), fieldText(m_Password, sizeof m_Password),
                                   localAddress, type);
}

std::string RecorderLinkState::HandedLogin(std::string_view serviceId,
                                           std::string_view servicePassword) const {
    const std::string_view id = fieldText(m_ID, sizeof m_ID);
    const std::string_view password = fieldText(m_Password, sizeof m_Password);
    return EncodeHandedLogin(id, password, id == serviceId && password == servicePassword);
}

void RecorderLinkState::ClearKeyFrames() {
    for (auto& k : m_KeyFrameSeen) k.store(0);
}

void WipeMessage(std::vector<uint8_t>& message) {
    // The vector keeps its length, now all zeros; the test avoids passing the null pointer that an
    // empty vector may give.
    if (!message.empty()) ::explicit_bzero(message.data(), message.size());
}

}  // namespace oku::client
