// OkuSearch's main window, titled "OkuSearch" (the title by which other programs find it): a 1024 x 768
// skinned window that holds the fields the command line handed over and owns the loading window. A
// second start of the program brings it forward.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <cstdint>

#include "common/core/SearchLaunch.h"
#include "platform/qt/MessageWindow.h"

class CLoadingDlg;
class QEventLoop;

namespace oku::search {
struct SearchCommandLine;
}
namespace oku::skin {
class Skin;
}

class CSearchDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 101;

    // `skin` is the program's resource source and must outlive the window.
    explicit CSearchDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CSearchDlg() override;

    // Takes the parsed command line (mode, port, login, address).
    void SetCommandLine(const oku::search::SearchCommandLine& line);

    // Builds the window, runs it until it ends. Returns the dialog's result.
    int DoModal();
    // The window's start-up: its place and size, its message window and the loading window. Also shows
    // the window; DoModal calls it, tests may call it alone.
    bool OnInitDialog();
    // Ends the window's loop.
    void OnOK();
    void done(int result) override;
    // A message from another program or from this program's threads.
    int64_t OnWindowMessage(uint32_t msg, int64_t wParam, int64_t lParam);

    CLoadingDlg* LoadingWindow() const { return m_pLoading; }
    oku::qt::MessageWindow& Messages() { return m_Messages; }

    // The command-line fields, zero when the line was empty or refused.
    uint8_t m_Mode = 0;
    uint16_t m_Port = 0;
    char m_Id[oku::kLoginFieldSize] = {};
    char m_Password[oku::kLoginFieldSize] = {};
    char m_Address[oku::kAddressFieldSize] = {};

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void ShowRunning();

    const oku::skin::Skin* m_pSkin;
    oku::qt::MessageWindow m_Messages;
    CLoadingDlg* m_pLoading = nullptr;
    QEventLoop* m_pLoop = nullptr;
    QPixmap m_Background[4];
    QRect m_BackgroundRect[4];
    bool m_bInitDone = false;
};
