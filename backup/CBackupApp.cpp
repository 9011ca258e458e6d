#include "backup/CBackupApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include "backup/BackupLook.h"
#include "backup/CBackupDlg.h"
#include "backup/core/BackupMessages.h"
#include "backup/core/BackupWindowModel.h"
#include "common/TerminationWatch.h"
#include "common/core/CRegSettings.h"
#include "common/core/SingleInstance.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

CBackupApp::CBackupApp(std::vector<std::string> args) : m_Args(std::move(args)) {}

CBackupApp::~CBackupApp() = default;

int CBackupApp::IsFirstInstance(const char* name, const char* title) {
    return oku::ClaimSingleInstance(m_Instance, name, title) ? 1 : 0;
}

bool CBackupApp::InitInstance() {
    // Settings and the instance lock live in the machine folders: a folder others control is refused.
    if (auto problem = oku::machineFolderProblem()) {
        oku::qt::messageBoxBeforeLoop(nullptr, QString::fromStdString(*problem), QMessageBox::Ok, {},
                                      QMessageBox::Critical);
        return false;
    }
    if (!IsFirstInstance(oku::backup::kBackupInstanceName, oku::backup::kBackupWindowTitle)) return false;
    // A settings store that cannot be used is told once; the program runs on without saving settings.
    if (auto problem = oku::settingsStoreProblem())
        oku::qt::messageBoxBeforeLoop(nullptr, QString::fromStdString(*problem), QMessageBox::Ok, {},
                                      QMessageBox::Warning);
    // Without its skin the program can show nothing, not even a message.
    m_hSkin = oku::skin::loadProgramSkin(oku::backup::kBackupInstanceName);
    if (!m_hSkin) return false;
    m_hSkin->installAsStringSource();
    oku::backup::ApplyBackupLook();
    QApplication::setQuitOnLastWindowClosed(false);

    // The arguments joined as one command line: " 0 1" (the log-on entry) names no window.
    std::string line;
    for (const std::string& a : m_Args) line += " " + a;
    m_nController = oku::backup::BackupWindowModel::ParseControllerHandle(line);
    CRegSettings::Program().SetRoot(0);

    CBackupDlg dlg(m_hSkin);
    dlg.SetController(m_nController);
    // SIGTERM and SIGINT end the program, also during a run.
    m_pTermination = oku::WatchTermination(&dlg, [&dlg] { dlg.EndProgram(); });
    dlg.DoModal();
    m_pTermination.reset();
    return false;
}

int CBackupApp::ExitInstance() {
    oku::qt::setStringSource({});
    m_hSkin = nullptr;
    m_Instance.release();
    return 0;
}
