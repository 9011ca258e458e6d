// The advanced search page without its widgets: the worker that reads, decodes and searches the store
// with a reader and decoder of its own (an executor, "adv-search"), the page's state (kind, day,
// camera, reason map, position, play mode), the player (play and reverse paced by the executor's
// clock, single steps, go to, reset, clips) and a recorder's answers with their acknowledgements. It
// reaches the widgets only through the virtual functions below, which CAdvSearchPage implements.
// Everything but the worker's jobs runs on the GUI thread; a job's answer comes back through Deliver.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Executor.h"
#include "platform/Win32Types.h"
#include "search/core/AdvancedRemote.h"
#include "search/core/AdvancedSearch.h"
#include "search/core/FoundItemList.h"
#include "search/core/TimeTableModel.h"

namespace oku::search {

class AviPreviewWindow;
struct RemoteFrame;

// A decoded picture, top row first, B, G, R.
struct AdvancedPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
};
using AdvancedPicturePtr = std::shared_ptr<const AdvancedPicture>;

class AdvancedSearchCore : public FoundItemOwner, public TimeTableOwner {
public:
    // Runs a closure on the GUI thread, never after the owner went.
    using Deliver = std::function<void(std::function<void()>)>;
    // Over a recorder: code, a, b, c, d, block.
    using RemoteSend =
        std::function<void(uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, std::vector<uint8_t>)>;

    // The store is read as `folder` on `drive` (-1: every drive); `now` is the player's clock (the
    // steady clock when empty).
    AdvancedSearchCore(std::string folder, int drive, Deliver deliver, oku::Executor::NowFn now = {});
    ~AdvancedSearchCore() override;
    AdvancedSearchCore(const AdvancedSearchCore&) = delete;
    AdvancedSearchCore& operator=(const AdvancedSearchCore&) = delete;

    // Starts the worker thread.
    void StartWorker();
    // Ends a search under way, drops queued jobs and joins the worker; the owner calls it before its
    // widgets go.
    void StopWorker();
    // The clock was stepped: due play ticks run.
    void WakeWorker() { m_Worker.Wake(); }
    // Runs `fn` on the GUI thread after what the jobs posted before it and the ticks due by then
    // delivered.
    void AfterWorker(std::function<void()> fn);

    // Over a recorder every action becomes a request through `send` and the recorder's answers come to
    // OnResponse. Set before the first kind is chosen.
    void SetRemote(RemoteSend send, bool thirdTab);
    void OnResponse(const std::vector<uint8_t>& payload);

    AdvSearchKind Kind() const { return m_Kind; }
    bool IsBusy() const override { return AdvIsBusy(m_nPlayMode); }
    void StopAll();
    // The Stop button: also tells a recorder (1051 with mode 0).
    void OnStop();
    void OnFindAll() { StartMotionSearch(kAdvFindAll); }
    void OnFindNext() { StartMotionSearch(kAdvFindNext); }
    void OnEventSearch();
    // The player: play and reverse step at the speed slider's period until Stop or the window's end;
    // next and previous show one frame.
    void OnPlay() { StartPlay(kAdvPlay); }
    void OnReverse() { StartPlay(kAdvReverse); }
    void OnNext() { StepOnce(kAdvStepForward); }
    void OnPrevious() { StepOnce(kAdvStepBack); }
    void OnSpeedReleased();
    // Go to the start boxes' minute; Reset returns the boxes and the picture to the camera's range.
    void OnGoto();
    void OnReset();
    // An AVI clip from the frame on show: play runs forward and every frame shown is added until play
    // stops, which completes the clip (AviEnded).
    void StartAviExport(const std::string& path, int frameRate, int quality);
    bool AviExporting() const { return m_bAvi; }
    // Writes the frame on show as BMP or JPG (by the path's extension, any case) with its information
    // trailer; `done` hears 1 when written, 0 on failure, -1 for another extension.
    void ExportCurrent(const std::string& path, std::function<void(int)> done);

    // FoundItemOwner.
    void ClearPlayToEnd() override {}
    void OnFoundItem(uint8_t click, const std::string& text, int row) override;
    // TimeTableOwner.
    uint8_t RecordedReason(int camera, int row, int column) const override;
    bool ThirdTab() const override { return m_bThirdTab; }
    bool IsRemote() const override { return bool(m_Send); }
    int PageKind() const override { return int(m_Kind); }
    bool PageBusy() const override { return IsBusy(); }
    void SetPagePosition(uint16_t hour, uint16_t minute) override;
    void SetPlayMode(int mode) override { m_nPlayMode = uint8_t(mode); }
    // Fetches and shows the frame the play mode asks for (on the worker; the answer comes queued).
    void PlayStep(int keepFrame) override;
    void SendRequest(uint16_t, uint16_t, uint16_t) override {}

    // The time table model this page drives (the window's).
    void SetTableModel(TimeTableModel* model) { m_pTableModel = model; }
    uint8_t Camera() const { return m_nCamera; }
    // The frame count of the last second a shown frame entered (the recorder keeps it in the first
    // frame of each second): the clip options' proposed rate.
    int FramesPerSecond() const { return m_nFramesPerSecond; }
    // The date and time of the frame on show.
    const SYSTEMTIME& ShownTime() const { return m_ShownTime; }
    // The worker has nothing to do and nothing is on its way back.
    bool Idle() const { return m_nJobs == 0; }
    // The step period in ms (the speed slider's position).
    virtual int PlayPeriod() const = 0;
    // Empties the areas and their names (and, idle in the motion kind, the found list).
    virtual void ClearAreas() = 0;

protected:
    // --- the page's choices ---
    // The kind and the reason it looks for; the day and camera forgotten, the found list emptied.
    void SetKind(AdvSearchKind kind, int radio);
    // A reason radio of the event kinds.
    void OnReasonRadio(int radio);
    // A grouping radio: the event search again with the other grouping.
    void OnGroupingChanged();
    // The day tree again (a recorder's, or the store's on the worker).
    void BuildDayTree();
    // A day of the motion kind opened for the first time: its cameras with any recording.
    void ReadDayCameras(const std::string& label, uint16_t year, uint16_t month, uint16_t day);
    // A camera of a day chosen in the tree.
    void ChooseCamera(const SYSTEMTIME& day, int camera);

    // --- what the widgets do; GUI thread ---
    virtual std::string CamWord() const = 0;
    virtual int StartMinute() const = 0;
    virtual int EndMinute() const = 0;
    virtual void SetTimeBoxes(int startMinute, int endMinute) = 0;
    virtual bool MultiChecked() const = 0;
    // The grouping radio: 0 periodic, 1 individual.
    virtual int Grouping() const = 0;
    virtual std::string AreaName(int area) const = 0;
    virtual int SensitivityIndex() const = 0;
    virtual MotionAreas Areas() const = 0;
    // A picture is on show.
    virtual bool PictureDrawn() const = 0;
    virtual void SetFrameValid(bool valid) = 0;
    virtual void DrawPicture(const AdvancedPicture& picture) = 0;
    virtual void SetCaption(int camera, int second) = 0;
    virtual const FoundItemList& FoundRows() const = 0;
    virtual void ClearFoundRows() = 0;
    virtual void AddFoundRow(const std::string& text, const FoundItemPosition& place,
                             const std::string& detail, const FoundSpan& span, bool scroll) = 0;
    virtual void ClearTree() = 0;
    virtual void FillTree(const std::vector<AdvancedDay>& days) = 0;
    // The cameras of an unopened day's node labelled `label`.
    virtual void FillDayCameras(const std::string& label, const std::array<uint8_t, 16>& cameras) = 0;
    virtual void EnableBusyControls(bool busy) = 0;
    virtual void EnablePlayControls() = 0;
    // Play or reverse shows pressed for that mode; neither for the others.
    virtual void SetPlayButtons(uint8_t mode) = 0;
    virtual void TableChanged() = 0;
    virtual void ShowMessage(int stringId) = 0;
    virtual void FrameShown() = 0;
    virtual void SearchEnded() = 0;
    virtual void AviEnded(bool created) = 0;
    // Draws a clip frame's caption; used on the worker thread.
    virtual AviPreviewWindow* ClipCaptioner() = 0;

    TimeTableModel* TableModel() const { return m_pTableModel; }

private:
    struct Worker;
    // Runs `job` on the worker after the jobs before it; its end is counted back on the GUI thread.
    void Post(std::function<void(Worker&)> job);
    // On the worker: the store is open, or the page is told to return to idle and false.
    bool StoreLoaded(Worker& w);

    // The chosen day's map: the camera's range into the time boxes and the time table; false without one.
    bool TakeMap(std::vector<uint8_t> map);
    void ShowRemoteFrame(const AdvancedFrame& frame);
    void FeedRemoteKey(const RemoteFrame& key);
    void AddRow(const FoundSpan& span, const FoundItemPosition& place, const std::string& detail);
    void StartMotionSearch(uint8_t mode);
    void StartEventSearch(int startMinute, int endMinute);
    // Shows the frame of a found row's place, or of the span's start; `failMessage` is shown when
    // there is none.
    void ShowAt(const FoundItemPosition* place, const FoundSpan& span, int failMessage = 0);
    // A decoded frame comes on show; `fetchedIn`: the play mode it was fetched in.
    void TakeFrame(const AdvancedPicture& picture, const tagFrameInfo& info, uint8_t fetchedIn = 0);
    // The time table's request flag: a row or table click waits for the recorder's answer.
    void SetTableRequest(bool awaited);
    void StartPlay(uint8_t mode);
    void StepOnce(uint8_t mode);
    // The play tick: a period on the clock after the one before. One step is posted unless one is
    // still on its way.
    void ScheduleTick(oku::Executor::TimePoint due);
    void CancelTick();
    void OnPlayTick(uint64_t generation, oku::Executor::TimePoint due);
    void PostStep(uint8_t mode);

    Deliver m_Deliver;
    AdvSearchKind m_Kind = AdvSearchKind::kMotion;
    uint8_t m_nWanted = 4;
    uint8_t m_nPlayMode = 0;
    SYSTEMTIME m_Date{};
    uint8_t m_nCamera = 255;
    std::vector<uint8_t> m_Map;  // the chosen day's reasons, 16 x 1,440
    int m_nJobs = 0;             // posted jobs whose answer has not come back
    RemoteSend m_Send;           // over a recorder
    bool m_bThirdTab = false;
    int m_nFirstMinute = 0, m_nLastMinute = 0;  // the chosen camera's range
    int m_nPosition = -1;                       // second of the day of the frame on show or the last hit
    SYSTEMTIME m_ShownTime{};
    int m_nFramesPerSecond = 1;
    bool m_bStepping = false;  // a play step is on the worker
    bool m_bAvi = false;       // a clip takes the frames play shows
    int m_nGotoStart = 0;      // the start boxes' minute before the last change
    TimeTableModel* m_pTableModel = nullptr;
    int m_nTickPeriod = 0;  // ms between play ticks, from the speed slider at play and at its release
    uint64_t m_nTick = 0;   // the pending play tick's id on the worker
    uint64_t m_nTickEpoch =
        0;  // counts starts and stops of the ticks: a late tick of an older run is dropped

    std::atomic<bool> m_Stop{false};
    std::unique_ptr<Worker> m_pWorker;
    // Declared last: goes first, so no job outlives what it works on.
    oku::Executor m_Worker;
};

}  // namespace oku::search
