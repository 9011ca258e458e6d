// The set-up sheet's recorder "Sensor" page (template 3468): for the chosen sensor input its use,
// location, contact type and related cameras, over SensorPageCore. Also what both sensor pages share:
// their push-like buttons and the camera use they read from the sheet's System page.
#pragma once

#include <array>

#include "client/CSetupPage.h"
#include "client/core/SensorPages.h"

class QButtonGroup;
class QPushButton;

// A check or radio drawn as a push button, as the sensor pages' templates have them.
QPushButton* PushLikeButton(QWidget* parent, int id, const QString& text, const QString& accessibleName);
// Moves control `id` of `page` to rectangle `entry` of a set-up layout table, `dx` further right and
// `dw` wider.
void PlaceControl(CSetupPage& page, const int* table, int id, int entry, int dx = 0, int dw = 0);

// Cameras in use as the sheet's System page holds them now (its copy, byte 130 of each camera); the
// recorder's own values (`config`) when the sheet has no System page.
std::array<bool, oku::client::setup::kPageCameras> CamerasInUseOnSheet(const CSetupPage& page,
                                                                       const oku::RecorderConfig& config);

class CDvrSensorPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3468;

    explicit CDvrSensorPage(const oku::skin::Skin* skin, QWidget* parent = nullptr);

    void OnInitDialog() override;

    oku::client::setup::SensorPageCore m_Core;

private:
    void LayoutControls();
    void OnSelectSensor(int n);
    void ShowSensor();
    void OnKey();

    QButtonGroup* m_pSensors;
    QButtonGroup* m_pAlarmKind;
    class LocationValidator* m_pLocationValidator;
};
