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

#include "search/core/SearchSession.h"
#include "search/core/SearchWindowModel.h"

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

class SearchWindowCore : public SearchWindowModel {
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

    PlayRange m_Range;
    uint64_t m_nEpoch = 0;       // pauses so far: frames of an earlier play are dropped
    int m_nStepsPending = 0;     // single steps whose frame has not come yet
    uint64_t m_nDayRequest = 0;  // the latest map asked for; older answers are dropped
    std::shared_ptr<SearchSoundPlayer> m_pSound;
    std::function<void()> m_SoundQuit;
};

}  // namespace oku::search
