// Prints the picture on show on one page: the heading, the picture at the chosen size, and the
// information lines below it.
#pragma once

#include "viewer/core/ViewerModel.h"

class QPaintDevice;
class QPrinter;

namespace oku::skin {
class Skin;
}

// `screen`: the device whose resolution the picture size is given in (the main window). False when
// the printer cannot be drawn on (no device).
bool PrintPicture(QPrinter& printer, const QPaintDevice& screen,
                  const oku::viewer::ViewerModel::PrintSource& source, int size, const oku::skin::Skin& skin);
