// The date and time display option dialog of the clock: date order (yy-mm-dd, mm-dd-yy, dd-mm-yy) and
// 24- or 12-hour time. The caller hands in the current choice and reads both back when `done` gets OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace oku::skin {
class Skin;
}

class CDateFormatDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3012;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    // `resources` (the program's skin) gives the texts; it must not be null.
    CDateFormatDlg(uint8_t dateOrder, uint8_t hourMode, const oku::skin::Skin* resources,
                   QWidget* parent = nullptr);
    ~CDateFormatDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    uint8_t m_DateOrder;
    uint8_t m_HourMode;
    int m_nRadio = -1;  // 0 for 24 hours, 1 for 12 hours once a radio was clicked

private:
    void OnInitDialog();
    void OnSelChange(int index);
    void OnRadio(int id);
    void UpdateData();

    const oku::skin::Skin* m_pResources;
    QComboBox* m_pCombo;
    QGroupBox* m_pFrame;
    QRadioButton* m_pRadio24;
    QRadioButton* m_pRadio12;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
