/*
 * Builds the lookup window and keeps it in step with a GetIpModel, which holds the state while the
 * widgets only show it. Operator actions go to the model: typed text, tab changes, Search, Enter
 * and double clicks. The model answers through the owner calls Post, Refresh, ShowMessage and End.
 * Text crosses between the two as code page 949 bytes on the model's side and QString on the
 * widgets' side. Refresh uses every control it updates, so the widgets must exist before the model
 * is started in OnInitDialog.
 */
#include "widgets/lookup/CGetIpDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "libs/lookup/LookupTexts.h"
#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"

namespace text = oku::lookup::text;
using oku::lookup::GetIpModel;
using oku::lookup::LookupMode;
using oku::lookup::MessageButtons;

namespace {

QString fromCp949(const std::string& bytes) {
    return QString::fromStdString(oku::cp949ToUtf8(bytes));
}

// The length is passed along because a string_view need not end in a NUL.
QString fromText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

namespace oku::lookup {

void showLookupMessage(QWidget* parent, std::string_view message, std::string_view caption,
                       MessageButtons buttons) {
    const int qtButtons =
        buttons == MessageButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    const QString title = caption.empty() ? QString() : fromText(caption);
    oku::qt::showMessageBoxText(parent, fromText(message), qtButtons, title, QMessageBox::NoIcon, {});
}

}  // namespace oku::lookup

// Tabs keep their natural width instead of stretching across the strip, and no base line or scroll
// arrows are drawn.
CLookupTabCtrl::CLookupTabCtrl(QWidget* parent) : QTabBar(parent) {
    setAutoFillBackground(false);
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false);
}

CGetIpDialog::CGetIpDialog(oku::KeyStore& store, oku::lookup::GetIpOptions options, QWidget* parent)
    : QDialog(parent), m_Model(*this, store, LookupMode::Dialog, std::move(options)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(text::kDialogCaption));
    // The controls are placed by fixed coordinates without a layout, so the window must not be
    // resized. The list, for example, ends at 84 + 236 = 320, leaving 10 pixels below it.
    setFixedSize(440, 330);

    m_pTabs = new CLookupTabCtrl(this);
    m_pTabs->setObjectName(QString::number(kIdTabs));
    m_pTabs->setGeometry(10, 10, 420, 26);
    m_pTabs->setAccessibleName(QStringLiteral("Lists"));

    m_pLabel = new QLabel(QString::fromLatin1(text::kIdLabel), this);
    m_pLabel->setObjectName(QString::number(kIdLabel));
    m_pLabel->setGeometry(14, 48, 50, 24);
    m_pLabel->setAccessibleName(QStringLiteral("ID"));

    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QString::number(kIdCombo));
    m_pCombo->setGeometry(66, 47, 256, 26);
    m_pCombo->setEditable(true);
    // Enter in the box must not add an entry: the list mirrors the model's comboItems().
    m_pCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pCombo->setAccessibleName(QStringLiteral("ID"));
    m_pLabel->setBuddy(m_pCombo);

    m_pSearch = new QPushButton(QString::fromLatin1(text::kSearch), this);
    m_pSearch->setObjectName(QString::number(kIdSearch));
    m_pSearch->setGeometry(336, 46, 94, 28);
    // An auto-default button would take Enter itself; without it the key reaches keyPressEvent.
    m_pSearch->setAutoDefault(false);
    m_pSearch->setAccessibleName(QString::fromLatin1(text::kSearch));

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(kIdList));
    m_pList->setGeometry(10, 84, 420, 236);
    // Small enough for "dynamic" in the 55-pixel mode column.
    QFont listFont = m_pList->font();
    listFont.setPixelSize(11);
    m_pList->setFont(listFont);
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setAccessibleName(QStringLiteral("Results"));

    setTabOrder(m_pTabs, m_pCombo);
    setTabOrder(m_pCombo, m_pSearch);
    setTabOrder(m_pSearch, m_pList);

    // Runs before the connections below, so the currentChanged that the first added tab raises
    // does not reach OnTabClicked as if the operator had chosen it.
    OnInitDialog();

    connect(m_pSearch, &QPushButton::clicked, this, &CGetIpDialog::OnSearch);
    connect(m_pCombo, &QComboBox::editTextChanged, this, &CGetIpDialog::TakeComboText);
    connect(m_pTabs, &QTabBar::tabBarClicked, this, &CGetIpDialog::OnTabClicked);
    // A mouse click can raise both signals, while a change by keyboard raises only this one;
    // OnTabClicked drops the repeat.
    connect(m_pTabs, &QTabBar::currentChanged, this, &CGetIpDialog::OnTabClicked);
    // List positions match the model's row indexes because Refresh appends rows in model order and
    // sorting is not switched on.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnRowDoubleClicked(m_pList->indexOfTopLevelItem(item)); });
}

CGetIpDialog::~CGetIpDialog() = default;

int CGetIpDialog::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void CGetIpDialog::OnInitDialog() {
    for (const char* name : text::kTabs) m_pTabs->addTab(QString::fromLatin1(name));
    m_pList->setHeaderLabels({QString::fromLatin1(text::kColumnId), QString::fromLatin1(text::kColumnIp),
                              QString::fromLatin1(text::kColumnMode), QString()});
    QHeaderView* header = m_pList->header();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    m_pList->ensurePolished();
    // The frame width depends on the style, hence the polishing first. With a frame of 1 pixel,
    // client is 420 - 2 = 418 and the address column gets 278; the columns then add up to 413, 5
    // less than the client width.
    const int client = m_pList->width() - 2 * m_pList->frameWidth();
    m_pList->setColumnWidth(0, 80);
    m_pList->setColumnWidth(1, client - 140);
    m_pList->setColumnWidth(2, 55);
    m_pList->setColumnWidth(3, 0);
    m_Model.OnInitDialog();
}

void CGetIpDialog::TakeComboText() {
    m_Model.SetComboText(oku::utf8ToCp949(m_pCombo->currentText().toStdString()));
}

void CGetIpDialog::OnSearch() {
    // The search runs on the text now in the box, whatever the model was last told.
    TakeComboText();
    m_Model.StartSearch();
}

void CGetIpDialog::OnTabClicked(int index) {
    // The index is -1 when a click misses the tabs. A tab the model already has is not selected
    // again.
    if (index < 0 || index == m_Model.tab()) return;
    m_Model.SelectTab(index);
}

void CGetIpDialog::OnRowDoubleClicked(int row) {
    m_Model.OnRowDoubleClicked(row);
}

void CGetIpDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter searches while Search is enabled and never closes the dialog.
        if (m_Model.searchEnabled()) TakeComboText();
        // Called even while Search is disabled; in that case the model just keeps the text it had.
        m_Model.OnEnter();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CGetIpDialog::Post(std::function<void()> fn) {
    // The queued call runs later in the dialog's own thread, even when posted from another one,
    // and Qt drops it if the dialog is destroyed first.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CGetIpDialog::Refresh() {
    // Without the blockers, setting the tab or the text here would come back through OnTabClicked
    // and TakeComboText as operator input.
    const QSignalBlocker blockTabs(m_pTabs);
    const QSignalBlocker blockCombo(m_pCombo);
    m_pTabs->setEnabled(m_Model.tabsEnabled());
    m_pTabs->setCurrentIndex(m_Model.tab());
    m_pSearch->setEnabled(m_Model.searchEnabled());
    m_pCombo->setEnabled(m_Model.comboEnabled());

    QStringList items;
    for (const std::string& id : m_Model.comboItems()) items << fromCp949(id);
    QStringList shown;
    for (int i = 0; i < m_pCombo->count(); ++i) shown << m_pCombo->itemText(i);
    // Refilling changes the edit text too, so it is done only when the entries differ, and the
    // text is compared with the model's afterwards.
    if (items != shown) {
        m_pCombo->clear();
        m_pCombo->addItems(items);
    }
    // The typed text reaches the model as it is typed; only a text the model puts is set here.
    if (oku::utf8ToCp949(m_pCombo->currentText().toStdString()) != m_Model.comboText())
        m_pCombo->setEditText(fromCp949(m_Model.comboText()));

    // Rows are only ever added or all taken away.
    const auto& rows = m_Model.rows();
    // Only the counts are compared. With 5 rows shown and 2 in the model, the list is cleared and
    // both are added; with 7 in the model, just rows 5 and 6 are appended.
    if (rows.size() < m_ShownRows) {
        m_pList->clear();
        m_ShownRows = 0;
    }
    for (; m_ShownRows < rows.size(); ++m_ShownRows) {
        const oku::lookup::LookupRow& row = rows[m_ShownRows];
        // The ID's padding blanks only serve the comparison; the column shows the ID itself.
        auto* item = new QTreeWidgetItem(
            {fromCp949(row.id).trimmed(), fromCp949(row.address), fromCp949(row.mode), QString()});
        for (int c = 0; c < 4; ++c) item->setTextAlignment(c, Qt::AlignCenter);
        m_pList->addTopLevelItem(item);
    }
}

void CGetIpDialog::ShowMessage(std::string_view message, std::string_view caption, MessageButtons buttons) {
    oku::lookup::showLookupMessage(this, message, caption, buttons);
}

void CGetIpDialog::End(bool ok) {
    // Closing with accept() is what makes DoModal return kIdOk.
    if (ok)
        accept();
    else
        reject();
}
