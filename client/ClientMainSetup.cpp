// The set-up button of the main window: the set-up sheet with the client's pages and, for a logged-in
// recorder, the recorder's pages; after OK the client's settings are saved and the recorder gets the
// sections its pages changed (code 170).
#include <QMessageBox>

#include "client/CClientMainDlg.h"
#include "client/CDvrMotionPage.h"
#include "client/CDvrSystemPage.h"
#include "client/CMultiConnectPage.h"
#include "client/CSetupSheet.h"
#include "client/CSystemPage.h"
#include "client/core/ConfigChangeRequest.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "common/DialogLook.h"
#include "platform/Log.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::client;

void CClientMainDlg::OnSetup() {
    if (m_pSetupSheet || m_bSetupOpen) return;
    const int slot = m_CurrentSlot;
    m_bSetupOpen = 1;
    // Other modes of the slot close first.
    if (m_PosOpen[size_t(slot)]) OnPos();
    CloseToolModes(slot);
    if (!SetupLoggedIn(slot)) {
        OpenSetupSheet(slot, false);
        return;
    }
    AskControlLock(oku::client::LockCaller::SetupSheet,
                   [this, slot, window = QPointer<CClientMainDlg>(this)](oku::client::LockOutcome outcome) {
                       using oku::client::LockOutcome;
                       if (!window) return;
                       // Open: the set-up control is taken (state 1 sent); an unanswered ask opens too.
                       if (outcome == LockOutcome::Open) return OpenSetupSheet(slot, true);
                       if (outcome == LockOutcome::NotAsked) return OpenSetupSheet(slot, false);
                       // Refused (the operator was told) or given up: nothing taken, nothing to release.
                       m_bSetupOpen = 0;
                   });
}

bool CClientMainDlg::SetupLoggedIn(int slot) const {
    return m_LinkKind[size_t(slot)] != kLinkMulti && m_Connected[size_t(slot)] && SlotLoginResult(slot) == 2;
}

void CClientMainDlg::OpenSetupSheet(int slot, bool recorder) {
    auto* sheet = new CSetupSheet(m_pSkin, QStringLiteral("Setup"), this);
    m_pSetupSheet = sheet;
    uint32_t model = 0;
    {
        oku::RecursiveLock g(m_Data.dispatchSection);
        model = m_ModelCode[size_t(slot)];
    }
    auto* client = new CSystemPage(m_pSkin, m_Blocks.sites, model);
    client->m_Settings = m_Blocks.system;
    sheet->AddPage(client);
    auto* multi = new CMultiConnectPage(m_pSkin);
    multi->m_Entries = m_Blocks.multiConnect;
    sheet->AddPage(multi);
    CDvrSystemPage* system = nullptr;
    if (recorder) {
        system = new CDvrSystemPage(m_pSkin);
        {
            oku::RecursiveLock g(m_Data.dispatchSection);
            system->m_Core.CopyIn(m_Data.configs[size_t(slot)]);
        }
        sheet->AddPage(system);
    }
    CDvrMotionPage* motion = nullptr;
    if (recorder) {
        const int speed =
            oku::SiteValue(m_Blocks.sites, m_SiteRow[size_t(slot)], 0, oku::kSiteColumnSpeed).number;
        motion = new CDvrMotionPage(m_pSkin, this, model, speed, &system->m_Core);
        {
            oku::RecursiveLock g(m_Data.dispatchSection);
            motion->m_Core.CopyIn(m_Data.configs[size_t(slot)]);
        }
        sheet->AddPage(motion);
    }
    sheet->Open([this, sheet, client, multi, system, motion, slot](int result) {
        if (result == CSetupSheet::kIdOk) {
            SaveClientSetup(slot, *client, *multi);
            if (system && SetupLoggedIn(slot)) {
                setup::RecorderPage* pages[] = {&system->m_Core, &motion->m_Core};
                SendRecorderSetup(slot, pages);
            }
        }
        if (result == CSetupSheet::kIdOk) {
            ShowSpeedDlg(m_Blocks.system.speedUse != 0);
            // Titles, camera use and the name display as the settings now say.
            if (m_Connected[size_t(slot)] && slot == m_CurrentSlot) {
                oku::RecursiveLock g(m_Data.dispatchSection);
                ApplyViewState(slot);
            }
            if (m_Blocks.system.alarmServerUse) {
                StartAlarmServer();
            } else {
                if (m_pAnswerLink) m_bAnswerCall = 0;
                StopAlarmServer(true, true);
            }
        }
        CloseSetupSheet(slot);
        sheet->deleteLater();
    });
}

void CClientMainDlg::SaveClientSetup(int slot, const CSystemPage& client, const CMultiConnectPage& multi) {
    m_Blocks.system = client.m_Settings;
    // An entry still being edited keeps the stored block as it was.
    if (!multi.Editing()) m_Blocks.multiConnect = multi.m_Entries;
    bool saved = true;
    for (int s : {oku::kSectionSystem, oku::kSectionMultiConnect, oku::kSectionSchedule})
        saved &= m_Registry.SaveRegistrySection(s) != 0;
    if (m_Blocks.system.speedUse == 0)
        oku::SiteValue(m_Blocks.sites, m_SiteRow[size_t(slot)], 1, oku::kSiteColumnSpeed, "1");
    for (int s = oku::kSectionNetworkList; s < oku::kSectionNetworkList + oku::SiteTable::kLists; ++s)
        saved &= m_Registry.SaveRegistrySection(s) != 0;
    if (!saved) {
        OKU_LOG_WARN("client", "set-up: some settings could not be saved");
        oku::ShowNotice(this, QStringLiteral("Some settings could not be saved; they stay in use until the "
                                             "program ends."));
    }
}

void CClientMainDlg::SendRecorderSetup(int slot, std::span<setup::RecorderPage* const> pages) {
    setup::ConfigWriteBack w;
    std::vector<uint8_t> request;
    {
        oku::RecursiveLock g(m_Data.dispatchSection);
        w = setup::WriteBackPages(pages, m_Data.configs[size_t(slot)]);
        if (w.Any())
            request = oku::BuildConfigChangeRequest(m_Data.configs[size_t(slot)], w.sections, w.flags);
    }
    if (!request.empty()) SendToSlot(slot, request);
}

void CClientMainDlg::CloseSetupSheet(int slot) {
    // The motion preview ends with the sheet, and the slot's split view comes back.
    if (m_pMotionPage) {
        m_pMotionPage->OnDestroy();
        SetSplitCamera(m_SplitMode[size_t(slot)], -1);
    }
    m_MotionPreview.Stop();
    m_pMotionPage = nullptr;
    RequestShownCameras(slot);
    if (!m_Blocks.schedule.use)
        StopSchedule();
    else if (!ScheduleRunning())
        StartSchedule();
    m_bSetupOpen = 0;
    SendControlState(kToolSetup, 0);
    m_pSetupSheet = nullptr;
}
