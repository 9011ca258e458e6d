// The skins' common look: graphite metal panels, recessed wells, bevelled button faces with white
// labels, steel-blue accents, glass lamps. Every role draws through these helpers so that all pictures
// of all skins match.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace oku::skin::gen {

namespace palette {
inline const QColor kPanelTop{78, 85, 94};
inline const QColor kPanelBottom{46, 51, 57};
inline const QColor kWellTop{22, 25, 28};
inline const QColor kWellBottom{34, 38, 43};
inline const QColor kAccent{58, 160, 232};
inline const QColor kAccentLight{143, 208, 255};
inline const QColor kLabel{242, 245, 248};
inline const QColor kLabelDisabled{128, 134, 141};
inline const QColor kEngrave{170, 178, 188};
inline const QColor kLcdTop{206, 216, 200};
inline const QColor kLcdBottom{178, 190, 172};
}  // namespace palette

enum class FaceState { Normal, Pressed, Disabled, Focus, Lit };
// "normal", "pressed" (also "down", "selected"), "disabled", "focus", "lit" (also "on", "checked").
FaceState parseState(const QString& name);

// Colours of a button face. "graphite" (the default), "red", "green", "blue", "amber".
struct Tone {
    QColor top, bottom, border, label;
};
Tone tone(const QString& name);

QFont font(double pixelSize, bool bold = true);

// Brushed graphite plate over the rectangle; `vertical` runs the gradient left to right.
void panel(QPainter& p, const QRectF& r, bool vertical = false, const QColor& top = palette::kPanelTop,
           const QColor& bottom = palette::kPanelBottom);
// A recessed area with a dark inner edge and a light lower lip.
void well(QPainter& p, const QRectF& r, double radius = 3);
// An engraved frame line with a caption in small capitals at its top left.
void groove(QPainter& p, const QRectF& r, const QString& caption);
// Text cut into the metal: dark letters with a light edge below.
void engrave(QPainter& p, const QRectF& r, const QString& text, double pixelSize,
             int align = Qt::AlignLeft | Qt::AlignVCenter);
// A light LCD-like plate, for texts a program draws in black.
void lcd(QPainter& p, const QRectF& r, double radius = 3);

// A button face in one of its states; the content area (inside the bevel) is returned.
QRectF face(QPainter& p, const QRectF& r, FaceState state, const Tone& t, double radius = 3);
QColor labelColour(FaceState state, const Tone& t);

// Text fitted into the rectangle: at most `pixelSize` high, narrowed and then shrunk until it fits.
void label(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, double pixelSize,
           int align = Qt::AlignCenter, bool shadow = true);

// Vector symbols by name (play, stop, up, split4, gear, ...); false for an unknown name.
bool hasGlyph(const QString& name);
void glyph(QPainter& p, const QRectF& r, const QString& name, const QColor& colour);

// A round glass lamp, lit in `colour` or dark.
void lamp(QPainter& p, const QRectF& r, const QColor& colour, bool on);

// Glyph and/or label laid out on a face's content area.
void content(QPainter& p, const QRectF& r, const QString& glyphName, const QString& text,
             const QColor& colour, double maxText);

}  // namespace oku::skin::gen
