// The backup program's modem link: a data-modem call to a recorder. Once the call connects it sends the
// backup log-in; from then on every message of the recorder goes to the owner and is answered by
// exactly one message, the oldest queued request or (with none queued) the idle message, so that the
// two ends alternate. A message the owner refuses is not answered.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "backup/core/BackupAccount.h"
#include "backup/core/RemoteBackupHost.h"
#include "libs/link/ModemRequestQueue.h"
#include "libs/link/Tapi.h"

class CBackupModem : public CTapi {
public:
    explicit CBackupModem(oku::backup::RemoteBackupHost* owner,
                          const oku::link::ModemSettings& settings = oku::link::ModemSettings{});
    ~CBackupModem() override;

    // The account and session kind of the next call's log-in; wiped once it has gone out.
    void SetAccount(std::string_view id, std::string_view password, uint8_t sessionKind) {
        m_Account.Set(id, password, sessionKind);
    }
    // A copy of a whole request joins the send queue (any thread).
    void Queue(const void* data, unsigned long length);
    size_t QueuedRequests() { return m_Queue.Size(); }

    unsigned long RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) override;
    // The base opens the line; the queue is emptied and the log-in sent (a log-in that cannot be sent
    // hangs up).
    void OnConnectedAmtapi() override;
    // The base closes the line; the queue is emptied, the call hung up and the owner told.
    void OnDisconnectedAmtapi() override;

    std::atomic<uint8_t> m_Connected{0};  // 1 after the log-in was sent, 0 after the call ended

private:
    oku::backup::RemoteBackupHost* m_pOwner;
    oku::link::ModemRequestQueue m_Queue;
    oku::backup::BackupAccount m_Account;
};
