/*
 * Opens the recorder link's connections and passes whole responses to the owner. Send writes the
 * first message of a new connection, and Receive collects fragments until a response is complete.
 * Both use m_Assembler, which Send prepares before an answer can arrive and DisConnect resets.
 */
#include "backup/core/CBackupClient.h"

#include "platform/Log.h"

using namespace oku::backup;

CBackupClient::CBackupClient(RemoteBackupHost* owner, const oku::link::LinkSettings& settings)
    : CClient(settings), m_pOwner(owner) {}

CBackupClient::~CBackupClient() {
    // Stopped here, while the members and this class's overrides still exist; in the base
    // destructor it would be too late.
    Stop();
}

int CBackupClient::Send(const unsigned char* data, unsigned long length, short type,
                        CConnectClient* connection) {
    if (!connection) return CClient::Send(data, length, type, nullptr);
    // A new connection: room for the link's responses before its first answer arrives.
    m_Assembler.Prepare();
    std::vector<uint8_t> message;
    if (type == oku::link::kTypeBackupData) {
        message = RemoteDataConnectMessage();
    } else if (type == oku::link::kTypeBackupCommand) {
        message = m_Account.TakeLogin();
    } else {
        return 0;
    }
    const int sent = CClient::Send(message.data(), message.size(), type, connection);
    // The log-in is built from the account, so the buffer is wiped before it is freed, whatever
    // the send returned.
    WipeMessage(message);
    return sent;
}

int CBackupClient::Receive(unsigned char* data, unsigned long length, short, short) {
    if (!m_pOwner) return 0;
    std::span<const uint8_t> response;
    switch (m_Assembler.Add({data, length}, response)) {
        case BackupFragmentAssembler::Step::kWaiting:
            return 1;
        case BackupFragmentAssembler::Step::kRefused:
            OKU_LOG_WARN("backup", "a response fragment of %lu bytes was refused", length);
            return 0;
        case BackupFragmentAssembler::Step::kWhole:
            break;
    }
    return m_pOwner->OnResponse(response.data(), response.size());
}

void CBackupClient::DisConnect(short) {
    if (m_pOwner) m_pOwner->DropLinkUi();
    m_Assembler.Reset();
}
