// The set-up sheet's "Client" page (template 2002): the client's own settings, edited on a copy the
// driver reads after OK, and the site table, whose rows change at once in the main window's table.
// Its rules live in SystemPageModel and ClientSettingsForm; this class shows them and forwards the
// operator's actions.
#pragma once

#include <QPointer>

#include "client/CSetupPage.h"
#include "common/core/ClientRegistryBlocks.h"

class CModemSettingsDlg;
class QTableWidget;

class CSystemPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 2002;

    // `sites` is the main window's site table; `model` the current slot's recorder model.
    CSystemPage(const oku::skin::Skin* skin, oku::SiteTable& sites, uint32_t model,
                QWidget* parent = nullptr);

    void OnInitDialog() override;
    // Reads the settings back; a value that cannot be stored keeps the page.
    bool OnKillActive() override;

    // The page's copy of ClientSystemSettings: filled by the driver, read by it after OK.
    oku::ClientSystemSettings m_Settings{};
    // Editing a site: the sheet's OK and Cancel are off meanwhile.
    bool Editing() const { return m_Model.Editing(); }
    const oku::client::setup::SystemPageModel& Model() const { return m_Model; }
    QTableWidget* Grid() const { return m_pGrid; }
    // The modem settings dialog opened from the page's Modem button, while it is open.
    CModemSettingsDlg* ModemDialog() const;

private:
    void ReadEntry();
    void ShowEntry();
    void ShowGrid();
    int CurrentLine() const;
    void OpenModemSettings();
    void Act(oku::client::setup::Notice (oku::client::setup::SystemPageModel::*action)(int));

    oku::client::setup::SystemPageModel m_Model;
    uint32_t m_nModel;
    QTableWidget* m_pGrid;
    QPointer<CModemSettingsDlg> m_pModemDlg;
};
