// OkuClient's application object: one copy per machine, the skin as the source of every text and
// picture, then the main window until it closes.
#pragma once

#include <memory>

#include "platform/InstanceLock.h"

class QSocketNotifier;
class CClientMainDlg;

namespace oku::skin {
class Skin;
}

class CClientApp {
public:
    static constexpr char kInstanceName[] = "OkuClient";
    static constexpr char kAlreadyRunning[] = "DVR Client program already runnging!!.";
    // The skin picture the dialogs take their colours from: the main window's right panel.
    static constexpr int kSkinPanelBitmap = 3019;

    CClientApp();
    ~CClientApp();
    CClientApp(const CClientApp&) = delete;
    CClientApp& operator=(const CClientApp&) = delete;

    // Runs the program within the QApplication the caller made. Always false: the program ends when
    // it returns.
    bool InitInstance();
    int ExitInstance();

    const oku::skin::Skin* SkinHandle() const { return m_hSkin; }

private:
    oku::InstanceLock m_Instance;  // held for the whole run
    const oku::skin::Skin* m_hSkin = nullptr;
    std::unique_ptr<QSocketNotifier> m_pTermination;
};
