#include "skins/Skin.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Paths.h"
#include "platform/qt/MessageWindow.h"
#include "skins/LayoutString.h"

namespace oku::skin {

namespace {

std::mutex& loadMutex() {
    static std::mutex m;
    return m;
}

// Loaded skins, by library file; they live until the process ends, as the library handle does.
std::map<std::string, std::unique_ptr<Skin>, std::less<>>& loaded() {
    static auto* skins = new std::map<std::string, std::unique_ptr<Skin>, std::less<>>;
    return *skins;
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A PNG picture of the skin's resources. The format is named and not guessed, so no image format
// plug-in is loaded to be asked whether it knows the data.
QImage readPng(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

std::vector<int> idsIn(const QString& folder, const QString& suffix) {
    std::vector<int> ids;
    for (const QString& entry : QDir(folder).entryList(QDir::Files)) {
        if (!entry.endsWith(suffix)) continue;
        bool ok = false;
        int id = entry.left(entry.size() - suffix.size()).toInt(&ok);
        if (ok) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

std::string Skin::libraryFor(std::string_view program) {
    if (program == "OkuClient") return "ClientSkin";
    if (program == "OkuSearch") return "SearchSkin";
    if (program == "OkuBackup") return "BackupSkin";
    if (program == "OkuViewer") return "ViewerSkin";
    return {};
}

std::string Skin::fileName(std::string_view name) {
    return "lib" + std::string(name) + ".so";
}

std::vector<std::filesystem::path> Skin::defaultFolders() {
    auto dir = oku::installDir();
    return {dir.parent_path() / "lib", dir};
}

const Skin* Skin::load(std::string_view name, std::string* error) {
    return load(name, defaultFolders(), error);
}

const Skin* Skin::load(std::string_view name, const std::vector<std::filesystem::path>& folders,
                       std::string* error) {
    auto fail = [&](std::string why) -> const Skin* {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!validName(name)) return fail("not a skin name");
    std::lock_guard lock(loadMutex());

    const std::string file = fileName(name);
    std::string reasons;
    for (const auto& folder : folders) {
        std::error_code ec;
        auto path = std::filesystem::canonical(folder / file, ec);
        if (ec || !std::filesystem::is_regular_file(path, ec)) continue;
        // One Skin per library file: a skin asked for again from the same file is the one loaded.
        if (auto it = loaded().find(path.string()); it != loaded().end()) return it->second.get();
        // Local binding: a skin's symbols stay its own, whatever else the process has loaded.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            reasons += path.string() + ": " + (why ? why : "cannot load") + "; ";
            continue;
        }
        const std::string entry = "oku_" + std::string(name) + "_data";
        auto fn = reinterpret_cast<const SkinData* (*)()>(dlsym(handle, entry.c_str()));
        const SkinData* data = fn ? fn() : nullptr;
        if (!data || std::string_view(data->name) != name) {
            dlclose(handle);
            reasons += path.string() + ": not a skin; ";
            continue;
        }
        auto skin = std::unique_ptr<Skin>(new Skin(std::string(name), data));
        const Skin* result = skin.get();
        loaded().emplace(path.string(), std::move(skin));
        return result;
    }
    return fail(reasons.empty() ? file + " not found" : reasons);
}

Skin::Skin(std::string name, const SkinData* data) : name_(std::move(name)), data_(data) {
    for (const auto& e : data_->strings) strings_.emplace(e.id, e.text);
}

bool Skin::hasString(int id) const {
    return strings_.count(id) != 0;
}

QString Skin::string(int id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? QString() : QString::fromUtf8(it->second);
}

std::vector<int> Skin::stringIds() const {
    std::vector<int> ids;
    for (const auto& e : data_->strings) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::array<int, 4> Skin::layoutRect(int id) const {
    auto it = strings_.find(id);
    return parseLayout(it == strings_.end() ? "" : it->second);
}

QStringList Skin::comboList(int dialog, int control) const {
    QStringList items;
    for (const auto& c : data_->combos)
        if (c.dialog == dialog && c.control == control)
            for (const char* item : c.items) items << QString::fromUtf8(item);
    return items;
}

bool Skin::hasDialog(int id) const {
    return std::any_of(data_->dialogs.begin(), data_->dialogs.end(),
                       [id](const auto& d) { return d.id == id; });
}

DialogInfo Skin::dialog(int id) const {
    for (const auto& d : data_->dialogs)
        if (d.id == id) return {QString::fromUtf8(d.caption), d.controls};
    return {};
}

QString Skin::resourcePath(const char* kind, int id, const char* suffix) const {
    return QStringLiteral(":/%1/%2/%3%4")
        .arg(QString::fromStdString(name_), QLatin1String(kind), QString::number(id), QLatin1String(suffix));
}

bool Skin::hasBitmap(int id) const {
    return QFile::exists(resourcePath("bitmap", id, ".png"));
}

QImage Skin::image(int id) const {
    Picture* picture;
    {
        std::lock_guard lock(picturesLock_);
        auto& slot = pictures_[id];
        if (!slot) slot = std::make_unique<Picture>();
        picture = slot.get();
    }
    std::call_once(picture->decoded, [&] { picture->image = readPng(resourcePath("bitmap", id, ".png")); });
    return picture->image;
}

QPixmap Skin::bitmap(int id) const {
    return QPixmap::fromImage(image(id));
}

std::vector<int> Skin::bitmapIds() const {
    return idsIn(QStringLiteral(":/%1/bitmap").arg(QString::fromStdString(name_)), QStringLiteral(".png"));
}

bool Skin::hasIcon(int id) const {
    return !iconImages(id).empty();
}

std::vector<int> Skin::iconIds() const {
    std::vector<int> ids;
    for (const QString& entry :
         QDir(QStringLiteral(":/%1/icon").arg(QString::fromStdString(name_))).entryList(QDir::Dirs)) {
        bool ok = false;
        int id = entry.toInt(&ok);
        if (ok && hasIcon(id)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<QImage> Skin::iconImages(int id) const {
    std::vector<QImage> images;
    QDir dir(QStringLiteral(":/%1/icon/%2").arg(QString::fromStdString(name_)).arg(id));
    for (const QString& entry : dir.entryList(QDir::Files)) {
        QImage img = readPng(dir.filePath(entry));
        if (!img.isNull()) images.push_back(img);
    }
    std::sort(images.begin(), images.end(),
              [](const QImage& a, const QImage& b) { return a.width() > b.width(); });
    return images;
}

QIcon Skin::icon(int id) const {
    QIcon icon;
    for (const QImage& img : iconImages(id)) icon.addPixmap(QPixmap::fromImage(img));
    return icon;
}

QByteArray Skin::sound(int id) const {
    QFile f(resourcePath("sound", id, ".wav"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<int> Skin::soundIds() const {
    return idsIn(QStringLiteral(":/%1/sound").arg(QString::fromStdString(name_)), QStringLiteral(".wav"));
}

Menu Skin::menu(int id) const {
    Menu m;
    for (const auto& item : data_->menus) {
        if (item.menu != id) continue;
        m.popup = QString::fromUtf8(item.popup);
        m.items.push_back({QString::fromUtf8(item.text), item.command});
    }
    return m;
}

QString Skin::version(VersionField field) const {
    if (field < 0 || field >= kVersionFieldCount) return {};
    const char* v = data_->version.fields[field];
    return v ? QString::fromUtf8(v) : QString();
}

std::vector<int32_t> Skin::coordinates() const {
    if (!data_->coordinates) return {};
    int32_t n = data_->coordinates(nullptr, 0);
    if (n <= 0 || n > (1 << 20)) return {};
    std::vector<int32_t> values(static_cast<size_t>(n));
    data_->coordinates(values.data(), n);
    return values;
}

void Skin::installAsStringSource() const {
    const Skin* self = this;
    oku::qt::setStringSource([self](int id) { return self->string(id); });
}

const Skin* loadProgramSkin(std::string_view program, const FailureReport& report,
                            const std::vector<std::filesystem::path>& folders) {
    std::string name = Skin::libraryFor(program);
    const Skin* skin = name.empty() ? nullptr : Skin::load(name, folders);
    if (skin || program != "OkuClient") return skin;
    // The client's own text, built in: no skin string can be read without the skin.
    const QString title = QStringLiteral("Error");
    const QString text = QStringLiteral("MainSkin.dll Load Failed");
    if (report)
        report(title, text);
    else
        oku::qt::messageBoxBeforeLoop(nullptr, text, QMessageBox::Ok, title, QMessageBox::Critical);
    return nullptr;
}

}  // namespace oku::skin
