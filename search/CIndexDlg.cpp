/*
 * Shows bookmarks as text lines and lets the user add, delete or visit them. m_List holds the data
 * and its mode, local or remote, and the list widget only mirrors it: Refill rebuilds the widget
 * after a change, so a widget row is also an index into m_List.Lines(). In remote mode, adding and
 * deleting also send a request through the owner's link. Local bookmarks are loaded with
 * ReadBookmarks and have to be written back before the list is cleared or replaced.
 */
#include "search/CIndexDlg.h"

#include <QFrame>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "common/DialogLook.h"
#include "platform/Paths.h"
#include "platform/qt/MessageWindow.h"

using namespace oku::search;

CIndexDlg::CIndexDlg(BookmarkOwner* owner, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_pOwner(owner) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Index"));
    setAccessibleName(QStringLiteral("Index"));
    setFixedSize(kWidth, kHeight);
    new oku::ClientAreaMover(this);

    auto* frame = new QFrame(this);
    frame->setGeometry(0, 0, kWidth, kHeight);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    // The frame covers the whole dialog; without this it would take the presses that move the
    // window.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QString::number(IDC_LIST));
    m_pList->setAccessibleName(QStringLiteral("Bookmarks"));
    m_pList->setGeometry(8, 8, kWidth - 16, kHeight - 50);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(9);
    m_pList->setFont(mono);
    connect(m_pList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnGoTo(m_pList->row(item)); });

    const struct {
        int id;
        const char* text;
        int x;
    } buttons[] = {{IDC_ADD, "Add", 8}, {IDC_DELETE, "Delete", 75}, {IDC_CLOSE, "Close", 142}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(QString::number(b.id));
        button->setAccessibleName(QString::fromLatin1(b.text));
        button->setGeometry(b.x, kHeight - 36, 62, 26);
        // Otherwise Enter in the list would press a button, since push buttons in a dialog are
        // auto-default.
        button->setAutoDefault(false);
    }
    connect(Button(IDC_ADD), &QPushButton::clicked, this, &CIndexDlg::OnAdd);
    connect(Button(IDC_DELETE), &QPushButton::clicked, this, &CIndexDlg::OnDelete);
    // "Close" only hides the window.
    connect(Button(IDC_CLOSE), &QPushButton::clicked, this, &QWidget::hide);
}

CIndexDlg::~CIndexDlg() = default;

// Finds a button by its object name, the id as text, so it works only once the constructor has
// named it; an unknown id gives null.
QPushButton* CIndexDlg::Button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

// select is the row to make current; -1 leaves none, so an OnDelete that follows does nothing.
void CIndexDlg::Refill(int select) {
    m_pList->clear();
    for (const BookmarkList::Line& line : m_List.Lines()) m_pList->addItem(QString::fromStdString(line.text));
    m_pList->setCurrentRow(select);
}

void CIndexDlg::ShowProblems(const std::vector<BookmarkList::Problem>& problems) {
    for (const BookmarkList::Problem& p : problems)
        oku::qt::showMessageBoxText(this, QString::fromStdString(p.text), QMessageBox::Ok,
                                    QString::fromStdString(p.caption), QMessageBox::Warning);
}

void CIndexDlg::ReadBookmarks(uint32_t backupSource, uint8_t backupDrive) {
    std::vector<BookmarkList::Problem> problems;
    m_List.ReadLocal(backupSource != 0, backupDrive, oku::VolumeTable::load(), &problems);
    Refill(-1);
    ShowProblems(problems);
}

void CIndexDlg::WriteBookmarks(uint32_t backupSource, uint8_t backupDrive) {
    std::vector<BookmarkList::Problem> problems;
    m_List.WriteLocal(backupSource != 0, backupDrive, oku::VolumeTable::load(), &problems);
    ShowProblems(problems);
}

void CIndexDlg::SetRemoteList(const std::vector<BookmarkMoment>& list) {
    m_List.SetRemote(list);
    Refill(-1);
}

void CIndexDlg::LeaveRemote() {
    // A local list is left alone here; the window hides in either case.
    if (m_List.GetMode() == BookmarkList::kRemote) {
        m_List.Clear();
        Refill(-1);
    }
    hide();
}

void CIndexDlg::LeaveLocal(uint32_t backupSource, uint8_t backupDrive) {
    if (m_List.GetMode() == BookmarkList::kLocal) {
        // Writing comes first, as Clear drops the lines to be written.
        WriteBookmarks(backupSource, backupDrive);
        m_List.Clear();
        Refill(-1);
    }
    hide();
}

void CIndexDlg::SetAddEnabled(bool enable) {
    if (QPushButton* add = Button(IDC_ADD)) add->setEnabled(enable);
}

void CIndexDlg::OnAdd() {
    // Stays as it is when neither mode is loaded: Add then only moves to the first line.
    BookmarkList::AddResult added = BookmarkList::AddResult::kSelectFirst;
    if (m_List.GetMode() == BookmarkList::kLocal) {
        uint8_t info[kBookmarkInfoSize] = {};
        added = m_List.AddLocal(m_pOwner && m_pOwner->CurrentBookmark(info) ? info : nullptr);
    } else if (m_List.GetMode() == BookmarkList::kRemote) {
        SYSTEMTIME time{};
        uint8_t camera = 0;
        const bool known = m_pOwner && m_pOwner->CurrentFrameMoment(&time, &camera);
        added = m_List.AddRemote(known ? &time : nullptr, camera);
        // The link is asked only after the line was really added here, so a duplicate sends no
        // request.
        if (added == BookmarkList::AddResult::kAdded)
            if (RemoteBookmarks* link = m_pOwner->BookmarkLink()) link->AddBookmark();
    }
    switch (added) {
        case BookmarkList::AddResult::kAdded:
            // The new line is taken to be the last: with four lines, row 3 is chosen.
            Refill(int(m_List.Lines().size()) - 1);
            break;
        case BookmarkList::AddResult::kFailed:
            if (m_pOwner) m_pOwner->ShowBookmarkMessage(kAddFailed);
            break;
        case BookmarkList::AddResult::kExists:
            if (m_pOwner) m_pOwner->ShowBookmarkMessage(kIndexExists);
            break;
        case BookmarkList::AddResult::kSelectFirst:
            if (m_pList->count() > 0) m_pList->setCurrentRow(0);
            break;
    }
}

void CIndexDlg::OnDelete() {
    const int line = m_pList->currentRow();
    if (line < 0) return;
    // The request names the line by its position, so it relies on the recorder's list having the
    // same order as this one. It goes out before the local line is removed.
    if (m_List.GetMode() == BookmarkList::kRemote && m_pOwner)
        if (RemoteBookmarks* link = m_pOwner->BookmarkLink()) link->DeleteBookmark(uint16_t(line));
    // Delete returns the row to choose next.
    Refill(m_List.Delete(line));
}

void CIndexDlg::OnGoTo(int line) {
    if (!m_pOwner || line < 0 || size_t(line) >= m_List.Lines().size()) return;
    const BookmarkList::Line& l = m_List.Lines()[size_t(line)];
    if (m_List.GetMode() == BookmarkList::kRemote) {
        // The moment is read back out of the line's text; text that does not parse shows nothing.
        if (const auto moment = ParseBookmarkText(l.text)) m_pOwner->ShowRemoteBookmark(line, *moment);
        return;
    }
    if (m_List.GetMode() != BookmarkList::kLocal) return;
    SYSTEMTIME t{};
    t.wYear = l.record.year;
    t.wMonth = l.record.month;
    t.wDay = l.record.day;
    t.wHour = l.record.hour;
    t.wMinute = l.record.minute;
    t.wSecond = l.record.second;
    // A set number beyond 16 bits names no set of a store.
    const uint16_t file = l.record.set > 0xFFFE ? 0xFFFF : uint16_t(l.record.set);
    // A plain cast would turn set 70000 into 4464, a different set; the limit passes 65535
    // instead, while 65534 goes through unchanged.
    m_pOwner->ShowBookmark(t, l.record.camera, l.drive, file, l.record.entry);
}
