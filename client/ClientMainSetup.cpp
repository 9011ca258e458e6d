// The set-up button of the main window: the set-up sheet with the client's pages and, for a logged-in
// recorder, the recorder's pages; after OK the client's settings are saved and the recorder gets the
// sections its pages changed (code 170).
#include <QMessageBox>

#include "client/CClientMainDlg.h"
#include "client/CDvrAlarmPage.h"
#include "client/CDvrCameraPage.h"
#include "client/CDvrMotionPage.h"
#include "client/CDvrSensorDOPage.h"
#include "client/CDvrSensorPage.h"
#include "client/CDvrSystemPage.h"
#include "client/CDvrUserPage.h"
#include "client/CMultiConnectPage.h"
#include "client/CSetupSheet.h"
#include "client/CSystemPage.h"
#include "client/core/ClientMessages.h"
#include "client/core/ConfigChangeRequest.h"
#include "client/core/ReceiveDispatcher.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "common/DialogLook.h"
#include "platform/Log.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::client;

// The sheet opens in one of three ways: the client's pages alone when the slot has no
// administrator's login, the same plus a notice when the recorder's configuration is not whole, or
// with the recorder's pages once AskControlLock reports Open.
void CClientMainDlg::OnSetup() {
    if (m_pSetupSheet || m_Model.SetupOpen()) return;
    const int slot = m_Model.CurrentSlot();
    // Set before the control lock is asked for: m_pSetupSheet stays null until OpenSetupSheet
    // runs, so while the answer is awaited this flag alone turns a second click away.
    m_Model.SetupSheetOpened();
    // Other modes of the slot close first.
    if (m_PosOpen[size_t(slot)]) OnPos();
    CloseToolModes(slot);
    if (!SetupLoggedIn(slot)) {
        OpenSetupSheet(slot, false);
        return;
    }
    if (!SlotConfigWhole(slot)) {
        // Pages filled from a configuration the recorder never sent would send it back on OK.
        OKU_LOG_WARN("client", "set-up: the recorder of slot %d sent no configuration; its pages stay shut",
                     slot);
        OpenSetupSheet(slot, false);
        // The notice belongs to the sheet, so it has to come after OpenSetupSheet, which sets
        // m_pSetupSheet.
        oku::ShowNotice(m_pSetupSheet, QStringLiteral("The recorder has not sent its configuration: only the "
                                                      "client's pages are shown. Connect again to change "
                                                      "the recorder's settings."));
        return;
    }
    // The outcome arrives through a callback, by which time the window may be gone; hence the
    // QPointer. The slot is captured by value, so the sheet opens for the slot the button was
    // pressed on.
    AskControlLock(oku::client::LockCaller::SetupSheet,
                   [this, slot, window = QPointer<CClientMainDlg>(this)](oku::client::LockOutcome outcome) {
                       using oku::client::LockOutcome;
                       if (!window) return;
                       // Open: the set-up control is taken (state 1 sent); an unanswered ask opens too.
                       if (outcome == LockOutcome::Open) return OpenSetupSheet(slot, true);
                       if (outcome == LockOutcome::NotAsked) return OpenSetupSheet(slot, false);
                       // Refused (the operator was told) or given up: nothing taken, nothing to release.
                       m_Model.SetupSheetClosed();
                   });
}

// Login result 2 is the administrator's login. SlotLoginResult answers 0 for kinds other than TCP
// and modem, so a multi-connection slot would fail here even without the first test.
bool CClientMainDlg::SetupLoggedIn(int slot) const {
    return m_Model.SlotKind(slot) != kLinkMulti && m_Model.Connected(slot) && SlotLoginResult(slot) == 2;
}

// Link threads write the model under the dispatch section, so the flag is read under it too. The
// lock is recursive: a caller that already holds the section may call this.
bool CClientMainDlg::SlotConfigWhole(int slot) const {
    oku::RecursiveLock g(m_Model.DispatchSection());
    return m_Model.ConfigWhole(slot) != 0;
}

// OpenSetupSheet keeps this number and compares it on OK. A different number means the slot's
// configuration is no longer the one the pages were filled from, and nothing is sent back.
uint32_t CClientMainDlg::SlotConfigEpoch(int slot) const {
    oku::RecursiveLock g(m_Model.DispatchSection());
    return m_Model.ConfigEpoch(slot);
}

// With recorder false the recorder's page pointers stay null, and the close handler tells the two
// cases apart by testing system. The client pages work on their own m_Settings and m_Entries,
// which SaveClientSetup stores on OK; Cancel discards them.
void CClientMainDlg::OpenSetupSheet(int slot, bool recorder) {
    auto* sheet = new CSetupSheet(m_pSkin, QStringLiteral("Setup"), this);
    m_pSetupSheet = sheet;
    uint32_t model = 0;
    {
        // The section is held just long enough to read the model code; the pages are constructed
        // outside it, so the link threads do not wait for widgets to be built.
        oku::RecursiveLock g(m_Model.DispatchSection());
        model = m_Model.ModelCode(slot);
    }
    auto* client = new CSystemPage(m_pSkin, m_Model.Blocks().sites, model);
    client->m_Settings = m_Model.Blocks().system;
    sheet->AddPage(client);
    auto* multi = new CMultiConnectPage(m_pSkin);
    multi->m_Entries = m_Model.Blocks().multiConnect;
    sheet->AddPage(multi);
    // Declared outside the if because the Camera, Motion, User and Alarm pages and the close
    // handler refer to it. The System page must be built before those pages, which take its core
    // by pointer.
    CDvrSystemPage* system = nullptr;
    if (recorder) {
        system = new CDvrSystemPage(m_pSkin);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            system->m_Core.SetRecorder(model, m_Model.CapabilityB(slot));
            system->m_Core.CopyIn(m_Model.Config(slot));
        }
        sheet->AddPage(system);
    }
    CDvrCameraPage* camera = nullptr;
    if (recorder) {
        camera = new CDvrCameraPage(m_pSkin);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            const size_t s = size_t(slot);
            camera->m_Core.CopyIn(m_Model.Config(s));
            camera->m_Core.Configure({m_Model.ModelCode(s), m_Model.CapabilityA(s), m_Model.CapabilityB(s)},
                                     [this](int id) { return m_pSkin->string(id).toStdString(); });
        }
        camera->m_DateOrder = m_Model.Blocks().display.dateOrder;
        // The Camera page asks for the use flags through this function instead of getting a copy,
        // so it sees what the operator has just changed on the System page before OK. The pointer
        // is valid here because both pages exist under the same condition.
        camera->m_CameraUseOf = [system] {
            std::array<uint8_t, oku::kCameraCount> use{};
            for (int i = 0; i < int(use.size()); ++i) use[size_t(i)] = system->m_Core.CameraUse(i) ? 1 : 0;
            return use;
        };
        sheet->AddPage(camera);
    }
    CDvrMotionPage* motion = nullptr;
    if (recorder) {
        // SiteValue with 0 as its third argument reads a column of the slot's site row;
        // SaveClientSetup passes 1 and a text to write the same speed column.
        const int speed =
            oku::SiteValue(m_Model.Blocks().sites, m_Model.SiteRow(slot), 0, oku::kSiteColumnSpeed).number;
        motion = new CDvrMotionPage(m_pSkin, this, model, speed, &system->m_Core);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            motion->m_Core.CopyIn(m_Model.Config(slot));
        }
        sheet->AddPage(motion);
    }
    CDvrSensorPage* sensor = nullptr;
    CDvrSensorDOPage* output = nullptr;
    // Both pages are created together or not at all, depending on the model, so sensor and output
    // are either both null or both set.
    if (recorder && setup::SensorPagesShown(model)) {
        sensor = new CDvrSensorPage(m_pSkin);
        output = new CDvrSensorDOPage(m_pSkin, model);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            sensor->m_Core.CopyIn(m_Model.Config(slot));
            output->m_Core.CopyIn(m_Model.Config(slot));
        }
        sheet->AddPage(sensor);
        sheet->AddPage(output);
    }
    CDvrUserPage* user = nullptr;
    if (recorder) {
        user = new CDvrUserPage(m_pSkin, model);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            user->m_Core.CopyIn(m_Model.Config(slot));
        }
        user->m_pSystemPage = &system->m_Core;
        sheet->AddPage(user);
    }
    CDvrAlarmPage* alarm = nullptr;
    // Built last because it draws on the cores of both the System and the Camera page.
    if (recorder) {
        alarm = new CDvrAlarmPage(m_pSkin);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            alarm->m_Core.CopyIn(m_Model.Config(slot));
        }
        // Camera use from the System page, the record schedule from the Camera page.
        alarm->m_Core.SetSources(&system->m_Core, &camera->m_Core, model);
        sheet->AddPage(alarm);
    }
    const uint32_t epoch = SlotConfigEpoch(slot);
    // The handler runs on Cancel too, and then just closes. On OK the order counts: the client's
    // settings are stored first because ApplySetup reads them from the blocks, and CloseSetupSheet
    // comes after both. The sheet goes with deleteLater since its own code is calling this
    // handler, and the pages are still read here.
    sheet->Open(
        [this, sheet, client, multi, system, camera, motion, sensor, output, user, alarm, slot,
         epoch](int result) {
            if (result == CSetupSheet::kIdOk) {
                SaveClientSetup(slot, *client, *multi);
                // The recorder's pages go back only to the recorder they were filled from.
                if (system && SetupLoggedIn(slot) && SlotConfigEpoch(slot) == epoch &&
                    SlotConfigWhole(slot)) {
                    // A model without the sensor pages leaves two null entries in this list.
                    setup::RecorderPage* pages[] = {&system->m_Core,
                                                    &camera->m_Core,
                                                    &motion->m_Core,
                                                    sensor ? &sensor->m_Core : nullptr,
                                                    output ? &output->m_Core : nullptr,
                                                    &user->m_Core,
                                                    &alarm->m_Core};
                    SendRecorderSetup(slot, pages);
                    // The outputs' modes say which relay buttons there are.
                    if (output && output->m_Core.Modified()) LayoutRelayButtons();
                }
            }
            // Also runs when the recorder's pages could not be sent back, for instance because the
            // connection was lost while the sheet was open: the client's own settings do not
            // depend on the recorder.
            if (result == CSetupSheet::kIdOk) ApplySetup(slot);
            CloseSetupSheet(slot);
            sheet->deleteLater();
        });
}

// The blocks in memory change first and are then written to the registry section by section, so a
// failed write leaves the new settings in use for this run.
void CClientMainDlg::SaveClientSetup(int slot, const CSystemPage& client, const CMultiConnectPage& multi) {
    m_Model.Blocks().system = client.m_Settings;
    // An entry still being edited keeps the stored block as it was.
    if (!multi.Editing()) m_Model.Blocks().multiConnect = multi.m_Entries;
    // The results are gathered with &=, which does not skip the later calls: if the second section
    // fails, the third and the site lists are still written, and the operator gets one notice at
    // the end.
    bool saved = true;
    for (int s : {oku::kSectionSystem, oku::kSectionMultiConnect, oku::kSectionSchedule})
        saved &= m_Model.Registry().SaveRegistrySection(s) != 0;
    // With the speed setting off, the slot's site row goes back to speed "1". This has to happen
    // before the loop below, which saves the site lists.
    if (m_Model.Blocks().system.speedUse == 0)
        oku::SiteValue(m_Model.Blocks().sites, m_Model.SiteRow(slot), 1, oku::kSiteColumnSpeed, "1");
    // The site lists have consecutive section numbers starting at kSectionNetworkList, one for
    // each of the SiteTable::kLists lists.
    for (int s = oku::kSectionNetworkList; s < oku::kSectionNetworkList + oku::SiteTable::kLists; ++s)
        saved &= m_Model.Registry().SaveRegistrySection(s) != 0;
    if (!saved) {
        OKU_LOG_WARN("client", "set-up: some settings could not be saved");
        oku::ShowNotice(this, QStringLiteral("Some settings could not be saved; they stay in use until the "
                                             "program ends."));
    }
}

// The pages' changes go into the model's configuration and the request is built from it within one
// hold of the section, so no link thread can alter it in between. Sending and drawing follow once
// the section is released.
void CClientMainDlg::SendRecorderSetup(int slot, std::span<setup::RecorderPage* const> pages) {
    const auto s = size_t(slot);
    setup::ConfigWriteBack w;
    std::vector<uint8_t> request;
    std::array<uint8_t, kCameras> shown{};
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        const oku::RecorderConfig& config = m_Model.Config(s);
        // Must come before the request is built: config refers to the same object, so the request
        // carries the values the pages have just written.
        w = setup::WriteBackPages(pages, m_Model.Config(s));
        if (w.Any()) request = oku::BuildConfigChangeRequest(config, w.sections, w.flags);
        // Point-of-sale marks start over once a camera sends receipts.
        for (int n = 0; n < kCameras && m_pOverlay; ++n) {
            // Both fields must be non-zero. One such camera is enough, since the reset covers all
            // cameras at once; the loop then ends.
            const auto camera = config.camera(n);
            if (camera.u8(oku::camera_record::kPosUse) && camera.u8(oku::camera_record::kPosReceiveType)) {
                m_pOverlay->SetPosData_Init(kCameras);
                break;
            }
        }
        // A camera change decides anew which cameras the slot shows.
        if (w.flags.bytes[oku::ConfigChangeFlags::kCameraPage]) {
            std::array<uint8_t, kCameras> flags{};
            ReceiveDispatcher::CameraFlags(config, SlotUserIndex(slot), 0, nullptr, &flags);
            m_Model.CamerasShown(slot, flags);
        }
        // Link threads write the flags: the overlay gets a copy taken here.
        shown = m_Model.ShownCameras(slot);
    }
    // With no page changed the request stays empty and nothing goes to the recorder.
    if (!request.empty()) SendToSlot(slot, request);
    if (w.flags.bytes[oku::ConfigChangeFlags::kCameraPage]) {
        if (m_pOverlay) m_pOverlay->SetCamUse(shown.data());
        // The split view and the buttons show the current slot, so a change to another slot leaves
        // them alone.
        if (slot == m_Model.CurrentSlot()) {
            SetSplitCamera(m_Model.SplitMode(s), -1);
            EnableButtons(m_Model.Connected(s), slot);
        }
    }
}

// Reads the settings from the blocks, so it relies on SaveClientSetup having run.
void CClientMainDlg::ApplySetup(int slot) {
    const auto s = size_t(slot);
    ShowSpeedDlg(m_Model.Blocks().system.speedUse != 0);
    // Titles, camera use and the name display as the settings now say.
    if (m_Model.Connected(s) && slot == m_Model.CurrentSlot()) {
        oku::RecursiveLock g(m_Model.DispatchSection());
        ApplyViewState(slot);
        if (m_Model.SlotKind(s) != kLinkMulti && m_Model.SingleCamera(s) != -1 && m_Model.AlarmSensor() < kCameras)
            ShowAlarmData(slot, m_Model.AlarmSensor());
    }
    if (m_Model.Blocks().system.alarmServerUse) {
        StartAlarmServer();
    } else {
        // The answered-call mark is cleared before StopAlarmServer deletes the answer link; from
        // then on the modem functions choose the dial link again.
        if (m_Model.m_pAnswerLink) m_Model.ModemCallAnswered(false);
        StopAlarmServer(true, true);
    }
    // Sound: switched on, two-way audio starts with a connected recorder; switched off, it stops and
    // the setting is kept off (state 4).
    if (m_Model.Blocks().system.soundUse) {
        if (m_Model.Connected(s) == 1 && m_Model.SlotKind(s) == kLinkTcp && !m_Model.TwoWayAudio())
            m_Messages.post(WM_TWOWAY_AUDIO, 1, 0);
    } else if (m_Model.TwoWayAudio() || m_Model.LiveSound()) {
        m_Model.SetSoundState(4);
        m_Messages.post(WM_TWOWAY_AUDIO, 0, 0);
    }
}

// Common end for OK and Cancel. The preview is taken down first, then the cameras of the slot are
// requested again, and clearing m_pSetupSheet last lets OnSetup open a new sheet.
void CClientMainDlg::CloseSetupSheet(int slot) {
    // The motion preview ends with the sheet, and the slot's split view comes back.
    if (m_pMotionPage) {
        // Called by hand because the sheet is deleted later, through deleteLater, while the split
        // view is to come back now.
        m_pMotionPage->OnDestroy();
        SetSplitCamera(m_Model.SplitMode(slot), -1);
    }
    m_Model.m_MotionPreview.Stop();
    m_pMotionPage = nullptr;
    RequestShownCameras(slot);
    // A schedule that is already running is not restarted; one that is switched on but idle is
    // started, after Cancel as well.
    if (!m_Model.Blocks().schedule.use)
        StopSchedule();
    else if (!ScheduleRunning())
        StartSchedule();
    m_Model.SetupSheetClosed();
    SendControlState(kToolSetup, 0);
    m_pSetupSheet = nullptr;
}
