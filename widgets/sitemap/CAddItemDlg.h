// The small modeless dialog in which the operator picks the kind and number of the item to put where
// the map was just clicked. OK sends the choice to the site map dialog; both buttons hide it for the
// next use.
#pragma once

#include <QDialog>

class CEMapDlg;
class QComboBox;
class QLabel;
class QPushButton;

class CAddItemDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 5002;
    enum ControlId : int {
        kIdKindCombo = 5012,
        kIdKindLabel = 5013,
        kIdNumberLabel = 5015,
        kIdNumberCombo = 5016,
        kIdOk = 1,
        kIdCancel = 2,
    };

    explicit CAddItemDlg(QWidget* parent = nullptr);

    void SetOwner(CEMapDlg* owner) { m_pOwner = owner; }

    int m_nKind = 0;    // combo 5012: 0 camera, 1 sensor, 2 relay
    int m_nNumber = 0;  // combo 5016: 0-15

    void accept() override;  // OnOK
    void reject() override;  // OnCancel

private:
    void OnInitDialog();
    void DoDataExchange();

    CEMapDlg* m_pOwner = nullptr;
    QLabel* m_pKindLabel;
    QComboBox* m_pKind;
    QLabel* m_pNumberLabel;
    QComboBox* m_pNumber;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
