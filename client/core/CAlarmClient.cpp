/*
 * Turns a pushed alarm notice into a window message: ReceiveAlarm parses the bytes, drops the
 * notice while a connect or search start is under way, and otherwise posts its packed fields with
 * the sender's address.
 */
#include "client/core/CAlarmClient.h"

#include "client/core/ClientMessages.h"
#include "client/core/MainWindowModel.h"
#include "libs/link/LinkMessage.h"

CAlarmClient::CAlarmClient(oku::client::LinkHost& host) : CClient(), m_Host(host) {}

CAlarmClient::CAlarmClient(oku::client::LinkHost& host, const oku::link::LinkSettings& settings)
    : CClient(settings), m_Host(host) {}

CAlarmClient::~CAlarmClient() {
    // Stopped here because, once this body ends, a call from the accept thread could no longer
    // reach this class's ReceiveAlarm.
    AlarmStop();
    Stop();
}

int CAlarmClient::ReceiveAlarm(unsigned char* data, unsigned long length, long peer) {
    oku::link::AlarmNotice notice;
    if (!oku::link::ParseAlarmNotice(data, length, &notice)) return 1;
    auto& w = m_Host.LinkWindow();
    if (w.m_bConnecting.load() || w.m_bSearchStarting.load()) return 1;
    // The window takes the notice once it knows the sender.
    m_Host.PostToWindow(WM_ALARM_REPORT,
                        AlarmReportParam{notice.port, notice.camera, notice.kind, notice.sensor}.pack(),
                        peer);
    return 1;
}
