#include "client/CClientApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QSocketNotifier>

#include "client/CClientMainDlg.h"
#include "common/DialogLook.h"
#include "common/TerminationWatch.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

CClientApp::CClientApp() = default;

CClientApp::~CClientApp() = default;

bool CClientApp::InitInstance() {
    // Settings, the password key and the instance lock live there: a folder others control is refused.
    if (auto problem = oku::machineFolderProblem()) {
        oku::qt::messageBoxBeforeLoop(nullptr, QString::fromStdString(*problem), QMessageBox::Ok, {},
                                      QMessageBox::Critical);
        return false;
    }
    if (!m_Instance.acquire(kInstanceName)) {
        oku::qt::messageBoxBeforeLoop(nullptr, QString::fromLatin1(kAlreadyRunning), QMessageBox::Ok);
        return false;
    }
    // A settings store that cannot be used is told once; the program runs on without saving settings.
    if (auto problem = oku::settingsStoreProblem())
        oku::qt::messageBoxBeforeLoop(nullptr, QString::fromStdString(*problem), QMessageBox::Ok, {},
                                      QMessageBox::Warning);
    // Every window of the program: grey background, black text.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(156, 153, 148));
    palette.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(palette);
    // The main window's own loop decides when the program ends, also while it sits in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    m_hSkin = oku::skin::loadProgramSkin(kInstanceName, [](const QString& title, const QString& text) {
        oku::qt::messageBoxBeforeLoop(nullptr, text, QMessageBox::Ok, title, QMessageBox::Critical);
    });
    if (!m_hSkin) return false;
    m_hSkin->installAsStringSource();
    // Dialogs in the colours of the main window's panels.
    oku::ApplySkinLook(*m_hSkin, kSkinPanelBitmap);

    CClientMainDlg dlg(m_hSkin);
    // SIGTERM and SIGINT end the program the way its close button does, shut-down included.
    m_pTermination = oku::WatchTermination(&dlg, [&dlg] { dlg.OnOK(); });
    dlg.DoModal();
    m_pTermination.reset();
    return false;
}

int CClientApp::ExitInstance() {
    oku::qt::setStringSource({});
    m_hSkin = nullptr;
    m_Instance.release();
    return 0;
}
