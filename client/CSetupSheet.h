// The set-up sheet: pages on tabs with OK and Cancel, placed over the main window's live view (layout
// rectangle 1101, no title bar). It shows no Apply and no Help button. A page can be left only when
// it agrees (CSetupPage::OnKillActive); OK asks the active page first. The sheet never waits: Open
// returns at once and its callback gets the result.
#pragma once

#include <QDialog>
#include <QRect>
#include <functional>
#include <vector>

class CSetupPage;
class QPushButton;
class QTabWidget;

namespace oku::skin {
class Skin;
}

class CSetupSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3477;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    // `caption` is the sheet's title ("Setup"); `parent` the main window.
    CSetupSheet(const oku::skin::Skin* skin, const QString& caption, QWidget* parent);
    ~CSetupSheet() override;

    // Pages in the order they are shown; the sheet owns them.
    void AddPage(CSetupPage* page);
    int PageCount() const { return int(m_Pages.size()); }
    CSetupPage* Page(int i) const { return m_Pages[size_t(i)]; }
    CSetupPage* ActivePage() const;
    // Makes page `i` the active one, as a click on its tab does (the active page may refuse).
    bool SetActivePage(int i);

    // Places the sheet over its parent, shows it modal to it; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    // OK and Cancel of the sheet (a page disables them while it edits an entry).
    void EnableOkCancel(bool enable);
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QTabWidget* Tabs() const { return m_pTabs; }

    // The page area in the sheet's client coordinates.
    uint16_t m_nPageTop = 0, m_nPageLeft = 0;
    QRect m_rcPage;

    void OnInitDialog();
    void OnOK();

private:
    void OnTabChanged(int index);

    const oku::skin::Skin* m_pSkin;
    QTabWidget* m_pTabs;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    std::vector<CSetupPage*> m_Pages;
    std::vector<bool> m_Initialised;
    int m_nActive = 0;
    bool m_bSwitching = false;
};
