// The save command's file dialog, behind one call: it opens modal to `parent` and calls `done` with the
// chosen path after OK (an existing file only once the operator agreed to replace it); nothing happens
// on cancel. The caller never waits. It is the suite's keyboard file dialog (CVKeyFileDialog) with the
// program's KEY button.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace oku::skin {
class Skin;
}

namespace oku::search {

// `defaultExt` "BMP|JPG|AVI": its first three characters complete a name typed without an extension;
// `filter` "text|patterns|..." as the file dialogs of the suite take it.
void OpenSaveFileDialog(QWidget* parent, const oku::skin::Skin* skin, const QString& defaultExt,
                        const QString& fileName, const QString& filter,
                        std::function<void(const QString& path)> done);

}  // namespace oku::search
