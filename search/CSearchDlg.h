// OkuSearch's main window, titled "OkuSearch" (the title by which other programs find it): a 1024 x 768
// skinned window whose controls sit where the skin's coordinate table puts them, with the display
// overlay, the calendar, the time bar, three bitmap sliders, two clocks, the frame time text, the
// reason lamps and the status line. Its state and rules live in SearchWindowModel, its playback engine
// and view commands in SearchWindowCore; the store reader and the decoder live in its SearchSession,
// which works them on the session thread: the window sends the session commands and draws what comes
// back (queued calls on the GUI thread). Nothing but the GUI thread touches the window's widgets.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/core/SearchLaunch.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/WindowLoop.h"
#include "search/CIndexDlg.h"
#include "search/core/CImageExport.h"
#include "search/core/CalendarModel.h"
#include "search/core/ExportCommands.h"
#include "search/core/SearchSession.h"
#include "search/core/SearchWindowCore.h"
#include "search/core/SearchWindowModel.h"
#include "search/core/TimeBarModel.h"

class CBitmapSlider;
class CCalendarCtrl;
class CClockCtrl;
class CConnectDlg;
class CLoginDlg;
class CImageExport;
class CColorDlg;
class CAdvSearchDlg;
class CGotoDlg;
class CLoadingDlg;
class COverlayWnd;
class CSetupDlg;
class CSkinButton;
class CTimeBar;
class QPrintDialog;
class QPrinter;

namespace oku {
class SkinButton;
}
namespace oku::search {
struct SearchCommandLine;
}
namespace oku::skin {
class Skin;
}

// WM_SEARCH_START: posted by the start-up, it opens the store or the recorder.
inline constexpr uint32_t WM_SEARCH_START = WM_USER + 10;
// Messages with the client program.
inline constexpr uint32_t WM_PROGRAM_QUERY = WM_USER + 300;
inline constexpr uint32_t WM_PROGRAM_QUERY_ACK = WM_USER + 301;
// WM_CLOSE posted to the window ends it through its quit sequence.
inline constexpr uint32_t WM_CLOSE_WINDOW = 0x0010;
// The keep-alive watchdog of remote search.
inline constexpr int kWatchdogTimer = 200;
// Timer 10: while the client has the display, the window takes it back once the client is gone.
inline constexpr int kDisplayTimer = 10;
inline constexpr int kDisplayPeriodMs = 500;

class CSearchDlg : public QDialog,
                   public oku::search::SearchWindowCore,
                   public oku::search::CalendarOwner,
                   public oku::search::TimeBarOwner,
                   public ImageExportOwner,
                   public BookmarkOwner {
    Q_OBJECT
public:
    static constexpr int kTemplate = 101;
    // The skin pictures the window shows when it opens, in the order it makes them, so they can be
    // decoded ahead of it. The first kFirstOpeningPictures (the loading animation and the four
    // backgrounds) are taken before any control is made.
    static std::vector<int> OpeningPictures();
    static constexpr size_t kFirstOpeningPictures = 5;

    // `skin` is the program's resource source and must outlive the window.
    explicit CSearchDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CSearchDlg() override;

    // Takes the parsed command line (mode, port, login, address, the service-account mark).
    void SetCommandLine(const oku::search::SearchCommandLine& line);

    // Builds the window, runs it until it ends. Returns the dialog's result.
    int DoModal();
    // The window's start-up: settings, layout, display, session, controls; then WM_SEARCH_START is
    // posted. Also shows the window; DoModal calls it, tests may call it alone. False when the window
    // closes at once (no decoder, a screen smaller than the layout).
    bool OnInitDialog();
    // The quit sequence: session stopped, settings written, display closed, the client told. Once.
    bool DestroyWindow();
    // Ends the window's loop.
    void OnOK();
    void done(int result) override;
    // A message from another program or from this program's threads.
    int64_t OnWindowMessage(uint32_t msg, int64_t wParam, int64_t lParam);

    // --- commands of dialog 101 ---
    void OnStart();
    void OnUpdate();
    void OnSetup();
    void OnQuit();
    void OnCamNameToggle();
    // Button 1025: the connect and login dialogs, then the link; while connected, the end of it.
    void OnRemote();
    // The setup's choice applied (OK of the setup dialog).
    void ApplySetup(const oku::search::SetupChoice& chosen);

    // --- print, save, colour, bookmarks and go to (CSearchDlgExtras.cpp) ---
    void OnPrint();
    void OnSave();
    void OnColor();
    void OnIndex();
    void OnGoto();
    // The advanced search window, over the store or the recorder.
    void OnAdvanced();
    void OnRemoteAdvancedResponse(const std::vector<uint8_t>& payload) override;
    QPointer<CAdvSearchDlg> AdvancedDialog() const { return m_pAdvancedDlg; }
    // The clock of the advanced window's player (the steady clock when empty; tests step one).
    oku::Executor::NowFn m_AdvancedClock;
    // The clock of the window's own player, set before OnInitDialog (the steady clock when empty; tests
    // step one).
    oku::Executor::NowFn m_PlayClock;
    // The picture the colour dialog shows, drawn in the current frame's pane with its texts.
    void RedrawImage(const uint8_t* picture);
    // The remote search's bookmark requests (null when none) and the recorder's list when it comes.
    void SetRemoteBookmarks(oku::search::RemoteBookmarks* link) { m_pRemoteBookmarks = link; }
    void OnRemoteBookmarks(const std::vector<oku::search::BookmarkMoment>& list);
    using SearchWindowCore::OnRemoteBookmarks;
    // The recorder's recorded days for the go-to window.
    void OnRemoteRecordedDays(const std::vector<uint32_t>& days);

    // ImageExportOwner: the texts of saved pictures and prints.
    bool IsNewFileVersion() const override;
    std::string CameraTitle(int camera) const override;
    std::string RecorderName() const override;
    bool RemoteLinkActive() const override { return m_nRemote != 0; }
    void ReadOwnerInfo() override;
    std::string Organisation() const override;
    std::string Owner() const override;
    // The store version the recorder reported (remote search).
    uint32_t m_nRemoteFileVersion = 4;

    // BookmarkOwner.
    int CurrentBookmark(uint8_t out[oku::search::kBookmarkInfoSize]) const override;
    int CurrentFrameMoment(SYSTEMTIME* time, uint8_t* camera) const override;
    void ShowBookmark(const SYSTEMTIME& time, uint8_t camera, uint8_t drive, uint16_t file,
                      uint32_t entry) override;
    oku::search::RemoteBookmarks* BookmarkLink() override { return m_nRemote ? m_pRemoteBookmarks : nullptr; }
    void ShowRemoteBookmark(int index, const oku::search::BookmarkMoment& moment) override;
    void ShowBookmarkMessage(int stringId) override { ShowMessage(stringId); }

    // --- operations the rest of the window and other windows call ---
    void SetStatusText(const QString& text);
    void DrawReasonLamps(uint8_t bits) override;
    void UpdateCameraButton(int index, bool reload) override;
    // A day chosen: its map read and, with `load`, its latest recording shown.
    void OnDaySelected(uint16_t year, uint16_t month, uint16_t day, uint8_t load) override;
    void StopAll() override { SearchWindowCore::StopAll(); }

    // CalendarOwner and TimeBarOwner.
    bool IsRemote() const override { return m_nRemote != 0; }
    void GetRecordedDay(uint16_t year, uint16_t month, uint8_t* days) override;
    SYSTEMTIME FirstRecorded() const override { return m_FirstRecorded; }
    SYSTEMTIME LastRecorded() const override { return m_LastRecorded; }
    void SendRequest(uint16_t code, uint16_t year, uint16_t month, uint16_t day) override;
    uint8_t RecordedReason(int camera, int row, int column) const override;
    bool ThirdTab() const override { return false; }
    int ScrollOffset() const override;
    int ScrollMinimum() const override;
    int ScrollMaximum() const override;
    void SetScrollOffset(int offset) override;
    int FirstCamera() const override { return m_nCameraPage; }
    bool SecondsMode() const override { return m_bSecondsMode; }
    int MapBaseMinute() const override { return oku::search::SearchWindowModel::MapBaseMinute(); }
    bool IsBusy() const override { return false; }
    void OnTimeBarClick(int x, int cameraRow) override;

    // --- for tests and the other windows ---
    QWidget* Control(int id) const;
    CLoadingDlg* LoadingWindow() const { return m_pLoading; }
    COverlayWnd* Overlay() const { return m_pOverlay; }
    QWidget* MinimiseButton() const { return m_pMinimise; }
    CCalendarCtrl* Calendar() const { return m_pCalendar; }
    CTimeBar* TimeBar() const { return m_pTimeBar; }
    CBitmapSlider* Slider(int id) const;
    CClockCtrl* FrameClock() const { return m_pFrameClock; }
    QPointer<CSetupDlg> SetupDialog() const { return m_pSetupDlg; }
    QPointer<CConnectDlg> ConnectDialog() const { return m_pConnectDlg; }
    QPointer<CLoginDlg> LoginDialog() const { return m_pLoginDlg; }
    // Timer 200's period (tests shorten it); applied at once when the timer runs.
    void SetWatchdogPeriod(int ms);
    CIndexDlg* IndexDialog() const { return m_pIndexDlg; }
    QPointer<CGotoDlg> GotoDialog() const { return m_pGotoDlg; }
    QPointer<CColorDlg> ColorDialog() const { return m_pColorDlg; }
    QPointer<QPrintDialog> PrintDialog() const { return m_pPrintDlg; }
    CImageExport* Export() const { return m_pExport.get(); }
    QPrinter* Printer();
    oku::qt::MessageWindow& Messages() { return m_Messages; }

    // The command-line fields, zero when the line was empty or refused.
    uint8_t m_Mode = 0;
    uint16_t m_Port = 0;
    char m_Id[oku::kLoginFieldSize] = {};
    char m_Password[oku::kLoginFieldSize] = {};
    char m_Address[oku::kAddressFieldSize] = {};
    bool m_bServiceAccount = false;

signals:
    // A frame was drawn (its texts are up to date).
    void frameDrawn();

protected:
    // SearchWindowCore: the widgets.
    oku::search::PlaybackDisplay& Display() override;
    void EnableControl(int id, bool enable) override;
    void SetCheck(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void SetCameraPageSlider(int page) override;
    int TimeBarWidth() const override;
    void TimeBarChanged() override;
    bool TimeBarBusy() const override;
    void SetTimeBarBusy(bool busy) override;
    void FrameTextsChanged() override;
    void StatusTextChanged() override;
    void ShowMessage(int stringId) override;
    bool CalendarSelectDay(uint16_t year, uint16_t month, uint16_t day) override;
    void ExportPictureStale() override;
    // SearchWindowCore: what remote search does to the widgets.
    void ShowLoading(int stringId) override;
    void HideLoading() override;
    void SetRemoteButton(bool connected) override;
    void CalendarShowMonth(uint16_t year, uint16_t month, const uint8_t* days) override;
    void CalendarShowDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load) override;
    void CalendarSetDayLimit(uint8_t limit) override;
    void RemoteTextsChanged() override;
    void ReloadLocalStore() override;
    bool AviRecording() const override;
    void WriteAviFrame(const oku::search::FrameResult& r) override;
    void StopAviExport() override;
    void HidePopups() override;
    void BookmarkAddEnabled(bool enable) override;
    void RemotePopupsClose() override;
    void RemoteBookmarksLinked(oku::search::RemoteBookmarks* link) override { SetRemoteBookmarks(link); }
    void ShowRemoteBookmarks(const std::vector<oku::search::BookmarkMoment>& list) override {
        OnRemoteBookmarks(list);
    }

    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void reject() override;

private:
    int At(int position) const;
    QRect RectAt(int position) const;
    void ShowRunning();
    bool OpenDisplay();
    void CloseDisplay();
    // The display hand-over with the client (CSearchDlgHandOver.cpp).
    void StartHandOver();
    void OnOverlaySwitch();
    // A double click on the display asks for the single split (0) or a split: the split buttons decide.
    void OnDisplaySplit(int mode);
    void OnDisplayReleased();
    void OnDisplayReclaim();
    void OnDisplayTimer();
    // The display shows again what it showed: the no-data logo or the pictures it keeps.
    void RefreshView();
    void LayoutControls();
    // A bitmap or skinned button at its layout rectangle, with its pictures and a faded disabled face.
    template <class Button>
    Button* Place(int id, int layout, int normal, int pressed);
    void AddTooltips();
    void OnButton(int id);
    void CloseAfterSound(int rounds);
    void ClearLogin();
    void AutoConnect();
    void StartWatchdog();
    void LoadStore();
    void QueryClientProgram();
    void ReadRegistryBlocks();
    // The start and a setup reload open the newest day; Update the day on show.
    enum class LoadKind { kNewest, kUpdate };
    void OnStoreLoaded(const oku::search::StoreSummary& s, LoadKind kind);
    void UpdateOverlayTexts();
    // A start that cannot go on: the box, then the window closes without its loop.
    void RefuseStart(int stringId);
    // The export object's owner and preview window, the screen's pixels per inch (at start).
    void InitExtras();
    // At quit: the go-to window goes, the bookmarks are written back.
    void CloseExtras();
    void PrintPicture(int size);
    void SaveTo(const QString& path);
    void StartAviExport(const QString& path);
    void BeginAvi(const QString& path, int rate, int quality);
    // The picture on show as bottom-up B, G, R in the export's work buffer (the colour-adjusted one
    // while there is one); false when there is none.
    bool PictureAsBgr(const oku::search::FrameResult& frame);
    // The five printed texts of the frame on show.
    oku::search::PrintTexts PrintTextsOf(const oku::search::FrameResult& frame);
    // The camera title of a clip frame's caption.
    std::string ClipTitle(const oku::search::FrameResult& frame) const;
    bool Playing() const;
    QPoint PopupPlace(int popup) const;

    const oku::skin::Skin* m_pSkin;
    oku::qt::MessageWindow m_Messages;
    std::vector<int32_t> m_Layout;
    std::unique_ptr<CImageExport> m_pExport;
    CLoadingDlg* m_pLoading = nullptr;
    COverlayWnd* m_pOverlay = nullptr;
    QWidget* m_pMinimise = nullptr;
    CCalendarCtrl* m_pCalendar = nullptr;
    CTimeBar* m_pTimeBar = nullptr;
    CClockCtrl* m_pClock = nullptr;
    CClockCtrl* m_pFrameClock = nullptr;
    std::map<int, QWidget*> m_Controls;
    QPointer<CSetupDlg> m_pSetupDlg;
    QPointer<CConnectDlg> m_pConnectDlg;
    QPointer<CLoginDlg> m_pLoginDlg;
    CIndexDlg* m_pIndexDlg = nullptr;
    QPointer<CGotoDlg> m_pGotoDlg;
    QPointer<CAdvSearchDlg> m_pAdvancedDlg;
    QPointer<CColorDlg> m_pColorDlg;
    QPointer<QPrintDialog> m_pPrintDlg;
    std::unique_ptr<QPrinter> m_pPrinter;
    oku::search::RemoteBookmarks* m_pRemoteBookmarks = nullptr;
    bool m_bAviFailed = false;
    double m_ScreenDpiX = 96;
    double m_ScreenDpiY = 96;
    oku::qt::WindowLoop m_Loop;
    QPixmap m_Background[4];
    QRect m_BackgroundRect[4];
    QPixmap m_Lamps[8];
    QPixmap m_TimeBackground;
    QPixmap m_StatusBackground;
    bool m_bInitDone = false;
    bool m_bDestroyed = false;
};
