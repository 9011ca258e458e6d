// Generator role "mapitem": a site map item, 36 x 24. Attributes: kind (camera, sensor, relay), lit
// (1 for the picture shown while the item blinks), label (its number). The normal face takes the kind's
// colour; the lit one is a red face with a yellow rim, seen at once on any map.
#include <QPen>
#include <QString>

#include "skins/generator/Roles.h"
#include "skins/generator/Theme.h"

namespace oku::skin::gen {
namespace {

QString GlyphOf(const QString& kind) {
    if (kind == "sensor") return QStringLiteral("sensor");
    if (kind == "relay") return QStringLiteral("power");
    return QStringLiteral("camera");
}

Tone ToneOf(const QString& kind, bool lit) {
    if (lit) return {QColor(255, 96, 64), QColor(214, 32, 22), QColor(255, 214, 64), palette::kLabel};
    return tone(kind == "sensor" ? "green" : kind == "relay" ? "amber" : "blue");
}

void mapItemRole(QPainter& p, const Entry& e) {
    const bool lit = e.intAttr("lit") != 0;
    const QString kind = e.attr("kind", "camera");
    const Tone t = ToneOf(kind, lit);
    const QRectF all(0, 0, e.width, e.height);
    const QRectF c = face(p, all, FaceState::Normal, t, 4);
    if (lit) {
        // A bright rim over the face's edge.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 226, 90), 1.6));
        p.drawRoundedRect(all.adjusted(0.8, 0.8, -0.8, -0.8), 4, 4);
    }
    const QColor colour = labelColour(FaceState::Normal, t);
    const double side = qMin(14.0, c.height() - 2);
    glyph(p, QRectF(c.left() + 1, c.center().y() - side / 2, side, side), GlyphOf(kind), colour);
    label(p, QRectF(c.left() + side + 1, c.top(), c.right() - c.left() - side - 1, c.height()),
          e.attr("label"), colour, 11);
}

const RoleRegistrar kMapItem("mapitem", mapItemRole);

}  // namespace
}  // namespace oku::skin::gen
