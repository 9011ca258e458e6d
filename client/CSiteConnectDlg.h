// The site connect dialog of the connect button: a grid of the recorder sites (or of the
// multi-connection entries), the connect type, the receive image size and "Find a Place". Its rules
// live in SiteConnectModel; this class shows them and forwards the operator's actions.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "client/CFindTypeDlg.h"
#include "client/core/SiteConnectModel.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace oku::skin {
class Skin;
}

class CSiteConnectDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 2006;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    // The text of "Find a Place" when no site matches.
    static constexpr char kNoMatch[] = "There is not a name matching for the place!!!";

    // `skin` and `blocks` must outlive the dialog; the receive image size is stored into `blocks`'s
    // site table as the operator chooses it.
    CSiteConnectDlg(const oku::skin::Skin* skin, oku::ClientRegistryBlocks& blocks,
                    QWidget* parent = nullptr);
    ~CSiteConnectDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);
    void OnInitDialog();
    void OnOK();

    // After OK: the site-table row (or entry index) and the type (1-3, or 4 for a multi-connection).
    int ChosenRow() const { return m_Model.m_ChosenRow; }
    int ChosenType() const { return m_Model.m_ChosenType; }
    const oku::client::SiteConnectModel& Model() const { return m_Model; }

    QTableWidget* Grid() const { return m_pGrid; }
    CFindTypeDlg* FindDialog() const { return m_pFindDlg; }

private:
    void OnConnectType(uint8_t type);
    void OnSelectLine(int line);
    void OnSize(uint8_t size);
    void OnDoubleClick(int line);
    void OnFindPlace();
    void OnFound(int result);
    void ShowLines();
    void ShowRadios();

    const oku::skin::Skin* m_pSkin;
    oku::client::SiteConnectModel m_Model;
    QTableWidget* m_pGrid;
    QRadioButton* m_pNormal;
    QRadioButton* m_pMulti;
    QGroupBox* m_pSizeGroup;
    QGroupBox* m_pSizeGroup2;  // the template's second size group: kept hidden
    QButtonGroup* m_pSizes;
    QRadioButton* m_pSize[3];
    QPushButton* m_pFind;
    QComboBox* m_pCombo;  // the template's spare combo box: hidden, disabled, never filled
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    QPointer<CFindTypeDlg> m_pFindDlg;
    bool m_bInitDone = false;
};
