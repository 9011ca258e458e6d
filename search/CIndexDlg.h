// The bookmark ("index") window: the bookmarks of the data source, local (Bookmark.bmf per store drive)
// or, during a remote search, the recorder's. "Add" marks the frame on show, "Delete" removes the
// chosen line, a double-click shows its frame, "Close" hides the window. Modeless, without a title bar;
// it is moved by pressing anywhere on it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "platform/Win32Types.h"
#include "search/core/Bookmarks.h"

class QListWidget;
class QPushButton;

namespace oku::skin {
class Skin;
}

// What the bookmark window asks of the main window.
class BookmarkOwner {
public:
    virtual ~BookmarkOwner() = default;
    // The current frame's drive and record (GetBookmarkInfo): 0 when no frame is current.
    virtual int CurrentBookmark(uint8_t out[oku::search::kBookmarkInfoSize]) const = 0;
    // The current frame's time and camera (GetCurrentFrameTime): 0 when none.
    virtual int CurrentFrameMoment(SYSTEMTIME* time, uint8_t* camera) const = 0;
    // Shows the frame of a local bookmark at its store place.
    virtual void ShowBookmark(const SYSTEMTIME& time, uint8_t camera, uint8_t drive, uint16_t file,
                              uint32_t entry) = 0;
    // The recorder's bookmark requests; null outside a remote search.
    virtual oku::search::RemoteBookmarks* BookmarkLink() = 0;
    // The main window takes the moment of remote line `index` and asks the recorder to show it.
    virtual void ShowRemoteBookmark(int index, const oku::search::BookmarkMoment& moment) = 0;
    virtual void ShowBookmarkMessage(int stringId) = 0;
};

class CIndexDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 174;
    static constexpr int IDC_LIST = 1045;
    static constexpr int IDC_ADD = 1046;
    static constexpr int IDC_DELETE = 1047;
    static constexpr int IDC_CLOSE = 1158;
    static constexpr int kAddFailed = 2;    // "Add failed."
    static constexpr int kIndexExists = 3;  // "This index exist."
    static constexpr int kWidth = 212;
    static constexpr int kHeight = 182;

    CIndexDlg(BookmarkOwner* owner, QWidget* parent = nullptr);
    ~CIndexDlg() override;

    // Local bookmarks of the source (mode 1); boxes for files that could not be read.
    void ReadBookmarks(uint32_t backupSource, uint8_t backupDrive);
    // Writes the local list back (mode 1 only); boxes for files that could not be written.
    void WriteBookmarks(uint32_t backupSource, uint8_t backupDrive);
    // The recorder's list (mode 2).
    void SetRemoteList(const std::vector<oku::search::BookmarkMoment>& list);
    // The remote search ended: nothing is loaded and the window hides.
    void LeaveRemote();
    // The source is about to become a recorder: the local list is written back for the source it came
    // from, nothing stays loaded and the window hides.
    void LeaveLocal(uint32_t backupSource, uint8_t backupDrive);
    int Mode() const { return m_List.GetMode(); }

    void OnAdd();
    void OnDelete();
    void OnGoTo(int line);
    void SetAddEnabled(bool enable);

    QListWidget* List() const { return m_pList; }
    QPushButton* Button(int id) const;
    const oku::search::BookmarkList& Bookmarks() const { return m_List; }

private:
    void Refill(int select);
    void ShowProblems(const std::vector<oku::search::BookmarkList::Problem>& problems);

    BookmarkOwner* m_pOwner;
    oku::search::BookmarkList m_List;
    QListWidget* m_pList;
};
