/*
 * Opens the save dialog without blocking and reports a path only after OK; the folder of that path
 * becomes the start folder for the next save.
 */
#include "search/SaveFileChooser.h"

#include "common/CVKeyFileDialog.h"
#include "common/FileDialogFolder.h"

namespace oku::search {

namespace {
// Stills and clips of the search program: the last folder saved to, else the user's pictures.
constexpr oku::DialogPlace kSavePlace{"OkuSearch save", oku::UserFolder::kPictures, true};
}  // namespace

void OpenSaveFileDialog(QWidget* parent, const oku::skin::Skin* skin, const QString& defaultExt,
                        const QString& fileName, const QString& filter,
                        std::function<void(const QString& path)> done) {
    // Open returns at once, so the dialog lives on the heap and deletes itself on close. The
    // callback holds its own copy of `done`, since the parameter is gone by the time the operator
    // answers.
    auto* dialog = new CVKeyFileDialog(
        false, defaultExt, fileName, CVKeyFileDialog::kHideReadOnly | CVKeyFileDialog::kOverwritePrompt,
        filter, parent, skin, kSearchKeyFileIds, oku::DialogStartFolder(kSavePlace));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->Open([dialog, done](int result) {
        const QString path = dialog->GetPathName();
        if (result != CVKeyFileDialog::kIdOk || path.isEmpty()) return;
        oku::RememberDialogFolder(kSavePlace, path);
        done(path);
    });
}

}  // namespace oku::search
