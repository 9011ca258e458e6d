// oku-skin-gen: draws a skin's pictures, icons and sounds from its manifests and writes them with a
// Qt resource list for rcc.
//
//   oku-skin-gen --name ClientSkin --out <dir> --qrc <file.qrc> <manifest>...
//
// Runs on the offscreen platform (QT_QPA_PLATFORM=offscreen); fails with file:line on any fault.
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

#include "skins/generator/Manifest.h"
#include "skins/generator/Roles.h"

using namespace oku::skin::gen;

namespace {

int fail(const QString& msg) {
    std::fprintf(stderr, "oku-skin-gen: %s\n", qPrintable(msg));
    return 1;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    // Leave an unchanged file alone, so that its time stamp does not force a rebuild.
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) return true;
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

QImage paint(PaintRole role, const Entry& e, QImage::Format format) {
    QImage img(e.width, e.height, format);
    img.fill(format == QImage::Format_RGB32 ? Qt::black : Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setClipRect(0, 0, e.width, e.height);
    role(p, e);
    p.end();
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QString name, outDir, qrcPath;
    QStringList manifests;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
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
    for (const char* sub : {"bitmap", "icon", "sound"})
        if (!out.mkpath(QString::fromLatin1(sub))) return fail(QStringLiteral("cannot make %1").arg(outDir));

    std::set<std::pair<int, int>> seen;
    QStringList files;  // aliases inside the resource, relative to outDir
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
        if (!writeFile(out.filePath(alias), png(img)))
            return fail(QStringLiteral("%1: cannot write %2").arg(e.where(), alias));
        files << alias;
    }

    QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/" + name.toUtf8() + "\">\n";
    for (const QString& alias : files)
        qrc += "  <file alias=\"" + alias.toUtf8() + "\">" +
               out.absoluteFilePath(alias).toHtmlEscaped().toUtf8() + "</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    if (!writeFile(qrcPath, qrc)) return fail(QStringLiteral("cannot write %1").arg(qrcPath));
    return 0;
}
