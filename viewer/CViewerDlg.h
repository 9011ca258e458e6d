// OkuViewer's main window (template 150): the display, the minute navigation and playback controls of
// backup mode, the eight information boxes and the command buttons. The rules live in ViewerModel; this
// window shows its state, runs the dialogs and forwards the operator's commands. Enter, Escape and
// Alt key combinations never close it; its exit button and the window's close do.
#pragma once

#include <QDialog>
#include <QPrinter>
#include <map>
#include <memory>

#include "platform/qt/WindowLoop.h"
#include "viewer/core/ViewerModel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class CColorSlider;
class CFrameView;

namespace oku::skin {
class Skin;
}

class CViewerDlg : public QDialog, public oku::viewer::ViewerOwner {
    Q_OBJECT
public:
    static constexpr int kTemplate = oku::viewer::kMainTemplate;
    static constexpr int kClientWidth = 480;
    static constexpr int kClientHeight = 618;

    explicit CViewerDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CViewerDlg() override;

    // Runs the window until it closes; the result is Accepted after the exit button.
    int DoModal();
    // Builds and shows the window and starts its frame thread; DoModal calls it, tests may call it alone.
    bool OnInitDialog();
    // The exit button: playback stops, the window closes as OK.
    void OnOK();

    oku::viewer::ViewerModel& Model() { return *m_pModel; }
    QWidget* Control(int id) const;
    CFrameView* FrameView() const { return m_pFrameView; }
    QPrinter& Printer() { return m_Printer; }

    // ViewerOwner.
    void PostToWindow(std::function<void()> fn) override;
    void Refresh(unsigned parts) override;
    void ShowMessage(int stringId) override;
    void ShowErrorText(const std::string& text) override;

signals:
    // A new frame picture is on show (backup mode).
    void framePictureShown(quint32 record);

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void CreateControls();
    void OnCommand(int id);
    void OnOpen();
    void OnSave();
    void OnPrint();
    void OnAbout();
    void OnGoToTime();
    void DestroyWindow();
    QWidget* Add(int id, QWidget* w, int x, int y, int width, int height);

    const oku::skin::Skin* m_pSkin;
    std::unique_ptr<oku::viewer::ViewerModel> m_pModel;
    std::map<int, QWidget*> m_Controls;
    CFrameView* m_pFrameView = nullptr;
    QComboBox* m_pDate = nullptr;
    QComboBox* m_pHour = nullptr;
    QComboBox* m_pMinute = nullptr;
    CColorSlider* m_pPosition = nullptr;
    CColorSlider* m_pSpeed = nullptr;
    QLabel* m_pMessageLine = nullptr;
    QPrinter m_Printer{QPrinter::HighResolution};
    oku::qt::WindowLoop m_Loop;
    int m_nNavigationFill = 0;
    bool m_bInitialised = false;
    bool m_bDestroyed = false;
};
