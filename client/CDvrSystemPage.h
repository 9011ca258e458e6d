// The set-up sheet's recorder "System" page (template 3017): the site texts with their on-screen
// keyboard buttons, network (port and bandwidth), system (overwrite, shut-down, scheduled reboot),
// display and etc. switches, and which cameras are in use and on the spot monitor output, bound to the
// page's copy through DvrSystemPageCore. Values the recorder holds outside a list are shown clamped
// and marked.
#pragma once

#include <functional>

#include "client/CSetupPage.h"
#include "client/core/SetupDriver.h"

class QDialog;

class CDvrSystemPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3017;

    explicit CDvrSystemPage(const oku::skin::Skin* skin, QWidget* parent = nullptr);

    void OnInitDialog() override;
    // Stores the controls into the copy; a value that cannot be stored keeps the page.
    bool OnKillActive() override;

    oku::client::setup::DvrSystemPageCore m_Core;

private:
    void ShowEnabled();
    void Flag(int control, bool flagged);
    void OnKey(int edit, unsigned char mode, size_t fieldSize);
    void OnBandwidthSet();
};

// The "Network Set" dialog (template 3148): the bandwidth list; `done` gets whether OK ended it with
// a new choice, and the chosen index.
void OpenBandwidthDlg(QWidget* parent, const oku::skin::Skin* skin, int index,
                      std::function<void(bool changed, int index)> done);
