#include "client/core/CAnswerLink.h"

#include "client/core/ClientMessages.h"
#include "client/core/MainWindowModel.h"
#include "platform/Log.h"

CAnswerLink::CAnswerLink(oku::client::LinkHost& host, const oku::link::ModemSettings& settings)
    : RecorderModemLink(host, settings) {}

CAnswerLink::~CAnswerLink() {
    m_bClosing.store(true);
    Shutdown();
}

unsigned long CAnswerLink::RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) {
    DispatchAndAnswer(nullptr, this, data, length, tag);
    return 1;
}

void CAnswerLink::OnConnectedAmtapi() {
    // The recorder speaks at once on an answered call: the call's state is in place before the base
    // handler opens the line and its first message can arrive.
    ResetCall();
    m_LoginResult.store(0);
    m_Connected.store(1);
    auto& w = m_Host.LinkWindow();
    w.ModemCallAnswered(true);
    m_Tag.store(w.CurrentSlot());
    CTapi::OnConnectedAmtapi();
}

void CAnswerLink::OnDisconnectedAmtapi() {
    CTapi::OnDisconnectedAmtapi();
    ResetCall();
    m_Connected.store(0);
    m_Host.LinkWindow().ModemCallAnswered(false);
    m_Host.PostToWindow(WM_LINK_LOST, m_Tag.load(), 0);
    m_Tag.store(-1);
    if (!m_bClosing.load() && !Answer())
        OKU_LOG_WARN("modem", "cannot wait for recorder calls: no modem to be had");
}
