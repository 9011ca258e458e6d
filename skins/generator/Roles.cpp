// The registry and the built-in roles of the skins.
#include "skins/generator/Roles.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>
#include <map>

#include "skins/generator/Theme.h"

namespace oku::skin::gen {

namespace {

// The map lives inside the function so that it is built on the first call. Registrars are static
// objects in several sources, and the order in which sources initialise theirs is not fixed, so a
// plain global map could still be unbuilt when a registrar writes to it.
std::map<QString, PaintRole>& paintRoles() {
    static std::map<QString, PaintRole> roles;
    return roles;
}

// Kept apart from the paint roles because the function types differ, so a picture and a sound role
// may share a name without clashing. Built on first use for the same reason as paintRoles().
std::map<QString, SoundRole>& soundRoles() {
    static std::map<QString, SoundRole> roles;
    return roles;
}

QRectF whole(const Entry& e) {
    return QRectF(0, 0, e.width, e.height);
}

// The default is an eighth of the shorter side, held between 2 and 5 pixels: a 60 x 20 face gets
// 2.5, a 100 x 80 face gets 5. The "radius" attribute replaces it and is not clamped.
double radiusFor(const Entry& e) {
    return e.realAttr("radius", qBound(2.0, qMin(e.width, e.height) / 8.0, 5.0));
}

// Text size that suits a face of this height.
double textFor(const Entry& e, double h) {
    // Half the height, held between 7 and 15 pixels: 20 gives 10, 40 gives 15. This is only an
    // upper bound for callers that pass it to label() or content(), which shrink the text further
    // when it does not fit.
    return e.realAttr("text", qBound(7.0, h * 0.5, 15.0));
}

// ----- backgrounds -----------------------------------------------------------------------------

// A window background: brushed plate, then engraved frames, wells, LCD plates, lamps, glyphs and
// captions at the places the windows put their controls.
void panelRole(QPainter& p, const Entry& e) {
    // The layers are painted from the bottom up. The plate covers the whole face, so everything
    // else must follow it.
    const QRectF r = whole(e);
    const bool vertical = e.attr("orient") == "v";
    panel(p, r, vertical);
    if (e.has("accent")) {
        // A thin accent rule along one edge: top, bottom, left or right.
        QString edge = e.attr("accent");
        // Any value other than bottom, left or right puts the rule at the top. The rule is 2
        // pixels thick and keeps a pixel clear of the outer edge, where panel() has drawn its
        // bevel.
        QRectF a = edge == "bottom"  ? QRectF(0, r.height() - 3, r.width(), 2)
                   : edge == "left"  ? QRectF(1, 0, 2, r.height())
                   : edge == "right" ? QRectF(r.width() - 3, 0, 2, r.height())
                                     : QRectF(0, 1, r.width(), 2);
        QLinearGradient g(a.topLeft(),
                          vertical || edge == "left" || edge == "right" ? a.bottomLeft() : a.topRight());
        // The colour is full in the middle and falls to alpha 30 at both ends, so the rule fades
        // out instead of stopping hard.
        QColor c = e.colorAttr("accentcolour", palette::kAccent);
        QColor c0 = c;
        c0.setAlpha(30);
        g.setColorAt(0, c0);
        g.setColorAt(0.5, c);
        g.setColorAt(1, c0);
        p.fillRect(a, g);
    }
    if (e.has("title")) {
        // Only the first rectangle of "titlerect" counts; without one the title is centred on the
        // whole plate.
        QRectF tr = e.rectsAttr("titlerect").empty() ? r : e.rectsAttr("titlerect").front();
        p.save();
        QFont f = font(e.realAttr("titlesize", 14));
        f.setLetterSpacing(QFont::PercentageSpacing, 108);
        p.setFont(f);
        // A dark copy one pixel lower goes first and the light text over it. The text is drawn
        // here rather than through label(), so the wider letter spacing holds and a long title is
        // not shrunk.
        p.setPen(QColor(0, 0, 0, 160));
        p.drawText(tr.translated(0, 1), Qt::AlignCenter, e.attr("title"));
        p.setPen(QColor(214, 222, 230));
        p.drawText(tr, Qt::AlignCenter, e.attr("title"));
        p.restore();
    }
    // Grooves come before the other fittings because a groove caption paints a patch of panel
    // colour behind itself, which would wipe out anything already drawn there.
    for (auto& [rect, caption] : e.labelledRects("grooves")) groove(p, rect, caption);
    for (auto& rect : e.rectsAttr("wells")) well(p, rect);
    for (auto& rect : e.rectsAttr("lcds")) lcd(p, rect);
    for (auto& [rect, name] : e.labelledRects("glyphs")) glyph(p, rect, name, palette::kEngrave);
    // Here the text after each rectangle is a colour name, not a caption. These lamps are painted
    // unlit, as part of the background.
    for (auto& [rect, colour] : e.labelledRects("lamps")) lamp(p, rect, QColor::fromString(colour), false);
    for (auto& [rect, text] : e.labelledRects("texts")) engrave(p, rect, text, e.realAttr("textsize", 9));
    for (auto& [rect, text] : e.labelledRects("centred"))
        engrave(p, rect, text, e.realAttr("textsize", 9), Qt::AlignCenter);
}

// ----- buttons ---------------------------------------------------------------------------------

// A push button face. Tall narrow faces stack the symbol above a label that runs upwards.
void buttonRole(QPainter& p, const Entry& e) {
    // The state and tone feed both face() and labelColour(), so the text colour always suits the
    // face below it. The rectangle that face() returns has the border taken off and is already
    // shifted for a pressed button; placing everything relative to it makes symbol and label move
    // with the press.
    FaceState s = parseState(e.attr("state"));
    Tone t = tone(e.attr("tone"));
    QRectF c = face(p, whole(e), s, t, radiusFor(e));
    const QColor colour = labelColour(s, t);
    // A 20 x 60 face leaves 15 x 55 inside; 55 is more than 2.2 * 15 = 33, so it takes this
    // branch. Without a label there is nothing to turn, and the face goes on to the ordinary
    // layouts.
    if (c.height() > 2.2 * c.width() && !e.attr("label").isEmpty()) {
        QRectF g(c.left(), c.top() + 1, c.width(), c.width());
        if (!e.attr("glyph").isEmpty()) glyph(p, g.adjusted(1, 1, -1, -1), e.attr("glyph"), colour);
        // What is left below the square symbol. The square is reserved even when no glyph is
        // named, so labels on a row of such buttons line up.
        QRectF rest(c.left(), g.bottom() + 1, c.width(), c.bottom() - g.bottom() - 2);
        p.save();
        // After moving the origin to the centre of the remaining area and turning by -90 degrees,
        // width and height change places: an area of 15 x 37 becomes a text box of 37 x 15 around
        // the origin. The limit on the text size is therefore rest.width(), the height of the
        // turned line.
        p.translate(rest.center());
        p.rotate(-90);
        label(p, QRectF(-rest.height() / 2, -rest.width() / 2, rest.height(), rest.width()), e.attr("label"),
              colour, rest.width());
        p.restore();
        return;
    }
    if (e.attr("layout") == "stack") {
        // With 40 pixels of height the symbol is 22 high, and the label gets the 40 - 22 - 3 = 15
        // pixels below it, at 8 pixels by default.
        double side = c.height() * 0.55;
        glyph(p, QRectF(c.center().x() - side / 2, c.top() + 2, side, side), e.attr("glyph"), colour);
        label(p, QRectF(c.left(), c.top() + side + 3, c.width(), c.bottom() - c.top() - side - 3),
              e.attr("label"), colour, textFor(e, c.height() * 0.4));
        return;
    }
    // labelrect keeps the content to one part of the face, leaving the rest to text a program draws.
    QRectF area = e.rectsAttr("labelrect").empty()
                      ? c.adjusted(1, 0, -1, 0)
                      : e.rectsAttr("labelrect").front().translated(c.topLeft() - QPointF(2, 2));
    // The "labelrect" used here is given in face coordinates. An unpressed face returns its
    // content at (2.5, 2.5) and a pressed one at (3.5, 3.5), so subtracting 2 leaves a shift of
    // 0.5 or 1.5, and the content still follows the press by one pixel.
    content(p, area, e.attr("glyph"), e.attr("label"), colour, textFor(e, c.height()));
}

// Faces of sixteen numbered buttons in two rows of eight: cell k at (pitch * (k % 8), rowstep * (k / 8)).
void stripRole(QPainter& p, const Entry& e) {
    // Fills the gaps that stay open when cells are smaller than the pitch or the row step.
    p.fillRect(whole(e), palette::kPanelBottom.darker(120));
    // The defaults split the image evenly with whole-number division: 320 x 64 gives a pitch of 40
    // and cells 32 high. Each later default builds on an earlier value, so giving only "pitch"
    // also sets the cell width.
    const int pitch = e.intAttr("pitch", e.width / 8);
    const int cw = e.intAttr("cellw", pitch);
    const int ch = e.intAttr("cellh", e.height / 2);
    const int step = e.intAttr("rowstep", ch);
    FaceState s = parseState(e.attr("state"));
    Tone t = tone(e.attr("tone"));
    for (int k = 0; k < 16; ++k) {
        // For k = 10 with the sizes above, the column is 2 and the row 1, which puts the cell at
        // (80, 32); its caption is k + 1 = 11. All sixteen cells share one state and tone.
        QRectF cell(pitch * (k % 8), step * (k / 8), cw, ch);
        QRectF c = face(p, cell, s, t, 3);
        label(p, c, QString::number(k + 1), labelColour(s, t), qMin(13.0, ch * 0.55));
    }
}

// Recorder-slot faces (tiny lit bars with the slot number): off, current, on, alarm, alarm-current.
void slotRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    // The state is compared as text because parseState() has no alarm states. The comparisons
    // exclude each other, and any other value keeps the grey set just above.
    const QString state = e.attr("state");
    p.fillRect(r, QColor(14, 16, 19));
    QColor fill = QColor(58, 64, 72);
    QColor text = QColor(160, 168, 178);
    // The comma joins two assignments into the one statement that the condition governs; both
    // colours change together.
    if (state == "current") fill = palette::kAccent, text = QColor(255, 255, 255);
    if (state == "on") fill = QColor(46, 150, 74), text = QColor(236, 255, 238);
    if (state == "alarm") fill = QColor(150, 34, 30), text = QColor(255, 214, 210);
    if (state == "alarmcurrent") fill = QColor(236, 64, 52), text = QColor(255, 255, 255);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, fill.lighter(135));
    g.setColorAt(0.5, fill);
    g.setColorAt(1, fill.darker(140));
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p.restore();
    // The full height is passed as the text size and label() brings it down to what fits. The
    // shadow is off because it would blur digits this small.
    label(p, r.adjusted(1, 0, -1, 0), e.attr("label"), text, r.height(), Qt::AlignCenter, false);
}

// Relay faces: number over a lamp; lit red when the output is on.
void relayRole(QPainter& p, const Entry& e) {
    const QString state = e.attr("state");
    // Only "disabled" changes the face itself. On and off differ in the lamp alone, so the button
    // body looks the same in both.
    FaceState s = state == "disabled" ? FaceState::Disabled : FaceState::Normal;
    // tone() has no entry for this name and falls through to its grey default.
    Tone t = tone("graphite");
    QRectF c = face(p, whole(e), s, t, 3);
    // The diameter is the smaller of the width less 6 and 42% of the height, so the lamp stays
    // round and leaves room for the number. For an inside of 20 x 40 it is 14, and the number gets
    // the remaining 24 pixels.
    double d = qMin(c.width() - 6, c.height() * 0.42);
    lamp(p, QRectF(c.center().x() - d / 2, c.top() + 2, d, d), QColor(236, 60, 48), state == "on");
    label(p, QRectF(c.left(), c.top() + d + 2, c.width(), c.bottom() - c.top() - d - 2), e.attr("label"),
          labelColour(s, t), 10);
}

// Drive-letter faces: a small disk symbol and the letter.
void driveRole(QPainter& p, const Entry& e) {
    FaceState s = parseState(e.attr("state"));
    Tone t = tone(e.attr("tone"));
    QRectF c = face(p, whole(e), s, t, 3);
    // The symbol takes the left 40% of the width and the middle 60% of the height; the letter gets
    // the rest, starting a pixel further right.
    QRectF g(c.left() + 1, c.top() + c.height() * 0.2, c.width() * 0.4, c.height() * 0.6);
    glyph(p, g, QStringLiteral("hdd"), labelColour(s, t));
    label(p, QRectF(g.right() + 1, c.top(), c.right() - g.right() - 1, c.height()), e.attr("label"),
          labelColour(s, t), c.height() * 0.8);
}

// ----- indicators and plates -------------------------------------------------------------------

void lampRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    // The well is round, so the corners of the image need a ground of their own.
    p.fillRect(r, palette::kPanelBottom);
    well(p, r, qMin(r.width(), r.height()) / 2);
    // Four pixels less than the shorter side leaves a rim of 2 pixels of the well around the lamp:
    // a 16 x 16 image holds a lamp of 12.
    double d = qMin(r.width(), r.height()) - 4;
    QRectF l(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
    // Lit follows from "lit", "on" or "checked"; every other state shows the dark lamp.
    lamp(p, l, e.colorAttr("colour", QColor(70, 210, 90)), parseState(e.attr("state")) == FaceState::Lit);
    if (e.has("label"))
        label(p, l, e.attr("label"), QColor(255, 255, 255, 220), d * 0.5, Qt::AlignCenter, true);
}

// A set-up page's title picture: a name plate with a symbol.
void titleRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    panel(p, r);
    well(p, r.adjusted(2, 2, -2, -2), 5);
    // The well is inset by 2 pixels and the content by 5, so the tint below never covers the
    // well's border.
    QRectF in = r.adjusted(5, 5, -5, -5);
    QLinearGradient g(in.topLeft(), in.topRight());
    // The accent is rebuilt from its parts to give it an alpha. It fades from 120 at the left,
    // behind the symbol, to nothing at the right, so the dark well shows under the end of the
    // text.
    g.setColorAt(0, QColor(palette::kAccent.red(), palette::kAccent.green(), palette::kAccent.blue(), 120));
    g.setColorAt(0.6, QColor(palette::kAccent.red(), palette::kAccent.green(), palette::kAccent.blue(), 20));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(in, g);
    double side = in.height() - 4;
    QRectF gr(in.left() + 4, in.top() + 2, side, side);
    glyph(p, gr, e.attr("glyph"), palette::kAccentLight);
    // Starts 8 pixels after the symbol and ends 4 before the right edge, hence the 12. The text is
    // drawn directly, so a title wider than this is not reduced; its size depends on the height
    // only.
    QRectF tr(gr.right() + 8, in.top(), in.right() - gr.right() - 12, in.height());
    p.save();
    QFont f = font(in.height() * 0.62);
    f.setLetterSpacing(QFont::PercentageSpacing, 112);
    p.setFont(f);
    p.setPen(QColor(0, 0, 0, 170));
    p.drawText(tr.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, e.attr("label"));
    p.setPen(palette::kLabel);
    p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, e.attr("label"));
    p.restore();
}

// Plates behind texts: style lcd (light, for black text), dark (for light text), or plain panel.
void plateRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    const QString style = e.attr("style", "lcd");
    // Each style sets the text colour that reads well on its ground; "textcolour" overrides it
    // when the label is drawn. This first value is the one for lcd.
    QColor text = QColor(30, 36, 30);
    // Shows through at the rounded corners of the lcd and dark styles. The plain panel, used for
    // any other style name, covers it completely.
    p.fillRect(r, palette::kPanelBottom.darker(110));
    if (style == "lcd") {
        lcd(p, r, e.realAttr("radius", 3));
    } else if (style == "dark") {
        well(p, r, e.realAttr("radius", 3));
        text = palette::kAccentLight;
    } else {
        panel(p, r);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(0, 0, 0, 150), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.restore();
        text = palette::kLabel;
    }
    if (e.has("label"))
        label(p, r.adjusted(4, 2, -4, -2), e.attr("label"), e.colorAttr("textcolour", text),
              e.realAttr("text", 13));
}

// Small digits and markers on a dark ground.
void digitRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    p.fillRect(r, QColor(16, 18, 21));
    QColor c = parseState(e.attr("state")) == FaceState::Lit ? palette::kAccentLight : QColor(226, 232, 238);
    // The size asked for is larger than the rectangle on purpose: label() cuts it to the height
    // and then shrinks it until the line fits, so the digits come out as big as the image allows.
    label(p, r, e.attr("label"), c, r.height() + 1, Qt::AlignCenter, false);
}

// ----- sliders ---------------------------------------------------------------------------------

// A slider's channel: a recessed slot along the middle, with tick marks.
void trackRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    const bool vertical = e.attr("orient") == "v";
    panel(p, r, vertical);
    const double slot = e.realAttr("slot", 5);
    // The slot runs along the direction of travel, 2 pixels short of each end, and is centred
    // across it. A radius of half its thickness gives it round ends.
    QRectF s = vertical ? QRectF(r.center().x() - slot / 2, 2, slot, r.height() - 4)
                        : QRectF(2, r.center().y() - slot / 2, r.width() - 4, slot);
    well(p, s, slot / 2);
    const int ticks = e.intAttr("ticks", 0);
    p.setPen(QColor(0, 0, 0, 120));
    // Draws ticks + 1 marks, both ends included. The test for ticks > 0 stands in the condition so
    // that the division in the body is not reached with zero.
    for (int i = 0; i <= ticks && ticks > 0; ++i) {
        if (vertical) {
            double y = 3 + (r.height() - 6) * i / ticks;
            p.drawLine(QPointF(1, y), QPointF(s.left() - 2, y));
        } else {
            // With a width of 106 and 10 ticks the marks stand at 3, 13 and so on up to 103. They
            // lie below a horizontal slot and to the left of a vertical one.
            double x = 3 + (r.width() - 6) * i / ticks;
            p.drawLine(QPointF(x, r.bottom() - 3), QPointF(x, s.bottom() + 2));
        }
    }
}

// A slider's thumb: a small bevelled grip.
void thumbRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    QRectF c = face(p, r, parseState(e.attr("state")), tone(e.attr("tone", "graphite")), 2);
    const bool vertical = e.attr("orient") == "v";
    p.setPen(QColor(0, 0, 0, 120));
    // Three ridges, 2.5 pixels apart around the centre and at right angles to the travel. They are
    // placed by the rectangle from face(), so they shift with a pressed thumb.
    for (int i = -1; i <= 1; ++i) {
        if (vertical) {
            double y = c.center().y() + i * 2.5;
            p.drawLine(QPointF(c.left() + 2, y), QPointF(c.right() - 2, y));
        } else {
            double x = c.center().x() + i * 2.5;
            p.drawLine(QPointF(x, c.top() + 2), QPointF(x, c.bottom() - 2));
        }
    }
    p.setPen(QPen(palette::kAccent, 1));
    if (vertical) p.drawLine(QPointF(c.left() + 1, r.center().y()), QPointF(c.left() + 1, r.center().y()));
}

// ----- search program controls -----------------------------------------------------------------

// Month calendar ground: a caption row, a weekday row and six rows of day cells, 7 columns.
void calendarRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    // Eight equal rows: the caption is row 0, the weekdays row 1 and the days rows 2 to 7. A
    // ground of 140 x 128 has cells of 20 x 16. Text or day marks drawn over this picture must use
    // the same division.
    const double cw = r.width() / 7.0, ch = r.height() / 8.0;
    lcd(p, r, 4);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Caption band.
    QLinearGradient g(QPointF(0, 0), QPointF(0, ch));
    g.setColorAt(0, QColor(96, 112, 128));
    g.setColorAt(1, QColor(64, 78, 92));
    p.fillRect(QRectF(1, 1, r.width() - 2, ch - 1), g);
    // The lighter field spans the five middle columns and leaves the first and last column of the
    // caption band dark.
    p.fillRect(QRectF(cw, 1, r.width() - 2 * cw, ch - 1), QColor(220, 228, 216));
    // Weekday row.
    p.fillRect(QRectF(1, ch, r.width() - 2, ch), QColor(150, 164, 146));
    const char* days[] = {"S", "M", "T", "W", "T", "F", "S"};
    p.setFont(font(ch - 5));
    for (int c = 0; c < 7; ++c) {
        p.setPen(c == 0 ? QColor(170, 30, 30) : c == 6 ? QColor(30, 60, 150) : QColor(30, 36, 30));
        p.drawText(QRectF(c * cw, ch, cw, ch), Qt::AlignCenter, QString::fromLatin1(days[c]));
    }
    // Day grid lines.
    p.setPen(QColor(120, 134, 116, 140));
    // Starts at row 3 because the top of row 2 is already marked by the lower edge of the weekday
    // band.
    for (int row = 3; row < 8; ++row) p.drawLine(QPointF(2, row * ch), QPointF(r.width() - 3, row * ch));
    for (int c = 1; c < 7; ++c) p.drawLine(QPointF(c * cw, 2 * ch + 1), QPointF(c * cw, r.height() - 3));
    p.restore();
}

// Time bar ground: hour columns (pitch px per hour) over a label row and four camera rows.
void timebarRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    const int labelH = e.intAttr("labelheight", 14), rowH = e.intAttr("rowheight", 18);
    const int barOff = e.intAttr("baroffset", 19), barH = e.intAttr("barheight", 8),
              pitch = e.intAttr("pitch", 60);
    p.fillRect(r, QColor(24, 27, 31));
    QLinearGradient lg(QPointF(0, 0), QPointF(0, labelH));
    lg.setColorAt(0, QColor(74, 82, 92));
    lg.setColorAt(1, QColor(46, 52, 58));
    p.fillRect(QRectF(0, 0, r.width(), labelH), lg);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < 4; ++row) {
        // Each lane is the bar plus a pixel above and below. With the defaults the lanes start at
        // 18, 36, 54 and 72 and are 10 high. They are filled before the hour lines, which have to
        // run across them.
        QRectF lane(0, row * rowH + barOff - 1, r.width(), barH + 2);
        p.fillRect(lane, row % 2 ? QColor(36, 40, 46) : QColor(40, 45, 52));
    }
    // One step is a quarter of an hour. A pitch of 60 gives marks at 0, 15, 30 and 45, starting 5,
    // 2, 3 and 2 pixels above the foot of the label row; hours and half hours also continue down
    // through the lanes.
    for (int x = 0; x < r.width(); x += pitch / 4) {
        const bool hour = x % pitch == 0;
        const bool half = x % (pitch / 2) == 0;
        p.setPen(hour ? QColor(120, 130, 142) : QColor(70, 78, 88));
        p.drawLine(QPointF(x, labelH - (hour ? 5 : half ? 3 : 2)), QPointF(x, labelH - 1));
        if (hour || half) {
            p.setPen(hour ? QColor(70, 78, 88) : QColor(48, 54, 61));
            p.drawLine(QPointF(x, labelH), QPointF(x, r.height() - 1));
        }
    }
    p.setPen(QColor(0, 0, 0));
    p.drawLine(QPointF(0, labelH), QPointF(r.width(), labelH));
}

// Time table ground: a caption area at the left, then a bar lane of 480 three-minute columns.
void timetableRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    const int left = e.intAttr("gridleft", 149), top = e.intAttr("bartop", 20), h = e.intAttr("barheight", 8);
    panel(p, r, false, QColor(70, 96, 122), QColor(40, 58, 78));
    // Begins one pixel before the grid and one above the bars, which leaves a dark rim around
    // them.
    QRectF lane(left - 1, top - 1, r.width() - left, h + 2);
    p.fillRect(lane, QColor(18, 22, 26));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font(8, false));
    for (int hour = 0; hour <= 24; hour += 3) {
        double x = left + hour * 20;  // 20 columns of three minutes per hour
        // Hour 24 falls at 149 + 480 = 629 with the default left edge. In an image exactly 629
        // wide that is just outside, so the closing mark is pulled back to the last column.
        if (x >= r.width()) x = r.width() - 1;
        p.setPen(QColor(190, 205, 220));
        p.drawLine(QPointF(x, top - 4), QPointF(x, top - 2));
        if (hour < 24)
            p.drawText(QRectF(x + 1, 1, 24, top - 5), Qt::AlignLeft | Qt::AlignBottom, QString::number(hour));
        // A faint line over the lane, drawn after the fill so that it stays visible.
        p.setPen(QColor(255, 255, 255, 30));
        p.drawLine(QPointF(x, top), QPointF(x, top + h - 1));
    }
}

// Loading animation: `frames` frames side by side on black (the colour the animation leaves out).
void spinnerRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    p.fillRect(r, Qt::black);
    // At least one frame, since the width is divided by this number.
    const int frames = qMax(1, e.intAttr("frames", 5));
    const double fw = r.width() / frames;
    const QString style = e.attr("style", "ring");
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int f = 0; f < frames; ++f) {
        QRectF cell(f * fw, 0, fw, r.height());
        QPointF c = cell.center();
        double rad = qMin(cell.width(), cell.height()) * 0.36;
        if (style == "dots") {
            for (int i = 0; i < frames; ++i) {
                // The dots divide the cell into frames + 1 equal parts: five dots in a cell of 60
                // stand at 10, 20, 30, 40 and 50. There are as many dots as frames, so each one is
                // lit exactly once per round.
                double x = cell.left() + cell.width() * (i + 1) / (frames + 1);
                bool on = i == f;
                p.setPen(Qt::NoPen);
                p.setBrush(on ? palette::kAccentLight : QColor(70, 84, 98));
                double d = on ? cell.height() * 0.2 : cell.height() * 0.13;
                p.drawEllipse(QPointF(x, c.y()), d, d);
            }
            continue;
        }
        for (int i = 0; i < 10; ++i) {
            // The head of the ring moves a fifth of the way round each frame; the tail fades.
            int age = (i - f * 2 + 20) % 10;
            QColor col = palette::kAccentLight;
            // Age 0 is the head and is painted white; ages 1 to 9 have alpha 233 down to 57. In
            // frame 1 dot 2 is the head, as (2 - 2 + 20) % 10 = 0. Adding 20 keeps the remainder
            // from going negative up to frame 10, and five frames bring the head back to its
            // start.
            col.setAlpha(255 - age * 22);
            double a = qDegreesToRadians(-90.0 + i * 36);
            QPointF d(qCos(a), qSin(a));
            p.setPen(Qt::NoPen);
            p.setBrush(age == 0 ? QColor(255, 255, 255) : col);
            p.drawEllipse(c + d * rad, rad * 0.22, rad * 0.22);
        }
    }
}

// A row of 16 x 16 images on magenta (the colour left out): names from the "images" list.
void imagelistRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    p.fillRect(r, QColor(255, 0, 255));
    // Empty names keep their place: "folder,,disk" leaves the second cell magenta and puts the
    // disk at x = 32. Names are compared exactly, blanks included.
    const QStringList names = e.attr("images").split(',');
    const int side = e.height;
    // Stops at whichever ends first, the names or the image. The cells are squares of the image
    // height.
    for (int i = 0; i < names.size() && i * side < e.width; ++i) {
        QRectF cell(i * side, 0, side, side);
        const QString n = names[i];
        if (n == "folder" || n == "openfolder") {
            QColor c(232, 188, 72);
            p.save();
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(c.darker(170), 1));
            p.setBrush(c.darker(115));
            // The back of the folder is drawn first and the lighter front over it. These offsets
            // are plain pixels for a 16 pixel cell and do not scale with the height.
            p.drawRect(QRectF(cell.left() + 1.5, cell.top() + 3.5, 12, 10));
            p.setBrush(c);
            if (n == "openfolder")
                p.drawPolygon(QPolygonF({QPointF(cell.left() + 3.5, cell.top() + 7.5),
                                         QPointF(cell.left() + 15, cell.top() + 7.5),
                                         QPointF(cell.left() + 12.5, cell.top() + 13.5),
                                         QPointF(cell.left() + 1.5, cell.top() + 13.5)}));
            else
                p.drawRect(QRectF(cell.left() + 1.5, cell.top() + 5.5, 12, 8));
            p.restore();
        } else if (!n.isEmpty()) {
            glyph(p, cell.adjusted(1, 1, -1, -1), n, QColor(70, 78, 90));
        }
    }
}

// ----- icons -----------------------------------------------------------------------------------

// A program icon: a rounded tile with a camera lens and the program's letter.
void appiconRole(QPainter& p, const Entry& e) {
    const QRectF r = whole(e);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor base = e.colorAttr("colour", palette::kAccent);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base.darker(160));
    // Outline, lens and letter scale with the image, but a line never gets thinner than a pixel:
    // at 32 pixels the outline is 1 and the lens ring 2 wide, and at 16 both are 1.
    p.setPen(QPen(base.darker(260), qMax(1.0, r.width() / 32)));
    p.setBrush(g);
    double rad = r.width() * 0.2;
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
    // Lens.
    QPointF c(r.width() * 0.42, r.height() * 0.46);
    double lr = r.width() * 0.3;
    // The bright centre sits up and left of the lens centre, on the same side as the small
    // highlight below, so that both suggest one light source.
    QRadialGradient lg(c - QPointF(lr * 0.3, lr * 0.3), lr * 1.2);
    lg.setColorAt(0, QColor(120, 140, 160));
    lg.setColorAt(0.5, QColor(24, 30, 38));
    lg.setColorAt(1, QColor(6, 8, 10));
    p.setPen(QPen(QColor(220, 228, 236), qMax(1.0, r.width() / 16)));
    p.setBrush(lg);
    p.drawEllipse(c, lr, lr);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(c - QPointF(lr * 0.35, lr * 0.35), lr * 0.22, lr * 0.22);
    // Below 16 pixels the letter would not be readable and is left out. It is drawn last because
    // its box starts at 55% of the width while the lens reaches to 72%.
    if (e.has("letter") && r.width() >= 16) {
        QRectF lr2(r.width() * 0.55, r.height() * 0.5, r.width() * 0.43, r.height() * 0.48);
        p.setFont(font(lr2.height() * 0.95));
        p.setPen(QColor(0, 0, 0, 150));
        p.drawText(lr2.translated(1, 1), Qt::AlignCenter, e.attr("letter"));
        p.setPen(QColor(255, 255, 255));
        p.drawText(lr2, Qt::AlignCenter, e.attr("letter"));
    }
}

// These objects are constructed before main() runs, and their constructors fill the table. The
// function's type selects the paint overload. The names are the keys that findPaintRole() looks
// up, so renaming one here breaks the entries that use it.
const RoleRegistrar kPanel("panel", panelRole);
const RoleRegistrar kButton("button", buttonRole);
const RoleRegistrar kStrip("strip", stripRole);
const RoleRegistrar kSlot("slot", slotRole);
const RoleRegistrar kRelay("relay", relayRole);
const RoleRegistrar kDrive("drive", driveRole);
const RoleRegistrar kLamp("lamp", lampRole);
const RoleRegistrar kTitle("title", titleRole);
const RoleRegistrar kPlate("plate", plateRole);
const RoleRegistrar kDigit("digit", digitRole);
const RoleRegistrar kTrack("track", trackRole);
const RoleRegistrar kThumb("thumb", thumbRole);
const RoleRegistrar kCalendar("calendar", calendarRole);
const RoleRegistrar kTimebar("timebar", timebarRole);
const RoleRegistrar kTimetable("timetable", timetableRole);
const RoleRegistrar kSpinner("spinner", spinnerRole);
const RoleRegistrar kImagelist("imagelist", imagelistRole);
const RoleRegistrar kAppicon("appicon", appiconRole);

}  // namespace

// Assignment through operator[] means that a second registration of a name replaces the first
// without notice. Between sources the order is not fixed, so names must be unique.
RoleRegistrar::RoleRegistrar(const char* name, PaintRole role) {
    paintRoles()[QString::fromLatin1(name)] = role;
}
RoleRegistrar::RoleRegistrar(const char* name, SoundRole role) {
    soundRoles()[QString::fromLatin1(name)] = role;
}

// Gives a null pointer for an unknown name, which the caller has to test before calling the role.
// The match is exact, including case.
PaintRole findPaintRole(const QString& name) {
    auto it = paintRoles().find(name);
    return it == paintRoles().end() ? nullptr : it->second;
}

// Same contract as findPaintRole(), on the table of sounds.
SoundRole findSoundRole(const QString& name) {
    auto it = soundRoles().find(name);
    return it == soundRoles().end() ? nullptr : it->second;
}

}  // namespace oku::skin::gen
