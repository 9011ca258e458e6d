// The search window over a recorder: connecting and disconnecting, the loading chain as the window
// sees it, frames and answers drawn as the local engine draws its own, and the keep-alive watchdog.
#include <algorithm>
#include <cstring>

#include "common/core/CRegSettings.h"
#include "common/core/DialUpLock.h"
#include "libs/store/Search.h"
#include "platform/KeyStore.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "search/core/SearchWindowCore.h"
#include "search/core/TimeBarModel.h"

namespace oku::search {

namespace {
constexpr int kDialUpBusy = 85;  // "Dial-up is being accessed by the other program..."

// RequestRemoteFrame lets these two modes start from an empty map cell and refuses the others
// there.
bool Playing(uint8_t mode) {
    return mode == kPlay || mode == kBackPlay;
}

// A recorder's text into a fixed field: its bytes, zero-filled behind.
void PutText(uint8_t* field, size_t size, const std::string& text) {
    // The whole field is cleared before the copy, so the end of a longer earlier text cannot show
    // behind a shorter new one. A text longer than the field is cut to `size` bytes.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Connecting and disconnecting

bool SearchWindowCore::ConnectRemote(uint8_t siteType, const std::string& target, int port,
                                     std::string_view id, std::string_view password, bool automatic) {
    // A refusal here is silent and changes nothing. The later refusals show a message, and they
    // too come before the running search is stopped.
    if (RemoteActive() || !m_pSession) return false;
    const LinkKind kind = RemoteSource::LinkKindOfSite(siteType);
    if (kind == LinkKind::kNone) {
        OKU_LOG_INFO("search", "a site row of type %u has no link to make", unsigned(siteType));
        ShowMessage(kTextConnectionFailed);
        return false;
    }
    if (kind == LinkKind::kModem) {
        // The machine's modem is held from the dial until the call ends.
        if (!m_pDialUp) m_pDialUp = std::make_unique<oku::DialUpLock>(oku::KeyStore::machine());
        // The modem is taken before StopAll, so when it is busy the search on screen carries on
        // undisturbed.
        const auto taken = m_pDialUp->acquire();
        if (taken != oku::DialUpLock::kAcquired) {
            if (taken == oku::DialUpLock::kStoreFailed)
                OKU_LOG_WARN("search", "the dial-up flag could not be stored; not dialling");
            ShowMessage(taken == oku::DialUpLock::kBusy ? kDialUpBusy : kTextConnectionFailed);
            return false;
        }
    }
    RemotePopupsClose();
    StopAll();
    // Made on the first attempt and reused by later ones; a failed or ended link leaves it in
    // place, and CloseRemote destroys it.
    if (!m_pRemote) m_pRemote = std::make_unique<RemoteSearch>(*m_pSession, *this, m_RemoteSettings);
    // Set before the connect call, because EndRemoteAttempt reads the kind to decide whether the
    // modem has to be given back.
    m_RemoteKind = kind;
    m_bAutoConnect = automatic;
    if (kind == LinkKind::kTcp)
        m_pRemote->ConnectTcp(target, port, id, password);
    else
        m_pRemote->ConnectModem(target, id, password);

    SetRemoteButton(true);
    // No sound while remote: the play setting is kept for when the link ends.
    if (!m_bPlaySettingSaved) {
        // Saved once per link: without the flag, a second save would store the kImageOnly set just
        // below and lose the user's setting. RestorePlaySetting clears the flag.
        m_nSavedPlaySetting = m_Settings.playSetting;
        m_bPlaySettingSaved = true;
    }
    m_Settings.playSetting = kImageOnly;
    m_nSoundStep = 0;
    ShowLoading(kTextConnecting);
    // Both buttons stay off while the attempt runs. OnRemoteRecorderInfo turns them on again after
    // a success, EndRemoteAttempt after a failure.
    EnableControl(IDC_REMOTE, false);
    EnableControl(IDC_QUIT, false);
    // True means only that the attempt has begun; its outcome arrives through OnRemoteConnected or
    // OnRemoteLinkFailed.
    return true;
}

// This only asks for the end of the link. The flags, texts and local store are put back in
// OnRemoteDisconnected, so m_nRemote may still be set on return.
void SearchWindowCore::DisconnectRemote() {
    HideLoading();
    if (m_pRemote && RemoteActive()) m_pRemote->Disconnect();
}

// Ticks that come while the link is still being made are dropped, since m_nRemote stays 0 until
// OnRemoteConnected.
void SearchWindowCore::OnWatchdogTimer() {
    if (m_nRemote && m_pRemote) m_pRemote->WatchdogTick();
}

void SearchWindowCore::OnSpeedReleased(int speed) {
    // The clamp has to come before the cast: -5 becomes 1, where a bare cast would give
    // 4294967291. A speed of 5000 is sent as 1000.
    if (m_nRemote && m_pRemote) m_pRemote->SetSpeed(uint32_t(std::clamp(speed, 1, 1000)));
}

void SearchWindowCore::UpdateRemote() {
    if (m_nRemote && m_pRemote) m_pRemote->Update();
}

// Requests for months only fetch marks for the calendar; a request for a day also moves the
// window's date. Other codes are ignored.
void SearchWindowCore::SendCalendarRequest(uint16_t code, uint16_t year, uint16_t month, uint16_t day) {
    if (!m_nRemote || !m_pRemote) return;
    if (code == kRsRecordedDays) {
        m_pRemote->ReadRecordedDayAll();
    } else if (code == kRsMonth) {
        m_pRemote->ReadRecordedDays(year, month);
    } else if (code == kRsDay) {
        // The date moves before the answer comes, because OnRemoteMap takes the day and the
        // position from m_CurrentTime. Hour, minute and second keep their values.
        m_CurrentTime.wYear = year;
        m_CurrentTime.wMonth = month;
        m_CurrentTime.wDay = day;
        m_CurrentTime.wDayOfWeek = uint16_t(oku::dayOfWeek(year, month, day));
        SetCheck(IDC_SECONDS, false);
        m_bSecondsMode = false;
        m_pRemote->ReadMinuteInfo(year, month, day);
    }
}

void SearchWindowCore::RestorePlaySetting() {
    // Without a saved setting nothing happens, so every path that ends an attempt may call this,
    // even twice.
    if (!m_bPlaySettingSaved) return;
    m_bPlaySettingSaved = false;
    m_Settings.playSetting = m_nSavedPlaySetting;
    m_nSoundStep = SoundStep();
}

void SearchWindowCore::UnlinkBookmarks() {
    if (!m_pBookmarkLink) return;
    // The window is told to forget the link before the object is destroyed, so it is never left
    // with a dangling pointer.
    RemoteBookmarksLinked(nullptr);
    m_pBookmarkLink.reset();
}

void SearchWindowCore::CloseRemote() {
    // The bookmark link was built on *m_pRemote, so it has to go first. Unlike
    // OnRemoteDisconnected, this closes the link without restoring buttons, texts or the local
    // store.
    UnlinkBookmarks();
    m_pRemote.reset();
    m_RemoteKind = LinkKind::kNone;
    m_nRemote = 0;
    if (m_pDialUp) m_pDialUp->release();
}

void SearchWindowCore::EndRemoteAttempt() {
    // The kind is tested before the next line clears it; in the other order the modem would stay
    // held after a failed call.
    if (m_RemoteKind == LinkKind::kModem && m_pDialUp) m_pDialUp->release();
    m_RemoteKind = LinkKind::kNone;
    SetRemoteButton(false);
    EnableControl(IDC_REMOTE, true);
    EnableControl(IDC_QUIT, true);
    EnableControl(IDC_INDEX, true);
    RestorePlaySetting();
    // This test works only after RestorePlaySetting: during the attempt the setting is kImageOnly
    // and the player would not be opened.
    if (m_Settings.playSetting != kImageOnly) OpenSoundPlayer();
}

void SearchWindowCore::OnRemoteLinkFailed(int text) {
    EndRemoteAttempt();
    HideLoading();
    ShowMessage(text);
    // An attempt that was not automatic ends with the message, and the local store is not loaded
    // again.
    if (!m_bAutoConnect) return;
    // The command line's connection failed: the local store instead.
    m_bAutoConnect = false;
    ShowLoading(kTextLoadingSearch);
    ReloadLocalStore();
}

void SearchWindowCore::OnRemoteDisconnected(const RemoteDrop& drop) {
    // Worked out before EndRemoteAttempt resets m_RemoteKind. Either the drop or the window's own
    // record is enough to release the modem.
    const bool modem = drop.kind == LinkKind::kModem || m_RemoteKind == LinkKind::kModem;
    if (modem && m_pDialUp) m_pDialUp->release();
    EndRemoteAttempt();
    UnlinkBookmarks();
    // The link ended before it had become a remote search, so no recorder texts or map replaced
    // the local ones and there is nothing to reload.
    if (!drop.wasRemote) {
        HideLoading();
        return;
    }
    if (drop.byWatchdog) OKU_LOG_INFO("search", "the recorder fell silent; remote search ended");
    StopAll();
    // From here on, late bookmark lists, watchdog ticks and calendar requests are ignored, as they
    // all test m_nRemote.
    m_nRemote = 0;
    m_bAutoConnect = false;
    m_bSecondsPending = false;
    m_RemoteLogin = LoginReply{};
    CalendarSetDayLimit(0);
    ShowLoading(kTextDisconnected);
    RemotePopupsClose();
    // The local titles and texts return.
    CRegSettings& settings = CRegSettings::Program();
    // TakeRecorderTexts wrote the recorder's titles and site text over the settings in memory. The
    // blocks are read again before RemoteTextsChanged, so that the window picks up the local ones.
    settings.ReadBlock(CRegSettings::kSystemBlock);
    settings.ReadBlock(CRegSettings::kCameraBlock);
    RemoteTextsChanged();
    ReloadLocalStore();
}

// ---------------------------------------------------------------------------------------------------
// The loading chain

void SearchWindowCore::OnRemoteConnected(const LoginReply& login) {
    m_nRemote = 1;
    m_RemoteLogin = login;
    if (login.dayLimit) CalendarSetDayLimit(*login.dayLimit);
    // The days remembered so far belong to the local store and would mark the wrong dates for the
    // recorder.
    ForgetRecordedDays();
    EnableControls(false, true);
    SetRemoteButton(true);
    if (m_pRemote) {
        m_pBookmarkLink = std::make_unique<RemoteBookmarksOf<RemoteSearch>>(*m_pRemote);
        RemoteBookmarksLinked(m_pBookmarkLink.get());
    }
}

void SearchWindowCore::TakeRecorderTexts(const RecorderInfo& info) {
    CRegSettings& settings = CRegSettings::Program();
    // Camera records lie one after another, kCameraRecordSize bytes each. For camera 2 the title
    // is at 2 * kCameraRecordSize + kTitle, and only the title bytes of the record are replaced.
    for (int c = 0; c < kRemoteCameras; ++c)
        PutText(settings.m_CameraConfig + size_t(c) * oku::kCameraRecordSize + oku::camera_record::kTitle,
                oku::camera_record::kTitleSize, info.titles[size_t(c)]);
    PutText(settings.m_SystemConfig + oku::dvr_system::kSiteTexts, oku::dvr_system::kSiteTextsSize,
            info.site);
    PutText(reinterpret_cast<uint8_t*>(settings.m_Organization), sizeof settings.m_Organization,
            info.organisation);
    PutText(reinterpret_cast<uint8_t*>(settings.m_Owner), sizeof settings.m_Owner, info.owner);
    m_FirstRecorded = info.first;
    m_LastRecorded = info.last;
}

void SearchWindowCore::OnRemoteRecorderInfo(const RecorderInfo& info) {
    EnableControl(IDC_REMOTE, true);
    EnableControl(IDC_QUIT, true);
    // The status counts only in a full answer. An answer that is not full updates the texts and
    // the recorded range and leaves the position and camera alone.
    if (info.full && info.status != 1) {
        // A recorder without recordings: this month, nothing to offer, the logo.
        const SYSTEMTIME today = oku::localTime();
        const std::array<uint8_t, 32> none{};
        SetRecordedDays(today.wYear, today.wMonth, none);
        CalendarShowMonth(today.wYear, today.wMonth, none.data());
        // A zeroed map of full size replaces the previous one, so no reason lines of another store
        // stay on the bar.
        SetMap(std::make_shared<const std::vector<uint8_t>>(kReasonMapBytes, 0), false, 0);
        TimeBarChanged();
        ShowNoData(true, false);
        HideLoading();
        return;
    }
    TakeRecorderTexts(info);
    if (info.full) {
        m_CurrentTime = info.start;
        m_nSelectedCamera = info.camera;
        UpdateCameraMask(false);
        EnableControls(true, true);
    }
    RemoteTextsChanged();
}

void SearchWindowCore::OnRemoteMonthDays(const RemoteMonthDays& days, bool loading) {
    SetRecordedDays(days.year, days.month, days.days);
    CalendarShowMonth(days.year, days.month, days.days.data());
    // Outside the loading chain only the calendar changes and the window stays on its day.
    if (!loading) return;
    // The map of the day the recorder named is on its way.
    m_CurrentTime.wYear = days.year;
    m_CurrentTime.wMonth = days.month;
    m_CurrentTime.wDay = days.day;
    m_CurrentTime.wDayOfWeek = uint16_t(oku::dayOfWeek(days.year, days.month, days.day));
    SetCheck(IDC_SECONDS, false);
    m_bSecondsMode = false;
}

void SearchWindowCore::OnRemoteMap(const DayMap& map, uint8_t load) {
    SetMap(map.reasons, map.seconds, map.baseMinute);
    // The answer settles a pending switch to seconds, so a later failed search does not make
    // OnRemoteSearchFailed fall back to the minute map.
    m_bSecondsPending = false;
    // The mode follows the map that came, whatever was asked for, so the check box, the scale and
    // the cell lookups agree with the data.
    m_bSecondsMode = map.seconds;
    SetCheck(IDC_SECONDS, map.seconds);
    if (map.seconds) {
        // Centres the visible part: with a bar 720 wide the offset is (1440 - 720) / 2 = 360.
        SetScrollOffset((kDayMinutes - TimeBarWidth()) / 2);
        // Seconds from the start of the map's window: 10:30:15 with a base minute of 620 gives
        // (630 - 620) * 60 + 15 = 615.
        m_nTimePosition =
            (m_CurrentTime.wHour * 60 + m_CurrentTime.wMinute - map.baseMinute) * 60 + m_CurrentTime.wSecond;
    } else {
        // With the load flag the day opens at its latest recording (OnDaySelected).
        CalendarShowDay(m_CurrentTime.wYear, m_CurrentTime.wMonth, m_CurrentTime.wDay, load);
        m_nTimePosition = m_CurrentTime.wHour * 60 + m_CurrentTime.wMinute;
    }
    // A minute map has a row per hour and a column per minute, a seconds map a row per minute from
    // the base and a column per second. So 10:30:15 is cell (10, 30), or (10, 15) with base 620.
    const int row =
        map.seconds ? m_CurrentTime.wHour * 60 + m_CurrentTime.wMinute - map.baseMinute : m_CurrentTime.wHour;
    const int column = map.seconds ? m_CurrentTime.wSecond : m_CurrentTime.wMinute;
    if (MapReason(m_nSelectedCamera, row, column)) {
        ShowNoData(false, false);
        SetButtonStates(kStill);
    } else {
        ShowNoData(true, false);
    }
    TimeBarChanged();
}

// ---------------------------------------------------------------------------------------------------
// Frames and answers

void SearchWindowCore::RequestRemoteFrame(uint8_t mode) {
    const SYSTEMTIME& t = m_CurrentTime;
    const int row = m_bSecondsMode ? t.wHour * 60 + t.wMinute - MapBaseMinute() : t.wHour;
    const int column = m_bSecondsMode ? t.wSecond : t.wMinute;
    if (!m_pRemote || (MapReason(m_nSelectedCamera, row, column) == 0 && !Playing(mode))) {
        ShowNoData(true, false);
        // No request goes out here, so no answer would clear the flag that a remote click leaves
        // set, and the bar would ignore further clicks.
        SetTimeBarBusy(false);
        return;
    }
    ShowNoData(false, false);
    SetButtonStates(kStill);
    m_pRemote->RequestFrame(t.wHour, t.wMinute, t.wSecond, m_nSelectedCamera, mode);
}

void SearchWindowCore::OnRemoteFrame(const FrameResult& frame, uint32_t version, uint8_t action,
                                     bool endedLoading) {
    m_nRemoteFileVersion = version;
    TakeFrame(frame);
    // The start position is a place on the whole scale, so the scroll offset is taken off: 630 at
    // offset 300 gives x 330. The row counts from the camera page: camera 5 on page 4 is row 1.
    if (action == 1) {
        // The play is back where it began.
        SetTimePosition(m_nStartPosition - ScrollOffset(), int(m_nSelectedCamera) - int(m_nCameraPage));
        Display().ReDraw();
        SetButtonStates(kStill);
    } else if (action == 2) {
        ShowNoData(false, false);
        SetButtonStates(kStill);
    }
    // Frames of cameras beyond the split are kept, not drawn.
    if (frame.info.nCamera < m_nSelectedCamera + kSplitCounts[m_nSplit]) {
        ExportPictureStale();
        DrawFrame(frame);
    }
    // A frame came for this step, so the button is usable again; OnRemoteStepEnd is its
    // counterpart and turns it off.
    if (m_nPlayMode == kPreviousStep) EnableControl(IDC_PREVIOUS, true);
    if (m_nPlayMode == kNextStep) EnableControl(IDC_NEXT, true);
    if (endedLoading) HideLoading();
    SetTimeBarBusy(false);
}

void SearchWindowCore::OnRemoteFrameResult(uint16_t result, bool endedLoading) {
    // Zero is no failure: the loading notice stays as it is and only the time bar is freed.
    if (result != 0) {
        if (endedLoading) HideLoading();
        ShowNoData(true, false);
        ShowMessage(kTextSearchFailed);
    }
    SetTimeBarBusy(false);
}

void SearchWindowCore::OnRemoteSearchFailed() {
    ShowMessage(kTextSearchFailed);
    // Only a failed switch to seconds has to be undone; after other failures the map on screen
    // still holds.
    if (!m_bSecondsPending) return;
    // Seconds mode could not be had: back to the minute map.
    m_bSecondsPending = false;
    SetCheck(IDC_SECONDS, false);
    m_bSecondsMode = false;
    if (m_pRemote) m_pRemote->SetSecondsMode(false, m_CurrentTime.wHour, m_CurrentTime.wMinute);
}

void SearchWindowCore::OnRemoteStepEnd() {
    // Only the button of the step in progress is turned off; the other direction may still have
    // frames.
    if (m_nPlayMode == kPreviousStep) EnableControl(IDC_PREVIOUS, false);
    if (m_nPlayMode == kNextStep) EnableControl(IDC_NEXT, false);
}

void SearchWindowCore::OnRemoteNoData() {
    ShowNoData(true, false);
    SetTimeBarBusy(false);
}

void SearchWindowCore::OnRemoteBookmarks(const std::vector<RemoteBookmark>& list) {
    // A list that comes after the link ended belongs to no window any more.
    if (!m_nRemote) return;
    std::vector<BookmarkMoment> moments;
    moments.reserve(list.size());
    for (const RemoteBookmark& b : list) moments.push_back({b.time, b.camera});
    ShowRemoteBookmarks(moments);
}

// ---------------------------------------------------------------------------------------------------

void SearchWindowCore::OnAdvancedClosed() {
    // A remote search passes the camera, time and play period on. Locally the day's map is read
    // again, and the still step waits in the callback until that read is done.
    if (m_nRemote) {
        if (m_pRemote && m_pSession)
            m_pRemote->AdvancedClosed(m_nSelectedCamera, m_CurrentTime,
                                      uint32_t(m_pSession->Player().Period()));
    } else if (m_pSession) {
        ReadMapInfo(m_CurrentTime.wYear, m_CurrentTime.wMonth, m_CurrentTime.wDay, 0, false,
                    [this](bool) { PlayStep(0); });
    }
    EnableControls(true, true);
    EnableControl(IDC_UPDATE, true);
    // This has to come last: the calls above turn the controls on, and with the no-data notice up
    // they must end turned off.
    if (m_nNoDataShown) EnableControls(false, false);
}

}  // namespace oku::search
