// The set-up sheet's recorder "Camera" page (template 3019): one camera at a time, chosen with the
// camera buttons, its title, recording settings, pan/tilt use, hide-screen switch and weekly record
// schedule (the schedule grid and its colour mode buttons), over DvrCameraPageCore's copy of the
// camera section. Every change goes into the copy at once.
#pragma once

#include <array>
#include <functional>

#include "client/CSetupPage.h"
#include "client/core/DvrCameraPageCore.h"

class CColorButton;
class CScheduleGrid;

class CDvrCameraPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3019;
    using Core = oku::client::setup::DvrCameraPageCore;

    explicit CDvrCameraPage(const oku::skin::Skin* skin, QWidget* parent = nullptr);

    void OnInitDialog() override;
    // Each time the page is shown: which cameras can be chosen.
    void OnSetActive();
    // The chosen camera's values into the controls (after a dialog's result came back too).
    void ShowCamera();

    // "Advanced..": the camera advanced sheet (holidays, pre/post frames) opens here on copies of
    // Holidays() and the camera section; its OK goes through ApplyHolidays / ApplyPrePostFrames.
    void OnAdvanced();
    // "Setup": the pan/tilt protocol dialog opens here on PtzSetting(); its OK goes through
    // ApplyPtzSetting, then ShowCamera.
    void OnPtzSetup();

    CScheduleGrid* Grid() const { return m_pGrid; }

    Core m_Core;
    // The System page's camera-use flags; unset, the flags copied in stay.
    std::function<std::array<uint8_t, oku::kCameraCount>()> m_CameraUseOf;
    // The operator's date order (the client's display settings) for the holiday list.
    uint8_t m_DateOrder = 0;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Place();
    void OnCamera(int camera);
    void OnValue(int control, const oku::client::setup::FieldValue& value);
    void OnKey();
    void OnMode(int control);
    void EnableEditing();
    void ShowFlags();
    void ShowProtocol();
    void ShowWeek();

    CScheduleGrid* m_pGrid = nullptr;
    std::array<CColorButton*, 7> m_ModeButtons{};
};
