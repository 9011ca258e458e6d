// skins: ViewerSkin
#include "viewer/ViewerPrint.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include "skins/Skin.h"
#include "viewer/core/PrintLayout.h"

using namespace oku::viewer;

// The layout comes from the printer's width and both devices' resolutions, and everything is then
// drawn downwards at its offsets. Without a picture its place stays blank, but the heading and the
// information lines are still printed.
bool PrintPicture(QPrinter& printer, const QPaintDevice& screen, const ViewerModel::PrintSource& source,
                  int size, const oku::skin::Skin& skin) {
    printer.setDocName(skin.string(3506));
    QPainter p;
    if (!p.begin(&printer)) return false;
    const PrintGeometry g =
        ComputePrintGeometry(printer.width(), printer.logicalDpiX(), printer.logicalDpiY(),
                             screen.logicalDpiX(), screen.logicalDpiY(), size);

    const QFont previous = p.font();
    p.setFont(QFont(QStringLiteral("Arial"), 15));
    // drawText places text by its baseline while the layout gives top edges, so the ascent is
    // added here and for the lines below.
    p.drawText(g.pictureX, g.headingY + p.fontMetrics().ascent(), skin.string(3506));
    p.setFont(previous);

    if (source.picture && !source.picture->empty()) {
        const Picture& pic = *source.picture;
        // The image only refers to the picture's bytes, so the source must live until it is drawn.
        // The row length is passed because QImage otherwise expects rows padded to four bytes: 702
        // pixels take 2106 bytes here, not 2108.
        const QImage image(pic.bgr.data(), pic.width, pic.height, qsizetype(pic.width) * 3,
                           QImage::Format_BGR888);
        p.drawImage(QRect(g.pictureX, g.pictureY, g.pictureWidth, g.pictureHeight), image);
    }

    PrintLabels labels;
    labels.camera = skin.string(3517).toStdString();
    labels.time = skin.string(3518).toStdString();
    labels.size = skin.string(3519).toStdString();
    labels.organisation = skin.string(3520).toStdString();
    labels.owner = skin.string(3521).toStdString();
    labels.noInformation = skin.string(3500).toStdString();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setFont(QFont(QStringLiteral("Arial"), 10));
    int y = g.firstLineY;
    for (const std::string& line : PrintLines(source.texts, source.sizeBytes, labels)) {
        p.drawText(g.pictureX, y + p.fontMetrics().ascent(), QString::fromStdString(line));
        y += g.lineHeight;
    }
    return p.end();
}
