// The remote folder chooser (BackupSkin dialog 148, "Browse For Folder"): a tree of the recorder's
// removable, fixed and CD-ROM drives and, as the user opens them, their folders, all asked of the
// recorder through the owner (requests 2029 and 2031); OK takes the selected item's path ("D:\Backup\")
// as the target of a remote control run. Every opening asks again; closing asks nothing.
//
// GUI thread only: the window hands the answers (responses 2030 and 2032, reported by the remote
// session on the link's thread) over with a queued call.
#pragma once

#include <QDialog>
#include <QIcon>
#include <functional>
#include <map>
#include <string>

#include "backup/core/RemoteFolderModel.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

class CRemoteFolderDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kIdTree = 1072;

    // How requests reach the recorder: the drives (2029) and one folder's folders (2031).
    struct Owner {
        std::function<void()> requestDrives;
        std::function<void(const std::string& path)> requestFolders;
    };

    // `skin` must outlive the dialog.
    explicit CRemoteFolderDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CRemoteFolderDlg() override;

    void SetOwner(Owner owner) { m_Owner = std::move(owner); }
    // Shows the dialog modal to its parent without stopping the caller and asks for the drives; `done`
    // gets kIdOk (a path was chosen) or kIdCancel.
    void Open(std::function<void(int)> done);
    void FillDrives(const oku::backup::RemoteDrives& drives);
    void FillFolders(const oku::backup::RemoteFolders& folders);
    // The chosen path (code page 949) after OK, else empty.
    const std::string& GetPath() const { return m_Path; }

    QTreeWidget* Tree() const { return m_pTree; }
    const oku::backup::RemoteFolderModel& Model() const { return m_Model; }
    // The tree item that shows a model item, null when none does.
    QTreeWidgetItem* ItemOf(int id) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnExpanded(QTreeWidgetItem* item);
    void OnOK();
    void Show(int id, QTreeWidgetItem* item);
    void AddChildren(int id, QTreeWidgetItem* item);
    int IdOf(QTreeWidgetItem* item) const;

    const oku::skin::Skin* m_pSkin;
    Owner m_Owner;
    oku::backup::RemoteFolderModel m_Model;
    std::map<int, QIcon> m_Images;  // bitmap 149 cut into 16 x 16 images, magenta transparent
    QLabel* m_pText;
    QTreeWidget* m_pTree;
    oku::SkinButton* m_pOk;
    oku::SkinButton* m_pCancel;
    std::string m_Path;
    bool m_Filling = false;
};
