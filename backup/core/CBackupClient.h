// The backup program's TCP link to a recorder: a command connection (type 21) that opens with the
// backup log-in, and a data connection (type 20) on which the recorder answers. Responses sent in
// fragments are reassembled before they reach the owner.
#pragma once

#include <cstdint>
#include <string_view>

#include "backup/core/BackupAccount.h"
#include "backup/core/BackupFragments.h"
#include "backup/core/RemoteBackupHost.h"
#include "libs/link/Client.h"

class CBackupClient : public CClient {
public:
    explicit CBackupClient(oku::backup::RemoteBackupHost* owner,
                           const oku::link::LinkSettings& settings = oku::link::LinkSettings{});
    ~CBackupClient() override;  // stops the link

    // The account and session kind of the next log-in. Each text is cut to 15 bytes on a character
    // boundary; both are wiped once the log-in has gone out.
    void SetAccount(std::string_view id, std::string_view password, uint8_t sessionKind) {
        m_Account.Set(id, password, sessionKind);
    }

    // With a connection (inside Start): the first message of type 20 or 21, built here (any other type
    // sends nothing: 0). Without one: the bytes as given, to the connection of that type.
    int Send(const unsigned char* data, unsigned long length, short type,
             CConnectClient* connection) override;
    // On the receive thread (and inside Start): fragments are kept until their response is whole;
    // then the owner's verdict. 1 while a response is incomplete, 0 without an owner or for a refused
    // fragment.
    int Receive(unsigned char* data, unsigned long length, short value, short extra) override;
    // The link ended: the owner is told, the reassembly starts afresh.
    void DisConnect(short value) override;

    uint8_t FragmentMode() const { return m_Assembler.Mode(); }

private:
    oku::backup::RemoteBackupHost* m_pOwner;
    // Used by one thread at a time: Start's caller for first answers, the data connection's receive
    // thread after it, the disconnecting thread last.
    oku::backup::BackupFragmentAssembler m_Assembler;
    oku::backup::BackupAccount m_Account;
};
