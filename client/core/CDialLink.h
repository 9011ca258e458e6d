// OkuClient's dial-out modem link: once the call it dialled connects it logs in (the 45-byte login
// with type 0 and address 0; a login that cannot be sent hangs the call up) and from then on answers
// every recorder message with one queued request or the idle message. The end of the call reaches
// the main window as WM_LINK_LOST(slot, 1). It shares the modem with the answer-side link, so it can
// dial while that one waits for recorder calls.
#pragma once

#include "client/core/RecorderModemLink.h"

class CDialLink : public oku::client::RecorderModemLink {
public:
    explicit CDialLink(oku::client::LinkHost& host,
                       const oku::link::ModemSettings& settings = oku::link::ModemSettings{});
    ~CDialLink() override;

    unsigned long RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) override;
    void OnConnectedAmtapi() override;
    void OnDisconnectedAmtapi() override;
};
