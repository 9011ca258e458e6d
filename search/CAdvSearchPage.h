// The advanced search page (dialog 237) on the local store: the day tree, the time boxes, the picture
// with its detection areas, Find All / Find Next, the event search by reason with periodic or
// individual grouping, and the found list. Store reading, decoding and searching run on the page's
// worker thread with a reader and decoder of its own; what it finds comes back as queued calls, and
// Stop ends a search within a frame.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ThreadSafety.h"
#include "search/core/AdvancedRemote.h"
#include "search/core/AdvancedSearch.h"
#include "search/core/FoundItemList.h"
#include "search/core/TimeTableModel.h"

class CAreaImageView;
class CItemListCtrl;
class CSearch;
class CSkinSlider;
class CVideoDecoder;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
namespace oku::skin {
class Skin;
}
namespace oku::search {
struct RemoteFrame;
}

class CAdvSearchPage : public QWidget,
                       public oku::search::FoundItemOwner,
                       public oku::search::TimeTableOwner {
    Q_OBJECT
public:
    static constexpr int IDC_VIEW = 1114, IDC_CAPTION = 1115, IDC_START_HOUR = 1116, IDC_START_MINUTE = 1117,
                         IDC_END_HOUR = 1118, IDC_END_MINUTE = 1119, IDC_SENSITIVITY = 1109, IDC_LIST = 1110,
                         IDC_COUNT = 1129, IDC_TREE = 1153, IDC_REASON1 = 1151, IDC_REASON2 = 1152,
                         IDC_PERIODIC = 1149, IDC_INDIVIDUAL = 1150, IDC_MULTI = 1125, IDC_FIND_ALL = 1113,
                         IDC_FIND_NEXT = 1108, IDC_STOP_SEARCH = 1122, IDC_ADD_ALL = 1123, IDC_CLEAR = 1124,
                         IDC_EVENT = 1156, IDC_PLAY = 1011, IDC_REVERSE = 1008, IDC_STOP_PLAY = 1010,
                         IDC_NEXT = 1131, IDC_PREVIOUS = 1133, IDC_GOTO = 1121, IDC_RESET = 1120,
                         IDC_SPEED = 1157;

    // `skin` and `layout` (the skin's coordinates) outlive the page; the store is read as `folder`
    // on `drive` (-1: every drive).
    CAdvSearchPage(const oku::skin::Skin* skin, const std::vector<int32_t>& layout, const char* folder,
                   int drive, QWidget* parent = nullptr);
    ~CAdvSearchPage() override;

    // Over a recorder: every action becomes a request through `send` (code, a, b, c, d, block) and the
    // recorder's answers come to OnResponse. Set before the first tab is chosen.
    using RemoteSend =
        std::function<void(uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, std::vector<uint8_t>)>;
    void SetRemote(RemoteSend send, bool thirdTab);
    void OnResponse(const std::vector<uint8_t>& payload);

    // Tab 0 motion, 1 event, 2 the third kind.
    void SetSearchKind(int tab);
    oku::search::AdvSearchKind Kind() const { return m_Kind; }
    bool IsBusy() const override { return oku::search::AdvIsBusy(m_nPlayMode); }
    void StopAll();
    // The Stop button: also tells a recorder (1051 with mode 0).
    void OnStop();
    void OnFindAll() { StartMotionSearch(oku::search::kAdvFindAll); }
    void OnFindNext() { StartMotionSearch(oku::search::kAdvFindNext); }
    void OnEventSearch();
    void OnAddAll();
    void ClearAreas();
    // The player: play and reverse step at the speed slider's period until Stop or the window's end;
    // next and previous show one frame.
    void OnPlay() { StartPlay(oku::search::kAdvPlay); }
    void OnReverse() { StartPlay(oku::search::kAdvReverse); }
    void OnNext() { StepOnce(oku::search::kAdvStepForward); }
    void OnPrevious() { StepOnce(oku::search::kAdvStepBack); }
    void OnSpeedReleased();
    // Go to the start boxes' minute; Reset returns the boxes and the picture to the camera's range.
    void OnGoto();
    void OnReset();
    // The step period in ms (the speed slider's position).
    int PlayPeriod() const;
    // An AVI clip from the frame on show: play runs forward and every frame shown is added until play
    // stops, which completes the clip (aviEnded).
    void StartAviExport(const std::string& path, int frameRate, int quality);
    bool AviExporting() const { return m_bAvi; }
    // Writes the frame on show as BMP or JPG (by the path's extension, any case) with its information
    // trailer; `done` hears 1 when written, 0 on failure, -1 for another extension.
    void ExportCurrent(const std::string& path, std::function<void(int)> done);

    // Chooses a camera of a day in the tree (as a click on its node does).
    bool SelectCamera(uint16_t year, uint16_t month, uint16_t day, int camera);

    // The time table this page drives (the window's).
    void SetTimeTable(QWidget* table, oku::search::TimeTableModel* model);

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

    // For tests and the window.
    CAreaImageView* View() const { return m_pView; }
    CItemListCtrl* List() const { return m_pList; }
    QTreeWidget* Tree() const { return m_pTree; }
    QWidget* Control(int id) const;
    const QImage& Picture() const;
    uint8_t Camera() const { return m_nCamera; }
    // The frame count of the last second a shown frame entered (the recorder keeps it in the first
    // frame of each second): the clip options' proposed rate.
    int FramesPerSecond() const { return m_nFramesPerSecond; }
    // The date and time of the frame on show.
    const SYSTEMTIME& ShownTime() const { return m_ShownTime; }
    // The worker has nothing to do and nothing is on its way back.
    bool Idle() const { return m_nJobs == 0; }

signals:
    // A picture was shown; a search or play ended.
    void frameShown();
    void searchEnded();
    // The clip was completed (true) or failed (false).
    void aviEnded(bool created);

private:
    struct Worker;
    // Runs `job` on the worker thread after the jobs before it.
    void Post(std::function<void(Worker&)> job);
    // On the worker: the store is open, or the page is told to return to idle and false.
    bool StoreLoaded(Worker& w, QPointer<CAdvSearchPage> self);
    template <class F>
    void ToPage(F fn);
    void WorkerMain();

    void Layout(oku::search::AdvSearchKind kind);
    void ClearTree();
    void FillTree(const std::vector<oku::search::AdvancedDay>& days);
    // Camera nodes under a day for the flagged cameras; false when none is flagged.
    bool AddCameraNodes(QTreeWidgetItem* day, const std::array<uint8_t, 16>& cameras);
    void OnTreeExpanding(QTreeWidgetItem* item);
    // The chosen day's map: the camera's range into the time boxes and the time table; false without one.
    bool TakeMap(std::vector<uint8_t> map);
    void ShowRemoteFrame(const oku::search::AdvancedFrame& frame);
    void FeedRemoteKey(const oku::search::RemoteFrame& key);
    void SetCaption(int camera, int second);
    void AddRow(const oku::search::FoundSpan& span, const oku::search::FoundItemPosition& place,
                const std::string& detail);
    void BuildDayTree();
    void OnTreeSelChanged();
    void StartMotionSearch(uint8_t mode);
    void StartEventSearch(int startMinute, int endMinute);
    // Shows the frame of a found row's place, or of the span's start; `failMessage` is shown when
    // there is none.
    void ShowAt(const oku::search::FoundItemPosition* place, const oku::search::FoundSpan& span,
                int failMessage = 0);
    // `fetchedIn`: the play mode the frame was fetched in.
    void ShowPicture(const QImage& picture, const tagFrameInfo& info, uint8_t fetchedIn = 0);
    void EnableBusyControls(bool busy);
    // The time table's request flag: a row or table click waits for the recorder's answer.
    void SetTableRequest(bool awaited);
    void SetCount();
    int StartMinute() const;
    int EndMinute() const;
    void SetTimeBoxes(int startMinute, int endMinute);
    QRect At(int position) const;
    void ShowMessage(int stringId);
    void StartPlay(uint8_t mode);
    void StepOnce(uint8_t mode);
    // One step is posted unless one is still on its way; the timer paces play.
    void OnPlayTick();
    void PostStep(uint8_t mode);
    void EnablePlayControls();

    const oku::skin::Skin* m_pSkin;
    const std::vector<int32_t>& m_Layout;
    std::string m_Folder;
    int m_nDrive;

    oku::search::AdvSearchKind m_Kind = oku::search::AdvSearchKind::kMotion;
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

    CAreaImageView* m_pView = nullptr;
    CItemListCtrl* m_pList = nullptr;
    QTreeWidget* m_pTree = nullptr;
    QLabel* m_pCaption = nullptr;
    QLabel* m_pCount = nullptr;
    QComboBox* m_pTimes[4] = {};
    QComboBox* m_pSensitivity = nullptr;
    QCheckBox* m_pMulti = nullptr;
    QLineEdit* m_pNames[3] = {};
    QButtonGroup* m_pReason = nullptr;
    QButtonGroup* m_pGrouping = nullptr;
    std::map<int, QWidget*> m_Controls;
    QWidget* m_pTable = nullptr;
    CSkinSlider* m_pSpeed = nullptr;
    QTimer* m_pPlayTimer = nullptr;
    bool m_bStepping = false;  // a play step is on the worker
    bool m_bAvi = false;       // a clip takes the frames play shows
    int m_nGotoStart = 0;      // the start boxes' minute before the last change
    oku::search::TimeTableModel* m_pTableModel = nullptr;

    std::atomic<bool> m_Stop{false};
    oku::Mutex m_QueueLock;
    oku::CondVar m_QueueWake;
    std::vector<std::function<void(Worker&)>> m_Queue OKU_GUARDED_BY(m_QueueLock);
    bool m_bQuit OKU_GUARDED_BY(m_QueueLock) = false;
    std::unique_ptr<Worker> m_pWorker;
    std::thread m_Thread;
};
