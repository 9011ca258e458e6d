/*
 * Builds the advanced search window from the skin's layout table and ties its parts together: the
 * tabs choose the page's search kind, and the page and the time table are given to each other.
 * Saving runs from the Save button through the file dialog to OnSave, which either asks for clip
 * options and starts an AVI export or exports the picture on show. The closing callback is emptied
 * before it is called, so Cancel followed by destruction runs it once.
 */
#include "search/CAdvSearchDlg.h"

#include <QPointer>
#include <QTabBar>

#include "common/SkinButton.h"
#include "common/core/CRegSettings.h"
#include "platform/qt/MessageWindow.h"
#include "search/CAdvSearchPage.h"
#include "search/CAreaImageView.h"
#include "search/CSaveDlg.h"
#include "search/CTimeTable.h"
#include "search/SaveFileChooser.h"
#include "search/core/ExportCommands.h"
#include "skins/Skin.h"

namespace {
constexpr int kCannotApply = 64;  // "Can not apply this format."
// A position in the layout table, where only the first value is used, as a colour.
constexpr int kSaveDialogColour = 2408;
}  // namespace

CAdvSearchDlg::CAdvSearchDlg(const oku::skin::Skin* skin, const char* folder, int drive, bool thirdTab,
                             std::function<void()> closed, QWidget* parent, CAdvSearchPage::RemoteSend remote,
                             oku::Executor::NowFn now)
    : QDialog(parent), m_pSkin(skin), m_Layout(skin->coordinates()), m_Closed(std::move(closed)) {
    setObjectName(QStringLiteral("205"));
    setWindowTitle(QStringLiteral("Advanced Search"));
    setAccessibleName(QStringLiteral("Advanced Search"));
    const QRect area = At(1016);
    setFixedSize(area.width(), area.height());

    m_pTable = new CTimeTable(skin, this);
    m_pTable->setObjectName(QString::number(IDC_TABLE));
    m_pTable->setAccessibleName(QStringLiteral("Time table"));
    const QRect t = At(1204);
    m_pTable->setGeometry(t.x(), t.y(), t.width(), t.height() - 3);
    m_pTable->Model().SetGrid(At(1468).y(), At(1468).x(), At(1468).width(), At(1468).height());
    m_pTable->LoadBackground();

    const struct {
        int id, layout, dx, dy, dw, dh, normal, pressed;
        const char* name;
    } buttons[] = {{IDC_SAVE, 1208, 15, -1, 5, 2, 234, 235, "Save"},
                   {IDC_CANCEL, 1212, 25, -1, 5, 2, 237, 238, "Cancel"}};
    for (const auto& b : buttons) {
        auto* button = new oku::SkinButton(this);
        button->SetControlId(b.id);
        const QPixmap face = skin->bitmap(b.normal);
        button->SetBitmaps(face, skin->bitmap(b.pressed), {}, oku::FadedFace(face));
        const QRect r = At(b.layout);
        // A loaded bitmap gives the button its size; the layout's size plus dw and dh serves only
        // when the bitmap is missing. The shift by dx and dy applies in both cases.
        button->setGeometry(r.x() + b.dx, r.y() + b.dy, face.isNull() ? r.width() + b.dw : face.width(),
                            face.isNull() ? r.height() + b.dh : face.height());
        button->setObjectName(QString::number(b.id));
        button->setAccessibleName(QString::fromLatin1(b.name));
    }
    connect(static_cast<QAbstractButton*>(Button(IDC_CANCEL)), &QAbstractButton::clicked, this,
            &CAdvSearchDlg::reject);
    connect(static_cast<QAbstractButton*>(Button(IDC_SAVE)), &QAbstractButton::clicked, this,
            &CAdvSearchDlg::OnSaveClicked);

    m_pTabs = new QTabBar(this);
    m_pTabs->setObjectName(QString::number(IDC_TABS));
    m_pTabs->setAccessibleName(QStringLiteral("Search kind"));
    m_pTabs->addTab(skin->string(65));
    m_pTabs->addTab(skin->string(66));
    if (thirdTab) m_pTabs->addTab(skin->string(95));
    const QRect tabs = At(1200);
    m_pTabs->setGeometry(tabs.x(), tabs.y(), tabs.width(), m_pTabs->sizeHint().height());
    m_pPage = new CAdvSearchPage(skin, m_Layout, folder, drive, this, std::move(now));
    // The page fills what the tabs leave: in a place 300 high with tabs 30 high it starts 31 down
    // and is 268 high, which leaves one pixel free above and below.
    m_pPage->setGeometry(tabs.x(), tabs.y() + m_pTabs->height() + 1, tabs.width() - 1,
                         tabs.height() - m_pTabs->height() - 2);
    m_pPage->SetTimeTable(m_pTable, &m_pTable->Model());
    m_pTable->SetOwner(m_pPage);
    // While the page is busy it keeps its kind.
    connect(m_pTabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_pPage->IsBusy()) m_pPage->SetSearchKind(tab);
    });
    if (remote) m_pPage->SetRemote(std::move(remote), thirdTab);
    // The first addTab made tab 0 current before the signal was connected, so the page gets its
    // kind here. SetTimeTable must come first, because this call blanks the table's model.
    m_pPage->SetSearchKind(0);
}

CAdvSearchDlg::~CAdvSearchDlg() {
    // Covers a window destroyed without Cancel; after reject or Forget the callback is already
    // empty.
    if (m_Closed) std::exchange(m_Closed, nullptr)();
}

// Reads four consecutive layout values as x, y, width and height, so At(1016) uses entries 1016 to
// 1019. Entries outside the table read as 0.
QRect CAdvSearchDlg::At(int position) const {
    auto v = [&](int i) { return i >= 0 && i < int(m_Layout.size()) ? int(m_Layout[size_t(i)]) : 0; };
    return QRect(v(position), v(position + 1), v(position + 2), v(position + 3));
}

// findChild also searches the page's children, so the numbers used as object names must stay
// distinct across the whole window.
QWidget* CAdvSearchDlg::Button(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void CAdvSearchDlg::OnSaveClicked() {
    if (!m_pPage->View()->Drawn()) return;
    const std::string name =
        oku::search::DefaultSaveName(CRegSettings::Program().m_Display.dateOrder, m_pPage->ShownTime());
    QPointer<CAdvSearchDlg> self(this);
    oku::search::OpenSaveFileDialog(
        this, m_pSkin, QString::fromLatin1(oku::search::kSaveDefaultExt), QString::fromStdString(name),
        QString::fromLatin1(oku::search::kSaveFilter), [self](const QString& path) {
            if (self) self->OnSave(path);
        });
}

void CAdvSearchDlg::OnSave(const QString& path) {
    QWidget* save = Button(IDC_SAVE);
    if (oku::search::SaveKindOf(path.toStdString()) == oku::search::SaveKind::kAvi) {
        // Asked again because the file dialog answers some time after OnSaveClicked made its
        // check.
        if (!m_pPage->View()->Drawn() || m_pPage->IsBusy()) return;
        // Save stays off while the options are open, so a second options dialog cannot be started.
        save->setEnabled(false);
        auto* options = new CSaveDlg(m_pSkin, this);
        options->SetValues(m_pPage->FramesPerSecond(), COLORREF(At(kSaveDialogColour).x()));
        QPointer<CAdvSearchDlg> self(this);
        options->Open([self, options, path, save](int result) {
            // Deletion is deferred, so the rate and quality can still be read further down.
            options->deleteLater();
            if (!self) return;
            save->setEnabled(true);
            if (result == CSaveDlg::kIdOk)
                self->m_pPage->StartAviExport(path.toStdString(), options->m_nFrameRate, options->m_nQuality);
        });
        return;
    }
    save->setEnabled(false);
    m_pPage->ExportCurrent(path.toStdString(), [this, save](int r) {
        save->setEnabled(true);
        if (r < 0) oku::qt::showMessageBox(this, kCannotApply);
    });
}

// The page stops before the owner hears that the window is gone. The window deletes itself later,
// not here, because this can run inside the Cancel button's own click signal.
void CAdvSearchDlg::reject() {
    m_pPage->StopAll();
    QDialog::reject();
    if (m_Closed) std::exchange(m_Closed, nullptr)();
    deleteLater();
}
