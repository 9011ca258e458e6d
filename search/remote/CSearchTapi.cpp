#include "search/remote/CSearchTapi.h"

#include <string.h>

#include "libs/link/LinkMessage.h"
#include "platform/Log.h"

using oku::search::LinkKind;

CSearchTapi::CSearchTapi(oku::search::SearchLinkOwner& owner, const oku::link::ModemSettings& settings)
    : CTapi(&owner, settings), m_Owner(owner) {}

CSearchTapi::~CSearchTapi() {
    Shutdown();
}

void CSearchTapi::SetAccount(std::string_view id, std::string_view password) {
    m_Account.Set(id, password);
}

void CSearchTapi::QueueRequest(const void* data, unsigned long length) {
    m_Queue.Queue(data, length);
}

unsigned long CSearchTapi::RS232c_Receive(unsigned char* data, unsigned long length, unsigned char) {
    // The owner only takes the message over (its own thread handles it later), so nothing here waits
    // for a lock the requesting threads hold; an acknowledgement it queues is this message's answer.
    return m_Queue.Answer(*this, false, [&]() -> unsigned long {
        m_Owner.LinkHeard();
        return static_cast<unsigned long>(m_Owner.LinkResponse(LinkKind::kModem, data, length));
    });
}

void CSearchTapi::OnConnectedAmtapi() {
    CTapi::OnConnectedAmtapi();
    m_Queue.Clear();
    auto login = oku::link::SearchLoginRequest(m_Account.Id(), m_Account.Password());
    const int sent = RS232c_Send(login.data(), login.size());
    ::explicit_bzero(login.data(), login.size());
    m_Connected.store(1);
    // A call without its log-in would stay up with the recorder waiting for it.
    if (!sent) {
        OKU_LOG_WARN("search", "the log-in could not be sent on the call; hanging up");
        HangUp();
    }
}

void CSearchTapi::OnDisconnectedAmtapi() {
    CTapi::OnDisconnectedAmtapi();
    m_Connected.store(0);
    m_Queue.Clear();
    HangUp();
    m_Owner.LinkDropped(LinkKind::kModem);
}
