// Review pictures of a skin: every bitmap and icon at its own size with its number, and the main
// window put together from the skin's backgrounds, faces and layout.
#pragma once

#include <QImage>

#include "skins/Skin.h"

namespace oku::skin::testing {

QImage contactSheet(const Skin& skin);
QImage windowPreview(const Skin& skin);

}  // namespace oku::skin::testing
