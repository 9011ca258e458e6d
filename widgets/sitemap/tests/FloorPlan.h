// A floor plan for the site map's window tests: 432 x 288, the map's drawing size, saved as the 24-bit
// bitmap a drawing program would write.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <stdexcept>

namespace oku::sitemap::testing {

// Missing parent folders are made first, and an existing file is overwritten. A failed save
// throws, since this helper has no test assertion of its own to report with.
inline void DrawFloorPlan(const std::filesystem::path& file) {
    QImage img(432, 288, QImage::Format_RGB888);
    img.fill(QColor(238, 232, 214));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(250, 20, 160, 110), QColor(214, 226, 236));
    p.fillRect(QRect(20, 170, 180, 100), QColor(222, 236, 214));
    p.setPen(QPen(QColor(70, 64, 58), 5));
    p.drawRect(QRect(12, 12, 408, 264));
    // The wall pieces leave doorways 40 pixels wide: this one stops at y 90 and the next wall
    // starts at y 130. On y 160 the gap runs from x 130 to 170.
    p.drawLine(250, 12, 250, 90);
    p.drawLine(250, 130, 420, 130);
    p.drawLine(12, 160, 130, 160);
    p.drawLine(170, 160, 210, 160);
    p.drawLine(210, 160, 210, 276);
    p.setPen(QColor(90, 84, 78));
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(250, 30, 170, 20), Qt::AlignCenter, QStringLiteral("OFFICE"));
    p.drawText(QRect(20, 240, 190, 20), Qt::AlignCenter, QStringLiteral("STORE"));
    p.drawText(QRect(40, 60, 190, 20), Qt::AlignCenter, QStringLiteral("LOBBY"));
    // The painter must let go of the image before it is saved.
    p.end();
    std::filesystem::create_directories(file.parent_path());
    if (!img.save(QString::fromStdString(file.string()), "BMP"))
        throw std::runtime_error("cannot write " + file.string());
}

}  // namespace oku::sitemap::testing
