/*
 * Paints the shared building blocks of the skin: plates, wells, LCD grounds, button faces, lamps,
 * symbols and fitted text. A role usually turns attribute text into a state and a tone, has the
 * face drawn, and places text and symbols in the rectangle it gets back. Symbols come from a table
 * of small drawing functions that work in fractions of their rectangle, so one description serves
 * every size. The public drawing functions save and restore the painter, which lets callers
 * combine them in any order without leaking pens, brushes or transforms.
 */
#include "skins/generator/Theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <functional>
#include <map>

namespace oku::skin::gen {

// Several words map to one state, so entries can use the term that suits their control. An empty
// or unknown name is not an error and gives Normal.
FaceState parseState(const QString& name) {
    if (name == "pressed" || name == "down" || name == "selected") return FaceState::Pressed;
    if (name == "disabled") return FaceState::Disabled;
    if (name == "focus") return FaceState::Focus;
    if (name == "lit" || name == "on" || name == "checked") return FaceState::Lit;
    return FaceState::Normal;
}

// Returns the upper, lower, border and label colours that face() and labelColour() work with.
// Names are matched exactly.
Tone tone(const QString& name) {
    if (name == "red") return {QColor(196, 66, 58), QColor(120, 30, 26), QColor(52, 14, 12), palette::kLabel};
    if (name == "green")
        return {QColor(86, 168, 92), QColor(38, 98, 46), QColor(16, 42, 20), palette::kLabel};
    if (name == "blue")
        return {QColor(78, 146, 206), QColor(32, 82, 138), QColor(12, 34, 60), palette::kLabel};
    if (name == "amber")
        return {QColor(226, 164, 58), QColor(150, 96, 20), QColor(64, 40, 8), palette::kLabel};
    // The grey default serves an empty name, "graphite" and anything else not listed above.
    return {QColor(108, 117, 128), QColor(50, 56, 63), QColor(20, 23, 27), palette::kLabel};
}

QFont font(double pixelSize, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // Sizes are often computed from a height and may come out tiny or negative, while QFont needs
    // a pixel size above zero; 4 is the floor. Fractions are rounded, so 10.4 and 10 give the same
    // font.
    f.setPixelSize(qMax(4, qRound(pixelSize)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// With vertical set, the shading runs from left to right and the grain from top to bottom;
// otherwise it is the other way round. The plate thus looks like one sheet turned by 90 degrees.
void panel(QPainter& p, const QRectF& r, bool vertical, const QColor& top, const QColor& bottom) {
    p.save();
    QLinearGradient g(r.topLeft(), vertical ? r.topRight() : r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(0.5, top.darker(112));
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
    // Fine brushed lines: a faint alternating pattern across the grain.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The grain lines run over the length and are stacked one per pixel over the other dimension.
    // Antialiasing is off so that each line fills exactly one row or column.
    const int length = vertical ? int(r.height()) : int(r.width());
    const int across = vertical ? int(r.width()) : int(r.height());
    for (int i = 0; i < across; ++i) {
        // Gives -6, -4, -2, 0, 2, 4, 6, -5 and so on, repeating after 13 lines. Positive values
        // lighten and negative ones darken, with an alpha of at most 12. As it depends on i alone,
        // the same entry gives the same picture on every run.
        int shade = ((i * 7919) % 13) - 6;  // fixed pseudo-random grain
        QColor c = shade > 0 ? QColor(255, 255, 255, shade * 2) : QColor(0, 0, 0, -shade * 2);
        p.setPen(c);
        if (vertical)
            p.drawLine(QPointF(r.left() + i, r.top()), QPointF(r.left() + i, r.top() + length));
        else
            p.drawLine(QPointF(r.left(), r.top() + i), QPointF(r.left() + length, r.top() + i));
    }
    // Outer bevel.
    p.setPen(QColor(255, 255, 255, 40));
    // QRectF::right() and bottom() lie one past the last pixel, hence the - 1. Light edges at the
    // top and left with dark ones at the bottom and right make the plate look raised.
    p.drawLine(r.topLeft(), QPointF(r.right() - 1, r.top()));
    p.drawLine(r.topLeft(), QPointF(r.left(), r.bottom() - 1));
    p.setPen(QColor(0, 0, 0, 90));
    p.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right() - 1, r.bottom() - 1));
    p.drawLine(QPointF(r.right() - 1, r.top()), QPointF(r.right() - 1, r.bottom() - 1));
    p.restore();
}

void well(QPainter& p, const QRectF& r, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel inwards puts a 1 pixel pen on pixel centres; on the whole coordinates the
    // antialiased line would smear over two pixels.
    QRectF outer = r.adjusted(0.5, 0.5, -0.5, -0.5);
    // Light lip below and right, as if the panel edge catches the light.
    p.setPen(QPen(QColor(255, 255, 255, 46), 1));
    p.setBrush(Qt::NoBrush);
    // The lip is drawn before the well and slightly offset, so the filled shape then covers all of
    // it but a thin sliver at the lower right.
    p.drawRoundedRect(outer.translated(0.5, 1), radius, radius);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, palette::kWellTop);
    g.setColorAt(1, palette::kWellBottom);
    p.setBrush(g);
    p.setPen(QPen(QColor(8, 9, 11), 1));
    p.drawRoundedRect(outer, radius, radius);
    // Inner shadow along the top edge.
    p.setPen(QPen(QColor(0, 0, 0, 110), 1));
    // Stops short of both ends by the radius, so the straight line does not cut across the rounded
    // corners.
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    p.restore();
}

// The dark copy lies one pixel above the light text, the reverse of the shadow in label(). That
// makes the letters look cut into the plate instead of standing on it.
void engrave(QPainter& p, const QRectF& r, const QString& text, double pixelSize, int align) {
    p.save();
    p.setFont(font(pixelSize));
    p.setPen(QColor(0, 0, 0, 150));
    p.drawText(r.translated(0, -1), align, text);
    p.setPen(palette::kEngrave);
    p.drawText(r, align, text);
    p.restore();
}

void groove(QPainter& p, const QRectF& r, const QString& caption) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The right and bottom give up a pixel more than the left and top, because the light line is
    // drawn one pixel further right and down and must still lie inside r.
    QRectF a = r.adjusted(0.5, 0.5, -1.5, -1.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawRoundedRect(a.translated(1, 1), 4, 4);
    p.setPen(QPen(QColor(0, 0, 0, 130), 1));
    p.drawRoundedRect(a, 4, 4);
    if (!caption.isEmpty()) {
        QFont f = font(9);
        QFontMetricsF fm(f);
        // Measured with the font size that engrave() is given below; change both together. The
        // extra 8 pixels leave 4 on each side of the text.
        double w = fm.horizontalAdvance(caption) + 8;
        // The caption box is 12 high and centred on the top line, so it rises 6 pixels above r.
        // Whoever places a groove has to leave that room.
        QRectF cap(r.left() + 8, r.top() - 6, w, 12);
        // The caption sits on the panel: clear the line behind it with the panel's own tone.
        p.setPen(Qt::NoPen);
        QColor under = palette::kPanelTop.darker(108);
        p.setBrush(under);
        // Only the middle 4 pixels of the box are painted over, enough to hide both groove lines
        // behind the text.
        p.drawRect(cap.adjusted(0, 4, 0, -4));
        engrave(p, cap, caption, 9, Qt::AlignCenter);
    }
    p.restore();
}

void lcd(QPainter& p, const QRectF& r, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QRectF a = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, palette::kLcdTop);
    g.setColorAt(1, palette::kLcdBottom);
    p.setBrush(g);
    p.setPen(QPen(QColor(40, 46, 40), 1));
    p.drawRoundedRect(a, radius, radius);
    // Glass sheen over the upper half.
    QLinearGradient s(r.topLeft(), QPointF(r.left(), r.center().y()));
    s.setColorAt(0, QColor(255, 255, 255, 70));
    s.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(s);
    // Kept a pixel inside the border so that the border colour is not lightened.
    p.drawRoundedRect(a.adjusted(1, 1, -1, -a.height() / 2), radius, radius);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.drawLine(QPointF(a.left() + radius, a.top() + 1.5), QPointF(a.right() - radius, a.top() + 1.5));
    p.restore();
}

// Has to stay in step with the fills in face(): the lit face is pale blue and needs dark text, and
// the others are dark enough for light text. Normal and Focus both use the tone's own label
// colour.
QColor labelColour(FaceState state, const Tone& t) {
    switch (state) {
        case FaceState::Pressed:
            return palette::kAccentLight;
        case FaceState::Disabled:
            return palette::kLabelDisabled;
        case FaceState::Lit:
            return QColor(14, 36, 56);
        default:
            return t.label;
    }
}

// Paints the button body and returns the area left for its content. A 40 x 20 face at the origin
// returns (2.5, 2.5) with a size of 35 x 15; pressed, it returns the same size at (3.5, 3.5).
// Callers should place text and symbols by this rectangle so that they sink with the button.
QRectF face(QPainter& p, const QRectF& r, FaceState state, const Tone& t, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Faces are drawn on the panel tone so that the rounded corners blend with the background.
    p.fillRect(r, palette::kPanelBottom.darker(120));
    QRectF a = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    QColor top = t.top, bottom = t.bottom, border = t.border;
    switch (state) {
        case FaceState::Pressed:
            // The shading is turned over: the dark lower colour is now at the top, which makes the
            // face look pushed in.
            g.setColorAt(0, bottom.darker(135));
            g.setColorAt(1, top.darker(115));
            break;
        case FaceState::Disabled: {
            // Keeps the hue, takes a quarter of the saturation and the mean brightness of both
            // ends. For the red tone the brightness is (196 + 120) / 2 = 158. The button turns
            // greyish but its tone can still be recognised.
            QColor flat =
                QColor::fromHsv(top.hsvHue(), top.hsvSaturation() / 4, (top.value() + bottom.value()) / 2);
            g.setColorAt(0, flat.darker(105));
            g.setColorAt(1, flat.darker(125));
            border = border.lighter(150);
            break;
        }
        case FaceState::Lit:
            // The lit fill is fixed and ignores the tone, so lit buttons look alike whatever their
            // normal colour.
            g.setColorAt(0, QColor(196, 230, 255));
            g.setColorAt(0.5, QColor(126, 196, 244));
            g.setColorAt(1, QColor(70, 150, 220));
            border = QColor(18, 52, 82);
            break;
        default:
            g.setColorAt(0, top);
            // The two stops at 0.48 and 0.52 lie close together and make a sharp step across the
            // middle, which reads as a glossy upper half.
            g.setColorAt(0.48, top.darker(118));
            g.setColorAt(0.52, bottom.lighter(112));
            g.setColorAt(1, bottom);
            break;
    }
    p.setBrush(g);
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(a, radius, radius);

    // One pixel inside the border, so the edge lines below do not cover it.
    QRectF in = a.adjusted(1, 1, -1, -1);
    p.setBrush(Qt::NoBrush);
    // A pressed face gets only a shadow under its upper edge. A disabled one gets no edge lines at
    // all and so looks flat.
    if (state == FaceState::Pressed) {
        p.setPen(QPen(QColor(0, 0, 0, 120), 1));
        p.drawLine(QPointF(in.left() + radius - 1, in.top() + 0.5),
                   QPointF(in.right() - radius + 1, in.top() + 0.5));
    } else if (state != FaceState::Disabled) {
        // Highlight along the upper edge, shade along the lower one.
        p.setPen(QPen(QColor(255, 255, 255, state == FaceState::Lit ? 150 : 80), 1));
        p.drawLine(QPointF(in.left() + radius - 1, in.top() + 0.5),
                   QPointF(in.right() - radius + 1, in.top() + 0.5));
        p.setPen(QPen(QColor(0, 0, 0, 70), 1));
        p.drawLine(QPointF(in.left() + radius - 1, in.bottom() - 0.5),
                   QPointF(in.right() - radius + 1, in.bottom() - 0.5));
    }
    // Two rings, a solid one and a fainter one inside it. Each radius shrinks with its ring, 4
    // giving 3 and 2, and stays at least 1 so that small radii do not turn into square corners.
    if (state == FaceState::Focus) {
        p.setPen(QPen(palette::kAccentLight, 1));
        p.drawRoundedRect(in.adjusted(0.5, 0.5, -0.5, -0.5), qMax(1.0, radius - 1), qMax(1.0, radius - 1));
        p.setPen(
            QPen(QColor(palette::kAccent.red(), palette::kAccent.green(), palette::kAccent.blue(), 110), 1));
        p.drawRoundedRect(in.adjusted(1.5, 1.5, -1.5, -1.5), qMax(1.0, radius - 2), qMax(1.0, radius - 2));
    }
    p.restore();
    QRectF c = a.adjusted(2, 2, -2, -2);
    // Applied after the painting, so the face stays where it is and only the content moves.
    if (state == FaceState::Pressed) c.translate(1, 1);
    return c;
}

// Fits text into r in a fixed order: cap the size by the height, break the line if that helps,
// shrink until the lines fit the height, narrow the letters to 78% at most, and only then shrink
// further for the width. Keeping this order saves the letter height for as long as possible.
void label(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, double pixelSize,
           int align, bool shadow) {
    // Nothing can be read in less than 2 pixels, and the early return also keeps a zero or
    // negative width out of the ratios below.
    if (text.isEmpty() || r.width() < 2 || r.height() < 2) return;
    p.save();
    double px = qMin(pixelSize, r.height());
    QFont f = font(px);
    // Two words that would have to shrink much on one line go on two lines when the height allows.
    QString shown = text;
    // Text that brings its own line breaks is left as it is. The height of 18 is the least at
    // which two lines are tried.
    if (!text.contains('\n') && text.contains(' ') && r.height() >= 18) {
        QFontMetricsF fm(f);
        // Breaks only when even the strongest narrowing, 78%, would leave the line too wide.
        if (fm.horizontalAdvance(text) * 0.78 > r.width()) {
            // Looks for the space nearest to the middle; of two equally near, the first is kept.
            // "Set up page" has 11 characters, so the middle is 5 and the space at 6 wins over the
            // one at 3, giving "Set up" and "page".
            int mid = text.size() / 2, best = -1;
            for (int i = 0; i < text.size(); ++i)
                if (text[i] == ' ' && (best < 0 || qAbs(i - mid) < qAbs(best - mid))) best = i;
            // The check for a space above guarantees that best is set here. Replacing the space
            // keeps the length, and only one break is made, so there are at most two lines.
            shown[best] = '\n';
        }
    }
    const QStringList lines = shown.split('\n');
    auto widest = [&](const QFont& fo) {
        QFontMetricsF fm(fo);
        double w = 0;
        for (const QString& l : lines) w = qMax(w, fm.horizontalAdvance(l));
        return w;
    };
    // The loop after this allows 2 pixels of excess, because a font's line height includes space
    // that most letters do not fill. It stops once the size is down to 5 or less, so text in a
    // very low box may stick out rather than become unreadable.
    auto tall = [&](const QFont& fo) { return QFontMetricsF(fo).height() * lines.size(); };
    while (px > 5 && tall(f) > r.height() + 2) f = font(--px);
    double w = widest(f);
    double squeeze = 1;
    if (w > r.width()) {
        // A text 100 wide in a box of 80 is narrowed to 0.8 and keeps its size. At 120 the ratio
        // would be 0.67, so 0.78 is used and the font shrinks until the text measures about 102 or
        // less.
        squeeze = qMax(0.78, r.width() / w);
        while (px > 5 && w * squeeze > r.width()) {
            f = font(--px);
            w = widest(f);
        }
    }
    p.setFont(f);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Narrow by scaling about the rectangle's centre line.
    QRectF box = r;
    if (squeeze < 1) {
        // Moving to the centre line, scaling and moving back leaves the centre fixed, so the text
        // does not slide sideways.
        p.translate(r.center().x(), 0);
        p.scale(squeeze, 1);
        p.translate(-r.center().x(), 0);
        // The box is widened by the inverse factor, so that after scaling it covers exactly r
        // again: 78 wide at 0.78 becomes 100. Without this, text aligned left or right would end
        // up away from the edge.
        box = QRectF(r.center().x() - r.width() / (2 * squeeze), r.top(), r.width() / squeeze, r.height());
    }
    if (shadow) {
        // Light text gets a dark shadow and dark text a pale one, as on the lit face, where a dark
        // shadow would only thicken the letters.
        QColor sc = colour.lightness() > 128 ? QColor(0, 0, 0, 150) : QColor(255, 255, 255, 110);
        p.setPen(sc);
        p.drawText(box.translated(0, 1), align, shown);
    }
    p.setPen(colour);
    p.drawText(box, align, shown);
    p.restore();
}

namespace {

using GlyphFn = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Maps fractions to pixels: 0, 0 is the top left corner and 1, 1 the bottom right. In a 20 x 20
// rectangle at (10, 0) the point (0.5, 0.25) is (20, 5). The symbols below give their coordinates
// in this form.
QPointF at(const QRectF& r, double x, double y) {
    return {r.left() + x * r.width(), r.top() + y * r.height()};
}

QPolygonF poly(const QRectF& r, std::initializer_list<std::pair<double, double>> pts) {
    QPolygonF out;
    for (auto& [x, y] : pts) out << at(r, x, y);
    return out;
}

// Leaves the painter without a pen and with c as its brush. A symbol that mixes outlines and
// filled shapes has to draw its outlines first or set the pen again afterwards.
void fillPoly(QPainter& p, const QRectF& r, const QColor& c,
              std::initializer_list<std::pair<double, double>> pts) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(poly(r, pts));
}

// The position and the size are both fractions of r. Like fillPoly() it clears the pen.
void bar(QPainter& p, const QRectF& r, const QColor& c, double x, double y, double w, double h) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(at(r, x, y), QSizeF(w * r.width(), h * r.height())));
}

// The weight is a fraction of the shorter side and at least one pixel: 0.11 gives 1.76 in a 16
// pixel box and 1 in an 8 pixel box. The round caps reach half the weight beyond the end points,
// so coordinates need that much margin.
QPen stroke(const QRectF& r, const QColor& c, double weight = 0.11) {
    QPen pen(c, qMax(1.0, weight * qMin(r.width(), r.height())));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A grid of panes; big cells are given as (column, row, span) in a cols x rows grid.
void splitGlyph(QPainter& p, const QRectF& r, const QColor& c, int n,
                std::vector<std::tuple<int, int, int>> big) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Only the width is used, so the grid is a square from the top left corner of r. For 28 pixels
    // and n = 4 the gap is 2 and a cell (28 - 6) / 4 = 5.5.
    const double gap = qMax(1.0, r.width() / 14);
    const double cell = (r.width() - gap * (n - 1)) / n;
    // Marks the cells that big panes cover, row by row. Every big pane must lie inside the n x n
    // grid, since the index y * n + x is not checked.
    std::vector<bool> taken(n * n, false);
    for (auto [cx, cy, span] : big) {
        for (int y = cy; y < cy + span; ++y)
            for (int x = cx; x < cx + span; ++x) taken[y * n + x] = true;
        // A big pane also covers the gaps between its cells; with the numbers above, span 2 gives
        // 2 * 5.5 + 2 = 13 pixels, so its edges line up with the small panes.
        p.drawRect(QRectF(r.left() + cx * (cell + gap), r.top() + cy * (cell + gap),
                          span * cell + (span - 1) * gap, span * cell + (span - 1) * gap));
    }
    // Fills the cells that are still free. A 3 x 3 grid with one pane of span 2 leaves 9 - 4 = 5
    // cells and so shows 6 panes; a 4 x 4 grid with span 3 leaves 7 and shows 8.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (!taken[y * n + x])
                p.drawRect(QRectF(r.left() + x * (cell + gap), r.top() + y * (cell + gap), cell, cell));
}

// The shape points right at 0 degrees. As y grows downwards, positive angles turn clockwise, so 90
// points down and 270 up. It is built around the origin from half the shorter side and therefore
// stays inside r at the multiples of 90.
void arrow(QPainter& p, const QRectF& r, const QColor& c, double angleDeg) {
    p.save();
    p.translate(r.center());
    p.rotate(angleDeg);
    double s = qMin(r.width(), r.height()) / 2;
    QPolygonF a;
    a << QPointF(s * 0.95, 0) << QPointF(-s * 0.15, -s * 0.8) << QPointF(-s * 0.15, -s * 0.32)
      << QPointF(-s * 0.9, -s * 0.32) << QPointF(-s * 0.9, s * 0.32) << QPointF(-s * 0.15, s * 0.32)
      << QPointF(-s * 0.15, s * 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(a);
    p.restore();
}

// The table is built on first use and never changed afterwards. Its functions may leave pen and
// brush altered because glyph() restores them. Most symbols are drawn in the colour passed in,
// while "record", "palette", "bars" and "saturation" have fixed colours. A new symbol needs only
// an entry here to be usable by name.
const std::map<QString, GlyphFn>& glyphs() {
    static const std::map<QString, GlyphFn> table = {
        {"play", [](QPainter& p, const QRectF& r, const QColor& c) { fillPoly(p, r, c, {{0.22, 0.1}, {0.88, 0.5}, {0.22, 0.9}}); }},
        {"back", [](QPainter& p, const QRectF& r, const QColor& c) { fillPoly(p, r, c, {{0.78, 0.1}, {0.12, 0.5}, {0.78, 0.9}}); }},
        {"pause",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             bar(p, r, c, 0.2, 0.12, 0.2, 0.76);
             bar(p, r, c, 0.6, 0.12, 0.2, 0.76);
         }},
        {"stop", [](QPainter& p, const QRectF& r, const QColor& c) { bar(p, r, c, 0.17, 0.17, 0.66, 0.66); }},
        {"first",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             // The bar ends at 0.2, where the tip of the first triangle touches it, and the second
             // tip touches the back of the first at 0.55. "last" is built in the same way, facing
             // right.
             bar(p, r, c, 0.08, 0.15, 0.12, 0.7);
             fillPoly(p, r, c, {{0.55, 0.15}, {0.2, 0.5}, {0.55, 0.85}});
             fillPoly(p, r, c, {{0.9, 0.15}, {0.55, 0.5}, {0.9, 0.85}});
         }},
        {"last",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             bar(p, r, c, 0.8, 0.15, 0.12, 0.7);
             fillPoly(p, r, c, {{0.45, 0.15}, {0.8, 0.5}, {0.45, 0.85}});
             fillPoly(p, r, c, {{0.1, 0.15}, {0.45, 0.5}, {0.1, 0.85}});
         }},
        {"prev",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             // The two triangles of "first" made a little wider, without the bar.
             fillPoly(p, r, c, {{0.52, 0.15}, {0.12, 0.5}, {0.52, 0.85}});
             fillPoly(p, r, c, {{0.92, 0.15}, {0.52, 0.5}, {0.92, 0.85}});
         }},
        {"next",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             fillPoly(p, r, c, {{0.48, 0.15}, {0.88, 0.5}, {0.48, 0.85}});
             fillPoly(p, r, c, {{0.08, 0.15}, {0.48, 0.5}, {0.08, 0.85}});
         }},
        {"right", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 0); }},
        {"downright", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 45); }},
        {"down", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 90); }},
        {"downleft", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 135); }},
        {"left", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 180); }},
        {"upleft", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 225); }},
        {"up", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 270); }},
        {"upright", [](QPainter& p, const QRectF& r, const QColor& c) { arrow(p, r, c, 315); }},
        {"plus",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             bar(p, r, c, 0.15, 0.42, 0.7, 0.16);
             bar(p, r, c, 0.42, 0.15, 0.16, 0.7);
         }},
        {"minus", [](QPainter& p, const QRectF& r, const QColor& c) { bar(p, r, c, 0.15, 0.42, 0.7, 0.16); }},
        {"close",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.16));
             p.drawLine(at(r, 0.22, 0.22), at(r, 0.78, 0.78));
             p.drawLine(at(r, 0.78, 0.22), at(r, 0.22, 0.78));
         }},
        {"mini", [](QPainter& p, const QRectF& r, const QColor& c) { bar(p, r, c, 0.2, 0.66, 0.6, 0.14); }},
        {"record",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             // The red dot ignores the colour of the label, so it stays red on a disabled button
             // too.
             p.setBrush(QColor(230, 60, 50));
             p.drawEllipse(QRectF(at(r, 0.18, 0.18), at(r, 0.82, 0.82)));
             p.setBrush(QColor(255, 255, 255, 90));
             p.drawEllipse(QRectF(at(r, 0.32, 0.26), at(r, 0.52, 0.44)));
         }},
        {"full",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.1));
             p.setBrush(Qt::NoBrush);
             // Each entry is a corner and the directions that lead inwards from it. For (0.88,
             // 0.12, -1, 1) the two strokes go to (0.6, 0.12) and (0.88, 0.4).
             for (auto [x, y, dx, dy] : std::initializer_list<std::tuple<double, double, double, double>>{
                      {0.12, 0.12, 1, 1}, {0.88, 0.12, -1, 1}, {0.12, 0.88, 1, -1}, {0.88, 0.88, -1, -1}}) {
                 p.drawLine(at(r, x, y), at(r, x + dx * 0.28, y));
                 p.drawLine(at(r, x, y), at(r, x, y + dy * 0.28));
             }
             p.setBrush(c);
             p.setPen(Qt::NoPen);
             p.drawRect(QRectF(at(r, 0.32, 0.32), at(r, 0.68, 0.68)));
         }},
        {"auto",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.11));
             p.setBrush(Qt::NoBrush);
             QRectF o(at(r, 0.18, 0.18), at(r, 0.82, 0.82));
             // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
             // o'clock. The two arcs of 150 degrees leave two gaps of 30. The second arrow head is
             // the first one turned by half a circle, each coordinate being 1 minus the other.
             p.drawArc(o, 30 * 16, 150 * 16);
             p.drawArc(o, 210 * 16, 150 * 16);
             fillPoly(p, r, c, {{0.62, 0.06}, {0.86, 0.22}, {0.6, 0.34}});
             fillPoly(p, r, c, {{0.38, 0.94}, {0.14, 0.78}, {0.4, 0.66}});
         }},
        {"power",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.12));
             p.setBrush(Qt::NoBrush);
             // Starts at 120 degrees and sweeps 300, ending at 60. The open part is centred on the
             // top, where the upright stroke passes through.
             p.drawArc(QRectF(at(r, 0.16, 0.2), at(r, 0.84, 0.88)), 120 * 16, 300 * 16);
             p.drawLine(at(r, 0.5, 0.1), at(r, 0.5, 0.48));
         }},
        {"link",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.12));
             p.setBrush(Qt::NoBrush);
             p.save();
             p.translate(r.center());
             p.rotate(-45);
             double w = r.width() * 0.34, h = r.height() * 0.22;
             // In units of w the links reach from -1.25 to -0.25 and from 0.25 to 1.25; the
             // joining stroke from -0.5 to 0.5 overlaps each by a quarter.
             p.drawRoundedRect(QRectF(-w * 1.25, -h / 2, w, h), h / 2, h / 2);
             p.drawRoundedRect(QRectF(w * 0.25, -h / 2, w, h), h / 2, h / 2);
             p.drawLine(QPointF(-w * 0.5, 0), QPointF(w * 0.5, 0));
             p.restore();
         }},
        {"gear",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.save();
             p.translate(r.center());
             double s = qMin(r.width(), r.height()) / 2;
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // The same tooth is drawn eight times, turning by 45 degrees in between. Teeth reach
             // inwards to 0.55 of the half side and the disc out to 0.68, so no seam shows between
             // them.
             for (int i = 0; i < 8; ++i) {
                 p.drawRect(QRectF(-s * 0.16, -s * 0.95, s * 0.32, s * 0.4));
                 p.rotate(45);
             }
             p.drawEllipse(QPointF(0, 0), s * 0.68, s * 0.68);
             p.restore();
             p.save();
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(40, 44, 50));
             // The hub is a dark disc painted on top, not a real hole. It is drawn after the
             // restore because it uses the normal coordinates again.
             p.drawEllipse(r.center(), qMin(r.width(), r.height()) * 0.14, qMin(r.width(), r.height()) * 0.14);
             p.restore();
         }},
        {"search",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.12));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(at(r, 0.12, 0.12), at(r, 0.62, 0.62)));
             // The handle has a heavier stroke than the lens and starts just inside the lens box,
             // so the two join.
             p.setPen(stroke(r, c, 0.18));
             p.drawLine(at(r, 0.6, 0.6), at(r, 0.88, 0.88));
         }},
        {"disk",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(poly(r, {{0.14, 0.12}, {0.74, 0.12}, {0.88, 0.26}, {0.88, 0.88}, {0.14, 0.88}}));
             // This dark grey stands for openings in several symbols. It does not follow the
             // ground, so it looks like a cut-out on dark faces only.
             p.setBrush(QColor(40, 44, 50));
             p.drawRect(QRectF(at(r, 0.28, 0.12), at(r, 0.66, 0.36)));
             p.drawRect(QRectF(at(r, 0.26, 0.56), at(r, 0.76, 0.88)));
         }},
        {"print",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRect(QRectF(at(r, 0.28, 0.1), at(r, 0.72, 0.36)));
             p.drawRoundedRect(QRectF(at(r, 0.1, 0.36), at(r, 0.9, 0.72)), 2, 2);
             p.drawRect(QRectF(at(r, 0.28, 0.62), at(r, 0.72, 0.9)));
             p.setBrush(QColor(40, 44, 50));
             p.drawRect(QRectF(at(r, 0.34, 0.68), at(r, 0.66, 0.72)));
         }},
        {"book",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRect(QRectF(at(r, 0.2, 0.1), at(r, 0.82, 0.9)));
             p.setBrush(QColor(40, 44, 50));
             p.drawRect(QRectF(at(r, 0.3, 0.1), at(r, 0.36, 0.9)));
             p.setBrush(QColor(230, 80, 60));
             // The ribbon ends in a notch: its middle point stops at 0.38 while both sides run to
             // 0.46.
             p.drawPolygon(poly(r, {{0.58, 0.1}, {0.72, 0.1}, {0.72, 0.46}, {0.65, 0.38}, {0.58, 0.46}}));
         }},
        {"palette",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             const QColor colours[] = {QColor(232, 70, 60), QColor(70, 200, 90), QColor(70, 140, 235)};
             p.setPen(Qt::NoPen);
             for (int i = 0; i < 3; ++i) {
                 p.setBrush(colours[i]);
                 // The centres lie 120 degrees apart on a circle of 0.17 of the width. With radii
                 // of 0.24 the discs overlap, and each later one covers part of the earlier ones.
                 double a = qDegreesToRadians(-90.0 + 120 * i);
                 QPointF ctr = r.center() + QPointF(qCos(a), qSin(a)) * r.width() * 0.17;
                 p.drawEllipse(ctr, r.width() * 0.24, r.height() * 0.24);
             }
             Q_UNUSED(c);
         }},
        {"refresh",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.12));
             p.setBrush(Qt::NoBrush);
             // Leaves 80 degrees open at the right, from 340 round to 60. The arrow head sits at
             // the 60 degree end and is drawn last because fillPoly() clears the pen.
             p.drawArc(QRectF(at(r, 0.16, 0.16), at(r, 0.84, 0.84)), 60 * 16, 280 * 16);
             fillPoly(p, r, c, {{0.58, 0.02}, {0.84, 0.2}, {0.56, 0.34}});
         }},
        {"eye",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             QPainterPath path;
             path.moveTo(at(r, 0.06, 0.5));
             // A quadratic curve reaches only halfway to its control point, so the lids peak at
             // 0.275 and 0.725, not at 0.05 and 0.95.
             path.quadTo(at(r, 0.5, 0.05), at(r, 0.94, 0.5));
             path.quadTo(at(r, 0.5, 0.95), at(r, 0.06, 0.5));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(path);
             p.setBrush(QColor(40, 44, 50));
             p.drawEllipse(r.center(), r.width() * 0.17, r.height() * 0.17);
         }},
        {"folder",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(poly(r, {{0.08, 0.2}, {0.4, 0.2}, {0.48, 0.3}, {0.92, 0.3}, {0.92, 0.82}, {0.08, 0.82}}));
         }},
        {"clock",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.1));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(at(r, 0.12, 0.12), at(r, 0.88, 0.88)));
             p.drawLine(r.center(), at(r, 0.5, 0.26));
             p.drawLine(r.center(), at(r, 0.68, 0.6));
         }},
        {"key",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.07));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(at(r, 0.06, 0.18), at(r, 0.94, 0.82)), 2, 2);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // Despite its name the symbol is a keyboard: two rows of five keys, each 0.09 wide in
             // steps of 0.15, so the last ends at 0.84 inside the frame. The long bar below
             // completes it.
             for (int row = 0; row < 2; ++row)
                 for (int k = 0; k < 5; ++k)
                     p.drawRect(QRectF(at(r, 0.15 + 0.15 * k, 0.3 + 0.18 * row), QSizeF(r.width() * 0.09, r.height() * 0.1)));
             p.drawRect(QRectF(at(r, 0.27, 0.66), QSizeF(r.width() * 0.46, r.height() * 0.08)));
         }},
        {"camera",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(at(r, 0.08, 0.3), at(r, 0.68, 0.72)), 2, 2);
             p.drawPolygon(poly(r, {{0.68, 0.44}, {0.92, 0.3}, {0.92, 0.72}, {0.68, 0.58}}));
         }},
        {"info",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.1));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(at(r, 0.1, 0.1), at(r, 0.9, 0.9)));
             // Stem and dot follow the ring because bar() removes the pen that the ring needs.
             bar(p, r, c, 0.44, 0.42, 0.12, 0.34);
             bar(p, r, c, 0.44, 0.24, 0.12, 0.1);
         }},
        {"map",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.08));
             p.setBrush(Qt::NoBrush);
             // The corners alternate between two heights and give a sheet folded in three; the
             // lines below run from corner to corner along the folds.
             p.drawPolygon(poly(r, {{0.08, 0.2}, {0.36, 0.1}, {0.64, 0.2}, {0.92, 0.1}, {0.92, 0.8}, {0.64, 0.9}, {0.36, 0.8}, {0.08, 0.9}}));
             p.drawLine(at(r, 0.36, 0.1), at(r, 0.36, 0.8));
             p.drawLine(at(r, 0.64, 0.2), at(r, 0.64, 0.9));
         }},
        {"network",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.08));
             p.setBrush(c);
             // The connections go first so that the nodes cover their ends. The pen stays on for
             // the nodes, which makes them half a stroke larger than their radius.
             p.drawLine(at(r, 0.5, 0.3), at(r, 0.2, 0.72));
             p.drawLine(at(r, 0.5, 0.3), at(r, 0.8, 0.72));
             p.drawLine(at(r, 0.2, 0.72), at(r, 0.8, 0.72));
             for (auto [x, y] : std::initializer_list<std::pair<double, double>>{{0.5, 0.26}, {0.2, 0.74}, {0.8, 0.74}})
                 p.drawEllipse(at(r, x, y), r.width() * 0.12, r.height() * 0.12);
         }},
        {"list",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             for (int i = 0; i < 4; ++i) {
                 bar(p, r, c, 0.1, 0.16 + 0.2 * i, 0.12, 0.1);
                 bar(p, r, c, 0.3, 0.16 + 0.2 * i, 0.6, 0.1);
             }
         }},
        {"split1", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 1, {}); }},
        {"split4", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 2, {}); }},
        {"split6", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 3, {{0, 0, 2}}); }},
        {"split8", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 4, {{0, 0, 3}}); }},
        {"split9", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 3, {}); }},
        {"split10", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 4, {{0, 0, 2}, {2, 0, 2}}); }},
        {"split13", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 4, {{1, 1, 2}}); }},
        {"split16", [](QPainter& p, const QRectF& r, const QColor& c) { splitGlyph(p, r, c, 4, {}); }},
        {"panorama",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // Four panes of 0.2 in steps of 0.24 run from 0.04 to 0.96, which leaves equal
             // margins on both sides.
             for (int i = 0; i < 4; ++i) p.drawRect(QRectF(at(r, 0.04 + 0.24 * i, 0.3), QSizeF(r.width() * 0.2, r.height() * 0.4)));
         }},
        {"tree",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.07));
             // The branches come before the boxes, which hide the line ends and also clear the
             // pen.
             p.drawLine(at(r, 0.22, 0.24), at(r, 0.22, 0.78));
             p.drawLine(at(r, 0.22, 0.5), at(r, 0.5, 0.5));
             p.drawLine(at(r, 0.22, 0.78), at(r, 0.5, 0.78));
             bar(p, r, c, 0.1, 0.1, 0.26, 0.2);
             bar(p, r, c, 0.5, 0.4, 0.4, 0.2);
             bar(p, r, c, 0.5, 0.68, 0.4, 0.2);
         }},
        {"cd",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             // The colour at 0 and at 1 is the same, so no seam shows where the circular gradient
             // closes.
             QConicalGradient g(r.center(), 30);
             g.setColorAt(0, c);
             g.setColorAt(0.25, QColor(170, 200, 240));
             g.setColorAt(0.5, c);
             g.setColorAt(0.75, QColor(230, 190, 240));
             g.setColorAt(1, c);
             p.setBrush(g);
             p.drawEllipse(QRectF(at(r, 0.08, 0.08), at(r, 0.92, 0.92)));
             p.setBrush(QColor(60, 64, 70));
             p.drawEllipse(r.center(), r.width() * 0.12, r.height() * 0.12);
         }},
        {"hdd",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(at(r, 0.06, 0.3), at(r, 0.94, 0.74)), 2, 2);
             p.setBrush(QColor(90, 220, 110));
             // A green light in a fixed colour, whatever colour the body has.
             p.drawEllipse(at(r, 0.8, 0.52), r.width() * 0.06, r.height() * 0.06);
         }},
        {"removable",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(at(r, 0.1, 0.3), at(r, 0.9, 0.74)), 2, 2);
             p.setBrush(QColor(40, 44, 50));
             p.drawRect(QRectF(at(r, 0.24, 0.46), at(r, 0.76, 0.54)));
         }},
        {"sun",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(stroke(r, c, 0.08));
             for (int i = 0; i < 8; ++i) {
                 double a = qDegreesToRadians(45.0 * i);
                 QPointF d(qCos(a), qSin(a));
                 // The rays start at 0.3 while the disc ends at 0.22, so a small gap remains even
                 // after the round caps have taken half a stroke of it.
                 p.drawLine(r.center() + d * r.width() * 0.3, r.center() + d * r.width() * 0.46);
             }
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(r.center(), r.width() * 0.22, r.height() * 0.22);
         }},
        {"halfdisc",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             QRectF o(at(r, 0.12, 0.12), at(r, 0.88, 0.88));
             p.setPen(stroke(r, c, 0.07));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(o);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // From 90 degrees, a sweep of 180 counter-clockwise fills the left half.
             p.drawPie(o, 90 * 16, 180 * 16);
         }},
        {"sharp",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             QRectF o(at(r, 0.14, 0.14), at(r, 0.86, 0.86));
             p.setPen(stroke(r, c, 0.07));
             p.setBrush(Qt::NoBrush);
             p.drawRect(o);
             p.drawLine(o.bottomLeft(), o.topRight());
         }},
        {"bars",
         [](QPainter& p, const QRectF& r, const QColor&) {
             const QColor cs[] = {QColor(240, 240, 240), QColor(240, 230, 60), QColor(60, 220, 230), QColor(70, 210, 80),
                                  QColor(220, 70, 220), QColor(230, 60, 50), QColor(60, 80, 230)};
             p.setPen(Qt::NoPen);
             // Seven bars of 0.12 add up to 0.84 and fill the space from 0.08 to 0.92 without
             // gaps.
             for (int i = 0; i < 7; ++i) {
                 p.setBrush(cs[i]);
                 p.drawRect(QRectF(at(r, 0.08 + i * 0.12, 0.16), QSizeF(r.width() * 0.12, r.height() * 0.68)));
             }
         }},
        {"saturation",
         [](QPainter& p, const QRectF& r, const QColor&) {
             QLinearGradient g(at(r, 0.08, 0.5), at(r, 0.92, 0.5));
             g.setColorAt(0, QColor(245, 245, 245));
             g.setColorAt(1, QColor(230, 40, 40));
             p.setPen(Qt::NoPen);
             p.setBrush(g);
             p.drawRect(QRectF(at(r, 0.08, 0.24), at(r, 0.92, 0.76)));
         }},
        {"bell",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             QPainterPath path;
             path.moveTo(at(r, 0.16, 0.76));
             // The left side; the next curve is its mirror image around 0.5, so a change to one
             // needs the matching change to the other.
             path.cubicTo(at(r, 0.28, 0.66), at(r, 0.22, 0.16), at(r, 0.5, 0.14));
             path.cubicTo(at(r, 0.78, 0.16), at(r, 0.72, 0.66), at(r, 0.84, 0.76));
             path.closeSubpath();
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(path);
             p.drawEllipse(at(r, 0.5, 0.84), r.width() * 0.09, r.height() * 0.08);
         }},
        {"user",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(at(r, 0.5, 0.3), r.width() * 0.18, r.height() * 0.18);
             QPainterPath body;
             body.moveTo(at(r, 0.14, 0.9));
             // With both control points at 0.52 the curve rises to about 0.615, which leaves a gap
             // below the head, whose lower edge is at 0.48.
             body.cubicTo(at(r, 0.16, 0.52), at(r, 0.84, 0.52), at(r, 0.86, 0.9));
             body.closeSubpath();
             p.drawPath(body);
         }},
        {"sensor",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(at(r, 0.22, 0.5), r.width() * 0.1, r.height() * 0.1);
             p.setPen(stroke(r, c, 0.08));
             p.setBrush(Qt::NoBrush);
             for (double k : {0.3, 0.5, 0.7})
                 p.drawArc(QRectF(at(r, 0.22 - k, 0.5 - k), QSizeF(2 * k * r.width(), 2 * k * r.height())), -45 * 16, 90 * 16);
         }},
        {"motion",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(at(r, 0.62, 0.16), r.width() * 0.1, r.height() * 0.1);
             p.setPen(stroke(r, c, 0.12));
             p.drawLine(at(r, 0.56, 0.32), at(r, 0.44, 0.6));
             p.drawLine(at(r, 0.44, 0.6), at(r, 0.62, 0.74));
             p.drawLine(at(r, 0.62, 0.74), at(r, 0.58, 0.92));
             p.drawLine(at(r, 0.44, 0.6), at(r, 0.3, 0.9));
             p.drawLine(at(r, 0.54, 0.38), at(r, 0.76, 0.5));
             p.drawLine(at(r, 0.54, 0.38), at(r, 0.32, 0.46));
             // The two short strokes at the left suggest speed and are thinner than the limbs, so
             // they stay in the background.
             p.setPen(stroke(r, c, 0.05));
             p.drawLine(at(r, 0.06, 0.36), at(r, 0.24, 0.36));
             p.drawLine(at(r, 0.02, 0.52), at(r, 0.2, 0.52));
         }},
        {"question",
         [](QPainter& p, const QRectF& r, const QColor& c) {
             p.save();
             // Drawn as text, so its exact shape comes from the font.
             p.setFont(font(r.height() * 0.9));
             p.setPen(c);
             p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
             p.restore();
         }},
    };
    return table;
}

}  // namespace

// Lets a caller find out beforehand whether glyph() would draw anything, as content() does before
// it reserves room.
bool hasGlyph(const QString& name) {
    return glyphs().count(name) != 0;
}

void glyph(QPainter& p, const QRectF& r, const QString& name, const QColor& colour) {
    auto it = glyphs().find(name);
    // An unknown or empty name draws nothing and reports nothing, so callers may pass an optional
    // attribute as it is.
    if (it == glyphs().end()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    it->second(p, r, colour);
    p.restore();
}

// Layers a ring, the coloured glass and a reflection. The same shapes are used for both states, so
// a lamp does not seem to move or grow when it is switched.
void lamp(QPainter& p, const QRectF& r, const QColor& colour, bool on) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QRectF a = r.adjusted(0.5, 0.5, -0.5, -0.5);
    // Bezel.
    QLinearGradient bezel(r.topLeft(), r.bottomLeft());
    // Dark above and light below is the reverse of a raised edge and makes the ring look sunk into
    // the plate.
    bezel.setColorAt(0, QColor(20, 22, 25));
    bezel.setColorAt(1, QColor(120, 128, 138));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(a);
    // The glass leaves 12% on each side for the ring; the pen is off, so nothing is added outside
    // these sizes.
    QRectF glass = a.adjusted(a.width() * 0.12, a.height() * 0.12, -a.width() * 0.12, -a.height() * 0.12);
    // The gradient centre lies up and left of the middle, which gives the flat disc the look of a
    // dome lit from there.
    QRadialGradient g(glass.center() - QPointF(glass.width() * 0.15, glass.height() * 0.2),
                      glass.width() * 0.7);
    if (on) {
        g.setColorAt(0, colour.lighter(170));
        g.setColorAt(0.45, colour);
        g.setColorAt(1, colour.darker(170));
    } else {
        // Unlit glass keeps the hue with half the saturation and a fixed low brightness of 70. A
        // dark lamp still shows its colour, and bright and dark colours end up equally dim.
        QColor dim = QColor::fromHsv(colour.hsvHue(), colour.hsvSaturation() / 2, 70);
        g.setColorAt(0, dim.lighter(150));
        g.setColorAt(1, dim.darker(160));
    }
    p.setBrush(g);
    p.drawEllipse(glass);
    // Reflection.
    QRectF shine(glass.left() + glass.width() * 0.2, glass.top() + glass.height() * 0.08,
                 glass.width() * 0.45, glass.height() * 0.32);
    p.setBrush(QColor(255, 255, 255, on ? 130 : 60));
    p.drawEllipse(shine);
    p.restore();
}

void content(QPainter& p, const QRectF& r, const QString& glyphName, const QString& text,
             const QColor& colour, double maxText) {
    // A name that is not in the table counts as no symbol, so the text then gets the whole
    // rectangle instead of leaving an empty place.
    const bool g = !glyphName.isEmpty() && hasGlyph(glyphName);
    if (g && !text.isEmpty()) {
        // Limited by both directions: in 80 x 20 the symbol is min(13.2, 21.6) = 13.2. The text
        // then starts at 18.2 and has 60.8 pixels, ending one short of the right edge. On narrow
        // faces the 27% limit keeps most of the width for the text.
        double side = qMin(r.height() * 0.66, r.width() * 0.27);
        QRectF gr(r.left() + 2, r.center().y() - side / 2, side, side);
        glyph(p, gr, glyphName, colour);
        label(p, QRectF(gr.right() + 3, r.top(), r.right() - gr.right() - 4, r.height()), text, colour,
              maxText);
    } else if (g) {
        // Alone, the symbol may take 80% of the shorter side and is centred.
        double side = qMin(r.width(), r.height()) * 0.8;
        glyph(p, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), glyphName, colour);
    } else {
        // Also reached when both are empty; label() returns at once for empty text.
        label(p, r, text, colour, maxText);
    }
}

}  // namespace oku::skin::gen
