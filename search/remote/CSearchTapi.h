// The search program's modem link to a recorder: once the dialled call connects it logs in, and from
// then on answers every message of the recorder with exactly one message, the oldest queued request
// or the idle message. Requests are only ever queued, so the turns hold.
#pragma once

#include <atomic>
#include <string_view>

#include "libs/link/ModemRequestQueue.h"
#include "libs/link/Tapi.h"
#include "search/remote/SearchAccount.h"
#include "search/remote/SearchLinkOwner.h"

class CSearchTapi : public CTapi {
public:
    explicit CSearchTapi(oku::search::SearchLinkOwner& owner,
                         const oku::link::ModemSettings& settings = oku::link::ModemSettings{});
    ~CSearchTapi() override;

    // Copied in before dialling; zero-filled, wiped with the object.
    void SetAccount(std::string_view id, std::string_view password);
    // A copy of the request (a whole link message) waits for its turn. Any thread, also from inside
    // RS232c_Receive's handling.
    void QueueRequest(const void* data, unsigned long length);
    size_t QueuedRequests() { return m_Queue.Size(); }

    // The serial thread: the owner takes the message; a result of 0 leaves it unanswered.
    unsigned long RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) override;
    void OnConnectedAmtapi() override;
    void OnDisconnectedAmtapi() override;

    std::atomic<uint8_t> m_Connected{0};  // from the log-in on a connected call until the call ends

private:
    oku::search::SearchLinkOwner& m_Owner;
    oku::link::ModemRequestQueue m_Queue;
    oku::search::SearchAccount m_Account;
};
