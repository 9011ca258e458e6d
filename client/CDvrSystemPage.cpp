#include "client/CDvrSystemPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "common/core/RecorderConfigLayout.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;
namespace d = oku::dvr_system;

CDvrSystemPage::CDvrSystemPage(const oku::skin::Skin* skin, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent) {
    AddGroup(3100, QStringLiteral("Site"), {5, 135, 338, 120});
    AddLabel(3101, QStringLiteral("Site Location"), {30, 150, 160, 28});
    AddEdit(kIdcSiteLocation, {170, 149, 110, 20}, QStringLiteral("Site Location"), d::kSiteLocationSize);
    AddLabel(3029, QStringLiteral("Admin Name"), {30, 175, 160, 20});
    AddEdit(kIdcAdminName, {170, 174, 110, 20}, QStringLiteral("Admin Name"), d::kAdminNameSize);
    AddLabel(3030, QStringLiteral("Address"), {30, 200, 160, 20});
    AddEdit(kIdcAdminAddress, {170, 200, 110, 20}, QStringLiteral("Address"), d::kAdminAddressSize);
    AddLabel(3031, QStringLiteral("Tel Number"), {30, 224, 160, 20});
    AddEdit(kIdcAdminTelephone, {170, 224, 110, 20}, QStringLiteral("Tel Number"), d::kAdminTelephoneSize);
    AddGroup(3110, QStringLiteral("Network"), {5, 260, 338, 90});
    AddCheck(kIdcNetworkUse, QStringLiteral("Use"), {40, 295, 45, 20});
    AddLabel(3119, QStringLiteral("Server Port :"), {95, 298, 120, 20});
    AddEdit(kIdcServerPort, {200, 294, 50, 20}, QStringLiteral("Server Port"), 6);
    AddGroup(3216, QStringLiteral("Etc"), {348, 285, 338, 90});
    AddCheck(kIdcRecorderSoundUse, QStringLiteral("Sound Use"), {365, 345, 120, 20});
    connect(static_cast<QCheckBox*>(Control(kIdcNetworkUse)), &QCheckBox::toggled, this,
            [this] { ShowEnabled(); });
}

void CDvrSystemPage::OnInitDialog() {
    // The title picture at the page table's rectangle 17.
    const int* r = Get_SetupControl_Position(0, 6);
    auto* title = AddLabel(3587, QString(), {r[4 * 17], r[4 * 17 + 1], r[4 * 17 + 2], r[4 * 17 + 3]});
    title->setPixmap(m_pSkin->bitmap(3094));
    title->setAccessibleName(QStringLiteral("System"));
    title->show();
    ShowValues(m_Core.PageForm(), m_Core.Load());
    ShowEnabled();
}

bool CDvrSystemPage::OnKillActive() {
    const FormRefusal r = m_Core.Store(ReadValues(m_Core.PageForm()));
    Tell(r);
    return !r;
}

void CDvrSystemPage::ShowEnabled() {
    Control(kIdcServerPort)->setEnabled(static_cast<QCheckBox*>(Control(kIdcNetworkUse))->isChecked());
}
