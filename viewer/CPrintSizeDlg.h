// The print size dialog (template 151): small (294 x 220 screen pixels, the default) or large
// (588 x 440), by two radio buttons.
#pragma once

#include <QDialog>
#include <functional>

class QRadioButton;
class QPushButton;

namespace oku::skin {
class Skin;
}

class CPrintSizeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    CPrintSizeDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CPrintSizeDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    int m_nSize = 1;

private:
    void OnInitDialog();

    QRadioButton* m_pSmall;
    QRadioButton* m_pLarge;
};
