/*
 * Shows a small modeless window with the text of the current step. Hiding goes through one
 * single-shot timer, which ShowText stops, so the next step takes over the open window without a
 * flicker. The timer needs a running event loop to fire.
 */
#include "backup/CWaitDlg.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "backup/BackupLook.h"
#include "skins/Skin.h"

CWaitDlg::CWaitDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_pSkin(skin) {
    setObjectName(QString::number(kTemplate));
    setModal(false);
    setFixedSize(220, 64);
    m_pText = new QLabel(QStringLiteral("Loading..."), this);
    m_pText->setObjectName(QStringLiteral("1070"));
    m_pText->setAlignment(Qt::AlignCenter);
    QFont f = m_pText->font();
    f.setBold(true);
    m_pText->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText);
    m_pHide = new QTimer(this);
    m_pHide->setSingleShot(true);
    m_pHide->setTimerType(Qt::PreciseTimer);  // never before the half second
    connect(m_pHide, &QTimer::timeout, this, &QWidget::hide);
}

CWaitDlg::~CWaitDlg() = default;

void CWaitDlg::ShowText(int stringId) {
    m_pHide->stop();
    m_pText->setText(m_pSkin->string(stringId));
    setAccessibleName(m_pText->text());
    Centre();
    show();
    raise();
}

void CWaitDlg::HideAfterPump() {
    // Starting a running timer begins its time anew: asked at 0 and again at 300 ms, the dialog
    // hides at 800 ms.
    m_pHide->start(kHideDelayMs);
}

QString CWaitDlg::Text() const {
    return m_pText->text();
}

bool CWaitDlg::HidePending() const {
    return m_pHide->isActive();
}

void CWaitDlg::Centre() {
    // Without a parent the dialog stays where it is.
    if (QWidget* p = parentWidget()) {
        const QRect r = p->frameGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

void CWaitDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), oku::backup::kPanelColour);
    p.setPen(oku::backup::kAccentColour);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1: at
    // width 220 the frame covers columns 0 to 219, and the inner one 1 to 218.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(0, 0, 0, 120));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}
