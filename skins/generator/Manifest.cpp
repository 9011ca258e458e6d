/*
 * Turns manifest text into Entry records. parseManifest takes the text line by line: tokenize cuts
 * a line into words, the leading words give kind, numbers, size and role, and the rest become
 * attribute lists split by splitList. The line is then expanded into one Entry per number, with
 * substitute and evalExpr working out the braces for that number. Attributes stay strings in the
 * Entry; its accessors convert them on request and use the caller's fallback where a value is
 * missing or unreadable.
 */
#include "skins/generator/Manifest.h"

#include <QRegularExpression>
#include <QStringList>
#include <set>

namespace oku::skin::gen {

namespace {

constexpr int kMaxSide = 4096;
// Counts the numbers on one line: 1-1024 passes, 1-1025 is refused.
constexpr int kMaxRange = 1024;

// Splits a line into tokens at blanks; a double-quoted part keeps its blanks (quotes removed; inside
// it \n is a line break and \" a quote). A '#' that begins a token starts a comment (inside a token it
// is a colour: colour=#40d060).
bool tokenize(const QString& line, QStringList& tokens, QString* error) {
    QString cur;
    bool inQuote = false, have = false, escaped = false;
    for (QChar c : line) {
        if (inQuote) {
            if (escaped) {
                cur += c == 'n' ? QChar('\n') : c;
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inQuote = false;
            } else {
                cur += c;
            }
            continue;
        }
        if (c == '#' && !have) break;
        if (c == '"') {
            inQuote = true;
            // Set apart from cur so that an empty pair of quotes still makes a token. A quote does
            // not end a word either: label="a b" is one token, label=a b.
            have = true;
        } else if (c.isSpace()) {
            if (have) tokens << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    // Quotes cannot run on to the next line, since the caller passes one line at a time.
    if (inQuote) {
        *error = QStringLiteral("unterminated quote");
        return false;
    }
    if (have) tokens << cur;
    return true;
}

// Five digits at most keep toInt from overflowing; the range check then refuses sizes such as 0x10
// or 4097x1. On failure size is left untouched.
bool parseSize(const QString& text, QSize& size) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    auto m = re.match(text);
    if (!m.hasMatch()) return false;
    int w = m.captured(1).toInt(), h = m.captured(2).toInt();
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
    size = QSize(w, h);
    return true;
}

// Splits at '|' that are not inside braces.
QStringList splitList(const QString& v) {
    QStringList parts;
    QString cur;
    int depth = 0;
    for (QChar c : v) {
        if (c == '{') ++depth;
        // A stray closing brace must not take the depth below zero, or later bars would no longer
        // split.
        if (c == '}' && depth > 0) --depth;
        if (c == '|' && depth == 0) {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Added even when empty, so the result has at least one item and parseManifest can take a
    // remainder by its size.
    parts << cur;
    return parts;
}

// Works strictly left to right, without operator precedence: n+2*3 at k = 0 gives (1+2)*3 = 9.
// Division drops the fraction, and a zero divisor fails the expression.
bool evalExpr(const QString& expr, int k, long long& value) {
    static const QRegularExpression re(QStringLiteral("^([kn])((?:[-+*/%]\\d{1,6})*)$"));
    auto m = re.match(QString(expr).remove(' '));
    if (!m.hasMatch()) return false;
    value = m.captured(1) == "k" ? k : k + 1;
    static const QRegularExpression op(QStringLiteral("([-+*/%])(\\d{1,6})"));
    for (auto it = op.globalMatch(m.captured(2)); it.hasNext();) {
        auto o = it.next();
        long long d = o.captured(2).toLongLong();
        switch (o.captured(1)[0].toLatin1()) {
            case '+':
                value += d;
                break;
            case '-':
                value -= d;
                break;
            case '*':
                value *= d;
                break;
            case '/':
                if (d == 0) return false;
                value /= d;
                break;
            case '%':
                if (d == 0) return false;
                value %= d;
                break;
        }
    }
    return true;
}

// Copies text outside braces as it is: cam{n} at k = 4 gives cam5. An unclosed brace or a bad
// expression fails the whole value, and out may then be partly filled.
bool substitute(const QString& v, int k, QString& out, QString* error) {
    out.clear();
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] != '{') {
            out += v[i];
            continue;
        }
        int close = v.indexOf('}', i);
        long long value = 0;
        if (close < 0 || !evalExpr(v.mid(i + 1, close - i - 1), k, value)) {
            *error = QStringLiteral("bad expression in \"%1\"").arg(v);
            return false;
        }
        out += QString::number(value);
        i = close;
    }
    return true;
}

}  // namespace

// The fallback is for a missing key; a key given with an empty value returns the empty string.
QString Entry::attr(const QString& key, const QString& fallback) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? fallback : it->second;
}

// A missing key reads as an empty string, which toInt rejects, so it takes the same path to the
// fallback as a malformed number like 12px.
int Entry::intAttr(const QString& key, int fallback) const {
    bool ok = false;
    int v = attr(key).toInt(&ok);
    return ok ? v : fallback;
}

double Entry::realAttr(const QString& key, double fallback) const {
    bool ok = false;
    double v = attr(key).toDouble(&ok);
    return ok ? v : fallback;
}

QColor Entry::colorAttr(const QString& key, const QColor& fallback) const {
    QString v = attr(key);
    if (v.isEmpty()) return fallback;
    QStringList rgb = v.split(',');
    if (rgb.size() == 3) return QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
    QColor c = QColor::fromString(v);
    return c.isValid() ? c : fallback;
}

std::vector<std::pair<QRectF, QString>> Entry::labelledRects(const QString& key) const {
    std::vector<std::pair<QRectF, QString>> out;
    for (const QString& item : attr(key).split(';', Qt::SkipEmptyParts)) {
        QString geometry = item.section(':', 0, 0);
        // Takes everything after the first colon, so a caption may contain colons itself:
        // 1,2,3,4:10:30 has the caption 10:30.
        QString text = item.section(':', 1);
        QStringList f = geometry.split(',');
        // An item without exactly four numbers is skipped, so positions in the result can differ
        // from those in the attribute.
        if (f.size() != 4) continue;
        out.push_back({QRectF(f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble()), text});
    }
    return out;
}

std::vector<QRectF> Entry::rectsAttr(const QString& key) const {
    std::vector<QRectF> out;
    for (auto& r : labelledRects(key)) out.push_back(r.first);
    return out;
}

QString Entry::where() const {
    return QStringLiteral("%1:%2").arg(file).arg(line);
}

bool parseManifest(const QString& text, const QString& fileName, std::vector<Entry>& out, QString* error) {
    // The helpers write their message through the pointer unchecked, while error may be null; this
    // local string stands between them.
    QString why;
    // Kind is part of the key, so an icon and a picture may share a number. The set lives for one
    // call, so numbers repeated across two calls are not noticed.
    std::set<std::pair<int, int>> seen;  // (kind, id)
    const QStringList lines = text.split('\n');
    for (int ln = 0; ln < lines.size(); ++ln) {
        auto fail = [&](const QString& msg) {
            if (error) *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(ln + 1).arg(msg);
            return false;
        };
        QStringList t;
        if (!tokenize(lines[ln], t, &why)) return fail(why);
        if (t.isEmpty()) continue;

        Entry base;
        base.file = fileName;
        base.line = ln + 1;
        int pos = 0;
        // pos moves on only when a kind word is present, so the numbers are in t[0] for a picture
        // and in t[1] otherwise.
        if (t[0] == "icon" || t[0] == "sound") {
            base.kind = t[0] == "icon" ? Entry::Kind::Icon : Entry::Kind::Sound;
            ++pos;
        }
        if (pos >= t.size()) return fail(QStringLiteral("number missing"));
        // Nine digits at most fit an int, so the conversions below cannot overflow.
        static const QRegularExpression idRe(QStringLiteral("^(\\d{1,9})(?:-(\\d{1,9}))?$"));
        auto idm = idRe.match(t[pos++]);
        if (!idm.hasMatch()) return fail(QStringLiteral("bad number \"%1\"").arg(t[pos - 1]));
        int first = idm.captured(1).toInt();
        int last = idm.captured(2).isEmpty() ? first : idm.captured(2).toInt();
        if (last < first || last - first >= kMaxRange) return fail(QStringLiteral("bad range"));

        if (base.kind == Entry::Kind::Bitmap) {
            QSize s;
            if (pos >= t.size() || !parseSize(t[pos++], s))
                return fail(QStringLiteral("bad or missing size"));
            base.width = s.width();
            base.height = s.height();
        } else if (base.kind == Entry::Kind::Icon) {
            if (pos >= t.size()) return fail(QStringLiteral("icon sizes missing"));
            for (const QString& part : t[pos++].split(',')) {
                QSize s;
                if (!parseSize(part, s)) return fail(QStringLiteral("bad icon size \"%1\"").arg(part));
                base.sizes.push_back(s);
            }
            // split returns at least one part and a bad part has already returned, so sizes is not
            // empty here.
            base.width = base.sizes.front().width();
            base.height = base.sizes.front().height();
        }
        if (pos >= t.size()) return fail(QStringLiteral("role missing"));
        base.role = t[pos++];

        std::map<QString, QStringList> lists;
        for (; pos < t.size(); ++pos) {
            int eq = t[pos].indexOf('=');
            // Refuses a word without an equals sign and one with nothing before it. The first sign
            // divides, so the value may hold more of them; a repeated key replaces the earlier
            // one.
            if (eq <= 0) return fail(QStringLiteral("expected key=value, got \"%1\"").arg(t[pos]));
            lists[t[pos].left(eq)] = splitList(t[pos].mid(eq + 1));
        }

        for (int id = first; id <= last; ++id) {
            Entry e = base;
            e.id = id;
            int k = id - first;
            for (auto& [key, values] : lists) {
                QString v;
                // For 3098-3121 with state=off|current|on, number 3101 has k = 3 and 3 % 3 = 0, so
                // it gets off again; {k/3+1} gives it 2. A single number has k = 0 and takes the
                // first item.
                if (!substitute(values[k % values.size()], k, v, &why)) return fail(why);
                e.attrs[key] = v;
            }
            if (!seen.insert({int(e.kind), id}).second)
                return fail(QStringLiteral("number %1 given twice").arg(id));
            // Appended at once, so entries finished before a later fault stay in out even though
            // the call returns false.
            out.push_back(std::move(e));
        }
    }
    return true;
}

}  // namespace oku::skin::gen
