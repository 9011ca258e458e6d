// The set-up sheet's recorder "System" page (template 3017): the recorder's site texts and its network
// group, bound to section 1 of the page's copy through the form layer (DvrSystemPageCore).
#pragma once

#include "client/CSetupPage.h"
#include "client/core/SetupDriver.h"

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
};
