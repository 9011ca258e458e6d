// The advanced search window (dialog 205): the kind tabs ("Motion Detection", "Event" and, for a
// recorder that announced it, "UVV"), the search page, the time table under it, Save (the page's
// current frame as BMP or JPG) and Cancel, which hands the view back to the main window.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "search/CAdvSearchPage.h"

class CTimeTable;
class QTabBar;
namespace oku::skin {
class Skin;
}

class CAdvSearchDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_TABS = 1147, IDC_TABLE = 1154, IDC_SAVE = 1155, IDC_CANCEL = 2;

    // `closed` runs once when the window goes (Cancel or the main window's close). With `remote` the
    // page works over a recorder; `now` is the page player's clock (the steady clock when empty).
    CAdvSearchDlg(const oku::skin::Skin* skin, const char* folder, int drive, bool thirdTab,
                  std::function<void()> closed, QWidget* parent = nullptr,
                  CAdvSearchPage::RemoteSend remote = {}, oku::Executor::NowFn now = {});
    ~CAdvSearchDlg() override;

    CAdvSearchPage* Page() const { return m_pPage; }
    QTabBar* Tabs() const { return m_pTabs; }
    CTimeTable* Table() const { return m_pTable; }
    QWidget* Button(int id) const;
    // The window goes without telling its owner (the owner is closing).
    void Forget() { m_Closed = nullptr; }
    // Save: the keyboard file dialog for the frame on show, then OnSave with the chosen path.
    void OnSaveClicked();
    void OnSave(const QString& path);

    // Cancel: the page stops and the window goes.
    void reject() override;

private:
    QRect At(int position) const;

    const oku::skin::Skin* m_pSkin;
    std::vector<int32_t> m_Layout;
    QTabBar* m_pTabs = nullptr;
    CAdvSearchPage* m_pPage = nullptr;
    CTimeTable* m_pTable = nullptr;
    std::function<void()> m_Closed;
};
