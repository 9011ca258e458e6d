// OkuClient's answer-side modem link: takes the calls a recorder places to the client. On such a
// call the recorder speaks first (its call-back request), the login follows as the answer to it, and
// every recorder message is answered with one queued request or the idle message. The end of the call
// reaches the main window as WM_LINK_LOST(slot, 0), and the link waits for the next call. A failed
// wait (the modem refused its set-up or went away) ends the same way; the wait is taken up again with
// a growing pause meanwhile, so one failure does not end call reception.
#pragma once

#include <atomic>

#include "client/core/RecorderModemLink.h"

class CAnswerLink : public oku::client::RecorderModemLink {
public:
    explicit CAnswerLink(oku::client::LinkHost& host,
                         const oku::link::ModemSettings& settings = oku::link::ModemSettings{});
    ~CAnswerLink() override;

    unsigned long RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) override;
    void OnConnectedAmtapi() override;
    void OnDisconnectedAmtapi() override;

private:
    std::atomic<bool> m_bClosing{false};  // set while the link goes away: no more waiting for calls
};
