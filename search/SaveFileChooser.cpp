#include "search/SaveFileChooser.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include "common/CVKeyFileDialog.h"
#include "platform/qt/MessageWindow.h"

namespace oku::search {

void OpenSaveFileDialog(QWidget* parent, const oku::skin::Skin* skin, const QString& defaultExt,
                        const QString& fileName, const QString& filter,
                        std::function<void(const QString& path)> done) {
    // The replace question is asked below, without a nested loop: the dialog does not prompt itself.
    auto* dialog = new CVKeyFileDialog(false, defaultExt, fileName, CVKeyFileDialog::kHideReadOnly, filter,
                                       parent, skin, kSearchKeyFileIds);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> owner = parent;
    dialog->Open([owner, dialog, done](int result) {
        const QString path = dialog->GetPathName();
        if (result != CVKeyFileDialog::kIdOk || path.isEmpty()) return;
        if (!QFileInfo::exists(path)) {
            done(path);
            return;
        }
        oku::qt::showMessageBoxText(
            owner, QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path),
            QMessageBox::Yes | QMessageBox::No, QString(), QMessageBox::Warning, [done, path](int answer) {
                if (answer == QMessageBox::Yes) done(path);
            });
    });
}

}  // namespace oku::search
