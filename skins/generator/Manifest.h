// The manifest of a skin's generated resources: one line per picture, icon or sound.
//
//   # comment (a '#' that begins a word; inside a word it is part of it, as in colour=#40d060)
//   3019 270x574 panel wells="88,42,102,37;..." accent=blue
//   3098-3121 30x10 slot state=off|current|on label={k/3+1}
//   icon 3136 32x32,16x16 appicon letter=C
//   sound 3143 alarm
//
// A line is [kind] numbers size role attributes. The kind is "icon" or "sound" (a picture when left
// out); numbers are one number or a range A-B; the size is WxH (icons: a comma list of sizes; sounds:
// none); attributes are key=value, the value quoted when it holds blanks (\n in quotes breaks a line). On a
// range line a value with
// "|" is a list whose k-th item (cyclic) goes to the k-th number, and {expr} is replaced by a number:
// k (0-based place in the range) or n (k + 1), then any of /D %D *D +D -D applied left to right.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>
#include <map>
#include <vector>

namespace oku::skin::gen {

struct Entry {
    enum class Kind { Bitmap, Icon, Sound };
    Kind kind = Kind::Bitmap;
    int id = 0;
    int width = 0;
    int height = 0;
    std::vector<QSize> sizes;  // icons
    QString role;
    std::map<QString, QString> attrs;
    QString file;
    int line = 0;

    bool has(const QString& key) const { return attrs.count(key) != 0; }
    QString attr(const QString& key, const QString& fallback = {}) const;
    int intAttr(const QString& key, int fallback = 0) const;
    double realAttr(const QString& key, double fallback = 0) const;
    // "#rrggbb", a name Qt knows, or "r,g,b".
    QColor colorAttr(const QString& key, const QColor& fallback = {}) const;
    // "x,y,w,h;x,y,w,h" (an optional ":text" after each is dropped; see labelledRects).
    std::vector<QRectF> rectsAttr(const QString& key) const;
    // "x,y,w,h:text;..." rectangles each with a caption.
    std::vector<std::pair<QRectF, QString>> labelledRects(const QString& key) const;
    QString where() const;  // "file:line"
};

// Parses a manifest's text; appends its entries to `out` in order. False with a message naming the
// file and line on the first fault (bad syntax, size out of 1..4096, a number given twice).
bool parseManifest(const QString& text, const QString& fileName, std::vector<Entry>& out, QString* error);

}  // namespace oku::skin::gen
