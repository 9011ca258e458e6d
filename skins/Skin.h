// A program's skin: the resource library it loads by name at start and then asks for every text,
// picture, layout rectangle, icon, sound and menu by number.
//
// Programs ask with literal numbers (skin->string(149), skin->bitmap(3019), skin->layoutRect(301),
// Get_SPosition(301, r), oku::qt::showMessageBox(this, 149)) so that the resource check test can find
// every number the code uses and fail when the program's skin lacks one. Code under client/, search/
// and backup/ is checked against its program's skin; a file elsewhere names the skins it asks with a
// line "// skins: SearchSkin, BackupSkin".
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "skins/SkinData.h"

namespace oku::skin {

struct MenuItem {
    QString text;
    int command = 0;
};

struct Menu {
    QString popup;  // the pop-up's title
    std::vector<MenuItem> items;
};

struct DialogInfo {
    QString caption;
    int controls = 0;
};

// Reads a PNG picture from a file or a resource path; null when it cannot be read.
QImage readPng(const QString& path);

class Skin {
public:
    // The skin library of a program: OkuClient -> ClientSkin, OkuSearch -> SearchSkin, OkuBackup ->
    // BackupSkin, OkuViewer -> ViewerSkin; empty for any other name.
    static std::string libraryFor(std::string_view program);
    // The file a skin loads from: lib<name>.so.
    static std::string fileName(std::string_view name);
    // Folders searched, in order: <install>/../lib, then <install> (install = the executable's folder).
    static std::vector<std::filesystem::path> defaultFolders();

    // Loads a skin library from the first folder that holds its file, once per process, and keeps it
    // loaded for the rest of the run. Null when no folder holds the file, or it cannot be loaded or is
    // not a skin; `error` then says why.
    static const Skin* load(std::string_view name, std::string* error = nullptr);
    static const Skin* load(std::string_view name, const std::vector<std::filesystem::path>& folders,
                            std::string* error = nullptr);

    const std::string& name() const { return name_; }

    // Strings: empty when the skin has no such number.
    bool hasString(int id) const;
    QString string(int id) const;
    std::vector<int> stringIds() const;

    // A layout string read as four ints, as Get_SPosition reads it; zeros for a missing number.
    std::array<int, 4> layoutRect(int id) const;

    // Items a dialog's combo box starts with; empty when none are given.
    QStringList comboList(int dialog, int control) const;
    bool hasDialog(int id) const;
    DialogInfo dialog(int id) const;

    // Pictures by number. image() works without a GUI application and on any thread; bitmap() and
    // icon() need one and its thread. Each picture is decoded once and then shared (QImage and QPixmap
    // copies share its pixels), so a worker may decode pictures ahead of the window that shows them.
    bool hasBitmap(int id) const;
    QImage image(int id) const;
    QPixmap bitmap(int id) const;
    std::vector<int> bitmapIds() const;
    // A picture's mean colour as the skin recorded it when drawn; none when it has no such record.
    std::optional<QRgb> meanColour(int id) const;

    bool hasIcon(int id) const;
    std::vector<int> iconIds() const;
    std::vector<QImage> iconImages(int id) const;  // largest first
    QIcon icon(int id) const;

    // A sound resource: the whole wave file. Empty when missing.
    QByteArray sound(int id) const;
    std::vector<int> soundIds() const;

    // A menu resource; no items when missing.
    Menu menu(int id) const;

    QString version(VersionField field) const;
    uint16_t versionLanguage() const { return data_->version.language; }
    uint16_t versionCodePage() const { return data_->version.codePage; }

    // The coordinate table (CCoordinates) by position; empty for a skin without one.
    std::vector<int32_t> coordinates() const;

    // Makes this skin the source of message-box texts (oku::qt::showMessageBox by string number).
    void installAsStringSource() const;

private:
    Skin(std::string name, const SkinData* data);
    QString resourcePath(const char* kind, int id, const char* suffix) const;

    std::string name_;
    const SkinData* data_;
    std::unordered_map<int, const char*> strings_;
    // Decoded pictures by number (null when missing). Each is decoded by the first thread that asks for
    // it; others asking for the same one wait for it, those asking for others do not.
    struct Picture {
        std::once_flag decoded;
        QImage image;
    };
    mutable std::mutex picturesLock_;
    mutable std::unordered_map<int, std::unique_ptr<Picture>> pictures_;
    // Memory of the decoded pictures, kept until the process ends as the skin is.
    struct PictureStore {
        struct Span {
            uchar* base;
            size_t used;
        };
        std::mutex mutex;
        std::vector<Span> spans;
        uchar* take(size_t bytes);  // null: the picture takes the heap
    };
    mutable PictureStore store_;
    mutable std::once_flag meansRead_;
    mutable std::unordered_map<int, QRgb> means_;
};

// Start-up of a program: loads its skin. When the skin is missing, OkuClient reports "MainSkin.dll Load
// Failed" (title "Error", an error box unless `report` is given) and the others stay silent; either
// way the result is null and the program ends its start-up.
using FailureReport = std::function<void(const QString& title, const QString& text)>;
const Skin* loadProgramSkin(std::string_view program, const FailureReport& report = {},
                            const std::vector<std::filesystem::path>& folders = Skin::defaultFolders());

}  // namespace oku::skin
