// oku-skin-gen: draws a skin's pictures, icons and sounds from its manifests and writes them with a
// Qt resource list for rcc.
//
//   oku-skin-gen --name ClientSkin --out <dir> --qrc <file.qrc> <manifest>...
//
// Runs on the offscreen platform (QT_QPA_PLATFORM=offscreen); fails with file:line on any fault.
#include <png.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <cstdio>
#include <set>
#include <vector>

#include "skins/MeanColour.h"
#include "skins/generator/Manifest.h"
#include "skins/generator/Roles.h"

using namespace oku::skin::gen;

namespace {

// Returns 1 instead of exiting, so main can end with "return fail(...)" and its local objects are
// still destroyed on the way out.
int fail(const QString& msg) {
    std::fprintf(stderr, "oku-skin-gen: %s\n", qPrintable(msg));
    return 1;
}

// True means that the path now holds exactly these bytes, whether they were written just now or
// were there before. A file that is missing or cannot be read simply counts as different.
bool writeFile(const QString& path, const QByteArray& bytes) {
    // Leave an unchanged file alone, so that its time stamp does not force a rebuild.
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) return true;
    // QSaveFile collects the data in a temporary file, and commit() puts it in place of the
    // target. A short write stops before commit(), so an earlier file at this path stays whole.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// Used for icons, which need the alpha channel that opaquePng drops. Encoding goes to memory
// because writeFile compares the bytes with those on disk before it writes.
QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// An opaque picture as a PNG the programs decode quickly: RGB rows without filters (unfiltering is
// most of the cost of reading a filtered PNG), the strongest compression, and the picture's density.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the QByteArray given to png_set_write_fn. libpng delivers a picture in
    // many pieces, so each call must append and not replace.
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Returns an empty array on any libpng error, which main treats as a failed write. Alpha is lost,
// so only pictures painted on a filled background belong here.
QByteArray opaquePng(const QImage& picture) {
    // RGB32 stores one QRgb per pixel, which is what lets the row loop below read a scan line as a
    // QRgb array.
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    // With null error handlers libpng reports an error by jumping to the png_jmpbuf set up below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failures, as it is also null when the write struct could not be
    // made.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    std::vector<png_byte> row(size_t(img.width()) * 3);
    // An error in any later libpng call lands here, and the half-written bytes are dropped. Keep
    // objects with destructors, such as row and bytes, declared above this line: the jump must not
    // skip a destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(img.width()), png_uint_32(img.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, png_uint_32(img.dotsPerMeterX()), png_uint_32(img.dotsPerMeterY()),
                 PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    // Writes the chunks that come before the pixels, so the size and density must be set by now.
    png_write_info(png, info);
    // Packs four-byte pixels into three: the pixel at x = 2 fills row bytes 6, 7 and 8. The unused
    // fourth byte of RGB32 is left out.
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            row[size_t(x) * 3] = png_byte(qRed(line[x]));
            row[size_t(x) * 3 + 1] = png_byte(qGreen(line[x]));
            row[size_t(x) * 3 + 2] = png_byte(qBlue(line[x]));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Gives every role the same start: a cleared image of the entry's size, smoothing on, and a clip
// to the image. The role draws by the same entry, so width and height must be set in it before the
// call.
QImage paint(PaintRole role, const Entry& e, QImage::Format format) {
    QImage img(e.width, e.height, format);
    // A new QImage holds undefined pixels. Without the fill, spots the role leaves unpainted would
    // differ from run to run and defeat the unchanged-file check in writeFile.
    img.fill(format == QImage::Format_RGB32 ? Qt::black : Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setClipRect(0, 0, e.width, e.height);
    role(p, e);
    // The painter must let go of the image before the image is returned.
    p.end();
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before anything is painted, because Qt's fonts need a QGuiApplication.
    QGuiApplication app(argc, argv);
    QString name, outDir, qrcPath;
    QStringList manifests;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option needs a value after it. A trailing "--out" fails the i + 1 test, falls through
        // to the "--" branch and is reported as unknown. If an option is repeated, the last value
        // counts.
        if (args[i] == "--name" && i + 1 < args.size())
            name = args[++i];
        else if (args[i] == "--out" && i + 1 < args.size())
            outDir = args[++i];
        else if (args[i] == "--qrc" && i + 1 < args.size())
            qrcPath = args[++i];
        else if (args[i].startsWith("--"))
            return fail(QStringLiteral("unknown option %1").arg(args[i]));
        else
            manifests << args[i];
    }
    if (name.isEmpty() || outDir.isEmpty() || qrcPath.isEmpty() || manifests.isEmpty())
        return fail(QStringLiteral("usage: --name NAME --out DIR --qrc FILE MANIFEST..."));

    std::vector<Entry> entries;
    for (const QString& m : manifests) {
        QFile f(m);
        if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read %1").arg(m));
        QString error;
        if (!parseManifest(QString::fromUtf8(f.readAll()), QFileInfo(m).fileName(), entries, &error))
            return fail(error);
    }

    QDir out(outDir);
    // mkpath also creates outDir itself and succeeds when the folder is already there.
    for (const char* sub : {"bitmap", "icon", "sound"})
        if (!out.mkpath(QString::fromLatin1(sub))) return fail(QStringLiteral("cannot make %1").arg(outDir));

    // The key is kind plus number: bitmap 5 and icon 5 go to different folders and may coexist,
    // but two bitmaps numbered 5 would overwrite each other.
    std::set<std::pair<int, int>> seen;
    QStringList files;  // aliases inside the resource, relative to outDir
    QByteArray means;   // "id r g b" lines: each picture's mean colour
    for (const Entry& e : entries) {
        if (!seen.insert({int(e.kind), e.id}).second)
            return fail(QStringLiteral("%1: number %2 given in two manifests").arg(e.where()).arg(e.id));
        if (e.kind == Entry::Kind::Sound) {
            SoundRole role = findSoundRole(e.role);
            if (!role) return fail(QStringLiteral("%1: unknown sound role \"%2\"").arg(e.where(), e.role));
            QString alias = QStringLiteral("sound/%1.wav").arg(e.id);
            QByteArray wave = role(e);
            if (wave.isEmpty() || !writeFile(out.filePath(alias), wave))
                return fail(QStringLiteral("%1: cannot write %2").arg(e.where(), alias));
            files << alias;
            continue;
        }
        PaintRole role = findPaintRole(e.role);
        if (!role) return fail(QStringLiteral("%1: unknown role \"%2\"").arg(e.where(), e.role));
        if (e.kind == Entry::Kind::Icon) {
            if (!out.mkpath(QStringLiteral("icon/%1").arg(e.id)))
                return fail(QStringLiteral("cannot make icon folder"));
            // Each size is painted afresh rather than scaled, from a copy of the entry that
            // carries that size. The file is named by width alone (icon 7 at 32 x 32 becomes
            // icon/7/32.png), so the sizes of one icon need different widths.
            for (const QSize& s : e.sizes) {
                Entry one = e;
                one.width = s.width();
                one.height = s.height();
                QString alias = QStringLiteral("icon/%1/%2.png").arg(e.id).arg(s.width());
                if (!writeFile(out.filePath(alias),
                               png(paint(role, one, QImage::Format_ARGB32_Premultiplied))))
                    return fail(QStringLiteral("%1: cannot write %2").arg(e.where(), alias));
                files << alias;
            }
            continue;
        }
        QImage img = paint(role, e, QImage::Format_RGB32);
        QString alias = QStringLiteral("bitmap/%1.png").arg(e.id);
        const QByteArray bytes = opaquePng(img);
        if (bytes.isEmpty() || !writeFile(out.filePath(alias), bytes))
            return fail(QStringLiteral("%1: cannot write %2").arg(e.where(), alias));
        files << alias;
        const QRgb mean = *oku::skin::sampledMeanColour(img);
        // For example, picture 12 with a mean of (40, 44, 50) adds the line "12 40 44 50". Icons
        // and sounds add none.
        means += QByteArray::number(e.id) + ' ' + QByteArray::number(qRed(mean)) + ' ' +
                 QByteArray::number(qGreen(mean)) + ' ' + QByteArray::number(qBlue(mean)) + '\n';
    }
    if (!writeFile(out.filePath(QStringLiteral("bitmap/means")), means))
        return fail(QStringLiteral("cannot write bitmap/means"));
    files << QStringLiteral("bitmap/means");

    // The alias is the path inside the resource, and the absolute path is where rcc finds the
    // file, so the .qrc may lie in any folder. With the name ClientSkin, bitmap 12 becomes
    // /ClientSkin/bitmap/12.png.
    QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/" + name.toUtf8() + "\">\n";
    for (const QString& alias : files)
        qrc += "  <file alias=\"" + alias.toUtf8() + "\">" +
               out.absoluteFilePath(alias).toHtmlEscaped().toUtf8() + "</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    // Written last, so a run that fails earlier leaves the previous list untouched, and a new list
    // names only files that were written.
    if (!writeFile(qrcPath, qrc)) return fail(QStringLiteral("cannot write %1").arg(qrcPath));
    return 0;
}
