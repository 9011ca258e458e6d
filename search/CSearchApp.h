// OkuSearch's application object: one running copy (a second start brings the first forward and
// ends), the skin as the source of every text and picture, the command line and the login handed over
// on the secret pipe into the main window, then the main window until it closes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/InstanceLock.h"

class QSocketNotifier;

namespace oku {
class Executor;
}
namespace oku::skin {
class Skin;
}

class CSearchApp {
public:
    static constexpr char kInstanceName[] = "OkuSearch";
    // The skin picture the dialogs take their colours from: the main window's right panel.
    static constexpr int kSkinPanelBitmap = 104;

    // `args`: the arguments after the program name.
    explicit CSearchApp(std::vector<std::string> args);
    ~CSearchApp();
    CSearchApp(const CSearchApp&) = delete;
    CSearchApp& operator=(const CSearchApp&) = delete;

    // Runs the program within the QApplication the caller made. Always false: the program ends when
    // it returns.
    bool InitInstance();
    int ExitInstance();

    // 1 when this is the only running copy; otherwise the running copy's window, found by `title`, is
    // asked to come forward, and 0.
    int CheckSingleInstance(const char* name, const char* title);

    const oku::skin::Skin* SkinHandle() const { return m_hSkin; }

private:
    // Start-up work the window would otherwise wait for, each on a worker of its own.
    void ConnectBusAhead();
    void DecodePicturesAhead();

    std::vector<std::string> m_Args;
    oku::InstanceLock m_Instance;  // held for the whole run
    const oku::skin::Skin* m_hSkin = nullptr;
    std::unique_ptr<QSocketNotifier> m_pTermination;
    std::unique_ptr<oku::Executor> m_pBusConnect;
    std::unique_ptr<oku::Executor> m_pPictures;
};
