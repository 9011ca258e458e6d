/*
 * Carries the owner's requests and the recorder's answers over one call after another. The base
 * class runs first in both call handlers; on connect the queue is then emptied, so that the log-in
 * leads the call.
 */
#include "backup/core/CBackupModem.h"

#include "platform/Log.h"

using namespace oku::backup;

CBackupModem::CBackupModem(RemoteBackupHost* owner, const oku::link::ModemSettings& settings)
    : CTapi(owner, settings), m_pOwner(owner) {
    m_Tag.store(-1);
}

CBackupModem::~CBackupModem() {
    Shutdown();
}

void CBackupModem::Queue(const void* data, unsigned long length) {
    m_Queue.Queue(data, length);
}

unsigned long CBackupModem::RS232c_Receive(unsigned char* data, unsigned long length, unsigned char) {
    return m_Queue.Answer(*this, false, [&]() -> unsigned long {
        return m_pOwner ? static_cast<unsigned long>(m_pOwner->OnResponse(data, length)) : 0;
    });
}

void CBackupModem::OnConnectedAmtapi() {
    CTapi::OnConnectedAmtapi();
    // Nothing of an earlier call goes out on this one.
    m_Queue.Clear();
    std::vector<uint8_t> login = m_Account.TakeLogin();
    const int sent = RS232c_Send(login.data(), login.size());
    // The log-in bytes are wiped before the result is looked at, so no copy stays in this buffer
    // when the send fails.
    WipeMessage(login);
    m_Connected.store(1);
    if (!sent) {
        OKU_LOG_WARN("modem", "the backup log-in could not be sent on the call; hanging up");
        HangUp();
    }
}

void CBackupModem::OnDisconnectedAmtapi() {
    CTapi::OnDisconnectedAmtapi();
    m_Connected.store(0);
    m_Queue.Clear();
    HangUp();
    // Told last, when the flag and the queue already show the ended call.
    if (m_pOwner) m_pOwner->DropLinkUi();
}
