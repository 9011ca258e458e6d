// The state every recorder link of the client keeps besides its connection: the account it logs in
// with, and what the receive dispatcher learnt from the recorder (login result, user index, the
// cameras whose key frame has been seen). TCP and modem links carry it alike.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oku::client {

class RecorderLinkState {
public:
    static constexpr size_t kFieldSize = 16;  // ID and password fields: 15 bytes and a terminator
    static constexpr int kCameras = 16;

    RecorderLinkState() = default;
    ~RecorderLinkState();  // the password does not outlive the link
    RecorderLinkState(const RecorderLinkState&) = delete;
    RecorderLinkState& operator=(const RecorderLinkState&) = delete;

    // The account for the next login, written by the connect code before the link starts. Each text
    // is cut to 15 bytes on a character boundary and the rest of its field is zero, so nothing of an
    // earlier account is left behind.
    void SetAccount(std::string_view id, std::string_view password);
    std::string_view Id() const;

    // The login record of the account: `type` 17 with the local address on TCP, 0 with address 0 on a
    // modem line. It holds the password: callers wipe it (WipeMessage) once it has gone out.
    std::vector<uint8_t> LoginMessage(uint32_t localAddress, uint16_t type) const;

    // The account in the form the search program takes over its secret pipe (EncodeHandedLogin),
    // marked as the service account when it is that account (ID and password alike). It holds the
    // password: callers wipe it once it is handed over.
    std::string HandedLogin(std::string_view serviceId, std::string_view servicePassword) const;

    void ClearKeyFrames();

    // Written by the dispatcher on the link's threads, cleared by the link on its own events.
    std::atomic<uint32_t> m_UserIndex{0};
    std::atomic<uint16_t> m_LoginResult{0};
    std::array<std::atomic<uint8_t>, kCameras> m_KeyFrameSeen{};

private:
    char m_Password[kFieldSize] = {};
    char m_ID[kFieldSize] = {};
};

// Overwrites a message that held a password before its memory goes back.
void WipeMessage(std::vector<uint8_t>& message);

}  // namespace oku::client
