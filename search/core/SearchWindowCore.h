// The search window's playback engine and view commands without its widgets: the transport buttons and
// play modes, the still, single and continuous steps and what each drawn frame updates, the splits and
// panorama, camera pages and selection, the position in the day (time bar, seconds mode, days, go to).
// It works the window's state (SearchWindowModel) and its session, and reaches the widgets and the
// display only through the virtual functions below, which CSearchDlg implements with its controls and
// tests and benchmarks with plain recorders. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "search/core/Bookmarks.h"
#include "search/core/RemoteSearch.h"
#include "search/core/SearchSession.h"
#include "search/core/SearchWindowModel.h"

namespace oku {
class DialUpLock;
}

namespace oku::search {

// What the engine draws with: the display library's overlay calls it makes.
class PlaybackDisplay {
public:
    virtual ~PlaybackDisplay() = default;
    virtual int DrawImage(const uint8_t* image, int width, int height, int pane, int colourFlag,
                          const char* title, const char* text1, const char* text2, const char* sizeText,
                          const char* timeText) = 0;
    virtual void Split(int mode) = 0;
    virtual void Show_Logo(int split, int) = 0;
    virtual void ReDraw() = 0;
    virtual void EraseAll() = 0;
    virtual void SetDrawStartFlag(int flag) = 0;
    virtual void SetEventMode(int mode) = 0;
    virtual void Overlay_Change(int flag) = 0;
    virtual void OverlayWindow_Resize() = 0;
};

// A display that shows nothing (no display window, benchmarks).
class NullDisplay : public PlaybackDisplay {
public:
    int DrawImage(const uint8_t*, int, int, int, int, const char*, const char*, const char*, const char*,
                  const char*) override {
        return 1;
    }
    void Split(int) override {}
    void Show_Logo(int, int) override {}
    void ReDraw() override {}
    void EraseAll() override {}
    void SetDrawStartFlag(int) override {}
    void SetEventMode(int) override {}
    void Overlay_Change(int) override {}
    void OverlayWindow_Resize() override {}
};

class SearchWindowCore : public SearchWindowModel, public RemoteSearchWindow {
public:
    static constexpr int kSpeedDefault = CPlayThread::kDefaultPeriod;
    static constexpr uint16_t kNoFile = 0xFFFF;
    static constexpr uint32_t kNoEntry = 0xFFFFFFFF;
    static constexpr int kBookmarkInfoSize = 22;

    SearchWindowCore();
    ~SearchWindowCore() override;

    SearchSession* Session() const { return m_pSession.get(); }
    // Work the session is doing for a command, or results on their way: false once the window settled.
    bool Busy() const { return m_nPendingResults != 0; }
    // The frame on show and its picture.
    const FrameResult& ShownFrame() const { return m_Shown; }

    // --- the playback engine ---
    // The player bound to this window (paused) with the speed slider's period.
    void StartPlayer(int period);
    // The sound player, made when the play setting first asks for sound (message 89 when the device
    // cannot be opened); kept until quit.
    void OpenSoundPlayer();
    void CloseSoundPlayer();
    bool SoundBusy() const { return m_pSound && m_pSound->Busy(); }
    // One step: with `force` the current frame is drawn again; otherwise the frame of the play mode is
    // fetched on the session thread and drawn when it comes, and `then` learns whether there was one.
    void PlayStep(int force, std::function<void(bool)> then = {});
    void DrawFrame(const FrameResult& r);
    void ShowNoData(bool show, bool all);
    void ComputePlayRange();
    void ResetPrimed(bool keep);
    void SetButtonStates(uint8_t mode);
    void SetSoundButtonStates(uint8_t mode);
    void EnableControls(bool enable, bool all);
    void StopAll();
    void RefreshView();
    // Transport buttons 1008-1015.
    void OnTransport(int id);
    // Speed slider 1036: the player's period.
    void SetSpeed(int period);

    // --- view and navigation ---
    void OnSplit(int id);
    void OnPanorama();
    void UpdateCameraMask(bool doSplit);
    void SetCameraPage(int page);
    int SelectCamera(int index);
    void OnCameraButton(int id);
    // A click on pane `pane` of a multi-camera split (the display reports the pane's place in the view):
    // its camera is selected as its camera button selects it. Nothing in the single split or panorama.
    void OnDisplayCamera(int pane);
    void SetTimePosition(int position, int cameraIndex);
    void OnTimeBarClick(int position, int cameraIndex);
    void OnDaySelected(uint16_t year, uint16_t month, uint16_t day, uint8_t load);
    void FindLatestRecording();
    void OnSeconds();
    // A jump to a time of a camera; a file number of kNoFile or an entry of kNoEntry: no store place.
    void GoTo(const SYSTEMTIME* time, uint8_t camera, uint8_t drive, uint16_t fileNumber, uint32_t entry);
    // Byte 0 the current frame's drive, then its date and time (16 bits each), camera, entry and file
    // number. 0 when no frame is current.
    int GetBookmarkInfo(uint8_t out[kBookmarkInfoSize]) const;
    int GetCurrentFrameTime(SYSTEMTIME* out, uint8_t* camera) const;
    void OnFullScreen();
    // The advanced search window closed: it gives the link and the view back.
    void OnAdvancedClosed();

    // --- remote search ---
    // Connects to a recorder: a site row's type (Lan and Dynamic over TCP to `target` and `port`, Dial
    // over the modem to the number `target`), ID and password. `automatic`: the command line asked for
    // it, so a failure loads the local store. False when nothing was started (a row of another type, the
    // modem held elsewhere, a link already up).
    bool ConnectRemote(uint8_t siteType, const std::string& target, int port, std::string_view id,
                       std::string_view password, bool automatic);
    // Stops the link or hangs up; the end comes back as OnRemoteDisconnected.
    void DisconnectRemote();
    // Timer 200: one tick of the keep-alive watchdog.
    void OnWatchdogTimer();
    // The speed slider was let go: the recorder's pace.
    void OnSpeedReleased(int speed);
    // Requests 1011 and 1015 of the calendar, 1035 of the go-to window.
    void SendCalendarRequest(uint16_t code, uint16_t year, uint16_t month, uint16_t day);
    // Update in remote mode: the recorder loads again.
    void UpdateRemote();
    // Quit: the link goes (the session must be stopped), and the play setting the connection saved
    // returns before the settings are written.
    void CloseRemote();
    void RestorePlaySetting();
    // A link is up or being made.
    bool RemoteActive() const { return m_nRemote != 0 || m_RemoteKind != LinkKind::kNone; }
    LinkKind RemoteKind() const { return m_RemoteKind; }
    const LoginReply& RemoteLogin() const { return m_RemoteLogin; }
    // The recorder's link, made on the first connection (null before).
    RemoteSearch* Remote() const { return m_pRemote.get(); }
    // How the links are made (tests shorten the modem's waits); taken at the first connection.
    RemoteSource::Settings m_RemoteSettings;
    // Timer 200's period.
    int m_nWatchdogPeriodMs = RemoteSource::kWatchdogPeriodMs;
    // The store file version the recorder last reported (1023).
    uint32_t m_nRemoteFileVersion = 4;

    // RemoteSearchWindow: what the recorder answers.
    void OnRemoteConnected(const LoginReply& login) override;
    void OnRemoteRecorderInfo(const RecorderInfo& info) override;
    void OnRemoteMonthDays(const RemoteMonthDays& days, bool loading) override;
    void OnRemoteMap(const DayMap& map, uint8_t load) override;
    void OnRemoteFrame(const FrameResult& frame, uint32_t version, uint8_t action,
                       bool endedLoading) override;
    void OnRemoteFrameResult(uint16_t result, bool endedLoading) override;
    void OnRemoteSearchFailed() override;
    void OnRemoteStepEnd() override;
    void OnRemoteNoData() override;
    // 1074: the bookmark window's remote list.
    void OnRemoteBookmarks(const std::vector<RemoteBookmark>& list) override;
    void OnRemoteLinkFailed(int text) override;
    void OnRemoteDisconnected(const RemoteDrop& drop) override;

protected:
    // --- what the widgets do; GUI thread ---
    virtual PlaybackDisplay& Display() = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;
    // Slider 1034: the time bar's scroll offset.
    virtual int ScrollOffset() const = 0;
    virtual void SetScrollOffset(int offset) = 0;
    virtual void SetCameraPageSlider(int page) = 0;
    // The time bar's width (its visible span).
    virtual int TimeBarWidth() const = 0;
    // The time bar takes m_nTimePosition and is drawn again.
    virtual void TimeBarChanged() = 0;
    virtual bool TimeBarBusy() const = 0;
    virtual void SetTimeBarBusy(bool busy) = 0;
    virtual void UpdateCameraButton(int index, bool reload) = 0;
    // The frame time text, the frame clock (m_CurrentTime) and the frame counter are drawn again.
    virtual void FrameTextsChanged() = 0;
    virtual void DrawReasonLamps(uint8_t bits) = 0;
    virtual void StatusTextChanged() = 0;
    virtual void ShowMessage(int stringId) = 0;
    // The calendar selects a day without loading it (its owner hears OnDaySelected); false when refused.
    virtual bool CalendarSelectDay(uint16_t year, uint16_t month, uint16_t day) = 0;
    // The sound player; `startResult` is SearchSoundStart's.
    virtual std::shared_ptr<SearchSoundPlayer> MakeSoundPlayer(int& startResult);
    // Each step makes the export's colour-adjusted copy of the picture stale.
    virtual void ExportPictureStale() {}
    // --- what remote search does to the widgets ---
    // The loading window shows a skin string, or hides.
    virtual void ShowLoading(int stringId) {}
    virtual void HideLoading() {}
    // The remote button: checked with tooltip 37 "Disconnect" while a link is up or being made,
    // otherwise unchecked with tooltip 36.
    virtual void SetRemoteButton(bool connected) {}
    // The calendar shows a month with the recorder's recorded days.
    virtual void CalendarShowMonth(uint16_t year, uint16_t month, const uint8_t* days) {}
    // The calendar selects a day (it hears OnDaySelected with `load`); its day request is answered.
    virtual void CalendarShowDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load) {}
    // The recorder's limit of recent days the calendar offers (0: none).
    virtual void CalendarSetDayLimit(uint8_t limit) {}
    // The recorder's titles and texts replaced the local ones, or the local ones returned.
    virtual void RemoteTextsChanged() {}
    // Popup windows that show the source's data close or leave their remote state.
    virtual void RemotePopupsClose() {}
    // The bookmark window's requests go to the recorder while a login holds (null: the link ended).
    virtual void RemoteBookmarksLinked(RemoteBookmarks*) {}
    // The recorder's bookmark list came.
    virtual void ShowRemoteBookmarks(const std::vector<BookmarkMoment>&) {}
    // The local store is loaded again as at start.
    virtual void ReloadLocalStore() {}
    // While a clip is recorded, frames go into it instead of onto the display (the window reports a
    // frame it could not write and stops).
    virtual bool AviRecording() const { return false; }
    virtual void WriteAviFrame(const FrameResult&) {}
    // StopAll ends a clip being recorded.
    virtual void StopAviExport() {}
    // Back play hides the bookmark and go-to windows.
    virtual void HidePopups() {}
    // A jump found its frame (the bookmark window's "Add" is enabled) or not (disabled).
    virtual void BookmarkAddEnabled(bool) {}

    // The recorder's link: declared before the session, so it goes after the session stopped.
    std::unique_ptr<RemoteSearch> m_pRemote;
    // The session, made by the window with its way of delivering results.
    std::unique_ptr<SearchSession> m_pSession;
    // Results counted from the command until their handler ran.
    template <class T>
    SearchSession::Done<T> Track(std::function<void(const T&)> fn) {
        ++m_nPendingResults;
        return [this, fn = std::move(fn)](const T& r) {
            --m_nPendingResults;
            fn(r);
        };
    }
    // Reads the day's minute map, or the second map from `baseMinute`; `then` hears whether it was read.
    void ReadMapInfo(uint16_t year, uint16_t month, uint16_t day, uint16_t baseMinute, bool seconds,
                     std::function<void(bool)> then = {});

    FrameResult m_Shown;          // the frame on show
    FrameResult m_ShownSelected;  // the last frame of the selected camera
    int m_nPendingResults = 0;

private:
    void PausePlayer();
    void Resume();
    PlayRequest MakeRequest() const;
    void OnStepResult(const FrameResult& r, const std::function<void(bool)>& then);
    void OnPlayFrame(const FrameResult& r);
    void OnPlayEnded(const FrameResult& r);
    // The frame fetched becomes the current one.
    void TakeFrame(const FrameResult& r);
    void ApplyButtonStates(const ButtonStates& b);
    void ApplyControlStates(const ControlStates& states);
    void OnBackPlay();
    void OnPause();
    void OnStop();
    void OnPlay();
    void OnFirst();
    void OnStep(int id);
    void OnLast();
    void OnGoToResult(const FrameResult& r);
    // Request 1019 for the position, unless the recorder's map has nothing there and `mode` (the play
    // mode before the click) was neither play nor back play.
    void RequestRemoteFrame(uint8_t mode);
    // The attempt or the link ended: the buttons as when idle, the play setting and the modem back.
    void EndRemoteAttempt();
    void TakeRecorderTexts(const RecorderInfo& info);

    PlayRange m_Range;
    uint64_t m_nEpoch = 0;       // pauses so far: frames of an earlier play are dropped
    int m_nStepsPending = 0;     // single steps whose frame has not come yet
    uint64_t m_nDayRequest = 0;  // the latest map asked for; older answers are dropped
    std::shared_ptr<SearchSoundPlayer> m_pSound;
    std::function<void()> m_SoundQuit;

    LinkKind m_RemoteKind = LinkKind::kNone;
    bool m_bAutoConnect = false;       // the attempt came from the command line
    bool m_bPlaySettingSaved = false;  // the connection set the play setting to image only
    uint8_t m_nSavedPlaySetting = 0;
    bool m_bSecondsPending = false;  // seconds mode asked of the recorder, its map not yet there
    LoginReply m_RemoteLogin;
    std::unique_ptr<oku::DialUpLock> m_pDialUp;
    // The bookmark window's side of m_pRemote, from the login to the end of the link.
    std::unique_ptr<RemoteBookmarksOf<RemoteSearch>> m_pBookmarkLink;
    void UnlinkBookmarks();
};

}  // namespace oku::search
