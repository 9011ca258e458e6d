#include "search/CSearchApp.h"

#include <string.h>

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QSocketNotifier>
#include <algorithm>

#include "common/DialogLook.h"
#include "common/TerminationWatch.h"
#include "common/core/CRegSettings.h"
#include "common/core/DisplayMessages.h"
#include "common/core/SingleInstance.h"
#include "platform/Executor.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/MessageWindow.h"
#include "search/CSearchDlg.h"
#include "search/core/SearchCommandLine.h"
#include "skins/Skin.h"

CSearchApp::CSearchApp(std::vector<std::string> args) : m_Args(std::move(args)) {}

CSearchApp::~CSearchApp() = default;

int CSearchApp::CheckSingleInstance(const char* name, const char* title) {
    return oku::ClaimSingleInstance(m_Instance, name, title) ? 1 : 0;
}

void CSearchApp::ConnectBusAhead() {
    // Qt's accessibility bridge connects to the session bus on the GUI thread when the first
    // accessible name is set, as the window's making does; where no bus runs, that attempt (an
    // autolaunch) takes tens of milliseconds. Made here first, the wait overlaps the window's making
    // and the bridge finds the connection made. Only the X11 platform has the bridge.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    m_pBusConnect = std::make_unique<oku::Executor>("search-bus");
    m_pBusConnect->Start();
    m_pBusConnect->Post([] { QDBusConnection::sessionBus(); });
}

void CSearchApp::DecodePicturesAhead() {
    // The window's pictures, decoded while the window is being made; a picture the window asks for
    // first is decoded by the window, once either way.
    m_pPictures = std::make_unique<oku::Executor>("search-pictures");
    m_pPictures->Start();
    // The loading animation and the backgrounds first, then the rest from the end of the list: the
    // window, asking from its start, decodes what the worker has not reached instead of waiting
    // behind it picture by picture.
    m_pPictures->Post([skin = m_hSkin] {
        const std::vector<int> ids = CSearchDlg::OpeningPictures();
        const size_t first = std::min(CSearchDlg::kFirstOpeningPictures, ids.size());
        for (size_t i = 0; i < first; ++i) skin->image(ids[i]);
        for (size_t i = ids.size(); i > first; --i) skin->image(ids[i - 1]);
    });
}

bool CSearchApp::InitInstance() {
    ConnectBusAhead();
    // The login, when one was handed over, is taken at once: the pipe is read once, whatever follows.
    std::optional<std::string> login = oku::takeHandedSecret();
    struct Wipe {
        std::optional<std::string>& s;
        ~Wipe() {
            if (s && !s->empty()) ::explicit_bzero(s->data(), s->size());
        }
    } wipe{login};

    // Settings and the instance lock live in the machine folders: a folder others control is refused.
    if (auto problem = oku::machineFolderProblem()) {
        oku::qt::messageBoxBeforeLoop(nullptr, QString::fromStdString(*problem), QMessageBox::Ok, {},
                                      QMessageBox::Critical);
        return false;
    }
    if (!CheckSingleInstance(kInstanceName, kSearchWindowTitle)) return false;
    // Without its skin the program can show nothing, not even a message. The window's pictures are
    // decoded from here on.
    m_hSkin = oku::skin::loadProgramSkin(kInstanceName);
    if (!m_hSkin) return false;
    DecodePicturesAhead();
    // A settings store that cannot be used is told once; the program runs on without saving settings.
    if (auto problem = oku::settingsStoreProblem())
        oku::qt::messageBoxBeforeLoop(nullptr, QString::fromStdString(*problem), QMessageBox::Ok, {},
                                      QMessageBox::Warning);
    m_hSkin->installAsStringSource();
    // Dialogs in the colours of the main window's panels (the right panel's picture).
    oku::ApplySkinLook(*m_hSkin, kSkinPanelBitmap);
    // The main window's own loop decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);
    CRegSettings::Program().SetRoot(0);

    CSearchDlg dlg(m_hSkin);
    if (!m_Args.empty()) dlg.SetCommandLine(oku::search::ParseSearchCommandLine(m_Args, login));
    // SIGTERM and SIGINT end the program the way its quit does.
    m_pTermination = oku::WatchTermination(&dlg, [&dlg] { dlg.OnOK(); });
    dlg.DoModal();
    m_pTermination.reset();
    return false;
}

int CSearchApp::ExitInstance() {
    m_pPictures.reset();
    m_pBusConnect.reset();
    oku::qt::setStringSource({});
    m_hSkin = nullptr;
    m_Instance.release();
    return 0;
}
