/*
 * Holds the state behind the viewer window and carries out its commands in still mode and backup
 * mode. Window state such as controls, texts and play state changes in the command handlers and in
 * callbacks sent with Deliver, while FrameSide is used by work queued with Frame and by
 * PlaybackStep. Files are thus read on the frame thread and results come back as posted callbacks.
 * A generation number, raised when a leaf is opened or backup mode is left, lets late leaf and
 * frame results be dropped. texts_ holds what is known and boxes_ what the window shows.
 */
#include "viewer/core/ViewerModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_set>

#include "platform/LocalTime.h"
#include "platform/Log.h"

namespace oku::viewer {

namespace {

// Pictures on their way to the window and the one it shows.
constexpr int kPoolPictures = 4;

// Controls shown only in backup mode, beside the eight playback buttons.
constexpr int kBackupOnly[] = {IDC_POSITION, IDC_SPEED,        IDC_DATE_LABEL, IDC_DATE, IDC_HOUR_LABEL,
                               IDC_HOUR,     IDC_MINUTE_LABEL, IDC_MINUTE,     IDC_GO};

// A decimal number from part of a text; -1 when there is none.
int Number(const std::string& text, size_t at, size_t length) {
    if (at >= text.size()) return -1;
    const std::string part = text.substr(at, length);
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    // Digits followed by other characters still count, so "7 h" gives 7, while a part without a
    // leading number gives -1.
    return end == part.c_str() ? -1 : static_cast<int>(v);
}

// A minute's time as one comparable value.
template <class Minute>
auto MinuteTime(const Minute& m) {
    return std::make_tuple(m.year, m.month, m.day, m.hour, m.minute);
}

}  // namespace

// alive_ owns a cell pointing to this model and aliveToken_ watches it; callbacks sent by Deliver
// lock the token to learn whether the model still runs.
ViewerModel::ViewerModel(ViewerOwner& owner, oku::Executor::NowFn frameClock)
    : owner_(owner),
      alive_(std::make_shared<ViewerModel*>(this)),
      aliveToken_(alive_),
      player_(std::move(frameClock)),
      pool_(kPoolPictures, kFrameBufferBytes),
      side_(std::make_unique<FrameSide>()) {}

ViewerModel::~ViewerModel() {
    Stop();
}

void ViewerModel::StartFrameThread() {
    player_.Start([this] { PlaybackStep(); });
}

void ViewerModel::RunFrameTasks() {
    player_.RunPending();
}

// The order matters. Resetting alive_ first turns callbacks still waiting at the window into
// no-ops. The pool is cancelled before the player stops, since the frame thread may be in
// ShowOnFrameThread, which takes an empty result from Acquire as the sign to leave.
void ViewerModel::Stop() {
    alive_.reset();
    pool_.Cancel();
    player_.Stop();
}

// ---- controls -------------------------------------------------------------------------------------

const ViewerModel::Control& ViewerModel::ControlState(int id) const {
    static const Control kDefault;
    auto it = controls_.find(id);
    return it == controls_.end() ? kDefault : it->second;
}

void ViewerModel::Set(int id, bool visible, bool enabled) {
    controls_[id] = {visible, enabled};
}

void ViewerModel::Enable(int id, bool enabled) {
    controls_[id].enabled = enabled;
}

void ViewerModel::Show(int id, bool visible) {
    controls_[id].visible = visible;
}

void ViewerModel::EnablePlaybackControls(bool enabled) {
    for (int id : kPlaybackButtons) Enable(id, enabled);
    for (int id : kBackupOnly) Enable(id, enabled);
}

void ViewerModel::EnableOutput(bool enabled) {
    Enable(IDC_SAVE, enabled);
    Enable(IDC_PRINT, enabled);
}

void ViewerModel::ClearInformationTexts() {
    texts_.Clear();
    messageLine_ = 0;
}

void ViewerModel::PushTexts() {
    boxes_ = texts_;
}

// ---- start ----------------------------------------------------------------------------------------

void ViewerModel::OnInitDialog() {
    viewMode_ = kStillMode;
    Enable(IDC_PRINT, false);
    Enable(IDC_INFORMATION, false);
    messageLine_ = 0;
    // The interval buttons stay hidden for good; the rest shows with backup mode.
    for (int id : kPlaybackButtons) Set(id, false, false);
    Set(IDC_SHORTER, false, false);
    Set(IDC_LONGER, false, false);
    for (int id : kBackupOnly) Set(id, false, false);
    player_.SetInterval(interval_);
    owner_.Refresh(ViewerOwner::kAll);
}

// ---- commands -------------------------------------------------------------------------------------

void ViewerModel::OnCommand(int id) {
    switch (id) {
        case IDC_INFORMATION:
            PushTexts();
            // One press is enough: informationShown_ lets OnFrameShown keep the title and site
            // boxes current from then on.
            Enable(IDC_INFORMATION, false);
            informationShown_ = true;
            owner_.Refresh(ViewerOwner::kTexts | ViewerOwner::kControls);
            return;
        case IDC_MODE:
            SwitchMode();
            return;
        case IDC_FIRST:
            if (playState_ != kStopped) Pause();
            // The bounds are tested on the frame thread, against the record playback has really
            // reached, since the window's currentRecord_ may lag behind.
            Frame([this](FrameSide& s) {
                if (s.start < s.current) ShowOnFrameThread(s, s.start);
            });
            break;
        case IDC_BACK:
            // The button stays disabled until the frame thread has handled the step, so quick
            // presses cannot pile up work. It is enabled again through Deliver even if the first
            // record was already shown.
            Enable(IDC_BACK, false);
            if (playState_ != kStopped) Pause();
            Frame([this](FrameSide& s) {
                if (s.start < s.current) ShowOnFrameThread(s, s.current - 1);
                Deliver([](ViewerModel& m) {
                    m.Enable(IDC_BACK, true);
                    m.owner_.Refresh(ViewerOwner::kControls);
                });
            });
            break;
        case IDC_PLAY_BACKWARD:
            StartPlayback(kBackward);
            break;
        case IDC_PLAY_FORWARD:
            StartPlayback(kForward);
            break;
        case IDC_STOP:
            StopPlayback();
            break;
        case IDC_PAUSE:
            Pause();
            break;
        case IDC_STEP:
            Enable(IDC_STEP, false);
            if (playState_ != kStopped) Pause();
            Frame([this](FrameSide& s) {
                // The test adds to current instead of subtracting from count, which would wrap
                // when no leaf is open and count is 0.
                if (s.current + 1 < s.count) ShowOnFrameThread(s, s.current + 1);
                Deliver([](ViewerModel& m) {
                    m.Enable(IDC_STEP, true);
                    m.owner_.Refresh(ViewerOwner::kControls);
                });
            });
            break;
        case IDC_LAST:
            if (playState_ != kStopped) Pause();
            Frame([this](FrameSide& s) {
                if (s.current + 1 < s.count) ShowOnFrameThread(s, s.count - 1);
            });
            break;
        case IDC_SHORTER:
            if (interval_ < 2) {
                owner_.ShowMessage(3511);
                return;
            }
            // Steps of 15 down to a floor of 1: 40 gives 25, 25 gives 10, and 10 gives 1.
            interval_ = interval_ >= 20 ? interval_ - 15 : 1;
            player_.SetInterval(interval_);
            owner_.Refresh(ViewerOwner::kControls);
            return;
        case IDC_LONGER:
            if (interval_ >= 1000) {
                owner_.ShowMessage(3512);
                return;
            }
            interval_ += 15;
            player_.SetInterval(interval_);
            owner_.Refresh(ViewerOwner::kControls);
            return;
        default:
            return;
    }
    owner_.Refresh(ViewerOwner::kControls | ViewerOwner::kNavigation);
}

// The window's playState_ changes at once, while the frame thread's copy follows when the queued
// work runs. A frame shown in between can still arrive at the window.
void ViewerModel::Pause() {
    playState_ = kStopped;
    EnableOutput(true);
    Frame([this](FrameSide& s) {
        s.play = kStopped;
        player_.SetPlaying(false);
    });
}

void ViewerModel::StartPlayback(int state) {
    if (playState_ == state) return;
    playState_ = state;
    EnableOutput(false);
    Frame([this, state](FrameSide& s) {
        s.play = state;
        player_.SetPlaying(true);
    });
}

// Unlike Pause, this goes back to the start record, with the window's position and record set at
// once and not left to the delivered frame.
void ViewerModel::StopPlayback() {
    Frame([this](FrameSide& s) {
        s.play = kStopped;
        player_.SetPlaying(false);
        // Set here as well because ShowOnFrameThread returns early, without moving current, when
        // no leaf is open or start is outside count.
        s.current = s.start;
        ShowOnFrameThread(s, s.start);
    });
    position_ = 0;
    currentRecord_ = startRecord_;
    playState_ = kStopped;
    EnableOutput(true);
}

void ViewerModel::SwitchMode() {
    const bool toBackup = viewMode_ == kStillMode;
    if (toBackup) {
        viewMode_ = kBackupMode;
        modeCaption_ = 3502;
        playState_ = kStopped;
        ClearInformationTexts();
        titleId_ = 3503;
        PushTexts();
        Enable(IDC_PRINT, false);
    } else {
        // Playback ends and the leaf closes; the frame view forgets its frame.
        playState_ = kStopped;
        viewMode_ = kStillMode;
        modeCaption_ = 3504;
        ClearInformationTexts();
        titleId_ = 3505;
        PushTexts();
        EnableOutput(false);
        EnablePlaybackControls(false);
        // Frames and leaf summaries still on their way carry the old number and are dropped on
        // arrival; the frame thread takes the new one when it closes the leaf.
        ++generation_;
        const uint32_t generation = generation_;
        Frame([this, generation](FrameSide& s) {
            s.play = kStopped;
            player_.SetPlaying(false);
            s.frames.Close();
            s.current = s.start = s.count = 0;
            s.generation = generation;
        });
        leafOpen_ = false;
        recordCount_ = currentRecord_ = startRecord_ = 0;
        framePicture_.reset();
    }
    for (int id : kPlaybackButtons) Show(id, toBackup);
    for (int id : kBackupOnly) Show(id, toBackup);
    Show(IDC_MESSAGE_LINE, !toBackup);
    still_.reset();
    titleSuffix_.clear();
    owner_.Refresh(ViewerOwner::kAll);
}

// ---- sliders and time -----------------------------------------------------------------------------

void ViewerModel::OnPositionSlider(int position) {
    selectFirstMinute_ = false;
    if (position < 0 || static_cast<size_t>(position) >= minutes_.size()) return;
    position_ = position;
    GoToMinute(static_cast<size_t>(position));
}

void ViewerModel::OnSpeedSlider(int position) {
    // The slider runs opposite to the interval: 0 gives 1000 and 960 gives 40; positions of 1000
    // or more give 1.
    interval_ = std::max(1000 - position, 1);
    player_.SetInterval(interval_);
}

void ViewerModel::OnGoToTime(const std::string& date, const std::string& hour, const std::string& minute) {
    selectFirstMinute_ = false;
    // The offsets are the fixed places in the YYYY-MM-DD text that FillMinuteNavigation writes:
    // year at 0, month at 5, day at 8.
    const int year = Number(date, 0, 4), month = Number(date, 5, 2), day = Number(date, 8, 2);
    const int h = Number(hour, 0, 4), m = Number(minute, 0, 4);
    // Number's -1 for a missing value would become 65535 in the uint16_t key, so it is caught
    // before the casts.
    const auto fits = [](int v) { return v >= 0 && v <= 0xFFFF; };
    if (fits(year) && fits(month) && fits(day) && fits(h) && fits(m)) {
        const auto key = std::make_tuple(uint16_t(year), uint16_t(month), uint16_t(day), uint16_t(h), uint16_t(m));
        // lower_bound finds the first minute not earlier than the wanted one, so equality must be
        // checked after it. If a minute occurs twice, the stable sort makes this the one that came
        // first in minutes_.
        const auto it = std::lower_bound(minuteOrder_.begin(), minuteOrder_.end(), key,
                                         [](const MinuteKey& k, const auto& want) { return MinuteTime(k) < want; });
        if (it != minuteOrder_.end() && MinuteTime(*it) == key) {
            GoToMinute(it->place);
            position_ = static_cast<int>(it->place);
            owner_.Refresh(ViewerOwner::kNavigation | ViewerOwner::kControls);
            return;
        }
    }
    owner_.ShowMessage(4070);
}

void ViewerModel::GoToMinute(size_t n) {
    if (n >= minutes_.size()) return;
    const uint32_t record = minutes_[n].frameIndex;
    Frame([this, record](FrameSide& s) {
        // The record is tested here because count belongs to the leaf that is open when this work
        // runs.
        if (record >= s.count) return;
        s.current = record;
        ShowOnFrameThread(s, record);
    });
    if (selectFirstMinute_) Enable(IDC_INFORMATION, true);
    EnableOutput(true);
    owner_.Refresh(ViewerOwner::kControls | ViewerOwner::kNavigation);
}

void ViewerModel::FillMinuteNavigation() {
    ++navigationFill_;
    // Slider positions are indexes into minutes_: 3 minutes give 0 to 2, and no minutes give 0.
    positionMax_ = minutes_.empty() ? 0 : static_cast<int>(minutes_.size()) - 1;
    position_ = 0;
    dates_.clear();
    // Each date once, in the order the minutes bring them; sorted once for the go-to lookups.
    std::unordered_set<std::string> seen;
    minuteOrder_.clear();
    minuteOrder_.reserve(minutes_.size());
    for (size_t i = 0; i < minutes_.size(); ++i) {
        const MinuteEntry& e = minutes_[i];
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", e.year, e.month, e.day);
        if (seen.insert(text).second) dates_.push_back(text);
        // The index into minutes_ is stored with the time, since sorting loses the original order;
        // OnGoToTime needs it for the slider position and for GoToMinute.
        minuteOrder_.push_back({e.year, e.month, e.day, e.hour, e.minute, static_cast<uint32_t>(i)});
    }
    std::stable_sort(minuteOrder_.begin(), minuteOrder_.end(),
                     [](const MinuteKey& a, const MinuteKey& b) { return MinuteTime(a) < MinuteTime(b); });
    hourSelection_.clear();
    minuteSelection_.clear();
    if (selectFirstMinute_ && !minutes_.empty()) {
        hourSelection_ = std::to_string(minutes_.front().hour);
        minuteSelection_ = std::to_string(minutes_.front().minute);
    }
    dateSelection_ = dates_.empty() ? -1 : 0;
    Enable(IDC_GO, true);
}

// ---- opening --------------------------------------------------------------------------------------

void ViewerModel::OpenLeaf(const std::filesystem::path& folder) {
    selectFirstMinute_ = true;
    informationShown_ = false;
    playState_ = kStopped;
    dates_.clear();
    minutes_.clear();
    minuteOrder_.clear();
    dateSelection_ = -1;
    hourSelection_.clear();
    minuteSelection_.clear();
    ++generation_;
    const uint32_t generation = generation_;
    Frame([this, folder, generation](FrameSide& s) {
        s.play = kStopped;
        player_.SetPlaying(false);
        s.generation = generation;
        LeafSummary summary = s.frames.Open(folder);
        // A failed open leaves count at 0, which makes ShowOnFrameThread and the step tests refuse
        // each record.
        s.count = summary.status == LeafStatus::kOk ? summary.recordCount : 0;
        s.start = s.current = summary.minutes ? summary.startRecord : 0;
        // Posted before the first frame, as OnLeafOpened clears the texts and would wipe a frame
        // time already set by OnFrameShown. The summary is moved from here, so count and start are
        // read above.
        Deliver([summary = std::move(summary), generation](ViewerModel& m) {
            if (generation == m.generation_) m.OnLeafOpened(summary);
        });
        if (s.count) ShowOnFrameThread(s, s.start);
    });
    owner_.Refresh(ViewerOwner::kNavigation);
}

void ViewerModel::OnLeafOpened(const LeafSummary& summary) {
    if (summary.status != LeafStatus::kOk) {
        if (const int message = LeafStatusMessage(summary.status)) owner_.ShowMessage(message);
        EnablePlaybackControls(false);
        leafOpen_ = false;
        recordCount_ = currentRecord_ = startRecord_ = 0;
        // Nothing of the leaf shown before stays: its picture and times belong to another leaf.
        ClearInformationTexts();
        PushTexts();
        framePicture_.reset();
        owner_.Refresh(ViewerOwner::kAll);
        return;
    }
    leafOpen_ = true;
    EnablePlaybackControls(true);
    ClearInformationTexts();
    PushTexts();
    // Filled after PushTexts, so the boxes stay empty until the information button copies these
    // texts.
    texts_ = summary.texts;
    recordCount_ = summary.recordCount;
    currentRecord_ = 0;
    // 25 frames in the first second give an interval of 40, 0 frames give 1000, and more than 1000
    // frames give 1 instead of 0.
    interval_ = std::max(1000 / std::max(summary.framesInFirstSecond, 1), 1);
    player_.SetInterval(interval_);
    // Without a minute table the leaf still opens and plays from record 0; the position range
    // shrinks to 0.
    if (!summary.minutes) {
        owner_.ShowMessage(4069);
        startRecord_ = 0;
        positionMax_ = position_ = 0;
    } else {
        minutes_ = *summary.minutes;
        startRecord_ = summary.startRecord;
        currentRecord_ = startRecord_;
        FillMinuteNavigation();
    }
    Enable(IDC_INFORMATION, true);
    EnableOutput(true);
    owner_.Refresh(ViewerOwner::kAll);
}

void ViewerModel::OpenImage(const std::filesystem::path& path) {
    selectFirstMinute_ = true;
    informationShown_ = false;
    still_.reset();
    const std::string text = path.string();
    if (!HasImageExtension(text)) {
        owner_.ShowMessage(3508);
        owner_.Refresh(ViewerOwner::kPicture);
        return;
    }
    Frame([this, path](FrameSide&) {
        auto image = std::make_shared<StillImage>();
        const StillStatus status = OpenStillImage(path, *image);
        Deliver([image = std::shared_ptr<const StillImage>(std::move(image)), status](ViewerModel& m) {
            m.OnStillOpened(status, image);
        });
    });
    owner_.Refresh(ViewerOwner::kPicture);
}

void ViewerModel::OnStillOpened(StillStatus status, std::shared_ptr<const StillImage> image) {
    // The mode may have been switched while the file was being read, and a still has no place in
    // backup mode.
    if (viewMode_ != kStillMode) return;
    if (status != StillStatus::kOpened) {
        if (const int message = StillStatusMessage(status)) owner_.ShowMessage(message);
        owner_.Refresh(ViewerOwner::kPicture);
        return;
    }
    still_ = std::move(image);
    ClearInformationTexts();
    PushTexts();
    titleId_ = 3505;
    titleSuffix_ = " - " + still_->path;
    Enable(IDC_PRINT, true);
    if (still_->hasTrailer) {
        messageLine_ = 3501;
        texts_ = still_->texts;
        Enable(IDC_INFORMATION, true);
    } else {
        messageLine_ = 3500;
        Enable(IDC_INFORMATION, false);
    }
    owner_.Refresh(ViewerOwner::kAll);
}

// ---- saving and printing --------------------------------------------------------------------------

bool ViewerModel::BeginSave() {
    if (playState_ != kStopped) return false;
    Enable(IDC_SAVE, false);
    owner_.Refresh(ViewerOwner::kControls);
    return true;
}

void ViewerModel::EndSave(const std::optional<std::filesystem::path>& path) {
    if (!path) {
        Enable(IDC_SAVE, true);
        owner_.Refresh(ViewerOwner::kControls);
        return;
    }
    // The save runs after the frame work already queued, and the button comes back once the
    // outcome has reached the window, whatever it is.
    Frame([this, path = *path](FrameSide& s) {
        const SaveOutcome outcome = s.frames.SaveFrame(path, oku::localTime());
        Deliver([outcome](ViewerModel& m) {
            if (outcome.status == SaveStatus::kBadExtension) m.owner_.ShowMessage(3508);
            if (outcome.status == SaveStatus::kFileError) m.owner_.ShowErrorText(outcome.error);
            m.Enable(IDC_SAVE, true);
            m.owner_.Refresh(ViewerOwner::kControls);
        });
    });
}

ViewerModel::PrintSource ViewerModel::MakePrintSource() const {
    PrintSource source;
    source.texts = texts_;
    if (viewMode_ == kBackupMode) {
        source.picture = framePicture_;
        source.sizeBytes = payloadLength_;
    } else if (still_) {
        // The aliasing constructor points at the picture inside the still but shares ownership of
        // the whole still, so it outlives a still_.reset() during a print.
        source.picture = std::shared_ptr<const Picture>(still_, &still_->picture);
        source.sizeBytes = still_->fileLength;
    }
    return source;
}

void ViewerModel::BeginPrint() {
    Enable(IDC_PRINT, false);
    owner_.Refresh(ViewerOwner::kControls);
}

void ViewerModel::EndPrint() {
    Enable(IDC_PRINT, true);
    owner_.Refresh(ViewerOwner::kControls);
}

// ---- the frame thread -----------------------------------------------------------------------------

void ViewerModel::Frame(std::function<void(FrameSide&)> work) {
    // The raw pointer stays valid because the destructor stops the player before side_ is freed.
    FrameSide* side = side_.get();
    player_.Post([work = std::move(work), side] { work(*side); });
}

void ViewerModel::Deliver(std::function<void(ViewerModel&)> fn) {
    // The token is locked when the callback runs at the window, not when it is posted, so one that
    // outlives the model does nothing.
    owner_.PostToWindow([alive = aliveToken_, fn = std::move(fn)] {
        if (auto model = alive.lock()) fn(**model);
    });
}

// Runs on the frame thread. current moves to n even if nothing was drawn; in that case a null
// picture is delivered and the window keeps its last one.
void ViewerModel::ShowOnFrameThread(FrameSide& s, uint32_t n) {
    if (!s.frames.IsOpen() || n >= s.count) return;
    const ShownFrame shown = s.frames.ShowRecord(n);
    s.current = n;
    std::shared_ptr<Picture> picture;
    if (shown.drawn) {
        picture = pool_.Acquire();
        if (!picture) return;  // closing
        const int w = s.frames.PictureWidth(), h = s.frames.PictureHeight();
        const size_t row = static_cast<size_t>(w) * 3;
        picture->width = w;
        picture->height = h;
        picture->bgr.resize(row * h);
        // The source rows run bottom to top and Picture wants top to bottom: with h 240, output
        // row 0 is source row 239.
        const uint8_t* bottomUp = s.frames.Picture();
        for (int y = 0; y < h; ++y)
            std::memcpy(picture->bgr.data() + y * row, bottomUp + (h - 1 - y) * row, row);
    }
    const uint32_t generation = s.generation;
    Deliver(
        [shown, picture = std::shared_ptr<const Picture>(std::move(picture)), generation](ViewerModel& m) {
            if (generation == m.generation_) m.OnFrameShown(shown, picture);
        });
}

void ViewerModel::PlaybackStep() {
    FrameSide& s = *side_;
    auto end = [&] {
        s.play = kStopped;
        player_.SetPlaying(false);
        // Posts the stop command as if its button had been pressed, so the window's copies are
        // reset and the view returns to the start record.
        Deliver([](ViewerModel& m) { m.OnCommand(IDC_STOP); });
    };
    if (s.play == kForward) {
        // With count 10 and current 8, record 9 is shown and the next test ends playback in the
        // same step.
        if (s.current + 1 < s.count) ShowOnFrameThread(s, s.current + 1);
        if (s.current + 1 >= s.count) end();
    } else if (s.play == kBackward) {
        // Backward playback ends on the step after start has been shown, when nothing is left to
        // move to.
        if (s.current > s.start && s.current > 0)
            ShowOnFrameThread(s, s.current - 1);
        else
            end();
    }
}

void ViewerModel::OnFrameShown(const ShownFrame& shown, std::shared_ptr<const Picture> picture) {
    if (viewMode_ != kBackupMode || !shown.read) return;
    currentRecord_ = shown.record;
    payloadLength_ = shown.payloadLength;
    // The known texts take title and site from each frame that was read, the boxes just when the
    // texts changed and the information has been asked for; a changed frame time goes to the boxes
    // regardless.
    texts_[InfoTexts::kTitle] = shown.title;
    texts_[InfoTexts::kSite] = shown.site;
    unsigned parts = 0;
    if (shown.textsChanged) {
        texts_[InfoTexts::kFrameTime] = shown.frameTime;
        boxes_[InfoTexts::kFrameTime] = shown.frameTime;
        if (informationShown_) {
            boxes_[InfoTexts::kTitle] = shown.title;
            boxes_[InfoTexts::kSite] = shown.site;
        }
        parts |= ViewerOwner::kTexts;
    }
    // A null picture means this record drew nothing, so the last picture stays on show.
    if (picture) {
        framePicture_ = std::move(picture);
        framePictureRecord_ = shown.record;
        parts |= ViewerOwner::kPicture;
    }
    if (parts) owner_.Refresh(parts);
}

}  // namespace oku::viewer
