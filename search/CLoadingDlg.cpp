/*
 * Shows a small borderless window with a message and an animation while something runs.
 * ShowMessage cancels a pending hide, while HideMessage only starts a one-shot timer, and
 * OnHideTimer does the hiding. Messages that follow each other within the delay therefore keep the
 * window up without flicker. Layout has to be called for the animation to be seen, since it starts
 * with no size.
 */
#include "search/CLoadingDlg.h"

#include <QLabel>
#include <QPainter>

#include "search/CAniStatic.h"
#include "skins/Skin.h"

CLoadingDlg::CLoadingDlg(const oku::skin::Skin* skin, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_pSkin(skin) {
    setObjectName(QString::number(kTemplate));
    setAccessibleName(QStringLiteral("Loading"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(380, 70);
    m_pAnimation = new CAniStatic(skin, this);
    m_pAnimation->setObjectName(QString::number(kAnimationId));
    m_pAnimation->setAccessibleName(QStringLiteral("Busy"));
    m_pAnimation->setGeometry(0, 0, 0, 0);  // until Layout
    m_pText = new QLabel(this);
    m_pText->setObjectName(QString::number(kTextId));
    m_pText->setGeometry(10, 10, width() - 20, height() - 20);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_HideTimer.setSingleShot(true);
    m_HideTimer.setTimerType(Qt::PreciseTimer);  // never early
    m_HideTimer.setInterval(kHideDelayMs);
    connect(&m_HideTimer, &QTimer::timeout, this, &CLoadingDlg::OnHideTimer);
    CentreOverOwner();
}

CLoadingDlg::~CLoadingDlg() {
    // The animation is a child widget, deleted only after this body has run, so the pointer is
    // still valid here.
    m_pAnimation->Stop();
}

void CLoadingDlg::Layout(int ax, int ay, int aw, int ah, int tx, int ty, int tw, int th,
                         COLORREF background) {
    m_pAnimation->setGeometry(ax, ay, aw, ah);
    m_pAnimation->SetStrip(255, aw, 0, background, RGB(0, 0, 0));
    m_pText->setGeometry(tx, ty, tw, th);
}

void CLoadingDlg::ShowMessage(int stringId) {
    const QString text = m_pSkin->string(stringId);
    m_HideTimer.stop();
    CentreOverOwner();
    show();
    raise();
    m_pText->setText(text);
    setAccessibleDescription(text);
    m_pAnimation->Start();
}

void CLoadingDlg::HideMessage() {
    // Starting a running timer restarts it, so the delay counts from the last call.
    m_HideTimer.start();
}

void CLoadingDlg::OnHideTimer() {
    m_pAnimation->Stop();
    hide();
}

void CLoadingDlg::CentreOverOwner() {
    const QWidget* owner = parentWidget();
    if (!owner) return;
    const QRect area = owner->frameGeometry();
    // For an owner of 1000 x 700 at 0,0 the centre is 499,349, and a 380 x 70 window goes to
    // 309,314.
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void CLoadingDlg::paintEvent(QPaintEvent*) {
    // A pop-up without a title bar: a raised edge shows where it ends.
    QPainter p(this);
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // so it is shrunk to stay inside the window.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(r);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
}
