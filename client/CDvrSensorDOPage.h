// The set-up sheet's recorder "DO" page (template 3147): for the chosen digital output how it is driven
// (by hand, by a daily schedule, or by sensor inputs, camera motion or camera signal loss with a dwell
// time) and its contact type, over OutputPageCore.
#pragma once

#include <cstdint>

#include "client/CSetupPage.h"
#include "client/core/SensorPages.h"

class QButtonGroup;

class CDvrSensorDOPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3147;

    // `model`: the recorder's model code, which says how many outputs and sensor inputs it has.
    CDvrSensorDOPage(const oku::skin::Skin* skin, uint32_t model, QWidget* parent = nullptr);

    void OnInitDialog() override;

    oku::client::setup::OutputPageCore m_Core;

private:
    void LayoutControls();
    void OnSelectOutput(int o);
    void ShowOutput();

    QButtonGroup* m_pOutputs;
};
