/*
 * Turns the search window's controls into commands for the session or, in remote mode, for the
 * recorder link, and turns the results into pictures, button states and time-bar positions. The
 * handlers run on the GUI thread and change the window's fields first, because a step or play
 * request is built from those fields at the moment it is sent. Results come back later through
 * callbacks, which store the frame and then draw it. Late results are sorted out by comparison:
 * play frames by an epoch, steps by their play mode, day maps by a request number.
 */
#include "search/core/SearchWindowCore.h"

#include <algorithm>
#include <cstring>

#include "common/core/DialUpLock.h"
#include "libs/store/Search.h"
#include "outside/sound/Audio.h"
#include "platform/Bytes.h"
#include "platform/LocalTime.h"
#include "search/core/TimeBarModel.h"

namespace oku::search {

namespace {
constexpr int kSoundOpenFailed = 89;  // "Sound device open fail!"
constexpr int kSearchFailed = 27;     // "Search failed."
constexpr int kInvalidData = 29;      // "Invalid data."

// The sound library's search-time player.
class AudioPlayer : public SearchSoundPlayer {
public:
    // Shares the Audio object with the quit closure in m_SoundQuit, so it lives until the last
    // holder lets go.
    explicit AudioPlayer(std::shared_ptr<Audio> audio) : m_pAudio(std::move(audio)) {}
    bool Busy() const override { return m_pAudio->IsSoundBusy(); }
    void Play(const uint8_t* block) override { m_pAudio->SearchSoundPlay(block); }

private:
    std::shared_ptr<Audio> m_pAudio;
};

bool Playing(uint8_t mode) {
    return mode == kPlay || mode == kBackPlay;
}
}  // namespace

SearchWindowCore::SearchWindowCore() = default;

SearchWindowCore::~SearchWindowCore() {
    // The link's results run on the session: it stops before the link goes.
    if (m_pSession) m_pSession->Stop();
    m_pRemote.reset();
}

// ---------------------------------------------------------------------------------------------------
// The player and the sound player

void SearchWindowCore::StartPlayer(int period) {
    // The session must exist here. The callbacks hold a bare this, which works because the
    // destructor stops the session before the members go.
    CPlayThread& player = m_pSession->Player();
    player.Start([this](const FrameResult& r) { OnPlayFrame(r); },
                 [this](const FrameResult& r) { OnPlayEnded(r); });
    player.SetPeriod(period);
}

std::shared_ptr<SearchSoundPlayer> SearchWindowCore::MakeSoundPlayer(int& startResult) {
    auto audio = std::make_shared<Audio>();
    startResult = audio->SearchSoundStart();
    // The closure keeps its own reference, so CloseSoundPlayer can reach the Audio object behind
    // the SearchSoundPlayer interface.
    m_SoundQuit = [audio] { audio->SearchSoundQuit(); };
    return std::make_shared<AudioPlayer>(audio);
}

void SearchWindowCore::OpenSoundPlayer() {
    if (m_pSound) return;
    int started = Audio::kSoundReady;
    m_pSound = MakeSoundPlayer(started);
    // Without a device the silent one plays: the steps keep the pace of the sound.
    if (started == Audio::kNoSoundDevice || started == Audio::kNoCodec) ShowMessage(kSoundOpenFailed);
    if (m_pSession) m_pSession->Player().SetSound(m_pSound);
}

void SearchWindowCore::CloseSoundPlayer() {
    if (!m_pSound) return;
    // The order is detach, quit, release: the player is told to drop the sound before the device
    // behind it is ended.
    if (m_pSession) m_pSession->Player().SetSound(nullptr);
    if (m_SoundQuit) m_SoundQuit();
    m_SoundQuit = nullptr;
    m_pSound.reset();
}

void SearchWindowCore::PausePlayer() {
    // Frames and end notices already queued for the GUI thread must not act after a pause. When
    // the epoch goes from 7 to 8, results that still carry 7 fail the test in OnPlayFrame and
    // OnPlayEnded.
    ++m_nEpoch;
    if (m_pSession) m_pSession->Player().Pause();
}

PlayRequest SearchWindowCore::MakeRequest() const {
    // The request takes the mode, range and sound step as they are now, so handlers set them
    // before they step or resume. A later change reaches running playback through another Resume,
    // as in UpdateCameraMask.
    PlayRequest r;
    r.mode = m_nPlayMode;
    r.cameras = m_CameraMask;
    r.selected = m_nSelectedCamera;
    r.position = m_CurrentTime;
    r.rangeStart = m_Range.start;
    r.rangeEnd = m_Range.end;
    // A clip records pictures only.
    r.soundStep = AviRecording() ? uint8_t(0) : m_nSoundStep;
    r.epoch = m_nEpoch;
    return r;
}

void SearchWindowCore::Resume() {
    m_pSession->Player().Resume(MakeRequest());
}

void SearchWindowCore::SetSpeed(int period) {
    if (m_pSession) m_pSession->Player().SetPeriod(period);
}

// ---------------------------------------------------------------------------------------------------
// Steps and drawing

void SearchWindowCore::PlayStep(int force, std::function<void(bool)> then) {
    ExportPictureStale();
    // With force, the stored frame is drawn again without a fetch, and `then` runs before this
    // returns, with true even when there was no good frame to draw.
    if (force) {
        ShowNoData(false, false);
        SetButtonStates(kStill);
        if (m_Shown.result == SEARCH_OK) DrawFrame(m_Shown);
        if (then) then(true);
        return;
    }
    // In remote mode or without a session no step is made and `then` is not called.
    if (m_nRemote || !m_pSession) return;
    ++m_nPendingResults;
    // A count and not a flag, since several steps can be out at once: after two quick ones
    // RefreshView has to wait for both results.
    ++m_nStepsPending;
    m_pSession->Player().Step(MakeRequest(), [this, then = std::move(then)](const FrameResult& r) {
        --m_nPendingResults;
        --m_nStepsPending;
        OnStepResult(r, then);
    });
}

void SearchWindowCore::OnStepResult(const FrameResult& r, const std::function<void(bool)>& then) {
    // A step's buttons belong to its command: a later command has set its own.
    const bool current = r.mode == m_nPlayMode;
    if (r.messageId) ShowMessage(r.messageId);
    // A failed still with result 0 brings up the no-data logo. For the other steps a failure
    // leaves the picture alone and goes to `then`, which is how OnStep learns that a direction has
    // ended.
    if (r.result != SEARCH_OK) {
        if (r.mode == kStill && r.result == 0 && current) ShowNoData(true, false);
        if (then && current) then(false);
        return;
    }
    if (r.mode == kStill) {
        ShowNoData(false, false);
        if (current) SetButtonStates(kStill);
    }
    // The picture follows the result even when a later command has changed the mode; only the
    // buttons and `then` are held back.
    TakeFrame(r);
    DrawFrame(r);
    if (then && current) then(true);
}

void SearchWindowCore::OnPlayFrame(const FrameResult& r) {
    // Frames of a play that was paused since are dropped.
    if (r.epoch != m_nEpoch || !Playing(m_nPlayMode)) return;
    TakeFrame(r);
    DrawFrame(r);
}

void SearchWindowCore::OnPlayEnded(const FrameResult& r) {
    if (r.epoch != m_nEpoch || !Playing(m_nPlayMode)) return;
    if (r.messageId) ShowMessage(r.messageId);
    // The player paused itself: the stop button returns the view to where the play began.
    OnTransport(IDC_STOP);
}

void SearchWindowCore::TakeFrame(const FrameResult& r) {
    ExportPictureStale();
    m_CurrentFrame = r.info;
    m_nFrameCamera = r.info.nCamera;
    m_Shown = r;
    // With several cameras on screen the newest frame is often another camera's. The selected
    // camera's last frame is kept apart so that RefreshView can put it back.
    if (m_nFrameCamera == m_nSelectedCamera) {
        m_LastFrameOfSelected = r.info;
        m_bLastFrameKnown = true;
        m_ShownSelected = r;
    }
}

void SearchWindowCore::DrawFrame(const FrameResult& r) {
    const tagFrameInfo& f = r.info;
    m_FrameTimeText = FrameTimeText(f.time);
    PlaybackDisplay& display = Display();
    if (AviRecording()) {
        // Nothing is drawn on screen while a clip is recorded.
        if (r.picture) WriteAviFrame(r);
    } else if (m_nSoundStep != kSoundOnly && r.picture && !r.picture->rgb) {
        const Picture& picture = *r.picture;
        const int pane = PaneFor(f.nCamera);
        // A negative pane skips the drawing, but the clock, time bar and texts below still follow
        // the frame.
        if (pane >= 0) {
            m_nPaneCounter = uint8_t(pane);
            // The overlay's colour format follows the frame's YUV type; codecs other than wavelet
            // count as type 1.
            const int yuvType = picture.yuy2 ? 0 : 1;
            // The two numbers run opposite ways: type 0 needs mode 1 and type 1 needs mode 0, so
            // equal numbers mean the overlay has the wrong format. A YUY2 picture (type 0) met by
            // mode 0 switches the mode to 1, and the split is set again on the changed overlay.
            if (yuvType == m_nColourMode) {
                m_nColourMode = yuvType == 0 ? 1 : 0;
                display.Overlay_Change(m_nColourMode);
                display.ReDraw();
                display.Split(m_nSplit);
            }
            m_SizeText = m_Settings.imageSize ? SizeText(r.payloadLength) : std::string();
            m_nFrameWidth = picture.width;
            m_nFrameHeight = picture.height;
            display.DrawImage(picture.pixels.data(), picture.width, picture.height, pane, m_nColourMode,
                              r.title, nullptr, nullptr, m_SizeText.c_str(), m_FrameTimeText.c_str());
        }
    }
    // Compares with the old m_CurrentTime, so it must stay above the update below. Outside still
    // mode only a frame that changes the second leaves its milliseconds here; in still mode each
    // frame does.
    if (f.time.wSecond != m_CurrentTime.wSecond || m_nPlayMode == kStill) {
        if (f.nCamera < m_FramesThisSecond.size()) m_FramesThisSecond[f.nCamera] = f.time.wMilliseconds;
    }
    if (f.time.wHour != m_CurrentTime.wHour || f.time.wMinute != m_CurrentTime.wMinute ||
        f.time.wSecond != m_CurrentTime.wSecond) {
        m_CurrentTime.wHour = f.time.wHour;
        m_CurrentTime.wMinute = f.time.wMinute;
        m_CurrentTime.wSecond = f.time.wSecond;
        const int minute = f.time.wHour * 60 + f.time.wMinute;
        // In seconds mode the bar counts seconds from the map's base minute: with base 600,
        // 10:02:05 is minute 602 and gives (602 - 600) * 60 + 5 = 125. In minute mode the same
        // time gives 602.
        m_nTimePosition = m_bSecondsMode ? (minute - MapBaseMinute()) * 60 + f.time.wSecond : minute;
        TimeBarChanged();
    }
    FrameTextsChanged();
    if (f.nCamera == m_nSelectedCamera) DrawReasonLamps(f.nFlags);
}

void SearchWindowCore::ShowNoData(bool show, bool all) {
    PlaybackDisplay& display = Display();
    // The flag lets the controls be switched off only on the change to no data. Hiding the logo
    // enables nothing by itself; SetButtonStates does that in the step code.
    if (show && !m_nNoDataShown) {
        EnableControls(false, all);
        display.Show_Logo(m_nSplit, 0);
        m_nNoDataShown = 1;
    } else if (!show && m_nNoDataShown) {
        if (m_Settings.playSetting == kSoundOnly) {
            display.SetDrawStartFlag(1);
            display.EraseAll();
        } else {
            display.ReDraw();
        }
        m_nNoDataShown = 0;
    }
    if (show) display.Show_Logo(m_nSplit, 0);
}

void SearchWindowCore::ComputePlayRange() {
    // The range is worked out again only after something marked it dirty, such as another camera,
    // a newly loaded day or a switch of the map mode.
    if (!m_nRangeDirty) return;
    m_nRangeDirty = 0;
    m_Range = ComputePlayRangeFor();
}

void SearchWindowCore::ResetPrimed(bool keep) {
    // Must run while m_nPlayMode still holds the old mode, because leaving the still frame is what
    // records the place Stop returns to. Play from still at 600, pause and play again: the mode is
    // then paused, and the start stays 600.
    if (m_nPlayMode == kStill) m_nStartPosition = m_nTimePosition;
    // A negative answer leaves the decoders' marks alone; otherwise it says whether the selected
    // camera's decoder stays marked as primed.
    const int reset = PrimedReset(keep);
    if (reset >= 0 && m_pSession) m_pSession->ResetPrimed(m_nSelectedCamera, reset != 0);
}

void SearchWindowCore::ApplyButtonStates(const ButtonStates& b) {
    // Controls not named in the states keep what they have. With setChecks, a button of the three
    // that is missing from the checked list is unchecked; a negative imageButtons leaves print,
    // save and colour as they are.
    for (const auto& [id, on] : b.enabled) EnableControl(id, on);
    if (b.setChecks)
        for (int id : {IDC_PLAY, IDC_BACKPLAY, IDC_PAUSE})
            SetCheck(id, std::find(b.checked.begin(), b.checked.end(), id) != b.checked.end());
    if (b.imageButtons >= 0)
        for (int id : {IDC_PRINT, IDC_SAVE, IDC_COLOR}) EnableControl(id, b.imageButtons == 1);
}

void SearchWindowCore::SetButtonStates(uint8_t mode) {
    if (m_Settings.playSetting == kSoundOnly) {
        SetSoundButtonStates(mode);
        return;
    }
    ApplyButtonStates(ButtonStatesFor(mode, IsChecked(IDC_PAUSE)));
}

void SearchWindowCore::SetSoundButtonStates(uint8_t mode) {
    ApplyButtonStates(SoundButtonStatesFor(mode, m_nModeBeforePause, IsChecked(IDC_PAUSE)));
}

void SearchWindowCore::ApplyControlStates(const ControlStates& states) {
    for (int id : states.unchecked) SetCheck(id, false);
    for (const auto& [id, on] : states.enabled) EnableControl(id, on);
    if (states.timeBarBusy >= 0) SetTimeBarBusy(states.timeBarBusy != 0);
    PlaybackDisplay& display = Display();
    if (states.eventMode >= 0) display.SetEventMode(states.eventMode);
    if (states.eraseOverlay) {
        display.SetDrawStartFlag(1);
        display.EraseAll();
    }
}

void SearchWindowCore::EnableControls(bool enable, bool all) {
    ApplyControlStates(SearchWindowModel::EnableControls(enable, all));
}

void SearchWindowCore::StopAll() {
    // The pause and the end of a clip come before the still-mode test, so they happen even when
    // the view is already still.
    PausePlayer();
    StopAviExport();
    if (m_nPlayMode == kStill) return;
    PlaybackDisplay& display = Display();
    if (m_Settings.playSetting == kSoundOnly) {
        display.SetDrawStartFlag(1);
        display.EraseAll();
    } else {
        display.ReDraw();
    }
    SetButtonStates(kStill);
    m_nPlayMode = kStill;
}

void SearchWindowCore::RefreshView() {
    if (m_nNoDataShown) {
        Display().Show_Logo(m_nSplit, 0);
        return;
    }
    // A step on its way draws its own frame.
    if (m_nRemote || Playing(m_nPlayMode) || !m_bLastFrameKnown || m_nStepsPending) return;
    // The frame shown last may belong to another camera. The session's current frame is moved
    // along with the window's, so both sides agree before the redraw.
    m_CurrentFrame = m_LastFrameOfSelected;
    m_Shown = m_ShownSelected;
    if (m_pSession) m_pSession->SetCurrent(m_CurrentFrame);
    PlayStep(1);
}

// ---------------------------------------------------------------------------------------------------
// Transport

void SearchWindowCore::OnTransport(int id) {
    switch (id) {
        case IDC_BACKPLAY:
            OnBackPlay();
            break;
        case IDC_PAUSE:
            OnPause();
            break;
        case IDC_STOP:
            OnStop();
            break;
        case IDC_PLAY:
            OnPlay();
            break;
        case IDC_FIRST:
            OnFirst();
            break;
        case IDC_PREVIOUS:
        case IDC_NEXT:
            OnStep(id);
            break;
        case IDC_LAST:
            OnLast();
            break;
        default:
            return;
    }
    // Every transport command tells the recorder the play mode it ended in.
    if (m_nRemote && m_pRemote) m_pRemote->SetPlayMode(m_nPlayMode);
}

void SearchWindowCore::OnBackPlay() {
    if (Playing(m_nPlayMode)) PausePlayer();
    ResetPrimed(false);
    SetButtonStates(kBackPlay);
    HidePopups();
    ComputePlayRange();
    m_nPlayMode = kBackPlay;
    if (!m_nRemote) Resume();
}

void SearchWindowCore::OnPause() {
    if (IsChecked(IDC_PAUSE)) {
        // Pressed while paused: on in the direction the pause interrupted.
        if (m_nRemote) {
            SetButtonStates(m_nModeBeforePause);
            m_nPlayMode = m_nModeBeforePause;
        } else if (m_nModeBeforePause == kPlay) {
            OnPlay();
        } else {
            OnBackPlay();
        }
        return;
    }
    SetButtonStates(kPaused);
    if (!m_nRemote) PausePlayer();
    // Tells the next press which way to go on. PausePlayer leaves m_nPlayMode alone, so this is
    // still the interrupted direction.
    m_nModeBeforePause = m_nPlayMode;
    m_nPlayMode = kPaused;
}

void SearchWindowCore::OnStop() {
    if (m_nRemote) {
        // The buttons return to the still frame's, so play can start again.
        SetButtonStates(kStill);
        m_nPlayMode = kStill;
        return;
    }
    // The click takes places relative to the scroll and the camera page, and SetTimePosition adds
    // the offset back: start 600 with offset 200 is passed as 400 and lands on 600 again. Camera 9
    // on page 8 is passed as 1.
    OnTimeBarClick(m_nStartPosition - ScrollOffset(), int(m_nSelectedCamera) - int(m_nCameraPage));
}

void SearchWindowCore::OnPlay() {
    // Going forward asks to keep the selected camera's decoder primed, since a delta frame builds
    // on the picture before it. Backward play and the jumps to first and last pass false.
    ResetPrimed(true);
    SetButtonStates(kPlay);
    ComputePlayRange();
    m_nPlayMode = kPlay;
    if (m_nRemote) return;
    m_nSoundStep = SoundStep();
    Resume();
}

void SearchWindowCore::OnFirst() {
    PausePlayer();
    ResetPrimed(false);
    SetButtonStates(kFirstFrame);
    ComputePlayRange();
    m_nPlayMode = kFirstFrame;
    if (!m_nRemote) PlayStep(0);
}

void SearchWindowCore::OnStep(int id) {
    const bool previous = id == IDC_PREVIOUS;
    const uint8_t mode = previous ? kPreviousStep : kNextStep;
    EnableControl(id, false);
    const bool playing = Playing(m_nPlayMode);
    if (playing) PausePlayer();
    ResetPrimed(!previous);
    if (playing && !IsChecked(IDC_PAUSE)) {
        // Stepping out of play pauses it first, so the pause button takes play up again.
        SetButtonStates(kPaused);
        m_nModeBeforePause = m_nPlayMode;
        m_nPlayMode = kPaused;
    }
    // A repeated step in the same direction leaves the buttons as the previous result set them.
    if (m_nPlayMode != mode) SetButtonStates(mode);
    ComputePlayRange();
    m_nPlayMode = mode;
    if (m_nRemote) return;
    PlayStep(0, [this, id, previous](bool found) {
        if (found) {
            EnableControl(id, true);
            return;
        }
        // Nothing further this way: the buttons of that direction stay off until another command.
        const int off[2][3] = {{IDC_NEXT, IDC_LAST, IDC_PLAY}, {IDC_PREVIOUS, IDC_BACKPLAY, IDC_FIRST}};
        for (int button : off[previous ? 1 : 0]) EnableControl(button, false);
    });
}

void SearchWindowCore::OnLast() {
    PausePlayer();
    ResetPrimed(false);
    SetButtonStates(kLastFrame);
    ComputePlayRange();
    m_nPlayMode = kLastFrame;
    if (!m_nRemote) PlayStep(0);
}

// ---------------------------------------------------------------------------------------------------
// Splits and cameras

void SearchWindowCore::OnSplit(int id) {
    PausePlayer();
    const int shown = CamerasShown();
    switch (id) {
        case IDC_SINGLE:
            m_nSplit = 0;
            EnableControl(IDC_SINGLE, false);
            SetCheck(IDC_SINGLE, true);
            SetCheck(IDC_MULTI, false);
            SetCheck(IDC_PANORAMA, false);
            EnableControl(IDC_PANORAMA, m_Settings.playSetting != kSoundOnly);
            break;
        case IDC_MULTI:
            m_nSplit = NextMultiSplit(m_nSplit);
            EnableControl(IDC_SINGLE, true);
            EnableControl(IDC_PANORAMA, true);
            SetCheck(IDC_SINGLE, false);
            SetCheck(IDC_MULTI, true);
            SetCheck(IDC_PANORAMA, false);
            break;
        case IDC_SPLIT6:
            m_nSplit = 2;
            break;
        case IDC_SPLIT6 + 1:
            m_nSplit = 4;
            break;
        case IDC_SPLIT6 + 2:
            m_nSplit = 5;
            break;
        case IDC_SPLIT16:
            m_nSplit = 7;
            break;
        default:
            return;
    }
    // Several panes play pictures only, each pane with its own camera, which also ends the
    // panorama. The single split takes the sound choice from the settings again.
    if (m_nSplit != 0) {
        m_nSingleSource = 0;
        m_nSoundStep = 0;
    } else {
        m_nSingleSource = 1;
        m_nSoundStep = m_Settings.playSetting;
    }
    // Cameras that come into view have fed no decoder lately: they are primed again from a key frame.
    const int now = CamerasShown();
    // The end is exclusive: with camera 4 selected, going from one camera to four clears 5, 6 and
    // 7. Camera 4 was in view throughout and keeps its mark.
    if (now > shown && m_pSession)
        m_pSession->ClearPrimed(m_nSelectedCamera + shown, m_nSelectedCamera + now);
    UpdateCameraMask(true);
    RefreshView();
    if (m_nRemote && m_pRemote) m_pRemote->SetCameraCount(uint32_t(now));
}

void SearchWindowCore::OnPanorama() {
    // From the single split the recorder already sends one camera.
    const bool oneCamera = m_nSplit == 0 && m_nSingleSource;
    EnableControl(IDC_SINGLE, true);
    EnableControl(IDC_PANORAMA, false);
    PausePlayer();
    m_nSplit = 4;
    // Several panes with one source: UpdateCameraMask then marks the selected camera alone
    // although the display is divided.
    m_nSingleSource = 1;
    m_nPaneCounter = 255;
    m_nSoundStep = 0;
    UpdateCameraMask(true);
    SetCheck(IDC_SINGLE, false);
    SetCheck(IDC_MULTI, false);
    SetCheck(IDC_PANORAMA, true);
    RefreshView();
    if (m_nRemote && m_pRemote && !oneCamera) m_pRemote->SetCameraCount(1);
}

void SearchWindowCore::UpdateCameraMask(bool doSplit) {
    // The row of cameras stops at 16: with camera 14 selected, a split of four marks only 14 and
    // 15.
    const int bound = std::min(16, m_nSelectedCamera + (m_nSingleSource ? 1 : kSplitCounts[m_nSplit]));
    m_CameraMask.fill(0);
    for (int c = m_nSelectedCamera; c < bound; ++c) m_CameraMask[size_t(c)] = 1;
    if (doSplit) Display().Split(m_nSplit);
    // OnSplit and OnPanorama pause the player but leave the play mode set, so this Resume is what
    // starts local play again, with the new mask and the new epoch.
    if (!m_nRemote && Playing(m_nPlayMode) && m_pSession) Resume();
}

void SearchWindowCore::SetCameraPage(int page) {
    page = std::clamp(page, 0, kMaxCameraPage);
    m_nCameraPage = uint8_t(page);
    SetCameraPageSlider(page);
    TimeBarChanged();
    // The page is the number of the camera on the first button, so on page 8 button 2 stands for
    // camera 10. After a page change the checks must be set again for the new numbers.
    for (int i = 0; i < kCameraButtons; ++i) {
        SetCheck(IDC_CAMERA_FIRST + i, page + i == m_nSelectedCamera);
        UpdateCameraButton(i, false);
    }
}

int SearchWindowCore::SelectCamera(int index) {
    // The index counts from the page's first button and may lie outside the buttons, so the camera
    // number and the button are tested apart. Returns 0 when nothing changed.
    const int camera = m_nCameraPage + index;
    if (camera == m_nSelectedCamera || camera < 0 || camera >= 16) return 0;
    const int old = int(m_nSelectedCamera) - int(m_nCameraPage);
    if (old >= 0 && old < kCameraButtons) SetCheck(IDC_CAMERA_FIRST + old, false);
    if (index >= 0 && index < kCameraButtons) SetCheck(IDC_CAMERA_FIRST + index, true);
    m_nSelectedCamera = uint8_t(camera);
    m_nRangeDirty = 1;
    UpdateCameraMask(false);
    if (m_nSplit != 0 && m_nSingleSource) m_nPaneCounter = 255;
    m_StatusText.clear();
    StatusTextChanged();
    return 1;
}

void SearchWindowCore::OnCameraButton(int id) {
    if (TimeBarBusy()) return;
    SetTimeBarBusy(true);
    // While a recorder plays, the left side is false and SelectCamera is not called at all, so the
    // selection stays.
    const bool changed = !(m_nRemote && Playing(m_nPlayMode)) && SelectCamera(id - IDC_CAMERA_FIRST);
    if (changed && m_nRemote) {
        // The recorder's answer clears the busy flag.
        OnTimeBarClick(m_nTimePosition - ScrollOffset(), TimeBarModel::kKeepCamera);
        return;
    }
    if (changed) {
        // SelectCamera may just have resumed local play with the new mask. StopAll pauses that and
        // sets still mode, so the step below fetches a single still of the new camera.
        StopAll();
        PlayStep(0);
    } else {
        // A click on the selected camera leaves it checked.
        SetCheck(id, int(m_nSelectedCamera) - int(m_nCameraPage) == id - IDC_CAMERA_FIRST);
    }
    SetTimeBarBusy(false);
}

void SearchWindowCore::OnDisplayCamera(int pane) {
    // Pane 0 already shows the selected camera, and with one source the panes do not stand for
    // cameras. The split test also keeps the index into kSplitCounts in range.
    if (m_nSplit < 1 || m_nSplit > 7 || m_nSingleSource || pane <= 0 || pane >= kSplitCounts[m_nSplit]) return;
    // The panes show the selected camera and the ones after it.
    const int camera = m_nSelectedCamera + pane;
    if (camera >= 16 || TimeBarBusy() || (m_nRemote && Playing(m_nPlayMode))) return;
    // A camera without a button on the present page gets the page moved first, because the button
    // id below is worked out from m_nCameraPage.
    if (camera < m_nCameraPage || camera >= m_nCameraPage + kCameraButtons)
        SetCameraPage(std::min(camera, kMaxCameraPage));
    OnCameraButton(IDC_CAMERA_FIRST + camera - m_nCameraPage);
}

// ---------------------------------------------------------------------------------------------------
// Position in the day

void SearchWindowCore::SetTimePosition(int position, int cameraIndex) {
    StopAll();
    m_nTimePosition = position + ScrollOffset();
    TimeBarChanged();
    const int p = std::clamp(m_nTimePosition, 0, kDayMinutes - 1);
    if (m_bSecondsMode) {
        // Reverses the sum in DrawFrame: base 600 and position 125 give minute 602 and second 5,
        // which is 10:02:05.
        const int minute = MapBaseMinute() + p / 60;
        m_CurrentTime.wHour = uint16_t(minute / 60);
        m_CurrentTime.wMinute = uint16_t(minute % 60);
        m_CurrentTime.wSecond = uint16_t(p % 60);
    } else {
        m_CurrentTime.wHour = uint16_t(p / 60);
        m_CurrentTime.wMinute = uint16_t(p % 60);
    }
    if (cameraIndex != TimeBarModel::kKeepCamera) {
        SelectCamera(cameraIndex);
        if (m_nNoDataShown) Display().Show_Logo(m_nSplit, 0);
    }
}

void SearchWindowCore::OnTimeBarClick(int position, int cameraIndex) {
    // Saved first, because SetTimePosition calls StopAll and the mode is still afterwards; the
    // remote request needs the mode the click interrupted.
    const uint8_t before = m_nPlayMode;
    SetTimePosition(position, cameraIndex);
    if (m_nRemote)
        RequestRemoteFrame(before);
    else
        PlayStep(0);
}

void SearchWindowCore::OnDaySelected(uint16_t year, uint16_t month, uint16_t day, uint8_t load) {
    StopAll();
    SetCheck(IDC_SECONDS, false);
    m_bSecondsMode = false;
    // The date is stored before the map is read, since the step in FindLatestRecording takes its
    // position from m_CurrentTime.
    m_CurrentTime.wYear = year;
    m_CurrentTime.wMonth = month;
    m_CurrentTime.wDay = day;
    m_CurrentTime.wDayOfWeek = uint16_t(oku::dayOfWeek(year, month, day));
    if (m_nRemote) {
        // The recorder's map of the day is here already.
        if (load) {
            FindLatestRecording();
            TimeBarChanged();
        }
        return;
    }
    ReadMapInfo(year, month, day, 0, false, [this, load](bool) {
        if (!load) return;
        FindLatestRecording();
        TimeBarChanged();
    });
}

void SearchWindowCore::ReadMapInfo(uint16_t year, uint16_t month, uint16_t day, uint16_t baseMinute,
                                   bool seconds, std::function<void(bool)> then) {
    // With reads 5 and 6 both out, the answer to 5 is dropped and its `then` is not called.
    const uint64_t request = ++m_nDayRequest;
    m_pSession->ReadMapInfo(
        year, month, day, baseMinute, seconds,
        Track<DayMap>([this, request, seconds, then = std::move(then)](const DayMap& map) {
            // A later map asked for meanwhile wins.
            if (request != m_nDayRequest) return;
            SetMap(map.reasons, map.seconds, map.baseMinute);
            TimeBarChanged();
            // A map of the other kind than asked for counts as a failed read, although it has been
            // set by now.
            if (then) then(map.result == 1 && map.seconds == seconds);
        }));
}

void SearchWindowCore::FindLatestRecording() {
    m_nRangeDirty = 1;
    const LatestRecording found = SearchWindowModel::FindLatestRecording(TimeBarWidth());
    if (!found.found) return;
    m_CurrentTime.wHour = uint16_t(found.hour);
    m_CurrentTime.wMinute = uint16_t(found.minute);
    m_CurrentTime.wSecond = 0;
    m_nTimePosition = found.hour * 60 + found.minute;
    SetScrollOffset(found.scroll);
    TimeBarChanged();
    SetCameraPage(found.camera);
    // The index is taken from the page after clamping: if page 14 became 8, the index is 6 and
    // SelectCamera arrives at 14 again.
    SelectCamera(found.camera - m_nCameraPage);
    m_nFrameCamera = m_nSelectedCamera;
    // Sent before OnSplit, so the pending step keeps RefreshView in there from drawing the
    // previous frame again. A step's result is not tested against the epoch that OnSplit's pause
    // raises.
    if (!m_nRemote) PlayStep(0);
    // A loaded day always opens in the single-camera split.
    OnSplit(IDC_SINGLE);
}

void SearchWindowCore::OnSeconds() {
    if (Playing(m_nPlayMode)) return;
    const bool entering = !m_bSecondsMode;
    const int base = SecondsBase(m_CurrentTime.wHour, m_CurrentTime.wMinute);
    // The window is clamped to the day before it is tested, so a position in the first 11 minutes
    // enters with base 0.
    if (entering && !IsValidTime(base)) return;
    SetCheck(IDC_SECONDS, entering);
    if (m_nRemote) {
        // The recorder's map for the new mode brings the rest.
        m_bSecondsPending = entering;
        if (m_pRemote) m_pRemote->SetSecondsMode(entering, m_CurrentTime.wHour, m_CurrentTime.wMinute);
        return;
    }
    // Set before StopAll, which then pauses the player and ends a clip but leaves overlay and
    // buttons alone.
    m_nPlayMode = kStill;
    StopAll();
    // The callbacks run later, when m_CurrentTime may have moved on, so they work from copies.
    const SYSTEMTIME day = m_CurrentTime;
    const int width = TimeBarWidth();
    auto minuteMode = [this, width] {
        m_bSecondsMode = false;
        PlayStep(0);
        m_nTimePosition = m_CurrentTime.wHour * 60 + m_CurrentTime.wMinute;
        // Centres the position and stays inside the day: with width 400, position 700 scrolls to
        // 500, and position 100 scrolls to 0 instead of -100.
        SetScrollOffset(std::clamp(m_nTimePosition - width / 2, 0, kDayMinutes - width));
        m_nRangeDirty = 1;
        TimeBarChanged();
    };
    if (!entering) {
        ReadMapInfo(day.wYear, day.wMonth, day.wDay, 0, false, [minuteMode](bool) { minuteMode(); });
        return;
    }
    ReadMapInfo(day.wYear, day.wMonth, day.wDay, uint16_t(base), true, [this, width, base, day](bool read) {
        if (!read) {
            ShowMessage(kSearchFailed);
            SetCheck(IDC_SECONDS, false);
            m_bSecondsMode = false;
            // ReadMapInfo has already set whatever the failed read returned, so the minute map has
            // to be read again.
            ReadMapInfo(day.wYear, day.wMonth, day.wDay, 0, false, [this](bool) {
                PlayStep(0);
                TimeBarChanged();
            });
            return;
        }
        m_bSecondsMode = true;
        SetScrollOffset((kDayMinutes - width) / 2);
        PlayStep(0);
        // With base 600, 10:11:05 gives 5 + 11 * 60 = 665. At width 400 the centred scroll above
        // is 520, so the position lies in the visible part from 520 to 920.
        m_nTimePosition =
            m_CurrentTime.wSecond + (m_CurrentTime.wHour * 60 + m_CurrentTime.wMinute - base) * 60;
        m_nRangeDirty = 1;
        TimeBarChanged();
    });
}

void SearchWindowCore::GoTo(const SYSTEMTIME* time, uint8_t camera, uint8_t drive, uint16_t fileNumber,
                            uint32_t entry) {
    if (!time || camera >= 16) return;
    StopAll();
    const bool sameDate = time->wYear == m_CurrentTime.wYear && time->wMonth == m_CurrentTime.wMonth &&
                          time->wDay == m_CurrentTime.wDay;
    // A jump ends in minute mode, so leaving seconds mode needs the day's map again even on the
    // same date. If the calendar refuses the day, the jump ends before time or camera change.
    if (m_bSecondsMode || !sameDate) {
        if (m_nRemote) {
            if (m_pRemote && (time->wYear != m_CurrentTime.wYear || time->wMonth != m_CurrentTime.wMonth))
                m_pRemote->ReadRecordedDays(time->wYear, time->wMonth);
        } else if (!CalendarSelectDay(time->wYear, time->wMonth, time->wDay)) {
            ShowMessage(kInvalidData);
            return;
        }
        m_CurrentTime.wYear = time->wYear;
        m_CurrentTime.wMonth = time->wMonth;
        m_CurrentTime.wDay = time->wDay;
        SetCheck(IDC_SECONDS, false);
        m_bSecondsMode = false;
    }
    m_CurrentTime.wHour = time->wHour;
    m_CurrentTime.wMinute = time->wMinute;
    m_CurrentTime.wSecond = time->wSecond;
    m_nTimePosition = time->wHour * 60 + time->wMinute;
    SetScrollOffset(std::clamp(m_nTimePosition - TimeBarWidth() / 2, 0, kDayMinutes - TimeBarWidth()));
    SetCameraPage(camera);
    SelectCamera(camera - m_nCameraPage);
    TimeBarChanged();
    if (m_nRemote) {
        if (m_pRemote) m_pRemote->GoTo(m_CurrentTime, camera);
        return;
    }
    GoToRequest request;
    request.time = m_CurrentTime;
    request.camera = camera;
    // The store place counts only when both file and entry are known; otherwise the request goes
    // by time and camera.
    request.place = fileNumber != kNoFile && entry != kNoEntry;
    request.drive = drive;
    request.file = fileNumber;
    request.entry = entry;
    request.soundOnly = m_nSoundStep == kSoundOnly;
    m_pSession->GoTo(request, Track<FrameResult>([this](const FrameResult& r) { OnGoToResult(r); }));
}

void SearchWindowCore::OnGoToResult(const FrameResult& r) {
    if (r.messageId) ShowMessage(r.messageId);
    if (r.result != SEARCH_OK) {
        ShowNoData(true, false);
        BookmarkAddEnabled(false);
        return;
    }
    TakeFrame(r);
    // Draws the frame just taken without another fetch, and also takes down the no-data logo and
    // sets the still buttons.
    PlayStep(1);
    BookmarkAddEnabled(true);
}

int SearchWindowCore::GetBookmarkInfo(uint8_t out[kBookmarkInfoSize]) const {
    if (m_Shown.result != SEARCH_OK || !m_Shown.placeKnown) return 0;
    // The layout is packed and little-endian: drive at 0, six 16-bit time fields from 1 to 12,
    // camera at 13, entry at 14 and file at 18. The minute, field 4, goes to 1 + 2 * 4 = 9.
    std::memset(out, 0, kBookmarkInfoSize);
    out[0] = m_Shown.drive;
    const SYSTEMTIME& t = m_Shown.info.time;
    const uint16_t fields[6] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    for (int i = 0; i < 6; ++i) oku::bytes::storeLe16(out + 1 + 2 * i, fields[i]);
    out[13] = m_Shown.info.nCamera;
    oku::bytes::storeLe32(out + 14, m_Shown.entry);
    oku::bytes::storeLe32(out + 18, m_Shown.file);
    return 1;
}

int SearchWindowCore::GetCurrentFrameTime(SYSTEMTIME* out, uint8_t* camera) const {
    // The test is on m_Shown and the values come from m_CurrentFrame; TakeFrame and RefreshView
    // set the two together. Either pointer may be null.
    if (m_Shown.result != SEARCH_OK) return 0;
    if (out) {
        *out = SYSTEMTIME{};
        out->wYear = m_CurrentFrame.time.wYear;
        out->wMonth = m_CurrentFrame.time.wMonth;
        out->wDay = m_CurrentFrame.time.wDay;
        out->wHour = m_CurrentFrame.time.wHour;
        out->wMinute = m_CurrentFrame.time.wMinute;
        out->wSecond = m_CurrentFrame.time.wSecond;
    }
    if (camera) *camera = m_CurrentFrame.nCamera;
    return 1;
}

void SearchWindowCore::OnFullScreen() {
    if (m_nNoDataShown) return;
    Display().OverlayWindow_Resize();
}

}  // namespace oku::search
