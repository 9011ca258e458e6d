/*
 * Computes where the heading, picture and information lines go on a printed page, and builds the
 * text of those lines. Positions are in printer pixels and the strings in UTF-8; no drawing is
 * done here.
 */
#include "viewer/core/PrintLayout.h"

#include <algorithm>
#include <cstdio>

#include "platform/Cp949.h"

namespace oku::viewer {

PrintGeometry ComputePrintGeometry(int horzRes, int px, int py, int sx, int sy, int size) {
    const int64_t w = size == kPrintLarge ? 588 : 294, h = size == kPrintLarge ? 440 : 220;
    PrintGeometry g;
    // Keeps both divisors below at 1 or more.
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    // With px 600, sx 96 and the small size this is 600 * 294 / 96 = 1837, the fraction dropped.
    g.pictureWidth = static_cast<int>(int64_t{px} * w / sx);
    g.pictureHeight = static_cast<int>(int64_t{py} * h / sy);
    g.pictureX = (horzRes - g.pictureWidth) / 2;
    g.pictureY = py;
    g.headingY = py / 3;
    g.lineHeight = py / 6;
    g.firstLineY = py + g.pictureHeight + g.lineHeight;
    return g;
}

std::string SizeKbText(uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", std::max(static_cast<double>(bytes) / 1024.0, 0.01));
    return text;
}

std::vector<std::string> PrintLines(const InfoTexts& texts, uint64_t sizeBytes, const PrintLabels& labels) {
    auto text = [&](InfoTexts::Index i) { return oku::cp949ToUtf8(texts[i]); };
    // The camera text alone decides, whatever the other texts hold.
    if (texts[InfoTexts::kCamera].empty()) return {labels.noInformation};
    std::vector<std::string> lines = {
        labels.camera + " " + text(InfoTexts::kCamera) + ", " + text(InfoTexts::kTitle),
        labels.time + " " + text(InfoTexts::kFrameTime),
        labels.size + " " + SizeKbText(sizeBytes) + " KB",
        labels.organisation + " " + text(InfoTexts::kOrganisation),
        labels.owner + " " + text(InfoTexts::kOwner),
    };
    if (!texts[InfoTexts::kSerial].empty()) lines.push_back("Serial No. : " + text(InfoTexts::kSerial));
    return lines;
}

}  // namespace oku::viewer
