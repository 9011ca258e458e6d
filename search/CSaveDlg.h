// The clip options dialog of the save command: frames a second (1-30, a slider with its label under it)
// and the quality (high, medium, low). The caller sets the rate and the label's background colour
// before it opens and reads both values after OK.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/Win32Types.h"

class QComboBox;
class QSlider;

namespace oku::skin {
class Skin;
}

class CSaveDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 241;
    static constexpr int IDC_RATE = 1090;
    static constexpr int IDC_QUALITY = 1094;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    CSaveDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CSaveDlg() override;

    // Before the dialog opens: the rate the slider starts at and the label's background.
    void SetValues(int frameRate, COLORREF colour);
    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    // Out after OK.
    int m_nFrameRate = 1;
    int m_nQuality;

    QSlider* RateSlider() const { return m_pRate; }
    QComboBox* QualityList() const { return m_pQuality; }
    QRect RateLabelRect() const;

    void accept() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QSlider* m_pRate;
    QComboBox* m_pQuality;
    QColor m_Background;
};
