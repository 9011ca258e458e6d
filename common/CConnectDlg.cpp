/*
 * Lets the operator pick one of the stored sites and leaves its row in m_nSelected. Open fills the
 * list through OnInitDialog and then shows the dialog; OnOK translates the chosen line back to a
 * site row, checks dial-up sites against the current settings and accepts. Each refusal returns
 * before accept(), so the dialog stays open for another choice.
 */
#include "common/CConnectDlg.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <array>

#include "common/DialogLook.h"
#include "common/core/CRegSettings.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"

namespace {
// Site texts are held in code page 949 and need converting before Qt can show or measure them.
QString shown(const std::string& cp949) {
    return QString::fromStdString(oku::cp949ToUtf8(cp949));
}
}  // namespace

CConnectDlg::CConnectDlg(const oku::skin::Skin* skin, const ConnectDialogIds& ids, CRegSettings& settings,
                         QWidget* parent)
    : QDialog(parent), m_pSkin(skin), m_Ids(ids), m_Settings(settings) {
    setObjectName(QString::number(ids.dialog));
    // The skin is used without a null check here and in the other methods, so the caller has to
    // supply one.
    setWindowTitle(skin->dialog(ids.dialog).caption);
    setFixedSize(372, 262);
    m_pList = new QTableWidget(0, 3, this);
    m_pList->setObjectName(QString::number(ids.list));
    m_pList->setAccessibleName(windowTitle());
    m_pList->setGeometry(10, 10, 352, 206);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setShowGrid(true);
    m_pList->setWordWrap(false);
    m_pList->verticalHeader()->hide();
    m_pList->verticalHeader()->setDefaultSectionSize(20);
    m_pList->horizontalHeader()->setSectionsClickable(false);
    m_pList->horizontalHeader()->setHighlightSections(false);
    // With no horizontal scroll bar the three columns have to fit the list, which is why
    // OnInitDialog works out their widths.
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setGeometry(198, 226, 78, 26);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    m_pCancel->setGeometry(284, 226, 78, 26);

    connect(m_pOk, &QPushButton::clicked, this, &CConnectDlg::OnOK);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click takes the same path as the button, dial-up check included.
    connect(m_pList, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnOK(); });
}

CConnectDlg::~CConnectDlg() = default;

void CConnectDlg::OnInitDialog() {
    // Runs once per object: opening the same dialog again shows the lines loaded the first time.
    if (m_bInitDone) return;
    m_bInitDone = true;
    QStringList titles;
    for (int id : m_Ids.columnTitles) titles << m_pSkin->string(id);
    // The header items exist only after the labels are set, so the alignment has to follow.
    m_pList->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < 3; ++c) m_pList->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    m_Sites.Load(m_Settings);
    const auto lines = m_Sites.Lines();
    // The list's client width, less a scroll bar when the lines will need one.
    int clientWidth = m_pList->width() - 2 * m_pList->frameWidth();
    // Rows have a fixed height of 20, so ten lines take 200 pixels, to be compared with what the
    // header leaves of the list's height.
    const int linesHeight = int(lines.size()) * m_pList->verticalHeader()->defaultSectionSize();
    if (linesHeight > m_pList->height() - m_pList->horizontalHeader()->sizeHint().height())
        clientWidth -= m_pList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pList);
    auto widths = oku::ConnectColumnWidths(clientWidth);
    // Names cut short while the address or type column has room to spare: the names take that room.
    const QFontMetrics metrics = m_pList->fontMetrics();
    constexpr int kCellPadding = 12;
    // Widest text of each column plus padding, in pixels.
    std::array<int, 3> need{};
    for (const auto& line : lines) {
        const QString cells[3] = {shown(line.name), shown(line.address),
                                  QString::fromLatin1(oku::SiteTypeText(line.type))};
        for (size_t c = 0; c < 3; ++c)
            need[c] = std::max(need[c], metrics.horizontalAdvance(cells[c]) + kCellPadding);
    }
    for (size_t c : {size_t(1), size_t(2)}) {
        if (need[0] <= widths[0]) break;
        // Moves the smaller of what the names lack and what this column can spare; a column that
        // is itself too narrow gives 0. Widths 120, 120, 100 with needs 150, 100, 60 become 140,
        // 100, 100 and then 150, 100, 90, so the total stays the same.
        const int moved = std::clamp(std::min(need[0] - widths[0], widths[c] - need[c]), 0, widths[c]);
        widths[0] += moved;
        widths[c] -= moved;
    }
    for (int c = 0; c < 3; ++c) m_pList->setColumnWidth(c, widths[size_t(c)]);

    m_pList->setRowCount(int(lines.size()));
    for (int i = 0; i < int(lines.size()); ++i) {
        const auto& line = lines[size_t(i)];
        const QString cells[3] = {shown(line.name), shown(line.address),
                                  QString::fromLatin1(oku::SiteTypeText(line.type))};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            // The site's row travels with the cell, since the line number in the list need not
            // equal it; OnOK reads it back from column 0.
            item->setData(Qt::UserRole, line.row);
            m_pList->setItem(i, c, item);
        }
    }
}

void CConnectDlg::Open(std::function<void(int)> done) {
    OnInitDialog();
    oku::OpenDialog(*this, std::move(done));
}

void CConnectDlg::OnOK() {
    const int line = m_pList->currentRow();
    // A current row can remain while nothing is selected, so the selection is tested as well.
    if (line < 0 || !m_pList->item(line, 0) || m_pList->selectedItems().isEmpty()) return;
    const int row = m_pList->item(line, 0)->data(Qt::UserRole).toInt();
    const oku::SiteRecord* site = m_Sites.Row(row);
    if (!site) return;
    if (site->type == oku::kSiteDial) {
        // Read again at this moment, so that the dial-up flag is the stored one and not a value
        // from when the dialog was opened.
        m_Settings.ReadClientBlock(&m_Settings.m_Other, sizeof m_Settings.m_Other,
                                   CRegSettings::kClientOther);
        if (oku::DialUpRefused(*site, m_Settings.m_Other.dialUpInUse,
                               oku::AnyProgramRuns(m_Ids.dialBlockers))) {
            oku::ShowNotice(this, m_pSkin->string(m_Ids.refusal));
            return;
        }
    }
    // Set before accept(), which ends the dialog, so the row is in place for whoever handles the
    // result.
    m_nSelected = row;
    accept();
}
