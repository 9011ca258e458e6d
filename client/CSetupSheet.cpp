/*
 * Holds pages in a tab widget and decides when the user may move between them or finish. Every tab
 * change arrives at OnTabChanged, which asks the page being left, puts the tab back if it refuses,
 * and otherwise initialises the new page on its first visit. m_nActive records the page that was
 * agreed on, which can briefly differ from the tab shown. Open places everything by the skin's
 * layout before the dialog appears.
 */
#include "client/CSetupSheet.h"

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "client/CSetupPage.h"
#include "common/DialogLook.h"
#include "skins/Skin.h"

namespace {
constexpr int kButtonWidth = 84, kButtonHeight = 28;
}

CSetupSheet::CSetupSheet(const oku::skin::Skin* skin, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_pSkin(skin) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(caption);
    setAccessibleName(caption);
    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("12320"));  // the property sheet's tab control
    m_pTabs->setAccessibleName(QStringLiteral("Setup pages"));
    m_pTabs->setDocumentMode(false);
    m_pOk = new QPushButton(this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    connect(m_pOk, &QPushButton::clicked, this, &CSetupSheet::OnOK);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CSetupSheet::OnTabChanged);
}

CSetupSheet::~CSetupSheet() = default;

void CSetupSheet::AddPage(CSetupPage* page) {
    // Both lists must grow before addTab: adding the first tab emits currentChanged(0) at once,
    // and OnTabChanged ignores an index it does not yet count.
    m_Pages.push_back(page);
    m_Initialised.push_back(false);
    m_pTabs->addTab(page, page->Caption());
    page->setAccessibleName(page->Caption());
}

CSetupPage* CSetupSheet::ActivePage() const {
    return m_Pages.empty() ? nullptr : m_Pages[size_t(m_nActive)];
}

bool CSetupSheet::SetActivePage(int i) {
    if (i < 0 || i >= PageCount()) return false;
    m_pTabs->setCurrentIndex(i);
    // A refusal has already put the old tab back by now, so comparing with m_nActive tells whether
    // the move took place.
    return m_nActive == i;
}

void CSetupSheet::OnInitDialog() {
    // The live view's rectangle of the main window; the tab control and the buttons inside it.
    const auto sheet = m_pSkin->layoutRect(1101);
    const auto tabOffset = m_pSkin->layoutRect(1102);
    const auto buttonOffset = m_pSkin->layoutRect(1104);
    resize(sheet[2], sheet[3]);
    // The layout position is relative to the parent, but the sheet is a window of its own and
    // needs screen coordinates.
    if (QWidget* p = parentWidget()) move(p->mapToGlobal(QPoint(sheet[0], sheet[1])));
    const int buttonsY = sheet[3] - kButtonHeight - 8 - buttonOffset[3] + 25;
    m_pTabs->setGeometry(4 + tabOffset[0], tabOffset[1], sheet[2] - 8, buttonsY - tabOffset[1] - 6);
    // Placed from the right edge with gaps of 8: in a sheet 700 wide, OK starts at 516 and Cancel
    // at 608.
    m_pOk->setGeometry(sheet[2] - 2 * (kButtonWidth + 8), buttonsY, kButtonWidth, kButtonHeight);
    m_pCancel->setGeometry(sheet[2] - (kButtonWidth + 8), buttonsY, kButtonWidth, kButtonHeight);
    m_pOk->setText(m_pSkin->string(118));
    m_pCancel->setText(m_pSkin->string(119));
    m_pOk->setAccessibleName(m_pOk->text());
    m_pCancel->setAccessibleName(m_pCancel->text());
    const QRect area = m_pTabs->geometry().adjusted(2, m_pTabs->tabBar()->sizeHint().height() + 2, -2, -2);
    m_rcPage = area;
    m_nPageLeft = uint16_t(area.left());
    m_nPageTop = uint16_t(area.top());
    if (!m_Pages.empty()) OnTabChanged(m_pTabs->currentIndex());
}

void CSetupSheet::Open(std::function<void(int)> done) {
    OnInitDialog();
    oku::OpenDialog(*this, std::move(done));
}

void CSetupSheet::OnTabChanged(int index) {
    if (m_bSwitching || index < 0 || index >= PageCount()) return;
    if (index != m_nActive && !m_Pages[size_t(m_nActive)]->OnKillActive()) {
        // Putting the tab back emits currentChanged again; the flag keeps that from being handled
        // as another move.
        m_bSwitching = true;
        m_pTabs->setCurrentIndex(m_nActive);
        m_bSwitching = false;
        return;
    }
    m_nActive = index;
    if (!m_Initialised[size_t(index)]) {
        // Set before the call, so a tab change made during the page's set-up cannot initialise it
        // twice.
        m_Initialised[size_t(index)] = true;
        m_Pages[size_t(index)]->OnInitDialog();
    }
}

void CSetupSheet::OnOK() {
    if (CSetupPage* p = ActivePage(); p && !p->OnKillActive()) return;
    accept();
}

void CSetupSheet::EnableOkCancel(bool enable) {
    m_pOk->setEnabled(enable);
    m_pCancel->setEnabled(enable);
}
