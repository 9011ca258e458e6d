/*
 * Paints test pictures of a loaded skin into QImages. contactSheet works in two passes: it
 * collects the pictures and gives each a place on a shelf, which fixes the sheet's height, and
 * only then creates the sheet and paints. windowPreview picks a painting function by skin name;
 * these paint in layers through the small Canvas helper, backgrounds first and controls over them,
 * so the order of calls decides what stays visible. Positions come from numbered layout strings
 * for ClientSkin and from one flat table of integers for the other two. Text is drawn and
 * measured, so a QGuiApplication must exist first.
 */
#include "skins/tests/ContactSheet.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <array>

namespace oku::skin::testing {

namespace {

constexpr int kSheetWidth = 1500;
constexpr int kMargin = 12;
constexpr int kGap = 10;
constexpr int kCaption = 14;

struct Tile {
    QString caption;
    QImage image;
    QPoint at;
};

}  // namespace

QImage contactSheet(const Skin& skin) {
    // Large pictures first, then the small ones in dense rows; each group in number order.
    std::vector<Tile> tiles, small;
    // A picture counts as large when it is over 90 pixels high or over 400 wide: 270x574 is large
    // by height, 720x20 by width, and 30x10 goes to the small ones.
    for (int id : skin.bitmapIds()) {
        QImage img = skin.image(id);
        Tile t{QStringLiteral("%1  %2x%3").arg(id).arg(img.width()).arg(img.height()), img, {}};
        (img.height() > 90 || img.width() > 400 ? tiles : small).push_back(t);
    }
    // Tallest large pictures first, so that they share shelves.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const Tile& a, const Tile& b) { return a.image.height() > b.image.height(); });
    // Appended after the sort, so the small pictures keep the order of bitmapIds() instead of
    // being ordered by height.
    tiles.insert(tiles.end(), small.begin(), small.end());
    // An icon can hold several images; each gets its own tile, captioned with the icon number and
    // that image's width.
    for (int id : skin.iconIds()) {
        for (const QImage& img : skin.iconImages(id))
            tiles.push_back({QStringLiteral("icon %1  %2").arg(id).arg(img.width()), img, {}});
    }

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    QFontMetrics fm(font);

    // Shelves: left to right in number order, a new shelf when the next tile does not fit.
    int x = kMargin, y = kMargin + 28, shelf = 0;
    for (Tile& t : tiles) {
        // A tile is as wide as the wider of picture and caption, so a long caption under a narrow
        // picture does not run into the next tile.
        int w = std::max(t.image.width(), fm.horizontalAdvance(t.caption));
        // The right limit is 1488. The test on x keeps a tile that is wider than the whole row at
        // the start of its shelf; without it such a tile would first open a further, empty shelf.
        if (x + w > kSheetWidth - kMargin && x > kMargin) {
            x = kMargin;
            // With a tallest picture of 574 the next shelf starts 574 + 14 + 10 = 598 pixels
            // lower.
            y += shelf + kCaption + kGap;
            shelf = 0;
        }
        t.at = QPoint(x, y);
        x += w + kGap;
        shelf = std::max(shelf, t.image.height());
    }
    // The loop adds a shelf's height only when the next one begins, so the last shelf is added
    // here. With no tiles the sheet is still 40 + 0 + 14 + 12 = 66 pixels high.
    const int height = y + shelf + kCaption + kMargin;

    QImage sheet(kSheetWidth, height, QImage::Format_RGB32);
    sheet.fill(QColor(30, 33, 37));
    QPainter p(&sheet);
    QFont title = font;
    title.setPixelSize(16);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(230, 235, 240));
    p.drawText(QRect(kMargin, 4, kSheetWidth, 24), Qt::AlignVCenter,
               QStringLiteral("%1: %2 bitmaps")
                   .arg(QString::fromStdString(skin.name()))
                   .arg(skin.bitmapIds().size()));
    // Back to the font the captions were measured with; the title's font would make them wider
    // than their tiles.
    p.setFont(font);
    for (const Tile& t : tiles) {
        // A checker behind icons shows their transparency.
        if (t.image.hasAlphaChannel()) {
            // Squares of 4 pixels alternate by the sum of their offsets: (4, 0) gives 1 and is
            // dark, (4, 4) gives 2 and is light. They must be painted before the picture to show
            // through it.
            for (int cy = 0; cy < t.image.height(); cy += 4)
                for (int cx = 0; cx < t.image.width(); cx += 4)
                    p.fillRect(t.at.x() + cx, t.at.y() + cy, 4, 4,
                               ((cx + cy) / 4) % 2 ? QColor(90, 90, 90) : QColor(140, 140, 140));
        }
        p.drawImage(t.at, t.image);
        p.setPen(QColor(80, 86, 94));
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, so the
        // frame lies just outside the picture. A 30x10 picture at (12, 40) gets a frame from (11,
        // 39) to (42, 50).
        p.drawRect(QRect(t.at - QPoint(1, 1), t.image.size() + QSize(1, 1)));
        p.setPen(QColor(175, 182, 190));
        p.drawText(QRect(t.at.x(), t.at.y() + t.image.height() + 1, kSheetWidth, kCaption),
                   Qt::AlignLeft | Qt::AlignTop, t.caption);
    }
    p.end();
    return sheet;
}

}  // namespace oku::skin::testing

namespace oku::skin::testing {

namespace {

// Holds references only, so skin and painter must outlive it. Bitmaps are drawn at their own size:
// the overload for a rectangle uses just its left and top. text() leaves its font and pen set on
// the painter.
struct Canvas {
    const Skin& skin;
    QPainter& p;
    void put(int bitmap, int x, int y) const { p.drawImage(QPoint(x, y), skin.image(bitmap)); }
    void put(int bitmap, const std::array<int, 4>& r) const { put(bitmap, r[0], r[1]); }
    void text(const QRect& r, const QString& t, const QColor& c, int px, int align = Qt::AlignCenter) const {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(px);
        f.setBold(true);
        p.setFont(f);
        p.setPen(c);
        p.drawText(r, align, t);
    }
};

// Stand-in for the live picture: dark panes with their camera numbers.
void panes(QPainter& p, const QRect& area, int across) {
    p.fillRect(area, QColor(8, 9, 11));
    // An area of 720x576 with two panes across gives cells of 360x288. Each pane is inset by one
    // pixel, so the dark fill shows as a line between them; with the area at (35, 35) the fourth
    // pane starts at (396, 324).
    const int w = area.width() / across, h = area.height() / across;
    for (int k = 0; k < across * across; ++k) {
        QRect pane(area.x() + (k % across) * w + 1, area.y() + (k / across) * h + 1, w - 2, h - 2);
        QLinearGradient g(pane.topLeft(), pane.bottomLeft());
        g.setColorAt(0, QColor(40, 52, 62));
        g.setColorAt(1, QColor(18, 22, 26));
        p.fillRect(pane, g);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(QColor(220, 226, 232));
        p.drawText(pane.adjusted(6, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("CAM %1").arg(k + 1));
    }
}

QImage clientPreview(const Skin& skin) {
    QImage img(1024, 768, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    Canvas c{skin, p};
    auto rect = [&](int id) { return skin.layoutRect(id); };
    c.put(3019, rect(203));
    c.put(3022, rect(204));
    c.put(3021, rect(202));
    c.put(3020, rect(205));
    auto video = rect(201);
    panes(p, QRect(video[0], video[1], video[2], video[3]), 2);
    // Each pair is a layout string number and the bitmap drawn at its corner.
    const std::pair<int, int> buttons[] = {
        {305, 3093}, {306, 3088}, {304, 3024},  {309, 3027}, {308, 3050},  {301, 3035}, {302, 3018},
        {310, 3097}, {307, 3033}, {313, 3005},  {314, 3008}, {315, 3011},  {317, 3013}, {318, 3001},
        {320, 3003}, {303, 3029}, {1130, 3144}, {311, 3037}, {1182, 1621}, {312, 3039},
    };
    for (auto [r, b] : buttons) c.put(b, rect(r));
    // The strips are read as two rows of eight faces, 35 pixels apart across and 36 down, of which
    // 30x30 is copied. Button n = 10 takes the face at (70, 36) of bitmap 3042 and goes to layout
    // string 331.
    for (int n = 0; n < 16; ++n) {
        QImage strip = skin.image(n < 4 ? 3041 : 3042);
        auto r = rect(321 + n);
        p.drawImage(QPoint(r[0], r[1]), strip, QRect(35 * (n % 8), n < 8 ? 0 : 36, 30, 30));
    }
    // Bitmap numbers advance by three per slot from 3098. Slot 0 takes 3099, slot 1 takes 3103,
    // slot 2 takes 3163 from another run, and the rest take the first of their three, such as 3107
    // for s = 3.
    for (int s = 0; s < 8; ++s)
        c.put(s == 0 ? 3099 : s == 1 ? 3103 : s == 2 ? 3161 + 2 : 3098 + 3 * s, rect(338 + s));
    // String 208 holds left, top, right and bottom, not a size: 845,80,941,112 is 96 by 32, which
    // gives the two text lines of 96x16 below.
    auto clock = rect(208);
    c.put(3131, clock[0], clock[1]);
    c.text(QRect(clock[0], clock[1], 96, 16), QStringLiteral("2005-10-12"), Qt::black, 13);
    c.text(QRect(clock[0], clock[1] + 16, 96, 16), QStringLiteral("12:34:56"), Qt::black, 13);
    c.put(3045, rect(206));
    c.put(3084, rect(207));
    for (int k = 0; k < 8; ++k) c.put(k == 2 ? 3207 + 3 * k : 3208 + 3 * k, rect(1111 + k));
    // The pan/tilt panel, open.
    auto panel = rect(401);
    c.put(3091, panel);
    const std::pair<int, int> ptz[] = {{402, 3420}, {403, 3438}, {404, 3435}, {405, 3418}, {406, 3433},
                                       {407, 3416}, {408, 3427}, {409, 3431}, {410, 3081}, {411, 3083},
                                       {412, 3056}, {413, 3059}, {414, 3425}, {415, 3426}, {416, 3421},
                                       {417, 3410}, {1191, 3199}};
    // These positions are relative to the panel's corner, so the panel's left and top are added to
    // each.
    for (auto [r, b] : ptz) {
        auto q = rect(r);
        c.put(b, panel[0] + q[0], panel[1] + q[1]);
    }
    p.end();
    return img;
}

QImage searchPreview(const Skin& skin) {
    QImage img(1024, 768, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    Canvas c{skin, p};
    auto v = skin.coordinates();
    // Here a position is an index into the flat table, where four values in a row are read as
    // left, top, width and height. The highest index used is 647, by at(644), so the table must
    // hold at least 648 values.
    auto at = [&](int position) {
        return std::array<int, 4>{v[position], v[position + 1], v[position + 2], v[position + 3]};
    };
    for (int k = 0; k < 4; ++k) c.put(102 + k, at(604 + 4 * k));
    auto video = at(600 + 44);
    panes(p, QRect(v[644], v[645], 720, 576), 2);
    Q_UNUSED(video);
    const std::pair<int, int> controls[] = {
        {0, 108},   {4, 109},   {24, 119},  {28, 121},  {32, 123},  {36, 125},  {40, 127},  {44, 130},
        {48, 131},  {52, 133},  {56, 135},  {60, 137},  {64, 140},  {68, 142},  {72, 141},  {76, 141},
        {80, 141},  {84, 145},  {88, 147},  {92, 149},  {96, 151},  {100, 153}, {104, 155}, {108, 157},
        {112, 159}, {124, 165}, {128, 167}, {132, 169}, {136, 252}, {140, 248}, {144, 250}, {148, 244},
        {152, 243}, {624, 245}, {640, 247}, {628, 246},
    };
    for (auto [pos, b] : controls) c.put(b, at(pos));
    // Camera numbers on the camera buttons' right part.
    for (int k = 0; k < 4; ++k) {
        // The four camera buttons sit at 68, 72, 76 and 80. Values 632 to 635 give the number's
        // rectangle relative to the button; the first button has another face, hence its black
        // number.
        auto r = at(68 + 4 * k);
        c.text(QRect(r[0] + v[632], r[1] + v[633], v[634], v[635]), QString::number(k + 1),
               k == 0 ? Qt::black : Qt::white, 12);
    }
    // Thumbs on the three sliders.
    auto s1 = at(136), s2 = at(140), s3 = at(144);
    c.put(253, s1[0] + 120, s1[1] + 1);
    c.put(249, s2[0] + 1, s2[1] + 20);
    c.put(251, s3[0] + 40, s3[1] + 2);
    // The time bar shows the start of its strip.
    auto bar = at(156);
    // Copies only as much of bitmap 171 as the bar is wide and high, without scaling.
    p.drawImage(QPoint(bar[0], bar[1]), skin.image(171), QRect(0, 0, bar[2], bar[3]));
    for (int pos = 0; pos < 4; ++pos)
        c.put(pos == 1 || pos == 3 ? 198 + pos : 194 + pos, v[636] + pos * (20 + v[638]), v[637]);
    auto cal = at(152);
    c.text(QRect(cal[0], cal[1], cal[2], 15), QStringLiteral("2005-10"), Qt::black, 12);
    for (int d = 1; d <= 31; ++d) {
        // Cell 6 for the 1st is the last column of text row 2; the 2nd is cell 7 and opens row 3,
        // and the 31st is cell 36, column 1 of row 7. Row 0 holds the month.
        int cell = d + 5;  // the 1st on a Saturday
        c.text(QRect(cal[0] + (cell % 7) * 20, cal[1] + (cell / 7 + 2) * 15, 20, 15), QString::number(d),
               d % 5 == 0 ? QColor(255, 0, 0) : Qt::black, 11);
    }
    auto clock = at(148);
    c.text(QRect(clock[0], clock[1], 96, 16), QStringLiteral("2005-10-12"), Qt::black, 13);
    c.text(QRect(clock[0], clock[1] + 16, 96, 16), QStringLiteral("12:34:56"), Qt::black, 13);
    p.end();
    return img;
}

QImage backupPreview(const Skin& skin) {
    auto v = skin.coordinates();
    QImage img(v[122], v[123], QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    Canvas c{skin, p};
    c.put(132, 0, 0);
    const std::pair<int, int> controls[] = {{0, 137},  {1, 138},  {8, 114},  {11, 116}, {12, 104}, {13, 106},
                                            {14, 108}, {15, 110}, {16, 112}, {17, 119}, {18, 120}, {19, 122}};
    // Unlike in searchPreview, k counts groups of four: k = 12 reads its corner from v[48] and
    // v[49].
    for (auto [k, b] : controls) c.put(b, v[4 * k], v[4 * k + 1]);
    // Plain stand-ins for the tree, lists, pickers, edit and progress bar.
    for (int k : {2, 3, 4, 5, 6, 7, 10, 21}) {
        QRect r(v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]);
        p.fillRect(r, Qt::white);
        p.setPen(QColor(120, 120, 120));
        // One pixel less each way keeps the outline on the edge of the white fill instead of
        // beyond it.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    p.end();
    return img;
}

}  // namespace

// A skin with another name, such as ViewerSkin, gives a null QImage, so callers have to test for
// that.
QImage windowPreview(const Skin& skin) {
    if (skin.name() == "ClientSkin") return clientPreview(skin);
    if (skin.name() == "SearchSkin") return searchPreview(skin);
    if (skin.name() == "BackupSkin") return backupPreview(skin);
    return {};
}

}  // namespace oku::skin::testing
