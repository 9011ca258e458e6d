// Roles of the resource generator. A role draws one manifest entry; new roles join by registering
// themselves from any source compiled into the generator:
//
//   static void drawKeyCap(QPainter& p, const oku::skin::gen::Entry& e) { ... }
//   static const oku::skin::gen::RoleRegistrar keyCap("keycap", drawKeyCap);
//
// A picture or icon role paints the whole image (the painter covers e.width x e.height, with
// antialiasing on); a sound role returns a whole wave file. Drawing helpers shared by every role, so
// that new pictures match the rest of the skin, are in Theme.h.
#pragma once

#include <QByteArray>
#include <QPainter>
#include <QString>

#include "skins/generator/Manifest.h"

namespace oku::skin::gen {

using PaintRole = void (*)(QPainter& painter, const Entry& entry);
using SoundRole = QByteArray (*)(const Entry& entry);

struct RoleRegistrar {
    RoleRegistrar(const char* name, PaintRole role);
    RoleRegistrar(const char* name, SoundRole role);
};

PaintRole findPaintRole(const QString& name);
SoundRole findSoundRole(const QString& name);

}  // namespace oku::skin::gen
