/*
 * Chooses the first usable folder for a file dialog and stores the folder of the last choice.
 * RememberDialogFolder writes the value that DialogStartFolder reads back through Kept, so both
 * need a place with the same name. The stored folder is tested again at each start, since it may
 * have been removed or become read-only in the meantime.
 */
#include "common/FileDialogFolder.h"

#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/KeyStore.h"
#include "platform/Win32Types.h"

namespace oku {

namespace {

constexpr char kKey[] = "Software\\Oku\\FileDialogs";

bool Usable(const QString& folder, bool forSaving) {
    if (folder.isEmpty()) return false;
    const QFileInfo info(folder);
    // A relative path is refused because its meaning would depend on the working folder.
    if (!info.isAbsolute() || !info.isDir()) return false;
    // access() also says no for a read-only file system (a disc), whoever runs the program.
    return !forSaving || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QString Kept(std::string_view name) {
    const auto value = KeyStore::machine().read(kKey, name);
    // A value of another type, an empty one or one above 4096 bytes counts as not stored, and the
    // caller goes on to the user's folder.
    if (!value || value->type != REG_SZ || value->data.empty() || value->data.size() > 4096) return {};
    std::string text(value->data.begin(), value->data.end());
    // Without a NUL, find gives npos and the smaller number, the full size, keeps the text whole.
    text.resize(std::min(text.size(), text.find('\0')));
    return QString::fromStdString(text);
}

}  // namespace

QString DialogStartFolder(const DialogPlace& place) {
    const QString last = Kept(place.name);
    if (Usable(last, place.forSaving)) return last;
    const QString user = QStandardPaths::writableLocation(place.fallback == UserFolder::kPictures
                                                              ? QStandardPaths::PicturesLocation
                                                              : QStandardPaths::MoviesLocation);
    if (Usable(user, place.forSaving)) return user;
    return QDir::homePath();
}

void StartDialogIn(QFileDialog& dialog, const DialogPlace& place) {
    dialog.setDirectory(DialogStartFolder(place));
}

void RememberDialogFolder(const DialogPlace& place, const QString& chosen) {
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    // The last part of the path is cut off: "/data/shots/a.bmp" keeps "/data/shots", and the
    // chosen folder "/data/shots" keeps "/data".
    const QString folder = info.absoluteDir().absolutePath();
    const std::string text = folder.toStdString();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    KeyStore::machine().write(kKey, place.name, REG_SZ, bytes);
}

}  // namespace oku
