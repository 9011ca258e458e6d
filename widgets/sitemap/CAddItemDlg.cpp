/*
 * Lets the operator choose an item's kind and number and hands the choice to the owner dialog. The
 * combo indexes are the values themselves, so the order in which the constructor fills them
 * matters. OK copies them into the members and posts them; Cancel posts nothing. Both tell the
 * owner that the dialog is done and then hide it, so the same object serves again.
 */
#include "widgets/sitemap/CAddItemDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "widgets/sitemap/CEMapDlg.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "libs/sitemap/SiteMapTexts.h"

namespace sm = oku::sitemap;

namespace {
// Stores the control ID as the object name, by which the control can be found later, and returns
// the control so that creating and naming fit in one expression.
template <class W>
W* Control(W* w, int id, const QString& name) {
    w->setObjectName(QString::number(id));
    w->setAccessibleName(name);
    return w;
}
}  // namespace

CAddItemDlg::CAddItemDlg(QWidget* parent) : QDialog(parent, Qt::Dialog) {
    setWindowTitle(QString::fromLatin1(sm::text::kAddCaption));
    setAccessibleName(windowTitle());
    // The controls sit where the dialog templates put them, which were made for an 8-point font.
    QFont small = font();
    // A size in pixels keeps the text in step with the fixed pixel geometry on any screen
    // resolution.
    small.setPixelSize(11);
    setFont(small);
    m_pKindLabel = Control(new QLabel(QString::fromLatin1(sm::text::kChooseItem), this), kIdKindLabel,
                           QString::fromLatin1(sm::text::kChooseItem));
    m_pKind = Control(new QComboBox(this), kIdKindCombo, QString::fromLatin1(sm::text::kChooseItem));
    // The entry's index is the kind: strings 6020, 6021 and 6022 become kinds 0, 1 and 2.
    for (int k = 0; k < sm::kKinds; ++k) m_pKind->addItem(QString::fromLatin1(sm::String(6020 + k)));
    m_pNumberLabel = Control(new QLabel(QString::fromLatin1(sm::text::kItemNumber), this), kIdNumberLabel,
                             QString::fromLatin1(sm::text::kItemNumber));
    m_pNumber = Control(new QComboBox(this), kIdNumberCombo, QString::fromLatin1(sm::text::kItemNumber));
    // The operator sees numbers from 1 while the index counts from 0, so choosing "5" gives
    // m_nNumber 4.
    for (int n = 1; n <= sm::kPerKind; ++n) m_pNumber->addItem(QString::number(n));
    m_pOk = Control(new QPushButton(QString::fromLatin1(sm::text::kOk), this), kIdOk,
                    QString::fromLatin1(sm::text::kOk));
    m_pCancel = Control(new QPushButton(QString::fromLatin1(sm::text::kCancel), this), kIdCancel,
                        QString::fromLatin1(sm::text::kCancel));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &CAddItemDlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CAddItemDlg::reject);
    // Has to come last, since it places and selects in the controls made above.
    OnInitDialog();
}

void CAddItemDlg::OnInitDialog() {
    // Light grey behind transparent texts.
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(230, 230, 230));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    // The labels reach to the combos, so that their texts show whole in any font.
    m_pKindLabel->setGeometry(8, 10, 96, 17);
    m_pKind->setGeometry(105, 6, 110, 20);
    m_pNumberLabel->setGeometry(8, 44, 96, 17);
    m_pNumber->setGeometry(105, 40, 110, 20);
    m_pOk->setGeometry(10, 75, 90, 23);
    m_pCancel->setGeometry(110, 75, 90, 23);
    setFixedSize(sm::kAddDialogWidth, sm::kAddDialogHeight);
    m_pKind->setCurrentIndex(m_nKind);
    m_pNumber->setCurrentIndex(m_nNumber);
}

void CAddItemDlg::DoDataExchange() {
    m_nKind = m_pKind->currentIndex();
    m_nNumber = m_pNumber->currentIndex();
}

// Does not call QDialog::accept, so no result is set and no accepted signal is sent; the owner
// learns of the choice through the two calls here.
void CAddItemDlg::accept() {
    DoDataExchange();
    if (m_pOwner) {
        m_pOwner->OnAddItemDialogDone();
        // This only queues the message, so the owner adds the item after this dialog has been
        // hidden.
        m_pOwner->PostMessage(sm::WM_EMAP_ADDITEM, m_nKind, m_nNumber);
    }
    hide();
}

// QDialog also comes here on Escape and when the window is closed. The members keep the last
// choice confirmed with OK, because DoDataExchange is not called.
void CAddItemDlg::reject() {
    if (m_pOwner) m_pOwner->OnAddItemDialogDone();
    hide();
}
