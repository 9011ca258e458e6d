// OkuBackup's application object: one running copy (a second start brings the first window forward
// and ends), the skin as the source of every text and picture, the controlling window from the
// command line, then the main window until it closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/InstanceLock.h"

class QSocketNotifier;

namespace oku::skin {
class Skin;
}

class CBackupApp {
public:
    // `args`: the arguments after the program name.
    explicit CBackupApp(std::vector<std::string> args);
    ~CBackupApp();
    CBackupApp(const CBackupApp&) = delete;
    CBackupApp& operator=(const CBackupApp&) = delete;

    // Runs the program within the QApplication the caller made. Always false: the program ends when
    // it returns.
    bool InitInstance();
    int ExitInstance();

    // 1 when this is the only running copy; otherwise the running copy's window, found by `title`, is
    // asked to come forward, and 0.
    int IsFirstInstance(const char* name, const char* title);

    // The controlling window the command line names (0: none).
    uint32_t Controller() const { return m_nController; }
    const oku::skin::Skin* SkinHandle() const { return m_hSkin; }

private:
    std::vector<std::string> m_Args;
    oku::InstanceLock m_Instance;  // held for the whole run
    const oku::skin::Skin* m_hSkin = nullptr;
    uint32_t m_nController = 0;
    std::unique_ptr<QSocketNotifier> m_pTermination;
};
