// The site chooser of the search and backup programs: the client's sites in a list (server, address,
// type); OK or a double click takes the selected line. A dial-up site is refused while another
// program of the suite may hold the modem.
#pragma once

#include <QDialog>
#include <functional>
#include <span>

#include "common/core/ConnectSites.h"

class CRegSettings;
class QPushButton;
class QTableWidget;

namespace oku::skin {
class Skin;
}

// The dialog's resource numbers in one program's skin and the programs that block its dialling.
struct ConnectDialogIds {
    int dialog;
    int list;
    int columnTitles[3];  // strings: server, address, type
    int refusal;          // string: the modem is in use
    std::span<const char* const> dialBlockers;
};
inline constexpr ConnectDialogIds kSearchConnectIds{183, 1083, {6, 7, 8}, 85, oku::kSearchDialBlockers};
inline constexpr ConnectDialogIds kBackupConnectIds{147, 1071, {11, 12, 13}, 63, oku::kBackupDialBlockers};

class CConnectDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    // `skin` and `settings` must outlive the dialog.
    CConnectDlg(const oku::skin::Skin* skin, const ConnectDialogIds& ids, CRegSettings& settings,
                QWidget* parent = nullptr);
    ~CConnectDlg() override;

    // Reads the sites and fills the list (once); Open calls it.
    void OnInitDialog();
    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk (a row is
    // selected) or kIdCancel.
    void Open(std::function<void(int)> done);
    void OnOK();

    // The chosen site after OK, else null.
    const oku::SiteRecord* SelectedSite() const { return m_Sites.Row(m_nSelected); }

    oku::ConnectSiteTable m_Sites;
    int m_nSelected = -1;

    QTableWidget* List() const { return m_pList; }

private:
    const oku::skin::Skin* m_pSkin;
    ConnectDialogIds m_Ids;
    CRegSettings& m_Settings;
    QTableWidget* m_pList;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    bool m_bInitDone = false;
};
