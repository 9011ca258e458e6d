#include "viewer/CViewerApp.h"

#include <QApplication>
#include <QSocketNotifier>

#include "common/DialogLook.h"
#include "common/TerminationWatch.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"
#include "viewer/CViewerDlg.h"

CViewerApp::CViewerApp() = default;

CViewerApp::~CViewerApp() = default;

bool CViewerApp::InitInstance() {
    m_hSkin = oku::skin::loadProgramSkin(kProgramName);
    if (!m_hSkin) return false;
    m_hSkin->installAsStringSource();
    oku::SetDialogBkColor(RGB(212, 208, 200), RGB(0, 0, 0));
    // The main window's own loop decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);

    CViewerDlg dlg(m_hSkin);
    // SIGTERM and SIGINT end the program the way its exit button does.
    m_pTermination = oku::WatchTermination(&dlg, [&dlg] { dlg.OnOK(); });
    dlg.DoModal();
    m_pTermination.reset();
    return false;
}

int CViewerApp::ExitInstance() {
    oku::qt::setStringSource({});
    m_hSkin = nullptr;
    return 0;
}
