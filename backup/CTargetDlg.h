// The target chooser ("Choose a backup directory..."): a folder of the file system, or one of the
// CD/DVD recorders that the disc engine finds, listed by name. OK stays off for a folder that cannot
// take a backup (missing, read-only); a recorder is asked whether its medium can be written before the
// dialog ends. Finding recorders and asking them runs on a thread of the dialog, never on the window's.
#pragma once

#include <QDialog>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "backup/core/DiscRecorders.h"

class QFileSystemModel;
class QListWidget;
class QTreeView;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

class CTargetDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    CTargetDlg(const oku::skin::Skin* skin, QWidget* parent);
    ~CTargetDlg() override;  // waits for its thread

    // Where recorders are looked for (the machine's unless set); before the first Open.
    void SetDiscoveryPaths(const oku::disc::DiscoveryPaths& paths) {
        m_Paths = paths;
        m_bPathsSet = true;
    }
    // Whether a recorder may be chosen (not for a backup from a remote recorder); set before Open.
    void AllowRecorders(bool allowed);
    // Shows the dialog modal to its parent at `folder`; `done` gets kIdOk or kIdCancel. Recorders are
    // looked for once, at the first Open.
    void Open(const std::filesystem::path& folder, std::function<void(int)> done);

    // After OK: a folder, or a recorder whose medium takes a session.
    bool IsDisc() const { return m_pChosenDisc != nullptr; }
    const std::filesystem::path& Folder() const { return m_ChosenFolder; }
    std::shared_ptr<oku::backup::DiscTarget> Disc() const { return m_pChosenDisc; }

    QTreeView* Folders() const { return m_pFolders; }
    QListWidget* Recorders() const { return m_pRecorders; }
    oku::SkinButton* OkButton() const { return m_pOk; }
    bool DiscoveryDone() const { return m_bDiscovered; }
    // Selects `folder` in the tree.
    void SelectFolder(const std::filesystem::path& folder);

    void accept() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void StartDiscovery();
    void OnDiscovered(std::shared_ptr<oku::backup::DiscRecorders> recorders);
    void OnSelected(std::shared_ptr<oku::backup::DiscTarget> target, int selection);
    void UpdateOk();
    std::optional<std::filesystem::path> CurrentFolder() const;
    void RunOnThread(const char* name, std::function<void()> work);

    const oku::skin::Skin* m_pSkin;
    QFileSystemModel* m_pModel;
    QTreeView* m_pFolders;
    QListWidget* m_pRecorders;
    oku::SkinButton* m_pOk;
    oku::SkinButton* m_pCancel;
    oku::disc::DiscoveryPaths m_Paths;
    bool m_bPathsSet = false;
    std::shared_ptr<oku::backup::DiscRecorders> m_pFound;
    bool m_bDiscovered = false;
    bool m_bAsking = false;
    bool m_bRecordersAllowed = true;
    std::thread m_Thread;  // one probe at a time; joined before the next and at the end
    std::filesystem::path m_ChosenFolder;
    std::shared_ptr<oku::backup::DiscTarget> m_pChosenDisc;
};
