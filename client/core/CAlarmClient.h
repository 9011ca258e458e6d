// The pushed-alarm listener of OkuClient: takes alarm notices that recorders push to the alarm port
// and hands them to the main window as WM_ALARM_REPORT with the reporting recorder's address.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/core/LinkHost.h"
#include "libs/link/Client.h"

class CAlarmClient : public CClient {
public:
    explicit CAlarmClient(oku::client::LinkHost& host);
    CAlarmClient(oku::client::LinkHost& host, const oku::link::LinkSettings& settings);
    ~CAlarmClient() override;

    // On the alarm accept thread, without any program lock: a notice (kind 1, code 250) is posted as
    // WM_ALARM_REPORT(AlarmReportParam, peer) unless a connect is under way or the search program is
    // starting; the window decides whether to take it. Anything else is ignored. Always 1.
    int ReceiveAlarm(unsigned char* data, unsigned long length, long peer) override;

    std::atomic<uint32_t> m_AlarmCamera{0};  // the camera of the last report the window took

private:
    oku::client::LinkHost& m_Host;
};
