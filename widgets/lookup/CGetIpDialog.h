// The lookup dialog ("Get IP Dialog"): five list tabs, the ID box with its recent IDs, Search and the
// result list. A thin window over GetIpModel: it shows the model's state and forwards the operator's
// actions; the model's questions run on the connection's thread and come back as queued calls.
#pragma once

#include <QDialog>
#include <QTabBar>

#include "libs/lookup/GetIpModel.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The tab strip; it leaves its background to the dialog.
class CLookupTabCtrl : public QTabBar {
    Q_OBJECT
public:
    explicit CLookupTabCtrl(QWidget* parent = nullptr);
};

class CGetIpDialog : public QDialog, public oku::lookup::GetIpOwner {
    Q_OBJECT
public:
    static constexpr int kTemplate = 1000;
    static constexpr int kIdCombo = 205;
    static constexpr int kIdTabs = 216;
    static constexpr int kIdLabel = 221;
    static constexpr int kIdSearch = 224;
    static constexpr int kIdList = 226;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    CGetIpDialog(oku::KeyStore& store, oku::lookup::GetIpOptions options = {}, QWidget* parent = nullptr);
    ~CGetIpDialog() override;

    // Runs the dialog: kIdOk when an address was picked (Result()), else kIdCancel.
    int DoModal();
    const std::string& Result() const { return m_Model.result(); }
    oku::lookup::GetIpModel& Model() { return m_Model; }

    // GetIpOwner
    void Post(std::function<void()> fn) override;
    void Refresh() override;
    void ShowMessage(std::string_view text, std::string_view caption,
                     oku::lookup::MessageButtons buttons) override;
    void End(bool ok) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void OnSearch();
    void OnTabClicked(int index);
    void OnRowDoubleClicked(int row);
    void TakeComboText();

    oku::lookup::GetIpModel m_Model;
    CLookupTabCtrl* m_pTabs;
    QLabel* m_pLabel;
    QComboBox* m_pCombo;
    QPushButton* m_pSearch;
    QTreeWidget* m_pList;
    size_t m_ShownRows = 0;
};

namespace oku::lookup {
// A message box that leaves the caller running (logged and answered instead under
// OKU_MESSAGEBOX_LOG, as every box of the suite).
void showLookupMessage(QWidget* parent, std::string_view text, std::string_view caption,
                       MessageButtons buttons);
}  // namespace oku::lookup
