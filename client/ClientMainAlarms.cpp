// CClientMainDlg: alarms that recorders report (pushed to the alarm port or sent on a link), the relay
// outputs' buttons, and live sound with two-way audio on the current slot's sound connections.
#include <QMessageBox>
#include <chrono>
#include <cstring>

#include "client/CClientMainDlg.h"
#include "client/core/CAlarmClient.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/CallbackAccount.h"
#include "client/core/ClientMessages.h"
#include "client/core/RelayOutputs.h"
#include "client/core/SiteValue.h"
#include "common/SkinButton.h"
#include "libs/link/LinkTypes.h"
#include "outside/sound/SoundDevice.h"
#include "platform/Cp949.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "skins/Skin.h"

using namespace oku::client;

namespace {

constexpr int kAlarmSound = 3143;
constexpr int kSoundMissingText = 1128;  // "Sound file not found."

// Milliseconds for measuring intervals; the steady clock does not jump when the system time is
// set.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall-clock seconds cut to 31 bits, so the result is not negative and cannot be mistaken for the
// -1 that OnAlarmReport stores in m_AlarmTime. A count of 0x80000005 would give 5.
int32_t NowSeconds() {
    return int32_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() &
        0x7FFFFFFF);
}

// Prints the bytes in memory order, which is the dotted order for an address in network byte
// order. The longest text has 15 characters and fills the buffer with its terminator.
std::string AddressText(uint32_t peer) {
    char text[16];
    const auto* b = reinterpret_cast<const uint8_t*>(&peer);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace

// ---- alarms ---------------------------------------------------------------------------------------------

void CClientMainDlg::OnAlarmMessage(int64_t wParam, int64_t lParam) {
    const auto peer = uint32_t(lParam);
    // Tested before the gate, so reports from unlisted senders do not reach the gate's record of
    // peers.
    if (!ListedSiteRow(m_Model.Blocks().sites, peer)) {
        OKU_LOG_WARN("client", "alarm report from %s ignored: no site of the table",
                     AddressText(peer).c_str());
        return;
    }
    if (!m_AlarmGate.Admit(peer, SteadyMs())) {
        OKU_LOG_INFO("client", "alarm report from %s dropped: too soon after the last",
                     AddressText(peer).c_str());
        return;
    }
    // A report that comes while the set-up is open, a connection is being made or links are
    // stopping is dropped, not queued.
    if (m_Model.SetupOpen() || Connecting() || m_Model.m_StoppingLinks.load() || m_StopState == 2) return;
    // wParam packs port, camera, kind and sensor. Only the port travels on to OnAlarmReport; the
    // rest is read back from the model.
    const AlarmReportParam report = AlarmReportParam::unpack(wParam);
    m_Model.AlarmNoticed(report.camera, report.kind, report.sensor);
    // Kept for AlarmConnectDone, which needs the camera again once the connection stands.
    if (m_Model.m_pAlarmClient) m_Model.m_pAlarmClient->m_AlarmCamera = report.camera;
    OnAlarmReport(report.port, lParam);
}

void CClientMainDlg::PlayAlarmSound() {
    const QByteArray wave = m_pSkin->sound(kAlarmSound);
    // A failed Play only shows a box. The caller goes on with the alarm either way, as no result
    // is returned.
    if (!m_AlarmSound.Play({reinterpret_cast<const uint8_t*>(wave.constData()), size_t(wave.size())})) {
        QWidget* owner = m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this;
        oku::qt::showMessageBoxText(owner, m_pSkin->string(kSoundMissingText), QMessageBox::Ok, QString(),
                                    QMessageBox::NoIcon);
    }
}

// Gives the overlay the site texts and the sensor's record. Callers hold the dispatch section,
// since the configuration is read here without a lock of its own.
void CClientMainDlg::ShowAlarmData(int slot, int sensor) {
    // Alarm kind 2 shows no data. The range test protects the sensor index into the configuration.
    if (!m_pOverlay || m_Model.AlarmKind() == 2 || sensor < 0 || sensor >= kCameras) return;
    const auto& config = m_Model.Config(slot);
    _OSD_SITELOCATION_TAG site{};
    const auto texts =
        config.systemConfig().field(oku::dvr_system::kSiteTexts, oku::dvr_system::kSiteTextsSize);
    // The copy is cut to the smaller of both sizes; a shorter source leaves zeros behind it,
    // because the structure was cleared first.
    std::memcpy(&site, texts.data(), std::min(texts.size(), sizeof site));
    const auto record = config.sensor(sensor);
    _OSD_SENSORALARM_TAG data{uint8_t(sensor), record.u8(oku::sensor_record::kContactType), {}};
    const auto location = record.field(oku::sensor_record::kLocation, oku::sensor_record::kLocationSize);
    std::memcpy(data.location, location.data(), std::min(location.size(), sizeof data.location));
    m_pOverlay->SetAlarmData(slot, m_Model.AlarmNumber(), m_Model.AlarmKind(), site, data);
}

void CClientMainDlg::OnAlarmReport(int64_t wParam, int64_t lParam) {
    // Tested again because AlarmConnectDone posts straight to this method, past the checks of
    // OnAlarmMessage, and the state may have changed since.
    if (m_Model.SetupOpen() || Connecting() || m_Model.m_StoppingLinks.load() || m_StopState == 2) return;
    // Marks the window as connecting for the rest of the method. Ends that start no connection set
    // it back to 0 or go through ConnectAbandoned.
    m_Model.m_bConnecting = 1;
    const auto peer = uint32_t(lParam);

    // To the front, with the alarm sound.
    showNormal();
    raise();
    activateWindow();
    if (m_pOverlay) m_pOverlay->show();
    RemoveTrayIcon();
    PlayAlarmSound();

    // A multi-connection showing the recorder gives way.
    for (int s = 0; s < kSlots; ++s) {
        if (m_Model.SlotKind(s) != kLinkMulti || !m_Model.Connected(s)) continue;
        bool shows = false;
        // The entries are searched until one is connected to the reporting address; a single match
        // is enough to disconnect the slot.
        for (int e = 0; e < oku::kMultiConnectEntries && !shows; ++e)
            if (CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::multiEntry(e))])
                shows = uint32_t(link->GetConnectedIP()) == peer;
        if (shows) Disconnect(s);
    }

    // A slot connected to the recorder shows the alarm camera.
    for (int s = 0; s < kSlots; ++s) {
        const auto i = size_t(s);
        CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(s))];
        // Only a connected TCP slot with the same peer address counts. The first such slot takes
        // the alarm and ends the method.
        if (m_Model.SlotKind(i) != kLinkTcp || !m_Model.Connected(i) || !link || uint32_t(link->GetConnectedIP()) != peer)
            continue;
        uint16_t serverPort = 0;
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            serverPort = m_Model.Config(i).systemConfig().u16(oku::dvr_system::kServerPort);
            // wParam has two meanings: the report's port when coming from OnAlarmMessage, a camera
            // number when posted by AlarmConnectDone. AlarmCamera therefore gets the recorder's
            // server port and the alarm number beside it.
            m_Model.SingleCameraChosen(i, AlarmCamera(wParam, serverPort, m_Model.AlarmNumber()));
        }
        if (s != m_Model.CurrentSlot()) {
            // The flag is lowered for the slot switch, which goes through the ordinary server
            // button, and raised again after it.
            m_Model.m_bConnecting = 0;
            OnServerButton(IDC_SERVER_FIRST + s);
            m_Model.m_bConnecting = 1;
        }
        // The switch may not have happened. Then the view and the alarm time stay as they were,
        // and only the record flag below is set.
        if (s == m_Model.CurrentSlot()) {
            SetSplitCamera(0, -1);
            SelectCamera(m_Model.SingleCamera(i));
            {
                // Held across ShowAlarmData, which reads the slot's configuration.
                oku::RecursiveLock g(m_Model.DispatchSection());
                m_Model.AlarmViewShown(int(s));
                m_Model.AlarmDataShown(int(s));
                if (m_pOverlay) m_pOverlay->ServerChg(s);
                ShowAlarmData(s, m_Model.AlarmSensor());
            }
            RequestShownCameras(s);
            SetFaces(IDC_RECORD, {3135, 3134});
            // Replaces the -1 set when the connection was started, so ChooseAlarmSlot sees a real
            // time for this slot from now on.
            m_AlarmTime[i] = NowSeconds();
            m_AlarmConnected[i] = 1;
            for (int o = 0; o < kSlots; ++o) ShowServerButton(o);
        }
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            m_Model.RecordFlagSet(i, 1);
        }
        m_Model.m_bConnecting = 0;
        return;
    }

    // No slot holds the recorder: one is chosen and connected to it.
    const int s = ChooseAlarmSlot(m_Model.SingleCameras(), m_AlarmTime);
    const auto i = size_t(s);
    if (m_Model.Connected(i) || m_Model.SlotKind(i) != kLinkFree) Disconnect(s);
    if (s != m_Model.CurrentSlot()) {
        m_Model.m_bConnecting = 0;
        OnServerButton(IDC_SERVER_FIRST + s);
        m_Model.m_bConnecting = 1;
    }
    if (s != m_Model.CurrentSlot()) {
        // The window could not switch (an auto sequence runs): the alarm waits for the operator.
        m_Model.m_bConnecting = 0;
        return;
    }
    // If the address is no longer listed, row 0 stands in.
    const int row = ListedSiteRow(m_Model.Blocks().sites, peer).value_or(0);
    // On this path wParam is used as the port to connect to.
    const int port = int(wParam);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // -1 stands in for the time while the connection is being made; the second pass after the
        // login writes the real one.
        m_AlarmTime[i] = -1;
        // An alarm number at or above kCameras falls back to camera 0.
        m_Model.SingleCameraChosen(i, m_Model.AlarmNumber() < kCameras ? m_Model.AlarmNumber() : 0);
        m_Model.ConnectTargetChosen(int(i), kLinkTcp, row);
        m_Model.ConnectAddressChosen(int(i), AddressText(peer));
    }
    // The reporting recorder's own site row is the one whose speed the alarm view uses.
    StoreSiteSpeed(s, 1);
    CLiveClient* link = m_Model.m_Links.live[size_t(LinkTable::slotEntry(s))];
    if (!link) {
        ConnectAbandoned(20);
        return;
    }
    {
        // The alarm connection logs in with the callback account from the machine's key store. The
        // inner block ends the local copy's life as soon as the link has it.
        const CallbackAccount account = LoadCallbackAccount(oku::KeyStore::machine());
        link->SetAccount(account.id, account.password);
    }
    // These fields are set before the connection starts, because its outcome is matched against
    // them: AlarmConnectDone compares the slot, and LoginRefused reads the peer.
    m_ConnectingSlot = s;
    m_AlarmConnectPeer = peer;
    m_AlarmConnectSlot = s;
    ShowConnectButton();
    StartTcpConnect(s, link, AddressText(peer), port);
}

void CClientMainDlg::LoginRefused(int slot, int stringId) {
    // An alarm-started login names the recorder that refused: the operator did not choose it.
    const bool alarm = slot == m_AlarmLoginSlot.load();
    // Read now, not in the posted call, so that a later alarm cannot change which recorder the
    // message names.
    const uint32_t peer = m_AlarmConnectPeer.load();
    PostToSelf([this, stringId, alarm, peer] {
        if (!alarm) return ShowWarning(stringId);
        std::string name;
        // The site table supplies a name for the box. Without a listed row or a name, the address
        // stands alone; otherwise the text reads "name (address)".
        if (const auto row = ListedSiteRow(m_Model.Blocks().sites, peer))
            name = oku::SiteValue(m_Model.Blocks().sites, *row, 0, oku::kSiteColumnName).text;
        const std::string address = AddressText(peer);
        OKU_LOG_WARN("client", "the alarm connection's login was refused by %s (%s)", address.c_str(),
                     name.c_str());
        const QString who = name.empty() ? QString::fromStdString(address)
                                         : QStringLiteral("%1 (%2)").arg(QString::fromStdString(oku::cp949ToUtf8(name)),
                                                                         QString::fromStdString(address));
        QWidget* owner = m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this;
        oku::qt::showMessageBoxText(
            owner,
            QStringLiteral("The recorder %1 refused the login of the alarm connection:\n%2")
                .arg(who, m_pSkin->string(stringId)),
            QMessageBox::Ok, QStringLiteral("Alarm connection refused"), QMessageBox::Warning);
    });
}

void CClientMainDlg::AlarmConnectDone(int slot, bool connected) {
    // Results of other slots' connections are ignored. The mark is cleared before the outcome is
    // looked at, so one alarm connection is handled once, failed or not.
    if (slot != m_AlarmConnectSlot) return;
    m_AlarmConnectSlot = -1;
    if (!connected) return;
    SetFaces(IDC_RECORD, {3135, 3134});
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.RecordFlagSet(slot, 1);
    }
    ShowServerButton(slot);
    // Once more, now that a slot holds the recorder: the alarm camera is shown alone.
    if (m_Model.m_pAlarmClient) {
        const int64_t camera = m_Model.m_pAlarmClient->m_AlarmCamera.load();
        const int64_t peer = m_AlarmConnectPeer;
        // Posted, so it runs after the connection's own handling has finished. The whole of
        // OnAlarmReport runs again, sound included, but now finds the slot by its address and
        // shows the camera instead of connecting.
        PostToSelf([this, camera, peer] { OnAlarmReport(camera < kCameras ? camera : 0, peer); });
    }
}

// Shows an alarm for a camera of the current slot; alarms for other slots, or with a camera out of
// range, are ignored without a sound.
void CClientMainDlg::OnAlarmDisplay(int camera, int slot) {
    if (slot != m_Model.CurrentSlot() || camera < 0 || camera >= kCameras || m_StopState == 2) return;
    const auto s = size_t(slot);
    showNormal();
    raise();
    if (m_pOverlay) m_pOverlay->show();
    RemoveTrayIcon();
    PlayAlarmSound();
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.SingleCameraChosen(s, camera);
    }
    // Window and sound have had their effect by now; a camera that is already selected needs no
    // change of view.
    if (camera == m_Model.SelectedCamera(s)) return;
    // Only a modem slot resets the overlay and requests its cameras again at this point.
    if (m_Model.Connected(s) && m_Model.SlotKind(s) == kLinkModem) {
        if (m_pOverlay) m_pOverlay->ServerChg(slot);
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            m_Model.AlarmDataShown(slot);
        }
        RequestShownCameras(slot);
    }
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.AlarmViewShown(slot);
    }
    SetSplitCamera(0, -1);
    SelectCamera(m_Model.AlarmNumber());
    // Held to the end of the method, as ShowAlarmData needs it.
    oku::RecursiveLock g(m_Model.DispatchSection());
    ShowAlarmData(slot, m_Model.AlarmSensor());
}

// ---- relay outputs --------------------------------------------------------------------------------------

void CClientMainDlg::LayoutRelayButtons() {
    const int slot = m_Model.CurrentSlot();
    std::array<int, kCameras> rects;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        rects = RelayRects(m_Model.ModelCode(slot), m_Model.Config(slot));
    }
    const bool linked = m_Model.SlotKind(slot) != kLinkFree;
    for (int n = 0; n < kCameras; ++n) {
        QWidget* b = Control(IDC_RELAY_FIRST + n);
        // A negative entry leaves its button untouched, 0 hides and disables it, and a positive
        // one is the number of its layout rectangle.
        if (!b || rects[size_t(n)] < 0) continue;
        // On a free slot the remaining buttons are hidden, whatever the configuration holds.
        const bool shown = linked && rects[size_t(n)] > 0;
        if (shown) {
            const std::array<int, 4> r = m_pSkin->layoutRect(rects[size_t(n)]);
            // These rectangles are x, y, width and height, unlike the double-click areas 213 and
            // 214.
            b->setGeometry(r[0], r[1], r[2], r[3]);
        }
        b->setEnabled(shown);
        b->setVisible(shown);
    }
    RefreshRelayButtons();
}

void CClientMainDlg::RefreshRelayButtons() {
    const auto s = size_t(m_Model.CurrentSlot());
    oku::RecursiveLock g(m_Model.DispatchSection());
    for (int n = 0; n < kCameras; ++n) {
        // Only bit 0 of the output use counts: 3 passes, 2 does not. Buttons without it keep their
        // faces.
        if (!(m_Model.Config(s).sensor(n).u8(oku::sensor_record::kOutputUse) & 1)) continue;
        const bool on = RelayOn(m_Model.Config(s), m_Model.RelayStates(int(s)), m_Model.RelaysReported(int(s)), n);
        SetFaces(IDC_RELAY_FIRST + n, RelayFaces(n, on));
        if (auto* b = qobject_cast<oku::SkinButton*>(Control(IDC_RELAY_FIRST + n))) b->update();
    }
}

void CClientMainDlg::OnRelayButton(int id) {
    // The id gives the output's index; the range test below must come before any use of it in the
    // configuration.
    const int n = id - IDC_RELAY_FIRST;
    const auto s = size_t(m_Model.CurrentSlot());
    if (n < 0 || n >= kCameras || m_Model.SlotKind(s) == kLinkFree) return;
    bool on = false;
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // The new state is the opposite of the last known one, so an output that is on gets a
        // request with 0.
        on = RelayOn(m_Model.Config(s), m_Model.RelayStates(int(s)), m_Model.RelaysReported(int(s)), n);
    }
    // The button changes when the recorder reports the output's new state.
    SendForCurrentSlot(RelayRequest(uint8_t(n), on ? 0 : 1));
}

void CClientMainDlg::RelaysChanged(int slot) {
    PostToSelf([this, slot] {
        // Tested when the posted call runs, not when the report came: the operator may have
        // switched slots in between.
        if (slot == m_Model.CurrentSlot() && m_StopState != 2 && m_Model.SlotKind(slot) != kLinkFree)
            LayoutRelayButtons();
    });
}

// ---- live sound and two-way audio -----------------------------------------------------------------------

void CClientMainDlg::StopAudioStarter() {
    // Waits for the worker to end. The test matters because joining a thread that was not started
    // is an error.
    if (m_AudioStarter.joinable()) m_AudioStarter.join();
}

void CClientMainDlg::OnTwoWayAudio(int start) {
    // While the window is stopping, only a start is refused; a stop must still get through to
    // release the devices.
    if (m_StopState == 2 && start) return;
    if (start) {
        // A starter thread that has not been joined yet also blocks a new start, because
        // m_AudioStarter holds only one.
        if (m_Model.TwoWayAudio() || m_AudioStarter.joinable()) return;
        if (!oku::sound::HasInputDevice(oku::sound::DeviceName())) {
            m_Model.SetSoundState(1);
            m_Messages.post(WM_TWOWAY_AUDIO, 0, 0);
            return;
        }
        const int slot = m_Model.CurrentSlot();
        const auto s = size_t(slot);
        CLiveClient* link = m_Model.m_Links.audio[s];
        const oku::client::MainWindowModel::SlotLink shown = m_Model.Link(slot);
        // The address the slot was connected with comes first; the site row supplies it only when
        // that is empty. The port comes from the row in both cases.
        std::string address = shown.address;
        if (address.empty())
            address = oku::SiteValue(m_Model.Blocks().sites, shown.siteRow, 0, oku::kSiteColumnAddress).text;
        const int port = oku::SiteValue(m_Model.Blocks().sites, shown.siteRow, 0, oku::kSiteColumnPort).number;
        {
            oku::RecursiveLock g(m_Model.DispatchSection());
            // Set before the worker starts: OnAudioConnected discards a result while this is
            // false, and StopAudio would not stop the link.
            m_Model.TwoWayAudioSet(true);
        }
        m_AudioSlot = slot;
        if (!link) {
            m_Messages.post(WM_TWOWAY_AUDIO, 0, 0);
            return;
        }
        // The connections open on a worker: the window runs on meanwhile.
        m_AudioStarter = oku::startThread("audio-start", [this, link, address, port, slot] {
            const short tag = short(LinkTable::audioTag(slot));
            // The command connection opens first; if it fails, the data connection is not tried.
            // If either fails, Stop closes what was opened.
            bool ok = link->Start(address.c_str(), port, oku::link::kTypeAudioCommand, tag, -1) &&
                      link->Start(address.c_str(), port, oku::link::kTypeAudioData, tag, -1);
            if (!ok) link->Stop();
            // The result goes back to the window by a posted call, which also joins this worker;
            // the worker must not join itself.
            PostToSelf([this, slot, ok] { OnAudioConnected(slot, ok); });
        });
        return;
    }
    // Comes before the state is read below, because StopAudio may itself set state 5 when the
    // devices do not stop.
    StopAudio();
    // A stop the recorder or the machine caused keeps the operator's sound setting; only the set-up
    // sheet's switch (state 4) changes it.
    if (m_Model.SoundState() == 4) {
        m_Model.Blocks().system.soundUse = 0;
        m_Model.Registry().SaveRegistrySection(oku::kSectionSystem);
    }
    ReportSoundState(m_Model.SoundState());
}

// Order matters: capture and playback stop first, then the link, then the worker is joined, and
// only then are the devices closed and the audio object destroyed.
void CClientMainDlg::StopAudio() {
    std::unique_ptr<CAudioLink> audio;
    if (m_Model.TwoWayAudio()) {
        if (m_pAudio) {
            m_pAudio->StopCapture();
            m_pAudio->DisablePlayback();
        }
        // Stopping the link also cuts short a start under way on the worker.
        if (m_AudioSlot >= 0 && m_AudioSlot < kSlots)
            if (CLiveClient* link = m_Model.m_Links.audio[size_t(m_AudioSlot)]) link->Stop();
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_Model.TwoWayAudioSet(false);
    }
    // The lock above has been released by now, so a worker that needs the dispatch section can
    // still finish while it is waited for.
    StopAudioStarter();
    if (m_Model.LiveSound() && m_pAudio) {
        if (!m_pAudio->StopDevices()) m_Model.SetSoundState(5);
        oku::RecursiveLock g(m_Model.DispatchSection());
        // Taken out of the member under the lock but destroyed after it, so the destructor does
        // not run while the section is held.
        audio = std::move(m_pAudio);
    }
    m_LiveSoundPlayback = nullptr;
    audio.reset();
    m_AudioSlot = -1;
}

void CClientMainDlg::OnAudioConnected(int slot, bool connected) {
    // Joined first, even for a result that is then discarded, since an unjoined thread would block
    // the next start.
    StopAudioStarter();
    // A stop may have come while the worker was connecting; its late result must not start the
    // devices.
    if (!m_Model.TwoWayAudio() || slot != m_AudioSlot || m_StopState == 2) return;
    if (!connected) {
        m_Messages.post(WM_TWOWAY_AUDIO, 0, 0);
        return;
    }
    // Kept local until the devices run. If they do not, the object is destroyed on return, and its
    // error text has been saved for ReportSoundState.
    auto audio = std::make_unique<CAudioLink>(m_Model.m_Links.audio[size_t(slot)]);
    if (!audio->StartDevices()) {
        m_SoundError = audio->GetErrorText();
        m_Model.SetSoundState(3);
        m_Messages.post(WM_TWOWAY_AUDIO, 0, 0);
        return;
    }
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        m_pAudio = std::move(audio);
        m_Model.LiveSoundSet(true);
    }
    m_LiveSoundPlayback = [this](bool play) {
        // Tested on each call, as StopAudio may have taken the object away since this function was
        // stored.
        if (!m_pAudio) return;
        if (play)
            m_pAudio->ResumePlayback();
        else
            m_pAudio->PausePlayback();
    };
    RefreshCameraButtons(1, m_Model.CurrentSlot());
}

void CClientMainDlg::ReportSoundState(uint8_t state) {
    const SoundStateReport report = SoundStateText(state, m_SoundError);
    {
        oku::RecursiveLock g(m_Model.DispatchSection());
        // Both flags are cleared before the decision to show anything, so a state without a
        // message ends the sound as well.
        m_Model.TwoWayAudioSet(false);
        m_Model.LiveSoundSet(false);
    }
    if (!report.shown) return;
    // A string number takes precedence over the report's own text.
    if (report.stringId) {
        ShowWarning(report.stringId);
        return;
    }
    QWidget* owner = m_pOverlay ? static_cast<QWidget*>(m_pOverlay) : this;
    oku::qt::showMessageBoxText(owner, QString::fromLatin1(report.text.c_str()), QMessageBox::Ok,
                                QStringLiteral("Warning"), QMessageBox::Warning);
}
