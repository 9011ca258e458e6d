#include "search/SaveFileChooser.h"

#include "common/CVKeyFileDialog.h"

namespace oku::search {

void OpenSaveFileDialog(QWidget* parent, const oku::skin::Skin* skin, const QString& defaultExt,
                        const QString& fileName, const QString& filter,
                        std::function<void(const QString& path)> done) {
    auto* dialog = new CVKeyFileDialog(false, defaultExt, fileName,
                                       CVKeyFileDialog::kHideReadOnly | CVKeyFileDialog::kOverwritePrompt,
                                       filter, parent, skin, kSearchKeyFileIds);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->Open([dialog, done](int result) {
        const QString path = dialog->GetPathName();
        if (result == CVKeyFileDialog::kIdOk && !path.isEmpty()) done(path);
    });
}

}  // namespace oku::search
