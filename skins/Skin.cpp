#include "skins/Skin.h"

#include <dlfcn.h>
#include <png.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/HugePages.h"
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

// Whether the PNG is a plain one: 8-bit RGB or RGBA, not interlaced, with no chunk but IHDR, pHYs,
// IDAT and IEND (no colour space, gamma, transparency or text), the form every skin picture is drawn
// in. Its pixels are then libpng's bytes as they stand, which is what Qt's reader makes of them.
// The pHYs density in dots per metre comes back through dpmX and dpmY (0 when there is none).
bool plainRgbPng(const uchar* data, qint64 size, int* dpmX, int* dpmY) {
    static constexpr uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
    auto be32 = [](const uchar* p) {
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    };
    *dpmX = *dpmY = 0;
    bool header = false, pixels = false;
    for (qint64 at = 8; size - at >= 12;) {
        const quint32 length = be32(data + at);
        if (length > quint64(size - at - 12)) return false;
        const uchar* type = data + at + 4;
        const uchar* body = data + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // 8-bit samples, colour type 2 (RGB) or 6 (RGBA), no interlace.
            if (at != 8 || length != 13 || body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[12] != 0)
                return false;
            header = true;
        } else if (std::memcmp(type, "pHYs", 4) == 0) {
            if (length != 9) return false;
            if (body[8] == 1 && be32(body) <= quint32(INT_MAX) && be32(body + 4) <= quint32(INT_MAX)) {
                *dpmX = int(be32(body));
                *dpmY = int(be32(body + 4));
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            pixels = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return header && pixels;
        } else {
            return false;
        }
        at += 12 + qint64(length);
    }
    return false;
}

// Qt's PNG reader, the format named and not guessed, so no image format plug-in is loaded to be asked
// whether it knows the data.
QImage readPngWithQt(QFile& file) {
    if (!file.isOpen() && !file.open(QIODevice::ReadOnly)) return {};
    file.seek(0);
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Where decoded pictures live: the heap, or a skin's picture store.
using PictureMemory = std::function<uchar*(size_t bytes)>;

// A PNG picture: plain RGB and RGBA ones are decoded by libpng straight into memory from `memory` (the
// heap when it has none to give), anything else by Qt's reader.
QImage decodePng(const QString& path, const PictureMemory& memory) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 size = file.size();
    if (size <= 0 || size > (qint64(1) << 30)) return readPngWithQt(file);
    // A resource stored uncompressed maps onto the library's own bytes; a file maps onto the page cache.
    QByteArray copy;
    const uchar* data = file.map(0, size);
    if (!data) {
        copy = file.readAll();
        if (copy.size() != size) return readPngWithQt(file);
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    int dpmX = 0, dpmY = 0;
    if (!plainRgbPng(data, size, &dpmX, &dpmY)) return readPngWithQt(file);

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size_t(size))) {
        png_image_free(&png);
        return readPngWithQt(file);
    }
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Pictures beyond Qt's own size limits are left to its reader, which refuses them the same way.
    if (png.width == 0 || png.height == 0 || png.width > 32768 || png.height > 32768 ||
        quint64(png.width) * png.height > (quint64(1) << 26)) {
        png_image_free(&png);
        return readPngWithQt(file);
    }
    // Qt's reader gives RGB32 (alpha 0xff) for RGB and ARGB32, not premultiplied, for RGBA: in memory
    // the bytes B, G, R, A on a little-endian machine.
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const qsizetype stride = qsizetype(png.width) * 4;
    uchar* pixels = memory ? memory(size_t(stride) * png.height) : nullptr;
    QImage image = pixels ? QImage(pixels, int(png.width), int(png.height), stride, format)
                          : QImage(int(png.width), int(png.height), format);
    if (image.isNull()) {
        png_image_free(&png);
        return {};
    }
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    if (!png_image_finish_read(&png, nullptr, pixels ? pixels : image.bits(),
                               png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return readPngWithQt(file);
    }
    if (dpmX > 0 && dpmY > 0) {
        image.setDotsPerMeterX(dpmX);
        image.setDotsPerMeterY(dpmY);
    }
    return image;
}

}  // namespace

QImage readPng(const QString& path) {
    return decodePng(path, {});
}

// Decoded pictures stay as long as the skin, so they are cut from 2 MiB spans, each of which the
// kernel may back with one huge page: the window's pictures then cost a few page faults instead of
// one per 4 KiB. A picture larger than half a span takes the heap.
uchar* Skin::PictureStore::take(size_t bytes) {
    bytes = (bytes + 63) & ~size_t(63);
    if (bytes > kHugePageBytes / 2) return nullptr;
    std::lock_guard lock(mutex);
    for (Span& s : spans)
        if (kHugePageBytes - s.used >= bytes) {
            uchar* p = s.base + s.used;
            s.used += bytes;
            return p;
        }
    auto* base = static_cast<uchar*>(oku::mapHugeSpans(kHugePageBytes));
    if (!base) return nullptr;
    spans.push_back({base, bytes});
    return base;
}

namespace {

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
    std::call_once(picture->decoded, [&] {
        picture->image = decodePng(resourcePath("bitmap", id, ".png"),
                                   [this](size_t bytes) { return store_.take(bytes); });
    });
    return picture->image;
}

QPixmap Skin::bitmap(int id) const {
    return QPixmap::fromImage(image(id));
}

std::optional<QRgb> Skin::meanColour(int id) const {
    std::call_once(meansRead_, [this] {
        QFile file(QStringLiteral(":/%1/bitmap/means").arg(QString::fromStdString(name_)));
        if (!file.open(QIODevice::ReadOnly)) return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 4) continue;
            bool ok[4];
            const int v[4] = {f[0].toInt(&ok[0]), f[1].toInt(&ok[1]), f[2].toInt(&ok[2]), f[3].toInt(&ok[3])};
            if (ok[0] && ok[1] && ok[2] && ok[3] &&
                std::all_of(v + 1, v + 4, [](int c) { return c >= 0 && c <= 255; }))
                means_[v[0]] = qRgb(v[1], v[2], v[3]);
        }
    });
    auto it = means_.find(id);
    return it == means_.end() ? std::nullopt : std::optional<QRgb>(it->second);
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
