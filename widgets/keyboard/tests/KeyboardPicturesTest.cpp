// The keyboard's pictures as the library carries them: the sizes of the key table, a face wherever the
// hit test finds a key, lit images that fit their place, and a review sheet under the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "libs/keyboard/KeyTable.h"
#include "widgets/keyboard/tests/TestApplication.h"

namespace kb = oku::keyboard;

namespace {

QImage picture(int id) {
    return QImage(QStringLiteral(":/KvKeyboard/bitmap/%1.png").arg(id)).convertToFormat(QImage::Format_RGB32);
}

// Colour distance, summed over the channels.
int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

struct Face {
    kb::Rect r;
    QString what;
};

std::vector<Face> faces() {
    std::vector<Face> out;
    for (const kb::CharRow& row : kb::kCharRows)
        for (size_t i = 0; i < row.keys.size(); ++i)
            out.push_back({{row.faceX0 + kb::kPitch * int(i), row.faceY, kb::kPitch, kb::kPitch},
                           QString(QChar(row.keys[i].normal))});
    for (const kb::SpecialKey& k : kb::kSpecialKeys) out.push_back({k.face, QString::fromUtf8(k.label)});
    return out;
}

}  // namespace

TEST(KeyboardPictures, SizesComeFromTheKeyTable) {
    for (int id = kb::kFirstBitmap; id < kb::kFirstBitmap + kb::kBitmapCount; ++id) {
        QImage img = picture(id);
        ASSERT_FALSE(img.isNull()) << id;
        kb::Rect size = kb::bitmapSize(id);
        EXPECT_EQ(img.width(), size.w) << id;
        EXPECT_EQ(img.height(), size.h) << id;
    }
    EXPECT_EQ(kb::bitmapSize(14001).w, 0);
    EXPECT_EQ(kb::bitmapSize(14017).w, 0);
}

TEST(KeyboardPictures, EveryKeyHasAFaceWhereItIsHit) {
    for (int id : {kb::kEnglishPicture, kb::kKoreanPicture}) {
        const QImage img = picture(id);
        ASSERT_FALSE(img.isNull());
        const QRgb bed = img.pixel(kb::kWidth / 2, kb::kHeight - 2);  // the key bed below the space bar
        const std::vector<Face> all = faces();
        for (const Face& f : all) {
            SCOPED_TRACE(testing::Message()
                         << id << " key \"" << f.what.toStdString() << "\" at " << f.r.x << "," << f.r.y);
            // The face stands out of the bed; the pixel at the corner of its place is bed.
            EXPECT_GT(distance(img.pixel(f.r.x + 4, f.r.y + f.r.h - 8), bed), 30);
            const int cx = f.r.x, cy = f.r.y + f.r.h - 1;
            const bool onAnother = std::any_of(all.begin(), all.end(), [&](const Face& o) {
                return &o != &f && kb::Rect{o.r.x + 1, o.r.y + 1, o.r.w - 2, o.r.h - 2}.contains(cx, cy);
            });
            if (f.r.y >= 60 && !onAnother) {
                EXPECT_LT(distance(img.pixel(cx, cy), bed), 12);
            }
        }
        // The hit areas of the character keys lie on their faces (sampled clear of the labels).
        for (const kb::CharRow& row : kb::kCharRows)
            for (size_t i = 0; i < row.keys.size(); ++i) {
                const int x = row.hitX0 + kb::kPitch * int(i);
                for (int dx : {3, 36})
                    EXPECT_GT(distance(img.pixel(x + dx, row.bottom - 6), bed), 30)
                        << row.keys[i].normal << dx;
            }
    }
    // The two pictures differ on the letter keys only.
    const QImage en = picture(kb::kEnglishPicture), ko = picture(kb::kKoreanPicture);
    const kb::CharRow& q = kb::kCharRows[1];
    EXPECT_NE(en.copy(q.faceX0, q.faceY, kb::kPitch, kb::kPitch),
              ko.copy(q.faceX0, q.faceY, kb::kPitch, kb::kPitch));
    const kb::CharRow& num = kb::kCharRows[0];
    EXPECT_EQ(en.copy(num.faceX0, num.faceY, kb::kPitch, kb::kPitch),
              ko.copy(num.faceX0, num.faceY, kb::kPitch, kb::kPitch));
}

TEST(KeyboardPictures, LitImagesFitTheirPlace) {
    const QImage en = picture(kb::kEnglishPicture);
    auto check = [&](int id, int x, int y) {
        SCOPED_TRACE(id);
        const QImage lit = picture(id);
        ASSERT_FALSE(lit.isNull());
        // The border of a lit image is the bed it covers, so it leaves no seam...
        EXPECT_LT(distance(lit.pixel(0, lit.height() - 1), en.pixel(x, y + lit.height() - 1)), 12);
        EXPECT_LT(distance(lit.pixel(lit.width() - 1, lit.height() - 1),
                           en.pixel(x + lit.width() - 1, y + lit.height() - 1)),
                  12);
        // ...and its face is lit: lighter than the face under it.
        const QRgb on = lit.pixel(lit.width() / 2, 5), off = en.pixel(x + lit.width() / 2, y + 5);
        EXPECT_GT(qGray(on), qGray(off) + 40);
    };
    for (const kb::SpecialKey& k : kb::kSpecialKeys)
        if (k.litBitmap) check(k.litBitmap, k.face.x, k.face.y);
    for (const kb::CharRow& row : kb::kCharRows) check(kb::kKeyLit, row.faceX0, row.faceY);
}

// Review sheet: both pictures, each with every lit image drawn at its place, and the lit images alone.
TEST(KeyboardPictures, ContactSheet) {
    oku::keyboard::testing::ensureApplication();  // text needs fonts
    const char* dir = std::getenv("OKU_BUILD_DIR");
    if (!dir) GTEST_SKIP() << "OKU_BUILD_DIR not set";
    const int margin = 12, gap = 16;
    QImage sheet(2 * kb::kWidth + 2 * margin + gap, 3 * kb::kHeight + 2 * margin + 3 * gap + 80 + 40,
                 QImage::Format_RGB32);
    sheet.fill(QColor(30, 33, 37));
    QPainter p(&sheet);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(QColor(175, 182, 190));
    auto caption = [&](int x, int y, const QString& text) { p.drawText(QPoint(x, y - 3), text); };

    int y = margin + 14;
    for (int col = 0; col < 2; ++col) {
        const int id = col ? kb::kKoreanPicture : kb::kEnglishPicture;
        const int x = margin + col * (kb::kWidth + gap);
        caption(x, y, QStringLiteral("%1  %2x%3").arg(id).arg(kb::kWidth).arg(kb::kHeight));
        p.drawImage(x, y, picture(id));
        // All lit images at once, at their places.
        const int y2 = y + kb::kHeight + gap + 14;
        caption(x, y2, QStringLiteral("%1 with every lit image").arg(id));
        p.drawImage(x, y2, picture(id));
        for (const kb::SpecialKey& k : kb::kSpecialKeys)
            if (k.litBitmap) p.drawImage(x + k.face.x, y2 + k.face.y, picture(k.litBitmap));
        const kb::CharRow& row = kb::kCharRows[col + 1];
        p.drawImage(x + row.faceX0 + kb::kPitch * 2, y2 + row.faceY, picture(kb::kKeyLit));
    }
    // The lit images alone, on shelves.
    int x = margin;
    y += 2 * (kb::kHeight + gap + 14) + 14;
    for (int id = kb::kBackspaceLit; id <= kb::kSpaceLit; ++id) {
        const QImage img = picture(id);
        if (x + img.width() > sheet.width() - margin) {
            x = margin;
            y += 42 + 30;
        }
        caption(x, y, QString::number(id));
        p.drawImage(x, y, img);
        x += std::max(img.width(), 40) + gap;
    }
    p.end();
    const QString out = QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("libs/keyboard"));
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_TRUE(sheet.copy(0, 0, sheet.width(), y + 42 + margin).save(out + "/KvKeyboard-contact.png"));
}
