/*
 * Lays out a recorder slot's point-of-sale window from skin rectangles and bitmaps. PosChannels
 * holds which channels are offered and which is on; a channel click changes it first, then the
 * button faces are redrawn from it and the status lines and list are reset. Viewer and Quit clicks
 * leave as signals for the owner to act on. The status lines and list take their final places from
 * resizeEvent, not from the skin.
 */
#include "client/CPosDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QTreeWidget>

#include "common/CStripButton.h"
#include "common/SkinButton.h"
#include "skins/Skin.h"

namespace {
// The four numbers are x, y, width and height, not two corners.
QRect toQRect(const std::array<int, 4>& r) {
    return QRect(r[0], r[1], r[2], r[3]);
}
// Green text on black: the status lines and the list.
void paintTill(QWidget* w) {
    QPalette p = w->palette();
    // Labels paint with Window and WindowText, the list with Base and Text, so both pairs are set.
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) p.setColor(role, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text}) p.setColor(role, QColor(0x00, 0xFF, 0x00));
    w->setPalette(p);
    // Without this a child label would not fill its own background and the black would not show.
    w->setAutoFillBackground(true);
}
}  // namespace

CPosDlg::CPosDlg(const oku::skin::Skin* skin, int slot, const oku::RecorderConfig& config, QWidget* parent)
    : QDialog(parent, Qt::Window), m_pSkin(skin), m_Slot(slot) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setGeometry(toQRect(skin->layoutRect(1157)));

    // Loaded before the buttons are made, since SetStrips is given pointers to these members.
    m_Strip[0] = skin->bitmap(1294);
    m_Strip[1] = skin->bitmap(1295);
    m_Strip[2] = skin->bitmap(1296);
    // Must come before the loop, which asks Offered(n) for each button.
    m_Channels.Init(config);
    for (int n = 0; n < oku::client::kCameras; ++n) {
        auto* b = m_Buttons[size_t(n)] = new CStripButton(this);
        b->SetControlId(IDC_CHANNEL_FIRST + n);
        b->setObjectName(QString::number(IDC_CHANNEL_FIRST + n));
        b->setAccessibleName(QStringLiteral("Channel %1").arg(n + 1));
        b->setGeometry(toQRect(skin->layoutRect(1136 + n)));
        b->SetStrips(n, &m_Strip[0], &m_Strip[1], &m_Strip[2]);
        b->SetCell(30, 19, 19);
        b->setEnabled(m_Channels.Offered(n));
        // `n` is captured by value; a reference to the loop variable would be dead by the time of
        // a click.
        connect(b, &QAbstractButton::clicked, this, [this, n] { OnChannel(n); });
    }
    const struct {
        int id, rect, normal, selected;
        const char* name;
    } buttons[] = {{IDC_VIEWER, 1152, 3897, 3898, "Viewer"},
                   {IDC_SETUP, 1153, 3814, 3815, "Setup"},
                   {IDC_QUIT, 1158, 3899, 3804, "Quit"}};
    for (const auto& d : buttons) {
        auto* b = new oku::SkinButton(this);
        b->SetControlId(d.id);
        b->setObjectName(QString::number(d.id));
        b->setAccessibleName(QString::fromLatin1(d.name));
        b->setGeometry(toQRect(skin->layoutRect(d.rect)));
        b->SetBitmaps(skin->bitmap(d.normal), skin->bitmap(d.selected));
        // Connected signal to signal: the window itself neither closes nor starts anything here.
        if (d.id == IDC_VIEWER) connect(b, &QAbstractButton::clicked, this, &CPosDlg::viewerClicked);
        if (d.id == IDC_QUIT) connect(b, &QAbstractButton::clicked, this, &CPosDlg::quitClicked);
        if (d.id == IDC_SETUP) b->setEnabled(false);
    }
    for (int i = 0; i < 2; ++i) {
        m_pStatus[i] = new QLabel(this);
        m_pStatus[i]->setObjectName(QString::number(IDC_STATUS1 + i));
        m_pStatus[i]->setAccessibleName(QStringLiteral("Status %1").arg(i + 1));
        m_pStatus[i]->setGeometry(toQRect(skin->layoutRect(1154 + i)));
        paintTill(m_pStatus[i]);
    }
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(IDC_LIST));
    m_pList->setAccessibleName(QStringLiteral("Goods"));
    m_pList->setRootIsDecorated(false);
    // The header in the list's colours, small enough for the narrow Quantity column.
    m_pList->header()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: black; color: #00ff00; border: 0; border-right: "
                       "1px solid #404040;"
                       " border-bottom: 1px solid #404040; padding: 1px 1px; font-size: 10px; }"));
    m_pList->setGeometry(toQRect(skin->layoutRect(1156)));
    paintTill(m_pList);
    RefreshFaces();
    RebuildList();
    // Called by hand to place the status lines and list for the current size. The null event makes
    // it skip the base class handler.
    resizeEvent(nullptr);
}

// Finds a control by the id that the constructor stored as its object name; null if no child has
// it.
QWidget* CPosDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

// Click must come first, because RefreshFaces reads the new choice from m_Channels.
void CPosDlg::OnChannel(int n) {
    m_Channels.Click(n);
    RefreshFaces();
    for (QLabel* s : m_pStatus) s->clear();
    RebuildList();
}

void CPosDlg::RefreshFaces() {
    // The chosen channel shows its lit cell at rest, so it looks pressed.
    for (int n = 0; n < oku::client::kCameras; ++n) {
        CStripButton* b = m_Buttons[size_t(n)];
        // With channel 3 on, button 3 gets the chosen strip for both of its first two faces, while
        // the others keep the normal strip at rest. All the buttons are redone, since a new choice
        // can release an old one.
        b->SetStrips(n, m_Channels.On(n) ? &m_Strip[1] : &m_Strip[0], &m_Strip[1], &m_Strip[2]);
        b->setChecked(m_Channels.On(n));
        b->update();
    }
}

void CPosDlg::RebuildList() {
    m_pList->clear();
    m_pList->setColumnCount(4);
    m_pList->setHeaderLabels({QStringLiteral("Goods"), QStringLiteral("UnitCost"), QStringLiteral("Quantity"),
                              QStringLiteral("Amount")});
    const int widths[] = {90, 85, 45, 85};
    for (int c = 0; c < 4; ++c) {
        m_pList->setColumnWidth(c, widths[c]);
        // Aligns the header cells only: Goods to the left, the three number columns to the right.
        m_pList->headerItem()->setTextAlignment(c, c == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
}

void CPosDlg::resizeEvent(QResizeEvent* e) {
    if (e) QDialog::resizeEvent(e);
    // Margins are 7 on the left and 6 on the right. The list starts at 125 and leaves 7 below: a
    // height of 400 gives 268, ending at 393. Below 132 the height is held at 0 instead of going
    // negative.
    const int cx = width(), cy = height();
    m_pStatus[0]->setGeometry(7, 75, cx - 13, 20);
    m_pStatus[1]->setGeometry(7, 95, cx - 13, 20);
    // The list ends inside the window, whatever its height.
    m_pList->setGeometry(7, 125, cx - 13, std::max(0, cy - 132));
}
