/*
 * Shows the stored sites in a grid and lets the user pick one, a connect type and a receive image
 * size. The choices are kept in m_Model: the handlers pass user input to it, then ShowLines and
 * ShowRadios copy its state back to the widgets. Double click, OK and a successful search each ask
 * the model whether the dialog may end. OnInitDialog has to run before the grid has content, and
 * Open sees to that.
 */
#include "client/CSiteConnectDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "client/CFindTypeDlg.h"
#include "common/DialogLook.h"
#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using oku::client::SiteConnectModel;

namespace {

constexpr int kGridX = 10, kGridY = 10, kGridWidth = 452, kGridHeight = 246;
constexpr int kHeaderHeight = 23;
constexpr int kLineHeight = 17;

// The model's texts are in code page 949, while Qt strings are built here from UTF-8.
QString shown(const std::string& cp949) {
    return QString::fromStdString(oku::cp949ToUtf8(cp949));
}

}  // namespace

CSiteConnectDlg::CSiteConnectDlg(const oku::skin::Skin* skin, oku::ClientRegistryBlocks& blocks,
                                 QWidget* parent)
    : QDialog(parent), m_pSkin(skin), m_Model(blocks) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setAccessibleName(QStringLiteral("Connect to a site"));
    setFixedSize(472, 372);

    m_pGrid = new QTableWidget(SiteConnectModel::kLines, 4, this);
    m_pGrid->setObjectName(QStringLiteral("2035"));
    m_pGrid->setAccessibleName(QStringLiteral("Sites"));
    m_pGrid->setGeometry(kGridX, kGridY, kGridWidth, kGridHeight);
    m_pGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pGrid->setWordWrap(false);
    m_pGrid->verticalHeader()->hide();
    m_pGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pGrid->verticalHeader()->setDefaultSectionSize(kLineHeight);
    m_pGrid->horizontalHeader()->setFixedHeight(kHeaderHeight);
    m_pGrid->horizontalHeader()->setSectionsClickable(false);
    m_pGrid->horizontalHeader()->setHighlightSections(false);
    m_pGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* typeGroup = new QGroupBox(QStringLiteral("Connect Type"), this);
    typeGroup->setGeometry(10, 264, 160, 64);
    m_pNormal = new QRadioButton(QStringLiteral("Normal"), this);
    m_pNormal->setObjectName(QStringLiteral("2051"));
    m_pNormal->setGeometry(22, 282, 140, 20);
    m_pMulti = new QRadioButton(QStringLiteral("MultiConnect"), this);
    m_pMulti->setObjectName(QStringLiteral("2052"));
    m_pMulti->setGeometry(22, 304, 140, 20);
    // All the radios share the dialog as parent and would otherwise exclude one another, so
    // connect type and image size get a group each.
    auto* types = new QButtonGroup(this);
    types->addButton(m_pNormal);
    types->addButton(m_pMulti);

    m_pSizeGroup = new QGroupBox(QStringLiteral("Receive Image Size"), this);
    m_pSizeGroup->setObjectName(QStringLiteral("3044"));
    m_pSizeGroup->setGeometry(180, 264, 282, 64);
    // Takes the same rectangle as the first size group, so the two must not be visible together.
    m_pSizeGroup2 = new QGroupBox(QStringLiteral("Receive Image Size"), this);
    m_pSizeGroup2->setObjectName(QStringLiteral("3106"));
    m_pSizeGroup2->setGeometry(180, 264, 282, 64);
    m_pSizeGroup2->hide();
    m_pSizes = new QButtonGroup(this);
    const char* sizeNames[3] = {"Normal", "Midium", "Fast"};
    for (int i = 0; i < 3; ++i) {
        m_pSize[i] = new QRadioButton(QString::fromLatin1(sizeNames[i]), this);
        m_pSize[i]->setObjectName(QString::number(2053 + i));
        m_pSize[i]->setAccessibleName(QStringLiteral("Receive image size ") +
                                      QString::fromLatin1(sizeNames[i]));
        m_pSize[i]->setGeometry(194 + 90 * i, 292, 84, 20);
        // Ids run from 1 to 3 and are the receive size itself, which lets the click handler pass
        // them on unchanged.
        m_pSizes->addButton(m_pSize[i], i + 1);
    }

    m_pFind = new QPushButton(QStringLiteral("Find a Place"), this);
    m_pFind->setObjectName(QStringLiteral("3093"));
    m_pFind->setGeometry(10, 336, 120, 26);
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QStringLiteral("3035"));
    m_pCombo->setGeometry(140, 336, 100, 26);
    m_pCombo->setEnabled(false);
    m_pCombo->hide();
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setGeometry(288, 336, 84, 26);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    m_pCancel->setGeometry(378, 336, 84, 26);

    connect(m_pOk, &QPushButton::clicked, this, &CSiteConnectDlg::OnOK);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The radios are connected through clicked, which setChecked does not emit, so showing the
    // model's state does not come back as a user choice.
    connect(m_pNormal, &QRadioButton::clicked, this, [this] { OnConnectType(oku::client::kConnectNormal); });
    connect(m_pMulti, &QRadioButton::clicked, this, [this] { OnConnectType(oku::client::kConnectMulti); });
    connect(m_pSizes, &QButtonGroup::idClicked, this, [this](int id) { OnSize(static_cast<uint8_t>(id)); });
    // This signal covers the keyboard, and cellClicked covers a click on the line that is already
    // current. A click on another line raises both, so OnSelectLine must bear being called twice.
    connect(m_pGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { OnSelectLine(row); });
    connect(m_pGrid, &QTableWidget::cellClicked, this, [this](int row, int) { OnSelectLine(row); });
    connect(m_pGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnDoubleClick(row); });
    connect(m_pFind, &QPushButton::clicked, this, &CSiteConnectDlg::OnFindPlace);
}

CSiteConnectDlg::~CSiteConnectDlg() = default;

void CSiteConnectDlg::OnInitDialog() {
    if (m_bInitDone) return;
    m_bInitDone = true;
    m_pGrid->setHorizontalHeaderLabels(
        {m_pSkin->string(78), m_pSkin->string(79), m_pSkin->string(81), QString()});
    const int w = kGridWidth;
    // In a grid 452 wide the columns come to 118, 226 and 86, together 430, which leaves 22 pixels
    // at the right.
    m_pGrid->setColumnWidth(0, (w - 28) * 28 / 100);
    m_pGrid->setColumnWidth(1, w * 50 / 100);
    m_pGrid->setColumnWidth(2, (w - 20) * 20 / 100);
    // The hidden column carries the index that ShowLines writes for the line.
    m_pGrid->setColumnHidden(3, true);
    // ShowLines and ShowRadios read the model, so it has to be initialised first.
    m_Model.Init();
    ShowLines();
    m_pNormal->setChecked(true);
    ShowRadios();
    m_pFind->setEnabled(true);
    m_pFind->show();
    m_pOk->setText(m_pSkin->string(118));
    m_pCancel->setText(m_pSkin->string(119));
}

void CSiteConnectDlg::Open(std::function<void(int)> done) {
    OnInitDialog();
    oku::OpenDialog(*this, std::move(done));
}

void CSiteConnectDlg::ShowLines() {
    // Blocks the grid's signals during the refill, so that it cannot set off OnSelectLine.
    const QSignalBlocker block(m_pGrid);
    const auto& lines = m_Model.Lines();
    for (int line = 0; line < SiteConnectModel::kLines; ++line) {
        const auto& l = lines[size_t(line)];
        // Type 2 gives string 83. A type outside 1 to 3 gives 0, which leaves the cell empty.
        const int typeText = l.type >= 1 && l.type <= 3 ? 81 + l.type : 0;  // 82 Lan, 83 Dial, 84 Dynamic
        const QString cells[4] = {shown(l.server), shown(l.address),
                                  typeText ? m_pSkin->string(typeText) : QString(), QString::number(l.index)};
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = m_pGrid->item(line, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignCenter);
                m_pGrid->setItem(line, c, item);
            }
            item->setText(cells[c]);
        }
    }
    m_pGrid->viewport()->update();
}

void CSiteConnectDlg::ShowRadios() {
    const auto& radios = m_Model.Radios();
    for (int i = 0; i < 3; ++i) m_pSize[i]->setEnabled(radios.enabled[size_t(i)]);
    m_pSize[1]->setVisible(!radios.midiumHidden);
    const uint8_t size = m_Model.m_ReceiveSize;
    // A size outside 1 to 3 leaves the checked radio as it was, and the test also guards the array
    // index.
    if (size >= 1 && size <= 3) m_pSize[size - 1]->setChecked(true);
}

void CSiteConnectDlg::OnConnectType(uint8_t type) {
    m_Model.SetConnectType(type);
    m_pSizeGroup->show();
    m_pSizeGroup2->hide();
    // All three are shown first; ShowRadios further down may hide the middle one again, so it has
    // to come later.
    for (QRadioButton* r : m_pSize) r->show();
    m_pFind->setEnabled(m_Model.FindOffered());
    m_pCombo->setEnabled(false);
    m_pCombo->hide();
    ShowRadios();
    ShowLines();
}

void CSiteConnectDlg::OnSelectLine(int line) {
    m_Model.SelectLine(line);
    // Choosing a line can change which sizes the model allows, so the radios are refreshed after
    // it.
    ShowRadios();
}

void CSiteConnectDlg::OnSize(uint8_t size) {
    m_Model.SetReceiveSize(size);
}

void CSiteConnectDlg::OnDoubleClick(int line) {
    // Any other ending is ignored without a message, unlike in OnOK.
    if (m_Model.OnDoubleClick(line) == SiteConnectModel::Ending::Ok) accept();
}

void CSiteConnectDlg::OnOK() {
    // The current row is -1 when no line is chosen, and the model decides what that means.
    switch (m_Model.OnOK(m_pGrid->currentRow())) {
        case SiteConnectModel::Ending::Ok:
            accept();
            break;
        case SiteConnectModel::Ending::NotSelected:
            oku::qt::showMessageBox(this, 13);
            break;
        case SiteConnectModel::Ending::Stay:
            break;
    }
}

void CSiteConnectDlg::OnFindPlace() {
    // A second click opens no further search window while one is recorded here.
    if (m_pFindDlg) return;
    auto* dlg = new CFindTypeDlg(m_pSkin, this);
    m_pFindDlg = dlg;
    dlg->Open([this, dlg](int result) {
        // Deletion waits for the event loop, because this runs in the window's own callback and
        // the next line still reads the search kind and text from it.
        dlg->deleteLater();
        if (result == CFindTypeDlg::kIdOk) OnFound(m_Model.FindRow(dlg->m_SearchKind, dlg->m_Text));
    });
}

void CSiteConnectDlg::OnFound(int row) {
    const int line = m_Model.LineOf(row);
    // Covers both a search without a result and a row that has no line in the grid. The dialog
    // then stays open with its selection unchanged.
    if (row < 0 || line < 0) {
        oku::ShowNotice(this, QString::fromLatin1(kNoMatch));
        return;
    }
    // The found site is taken as if its line had been chosen and OK pressed.
    m_pGrid->setCurrentCell(line, 0);
    // Called directly because setCurrentCell emits nothing when the line was already current. OnOK
    // then reads the row just set.
    OnSelectLine(line);
    OnOK();
}
