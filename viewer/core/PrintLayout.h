// The page the viewer prints: the heading, the picture in one of two sizes given in screen pixels and
// turned into printer pixels through both devices' resolutions, and the information lines below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/core/ViewerText.h"

namespace oku::viewer {

enum PrintSize { kPrintSmall = 1, kPrintLarge = 2 };

struct PrintGeometry {
    int pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
    int headingY = 0;    // the heading starts at pictureX
    int lineHeight = 0;  // a sixth of an inch
    int firstLineY = 0;  // one line below the picture
};

// `horzRes`: printable width in printer pixels; `px`, `py`: printer pixels per inch; `sx`, `sy`: screen
// pixels per inch. Size 1 is 294 x 220 screen pixels, size 2 is 588 x 440.
PrintGeometry ComputePrintGeometry(int horzRes, int px, int py, int sx, int sy, int size);

// The size line's number: bytes / 1024 with two decimals, at least 0.01.
std::string SizeKbText(uint64_t bytes);

// Labels of the lines (UTF-8): strings 3517 to 3521, and 3500 for a picture without information.
struct PrintLabels {
    std::string camera, time, size, organisation, owner, noInformation;
};
// The information lines (UTF-8): camera and title, frame time, size, organisation, owner and, when
// there is one, the serial; only the no-information line when the camera text is empty.
std::vector<std::string> PrintLines(const InfoTexts& texts, uint64_t sizeBytes, const PrintLabels& labels);

}  // namespace oku::viewer
