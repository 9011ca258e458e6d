// Generator role "keyboard": the on-screen keyboard's pictures, drawn from its key table so that every
// face lies where the hit test finds its key. By number: 14002 and 14003 the English and the Korean
// picture, 14012 an ordinary key lit (a blank face), the others a special key lit at its own size.
#include <QString>

#include "libs/keyboard/KeyTable.h"
#include "skins/generator/Roles.h"
#include "skins/generator/Theme.h"

namespace oku::skin::gen {
namespace {

namespace kb = oku::keyboard;

constexpr double kRadius = 4;

QRectF faceRect(const kb::Rect& r) {
    // One pixel of key bed stays around every face, so neighbouring keys never touch.
    return QRectF(r.x + 1, r.y + 1, r.w - 2, r.h - 2);
}

QString jamoText(char32_t c) {
    return c ? QString::fromUcs4(&c, 1) : QString();
}

// The key bed behind the keys: the ground every face (and every lit image) is drawn on.
QColor bedColour() {
    return palette::kPanelBottom.darker(120);
}

void specialFace(QPainter& p, const kb::SpecialKey& k, const QRectF& r, FaceState s) {
    const Tone t = tone("graphite");
    QRectF c = face(p, r, s, t, kRadius);
    const QColor colour = labelColour(s, t);
    if (k.code == kb::kBackspace) {
        glyph(p, QRectF(c.center().x() - 9, c.center().y() - 8, 18, 16), QStringLiteral("left"), colour);
        return;
    }
    QString text = QString::fromUtf8(k.label);
    if (text.isEmpty()) return;
    // Wide keys keep their label to the left, as on a real keyboard; the small ones centre it.
    const bool wide = c.width() > 60 && k.code != kb::kSpace;
    QRectF area = wide ? c.adjusted(6, 0, -4, 0) : c;
    label(p, area, text, colour, 12, wide ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter));
}

void charFace(QPainter& p, const kb::CharKey& k, const QRectF& r, bool korean) {
    const Tone t = tone("graphite");
    QRectF c = face(p, r, FaceState::Normal, t, kRadius);
    const QColor colour = labelColour(FaceState::Normal, t);
    const bool letter = k.normal >= 'a' && k.normal <= 'z';
    if (!letter) {
        // Two legends: the shifted character above the plain one.
        label(p, QRectF(c.left(), c.top() + 1, c.width(), c.height() / 2 - 1), QString(QChar(k.shifted)),
              palette::kEngrave, 12);
        label(p, QRectF(c.left(), c.center().y(), c.width(), c.height() / 2 - 2), QString(QChar(k.normal)),
              colour, 13);
        return;
    }
    const QString latin(QChar(k.shifted));
    if (!korean) {
        label(p, c, latin, colour, 17);
        return;
    }
    // The Korean picture: the jamo large, the Latin letter small in the corner, and a doubled jamo (the
    // one Shift gives) small at the top right.
    label(p, c.adjusted(3, 7, -1, 1), jamoText(k.jamo), colour, 26);
    label(p, QRectF(c.left() + 1, c.top(), 12, 12), latin, palette::kEngrave, 9,
          Qt::AlignLeft | Qt::AlignTop);
    if (k.jamoShifted != k.jamo)
        label(p, QRectF(c.right() - 17, c.top() - 1, 17, 17), jamoText(k.jamoShifted), palette::kAccentLight,
              16, Qt::AlignRight | Qt::AlignTop);
}

void picture(QPainter& p, bool korean) {
    const QRectF all(0, 0, kb::kWidth, kb::kHeight);
    panel(p, all);

    // The title line: a darker band with the window's name and an accent rule below it.
    const QRectF title(kb::kTitleBar.x, kb::kTitleBar.y, kb::kTitleBar.w, kb::kTitleBar.h);
    p.fillRect(title, QColor(0, 0, 0, 70));
    QLinearGradient rule(QPointF(0, 0), QPointF(title.width(), 0));
    QColor faint = palette::kAccent;
    faint.setAlpha(30);
    rule.setColorAt(0, faint);
    rule.setColorAt(0.5, palette::kAccent);
    rule.setColorAt(1, faint);
    p.fillRect(QRectF(0, title.bottom() - 2, title.width(), 2), rule);
    label(p, title.adjusted(10, 1, 0, -2), QString::fromLatin1(kb::kTitle), QColor(214, 222, 230), 13,
          Qt::AlignLeft | Qt::AlignVCenter);
    label(p, title.adjusted(0, 1, -10, -2),
          korean ? QStringLiteral("\ud55c\uae00") : QStringLiteral("ENGLISH"), palette::kAccentLight, 10,
          Qt::AlignRight | Qt::AlignVCenter);

    // The edit box sits in a well; the program's edit control covers its inside.
    const kb::Rect& e = kb::kEditBox;
    well(p, QRectF(e.x - 2, e.y - 2, e.w + 4, e.h + 4), 3);

    // The key bed, then the keys on it.
    QRectF bed(0, 59, kb::kWidth, kb::kHeight - 59);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(8, 9, 11), 1));
    p.setBrush(bedColour());
    p.drawRoundedRect(bed.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(QColor(0, 0, 0, 110), 1));
    p.drawLine(QPointF(3, bed.top() + 1.5), QPointF(bed.right() - 3, bed.top() + 1.5));
    p.restore();

    for (const kb::CharRow& row : kb::kCharRows)
        for (size_t i = 0; i < row.keys.size(); ++i)
            charFace(p, row.keys[i],
                     faceRect({row.faceX0 + kb::kPitch * int(i), row.faceY, kb::kPitch, kb::kPitch}), korean);
    for (const kb::SpecialKey& k : kb::kSpecialKeys) specialFace(p, k, faceRect(k.face), FaceState::Normal);
}

void keyboardRole(QPainter& p, const Entry& e) {
    if (e.id == kb::kEnglishPicture || e.id == kb::kKoreanPicture) {
        picture(p, e.id == kb::kKoreanPicture);
        return;
    }
    // A lit image covers the key's whole place: what the picture has there, with the face lit. The
    // ordinary key's image serves every key, so it has plain bed around its face.
    const QRectF r(1, 1, e.width - 2, e.height - 2);
    if (e.id == kb::kKeyLit) {
        p.fillRect(QRectF(0, 0, e.width, e.height), bedColour());
        face(p, r, FaceState::Lit, tone("graphite"), kRadius);
        return;
    }
    const kb::SpecialKey* k = kb::specialByBitmap(e.id);
    if (!k) return;
    // No letter key reaches into a special key's place, so the English picture serves both.
    p.save();
    p.translate(-k->face.x, -k->face.y);
    picture(p, false);
    p.restore();
    specialFace(p, *k, r, FaceState::Lit);
}

const RoleRegistrar kKeyboard("keyboard", keyboardRole);

}  // namespace
}  // namespace oku::skin::gen
