// The mean colour of a picture, from a grid of samples a 64th of its width and height apart (every
// pixel of a side shorter than 128): enough for a picture of a few shades. The skin generator records
// it for every picture it draws; the programs read it back instead of decoding a picture to learn its
// colour.
#pragma once

#include <QImage>
#include <algorithm>
#include <optional>

namespace oku::skin {

inline std::optional<QRgb> sampledMeanColour(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    qint64 r = 0, g = 0, b = 0, n = 0;
    const int stepX = std::max(1, image.width() / 64), stepY = std::max(1, image.height() / 64);
    for (int y = 0; y < image.height(); y += stepY)
        for (int x = 0; x < image.width(); x += stepX) {
            const QRgb c = image.pixel(x, y);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
            ++n;
        }
    return qRgb(int(r / n), int(g / n), int(b / n));
}

}  // namespace oku::skin
