// The viewer's main window without its widgets: the two view modes, the playback state, the step
// interval, navigation by minute, the information texts and which control is shown and usable, as
// rules over plain state. The window shows this state and forwards the operator's commands; the frame
// work (reading, decoding, saving) runs on the frame thread, whose results come back through the
// owner onto the window's thread. Everything here runs on the window's thread but the frame side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/core/FramePlayer.h"
#include "viewer/core/LeafFrames.h"
#include "viewer/core/StillImage.h"
#include "viewer/core/ViewerIds.h"
#include "viewer/core/ViewerText.h"

namespace oku::viewer {

class ViewerOwner {
public:
    // What changed, for Refresh.
    enum Part : unsigned {
        kControls = 1,    // visibility, enabling, captions, window title, message line
        kTexts = 2,       // the information boxes
        kNavigation = 4,  // date, hour and minute lists, the position slider
        kPicture = 8,     // the picture on show
        kAll = 15,
    };
    virtual ~ViewerOwner() = default;
    // Runs `fn` on the window's thread later; called from any thread.
    virtual void PostToWindow(std::function<void()> fn) = 0;
    virtual void Refresh(unsigned parts) = 0;
    // A numbered message of the skin, in a plain box.
    virtual void ShowMessage(int stringId) = 0;
    // A file error's own text, in a plain box.
    virtual void ShowErrorText(const std::string& text) = 0;
};

class ViewerModel {
public:
    enum ViewMode { kStillMode = 0, kBackupMode = 1 };
    enum PlayState { kStopped = 0, kForward = 1, kBackward = 2 };

    struct Control {
        bool visible = true;
        bool enabled = true;
    };

    // What a print needs of the picture on show.
    struct PrintSource {
        std::shared_ptr<const Picture> picture;
        uint64_t sizeBytes = 0;
        InfoTexts texts;
    };

    // `frameClock` times the playback steps (the steady clock when empty).
    explicit ViewerModel(ViewerOwner& owner, oku::Executor::NowFn frameClock = {});
    ~ViewerModel();
    ViewerModel(const ViewerModel&) = delete;
    ViewerModel& operator=(const ViewerModel&) = delete;

    // Starts the frame thread. Without it the frame work runs when RunFrameTasks is called (tests).
    void StartFrameThread();
    void RunFrameTasks();
    // Ends the frame thread (closing the window); results still under way are dropped.
    void Stop();

    // The state the window starts with.
    void OnInitDialog();

    // WM_COMMAND by control id: 1509, 1511, 1514 to 1523, 1606 is OnGoToTime.
    void OnCommand(int id);
    void OnPositionSlider(int position);
    void OnSpeedSlider(int position);
    // The texts of the date, hour and minute lists.
    void OnGoToTime(const std::string& date, const std::string& hour, const std::string& minute);

    // Open in backup mode: the leaf in `folder`. Open in still image mode: the image at `path`.
    void OpenLeaf(const std::filesystem::path& folder);
    void OpenImage(const std::filesystem::path& path);
    // Save: false (refused) while playing; otherwise 1525 is disabled until EndSave, which saves the
    // frame on show to `path` when one was chosen.
    bool BeginSave();
    void EndSave(const std::optional<std::filesystem::path>& path);
    // Print: refused while playing. BeginPrint disables 1524 until EndPrint.
    bool CanPrint() const { return playState_ == kStopped; }
    PrintSource MakePrintSource() const;
    void BeginPrint();
    void EndPrint();

    // State.
    int ViewModeNow() const { return viewMode_; }
    int PlayStateNow() const { return playState_; }
    int StepInterval() const { return interval_; }
    uint32_t RecordCount() const { return recordCount_; }
    uint32_t CurrentRecord() const { return currentRecord_; }
    uint32_t StartRecord() const { return startRecord_; }
    bool InformationShown() const { return informationShown_; }
    bool SelectFirstMinute() const { return selectFirstMinute_; }
    const Control& ControlState(int id) const;
    // The texts behind the boxes, and what the boxes show.
    const InfoTexts& Texts() const { return texts_; }
    const InfoTexts& BoxTexts() const { return boxes_; }
    int MessageLine() const { return messageLine_; }  // a string number; 0 for an empty line
    int ModeCaption() const { return modeCaption_; }
    int WindowTitleId() const { return titleId_; }
    const std::string& WindowTitleSuffix() const { return titleSuffix_; }

    const std::vector<MinuteEntry>& Minutes() const { return minutes_; }
    const std::vector<std::string>& Dates() const { return dates_; }
    int DateSelection() const { return dateSelection_; }
    // The text the hour and minute lists select the first item beginning with; empty: leave them.
    const std::string& HourSelection() const { return hourSelection_; }
    const std::string& MinuteSelection() const { return minuteSelection_; }
    // Counts the fills of the minute navigation: the hour and minute selections belong to one fill.
    int NavigationFill() const { return navigationFill_; }
    int PositionMax() const { return positionMax_; }
    int PositionNow() const { return position_; }

    // The picture on show: the frame (backup mode) or the image (still image mode).
    std::shared_ptr<const Picture> FramePicture() const { return framePicture_; }
    uint32_t FramePictureRecord() const { return framePictureRecord_; }
    std::shared_ptr<const StillImage> Still() const { return still_; }

    const FramePlayer& Player() const { return player_; }

private:
    // The frame thread's side: only its tasks and steps touch it.
    struct FrameSide {
        LeafFrames frames;
        uint32_t current = 0, start = 0, count = 0;
        int play = kStopped;
        uint32_t generation = 0;  // of the leaf open here
    };

    void Set(int id, bool visible, bool enabled);
    void Enable(int id, bool enabled);
    void Show(int id, bool visible);
    void EnablePlaybackControls(bool enabled);
    void EnableOutput(bool enabled);
    void ClearInformationTexts();
    void PushTexts();
    void Pause();
    void StopPlayback();
    void StartPlayback(int state);
    void SwitchMode();
    void GoToMinute(size_t n);
    void FillMinuteNavigation();

    // Posts frame work; `work` runs on the frame thread.
    void Frame(std::function<void(FrameSide&)> work);
    // Runs `fn` on the window's thread, unless the model has gone.
    void Deliver(std::function<void(ViewerModel&)> fn);
    // On the frame thread: shows record n and hands the result to the window.
    void ShowOnFrameThread(FrameSide& side, uint32_t n);
    void PlaybackStep();
    // On the window's thread: a frame's result arrived.
    void OnFrameShown(const ShownFrame& shown, std::shared_ptr<const Picture> picture);
    void OnLeafOpened(const LeafSummary& summary);
    void OnStillOpened(StillStatus status, std::shared_ptr<const StillImage> image);

    ViewerOwner& owner_;
    // Held by the window's thread until Stop; the frame thread only copies the weak token.
    std::shared_ptr<ViewerModel*> alive_;
    const std::weak_ptr<ViewerModel*> aliveToken_;
    FramePlayer player_;
    PicturePool pool_;
    std::unique_ptr<FrameSide> side_;

    int viewMode_ = kStillMode;
    int playState_ = kStopped;
    int interval_ = 1;
    uint32_t recordCount_ = 0;
    uint32_t currentRecord_ = 0;
    uint32_t startRecord_ = 0;
    bool informationShown_ = false;
    bool selectFirstMinute_ = true;
    bool leafOpen_ = false;
    // Counts leaves opened and closed: results of a leaf no longer open are dropped.
    uint32_t generation_ = 0;
    uint32_t payloadLength_ = 0;
    std::map<int, Control> controls_;
    InfoTexts texts_, boxes_;
    int messageLine_ = 0;
    int modeCaption_ = IDC_MODE;  // the template's caption
    int titleId_ = 3505;
    std::string titleSuffix_;
    std::vector<MinuteEntry> minutes_;
    // The minutes sorted by time, each with its place in minutes_ (the first of equal times first).
    struct MinuteKey {
        uint16_t year, month, day, hour, minute;
        uint32_t place;
    };
    std::vector<MinuteKey> minuteOrder_;
    std::vector<std::string> dates_;
    int dateSelection_ = -1;
    std::string hourSelection_, minuteSelection_;
    int navigationFill_ = 0;
    int positionMax_ = 0;
    int position_ = 0;
    std::shared_ptr<const Picture> framePicture_;
    uint32_t framePictureRecord_ = 0;
    std::shared_ptr<const StillImage> still_;
};

}  // namespace oku::viewer
