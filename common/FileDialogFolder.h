// Where a file dialog starts: the folder the operator used last for that dialog, kept in the machine's
// settings store, else the user's Pictures or Videos folder (XDG), else the home folder. Never the
// working folder the program was started in, and, for saving, never a folder that cannot be written.
#pragma once

#include <QString>
#include <string_view>

class QFileDialog;

namespace oku {

enum class UserFolder { kPictures, kVideos };

struct DialogPlace {
    std::string_view name;  // the value name the last folder is kept under
    UserFolder fallback;
    bool forSaving;
};

// The folder `place`'s dialog starts in.
QString DialogStartFolder(const DialogPlace& place);
// Sets `dialog`'s folder (before a default file name is selected, so that name lands there too).
void StartDialogIn(QFileDialog& dialog, const DialogPlace& place);
// Keeps the folder of `chosen` (a file, or a chosen folder: its parent, so its neighbours show next
// time) as `place`'s last folder.
void RememberDialogFolder(const DialogPlace& place, const QString& chosen);

}  // namespace oku
