// The go-to window: a recorded day from a list, a time and a camera; "Go" shows that camera at that
// moment. Modeless; closing it destroys it.
#pragma once

#include <QDialog>
#include <QTime>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Win32Types.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace oku::skin {
class Skin;
}

class CGotoDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 173;
    static constexpr int IDC_DAYS = 1041;
    static constexpr int IDC_TIME = 1042;
    static constexpr int IDC_CAMERA = 1043;
    static constexpr int IDC_GO = 1044;

    // `go` is the main window's jump: the moment and the camera (0-15), searched by time.
    using GoFn = std::function<void(const SYSTEMTIME& moment, uint8_t camera)>;
    CGotoDlg(const oku::skin::Skin* skin, GoFn go, QWidget* parent = nullptr);
    ~CGotoDlg() override;

    // The recorded days, packed as year x 4096 + month x 256 + day, listed in order; the first is chosen.
    void FillDays(const std::vector<uint32_t>& days);
    void FillDays(int count, const uint32_t* days);
    void OnGo();

    QComboBox* DayList() const { return m_pDays; }
    // The time field: "HH:MM:SS", typed as an operator types it ("184130" or "18:41:30", the separators
    // optional); an invalid time (hour 24 or more, minute or second 60 or more) is invalid.
    QLineEdit* TimePicker() const { return m_pTime; }
    QTime Time() const;
    void SetTime(QTime time);
    QComboBox* CameraList() const { return m_pCamera; }
    QPushButton* GoButton() const { return m_pGo; }

private:
    GoFn m_Go;
    QComboBox* m_pDays;
    QLineEdit* m_pTime;
    QComboBox* m_pCamera;
    QPushButton* m_pGo;
};
