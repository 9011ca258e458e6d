// The recorder advanced dialog: compression, video standard, comb filter, system key, TV-out, the
// reboot request, and Save, Restore and Default of the whole configuration. The window fills the
// settings before it opens and reads them after OK; the three file buttons are the window's and end the
// dialog with Cancel once their work is done.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "client/core/ConfigFile.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
namespace oku::skin {
class Skin;
}

class CDvrAdvancedDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3015;
    enum ControlId : int {
        IDC_COMPRESSION = 3096,
        IDC_STANDARD = 3097,
        IDC_COMB = 3098,
        IDC_SYSTEM_KEY = 3099,
        IDC_REBOOT = 3100,
        IDC_TV_OUT = 3101,
        IDC_UVV = 3055,
        IDC_SAVE = 3393,
        IDC_RESTORE = 3394,
        IDC_DEFAULT = 3395,
    };
    struct FileActions {
        std::function<void()> save, restore, reset;
    };

    CDvrAdvancedDlg(const oku::skin::Skin* skin, QWidget* owner, uint32_t model,
                    const oku::client::AdvancedSettings& settings, FileActions actions);

    const oku::client::AdvancedSettings& Settings() const { return m_Settings; }
    QComboBox* Combo(int id) const;
    QCheckBox* Check(int id) const;
    QPushButton* Button(int id) const;

private:
    oku::client::AdvancedSettings m_Settings;
    std::map<int, QWidget*> m_Controls;
};
