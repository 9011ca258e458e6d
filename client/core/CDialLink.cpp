#include "client/core/CDialLink.h"

#include "client/core/ClientMessages.h"
#include "platform/Log.h"

CDialLink::CDialLink(oku::client::LinkHost& host, const oku::link::ModemSettings& settings)
    : RecorderModemLink(host, settings) {}

CDialLink::~CDialLink() {
    Shutdown();
}

unsigned long CDialLink::RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag) {
    DispatchAndAnswer(this, nullptr, data, length, tag);
    return 1;
}

void CDialLink::OnConnectedAmtapi() {
    // The new call starts clean before its line can deliver anything.
    ResetCall();
    m_LoginResult.store(0);
    CTapi::OnConnectedAmtapi();
    auto login = LoginMessage(0, 0);
    const int sent = RS232c_Send(login.data(), login.size());
    oku::client::WipeMessage(login);
    m_Connected.store(1);
    // A call without its login would stay up with the recorder waiting for it: end it instead.
    if (!sent) {
        OKU_LOG_WARN("modem", "the login could not be sent on the dialled call; hanging up");
        HangUp();
    }
}

void CDialLink::OnDisconnectedAmtapi() {
    CTapi::OnDisconnectedAmtapi();
    ResetCall();
    m_Connected.store(0);
    m_Host.PostToWindow(WM_LINK_LOST, m_Tag.load(), 1);
    m_Tag.store(-1);
}
