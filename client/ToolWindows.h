// The main window's tool windows over the live view: the pan/tilt panel with its speed popup and the
// colour adjust dialog. Each shows its core model's state and reaches the window only through a
// ToolHost.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <span>

#include "client/core/PtzPanelModel.h"
#include "common/SkinButton.h"
#include "common/core/RecordRef.h"

class CBitmapSlider;
class QLabel;
class QSlider;
namespace oku::skin {
class Skin;
}

// What a tool window needs of the main window, all on the window thread.
struct ToolHost {
    // Runs `fn` with a camera record of the current slot, under the dispatch section.
    std::function<void(int camera, const std::function<void(oku::RecordRef)>& fn)> withCamera;
    std::function<int()> selectedCamera;
    // The current slot's model code and whether its standard is PAL.
    std::function<std::pair<uint32_t, bool>()> model;
    std::function<void(std::span<const uint8_t>)> send;
};

// A bitmap button that reports press and release: the release comes with the mouse button's, wherever
// the pointer is then.
class CHoldButton : public oku::SkinButton {
    Q_OBJECT
public:
    using oku::SkinButton::SkinButton;
signals:
    void held(bool pressed);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class CPtzPanelDlg;

class CPtzSpeedDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 1625;
    CPtzSpeedDlg(const oku::skin::Skin* skin, CPtzPanelDlg* panel, int speed);
    QSlider* Slider() const { return m_pSlider; }
    oku::SkinButton* CloseButton() const { return m_pClose; }

private:
    QSlider* m_pSlider = nullptr;
    QLabel* m_pValue = nullptr;
    oku::SkinButton* m_pClose = nullptr;
};

class CPtzPanelDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 2004;
    CPtzPanelDlg(const oku::skin::Skin* skin, QWidget* mainWindow, ToolHost host);
    ~CPtzPanelDlg() override;

    // Places the panel by the live view.
    void OnInitDialog();
    void SetCamera(int camera);
    // The speed popup goes; the camera's preset window state is cleared.
    void CloseSubDialogs();
    oku::SkinButton* Button(int id) const;
    CPtzSpeedDlg* SpeedPopup() const { return m_pSpeed; }
    const oku::client::PtzPanelModel& Model() const { return m_Model; }

private:
    friend class CPtzSpeedDlg;
    void OnMode(int id);
    void OnSpeedButton();
    void UpdateSpeedButton(bool open);
    void CloseSpeedPopup();
    void SpeedMoved(int speed);
    void RefreshButtons();
    void paintEvent(QPaintEvent* e) override;

    const oku::skin::Skin* m_pSkin;
    QWidget* m_pMain;
    ToolHost m_Host;
    oku::client::PtzPanelModel m_Model;
    QPixmap m_Background;
    std::map<int, oku::SkinButton*> m_Buttons;
    QPointer<CPtzSpeedDlg> m_pSpeed;
};

class CColorAdjustDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 2005;
    enum ControlId : int { IDC_DEFAULT = 3034, IDC_APPLY = 2059 };
    CColorAdjustDlg(const oku::skin::Skin* skin, QWidget* mainWindow, ToolHost host);

    void OnInitDialog();
    void SetSliderRanges();
    void ShowCameraColour(int camera);
    CBitmapSlider* Slider(int value) const { return m_Sliders[size_t(value)]; }
    QLabel* ValueText(int value) const { return m_Texts[size_t(value)]; }
    oku::SkinButton* Button(int id) const { return id == IDC_DEFAULT ? m_pDefault : m_pApply; }

private:
    void OnHScroll();
    void OnDefault();
    void OnApply();
    void paintEvent(QPaintEvent* e) override;

    const oku::skin::Skin* m_pSkin;
    QWidget* m_pMain;
    ToolHost m_Host;
    QPixmap m_Background;
    std::array<CBitmapSlider*, 5> m_Sliders{};
    std::array<QLabel*, 5> m_Texts{};
    bool m_bSharpnessEnabled = false;
    oku::SkinButton* m_pDefault = nullptr;
    oku::SkinButton* m_pApply = nullptr;
};
