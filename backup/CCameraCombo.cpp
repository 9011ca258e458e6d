/*
 * Shows a combo box whose drop-down is a popup tree of camera check boxes instead of a plain list.
 * The combo owns the camera selection and the tree works on that same model, so a tick needs no
 * copying back. A click repaints the combo's text and emits SelectionChanged. Showing the popup
 * creates the tree if needed and places it under the combo, and hiding it hands the focus back.
 */
#include "backup/CCameraCombo.h"

#include <QKeyEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {
constexpr int kDropRows = 17;  // "All" and 16 cameras
}

// The tree has no Qt parent, so the combo's destructor has to delete it.
CCameraDropTree::CCameraDropTree(CCameraCombo* combo) : CCheckTree(nullptr), m_pCombo(combo) {
    setWindowFlags(Qt::Popup);
    // A press on the combo closes the tree and is not given to the combo again, so it does not reopen.
    setAttribute(Qt::WA_NoMouseReplay);
    setObjectName(QStringLiteral("CameraDropTree"));
    SetItemHeight(CCameraCombo::kItemHeight);
    // Narrow: the cameras sit a little in from "All", and every row shows without scrolling.
    setRootIsDecorated(false);
    setIndentation(12);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CCameraDropTree::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        hide();
        e->accept();
        return;
    }
    CCheckTree::keyPressEvent(e);
}

void CCameraDropTree::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();  // the press before it already toggled
}

void CCameraDropTree::hideEvent(QHideEvent* e) {
    // Escape, a press outside and hidePopup all end here, so the combo is told in one place.
    CCheckTree::hideEvent(e);
    m_pCombo->OnDropHidden();
}

CCameraCombo::CCameraCombo(QWidget* parent) : QComboBox(parent) {
    // The single empty item is only a placeholder; paintEvent puts in the real text.
    addItem(QString());
    setObjectName(QStringLiteral("1007"));
}

CCameraCombo::~CCameraCombo() {
    delete m_pDrop;
}

void CCameraCombo::CreateDropTree(int width) {
    // The width is stored even when the tree already exists, so a later call can still change it.
    // Zero or less means the combo's own width.
    m_nDropWidth = width > 0 ? width : this->width();
    if (m_pDrop) return;
    m_pDrop = new CCameraDropTree(this);
    m_pDrop->setAccessibleName(accessibleName());
    m_pDrop->SetModel(&m_Cameras.Tree());
    connect(m_pDrop, &CCheckTree::CheckClicked, this, [this] {
        update();
        emit SelectionChanged();
    });
}

void CCameraCombo::FillCameraTree(const oku::backup::CameraSelection::Words& words) {
    m_Cameras.SetWords(words);
    // Before the tree exists only the words are stored.
    if (m_pDrop) {
        m_pDrop->Rebuild();
        m_pDrop->expandAll();
    }
    update();
}

std::array<uint8_t, 16> CCameraCombo::GetSelection() {
    m_Cameras.ComboText();  // reads the tree as drawing does
    return m_Cameras.Selection();
}

QString CCameraCombo::Text() {
    return QString::fromUtf8(m_Cameras.ComboText());
}

bool CCameraCombo::IsDropped() const {
    return m_pDrop && m_pDrop->isVisible();
}

void CCameraCombo::showPopup() {
    if (!m_pDrop) CreateDropTree(0);
    // Asking for the popup while it is open closes it.
    if (m_pDrop->isVisible()) {
        hidePopup();
        return;
    }
    // OnShow may change the model before its first display, so the rows are built again.
    if (m_Cameras.FirstShowPending()) {
        m_Cameras.OnShow();
        m_pDrop->Rebuild();
        m_pDrop->expandAll();
    }
    const int height = kDropRows * kItemHeight + 2 * m_pDrop->frameWidth() + 2;
    const QPoint bottomRight = mapToGlobal(QPoint(width(), this->height()));
    // Right edges line up: a combo ending at x = 500 with a drop width of 180 puts the tree's left
    // edge at 320.
    m_pDrop->setGeometry(bottomRight.x() - m_nDropWidth, bottomRight.y(), m_nDropWidth, height);
    m_pDrop->show();
    m_pDrop->raise();
    m_pDrop->setFocus();
}

void CCameraCombo::hidePopup() {
    if (m_pDrop && m_pDrop->isVisible()) m_pDrop->hide();
}

void CCameraCombo::OnDropHidden() {
    setFocus();
    update();
}

void CCameraCombo::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Replaces the placeholder item's empty text for this drawing only.
    opt.currentText = Text();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}
