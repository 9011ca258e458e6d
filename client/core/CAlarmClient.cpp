#include "client/core/CAlarmClient.h"

#include "client/core/ClientMessages.h"
#include "client/core/MainWindowModel.h"
#include "libs/link/LinkMessage.h"

CAlarmClient::CAlarmClient(oku::client::LinkHost& host) : CClient(), m_Host(host) {}

CAlarmClient::CAlarmClient(oku::client::LinkHost& host, const oku::link::LinkSettings& settings)
    : CClient(settings), m_Host(host) {}

CAlarmClient::~CAlarmClient() {
    AlarmStop();
    Stop();
}

int CAlarmClient::ReceiveAlarm(unsigned char* data, unsigned long length, long peer) {
    oku::link::AlarmNotice notice;
    if (!oku::link::ParseAlarmNotice(data, length, &notice)) return 1;
    auto& w = m_Host.LinkWindow();
    w.m_AlarmNumber.store(notice.camera);
    w.m_AlarmKind.store(notice.kind);
    w.m_AlarmSensor.store(notice.sensor);
    if (w.m_bConnecting.load()) return 1;
    if (!w.m_bSearchStarting.load()) m_Host.PostToWindow(WM_ALARM_REPORT, notice.port, peer);
    m_AlarmCamera.store(notice.camera);
    return 1;
}
