/*
 * Grabs skinned buttons, a label and sliders as images and checks the colour of chosen pixels,
 * then sends a bitmap slider mouse, key and wheel events. Test pictures are filled with one colour
 * or encode their own coordinates, so a single pixel tells which picture, or which part of it, was
 * painted. Within a test the control keeps its state from step to step, so the order of the lines
 * matters. The bitmap slider's signals are gathered in a Notes value and compared as a whole
 * sequence.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

#include "common/CBitmapSlider.h"
#include "common/CSkinButton.h"
#include "common/CSkinLabel.h"
#include "common/CSkinSlider.h"
#include "common/DialogLook.h"
#include "platform/qt/testing/TestApp.h"
#include "skins/Skin.h"

namespace {

QPixmap solid(QColor c, QSize size = {60, 20}) {
    QPixmap p(size);
    p.fill(c);
    return p;
}

// The fixed format lets two grabs be compared with == and makes pixels equal to qRgb values, whose
// alpha is full.
QImage shot(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts exact matches only. Smoothed edges of letters are blends and do not count, which is why
// the callers ask for more than a few pixels and not for a set number.
int count(const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
    return n;
}

}  // namespace

TEST(SkinButton, DrawsAsAPlainBitmapButtonUntilGivenATextOrACheck) {
    oku::testing::testApp();
    const QPixmap normal = solid(Qt::red), selected = solid(Qt::green), disabled = solid(Qt::gray);
    oku::SkinButton plain;
    CSkinButton skinned;
    // The cast gives both list entries the same pointer type; without it the loop's list has no
    // single element type and does not compile.
    for (oku::SkinButton* b : {&plain, static_cast<oku::SkinButton*>(&skinned)}) {
        b->SetBitmaps(normal, selected, {}, disabled);
        b->resize(60, 20);
    }
    EXPECT_EQ(shot(skinned), shot(plain));
    skinned.setDown(true);
    plain.setDown(true);
    EXPECT_EQ(shot(skinned).pixel(5, 5), qRgb(0, 255, 0));
    skinned.setDown(false);
    skinned.setEnabled(false);
    EXPECT_EQ(shot(skinned).pixel(5, 5), QColor(Qt::gray).rgb());
    EXPECT_FALSE(skinned.SkinDrawing());
}

TEST(SkinButton, CheckedShowsTheSelectedPictureAndTheCaptionInItsColour) {
    oku::testing::testApp();
    CSkinButton b;
    b.resize(60, 20);
    b.SetBitmaps(solid(Qt::red), {});
    // A null rectangle means the whole button less one pixel on each side: 60 x 20 becomes 58 x 18
    // at (1, 1).
    b.SetTextRect(nullptr);
    EXPECT_EQ(b.TextRect(), QRect(1, 1, 58, 18));
    // The right and bottom of a RECT lie outside it, so this one is 38 x 16. One pixel off each
    // side leaves 36 x 14 at (21, 3).
    const RECT r{20, 2, 58, 18};
    b.SetTextRect(&r);
    EXPECT_EQ(b.TextRect(), QRect(21, 3, 36, 14));
    b.SetTextColors(RGB(255, 255, 255), RGB(0, 0, 255));
    b.SetText("CAM 1");
    EXPECT_TRUE(b.SkinDrawing());
    EXPECT_EQ(b.accessibleName(), "CAM 1");

    QImage unchecked = shot(b);
    EXPECT_EQ(unchecked.pixel(5, 10), qRgb(255, 0, 0));  // left of the text rectangle
    EXPECT_GT(count(unchecked, qRgb(255, 255, 255)), 5);

    // Checked without a selected picture: the normal picture, the caption in the checked colour.
    b.SetCheck(1);
    EXPECT_EQ(b.GetCheck(), 1u);
    QImage checked = shot(b);
    EXPECT_EQ(checked.pixel(5, 10), qRgb(255, 0, 0));
    EXPECT_EQ(count(checked, qRgb(255, 255, 255)), 0);
    EXPECT_GT(count(checked, qRgb(0, 0, 255)), 5);

    // New pictures do not reset the check: the button is still checked here and at once shows the
    // green selected picture.
    b.SetBitmaps(solid(Qt::red), solid(Qt::green));
    EXPECT_EQ(shot(b).pixel(5, 10), qRgb(0, 255, 0));
    b.ToggleCheck();
    EXPECT_EQ(b.GetCheck(), 0u);
    EXPECT_EQ(shot(b).pixel(5, 10), qRgb(255, 0, 0));

    // Disabled: its disabled picture, unless checked (a split on show stays lit while it cannot be
    // pressed again).
    b.SetBitmaps(solid(Qt::red), solid(Qt::green), {}, solid(Qt::gray));
    b.setEnabled(false);
    EXPECT_EQ(shot(b).pixel(5, 10), QColor(Qt::gray).rgb());
    b.SetCheck(1);
    EXPECT_EQ(shot(b).pixel(5, 10), qRgb(0, 255, 0));
}

TEST(SkinLabel, BackgroundFromAColourOrARegionOfAPicture) {
    oku::testing::testApp();
    CSkinLabel label;
    label.resize(40, 16);
    label.SetBackgroundColour(RGB(10, 20, 30));
    label.SetText("12:00");
    // Right alignment keeps the text away from the top left corner, where the background is
    // sampled.
    label.SetAlignment(Qt::AlignRight);
    QImage plain = shot(label);
    EXPECT_EQ(plain.pixel(1, 1), qRgb(10, 20, 30));
    EXPECT_EQ(label.accessibleName(), "12:00");

    // Every pixel of the picture tells where it lies.
    QImage picture(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) picture.setPixel(x, y, qRgb(x, y, 7));
    const QPixmap background = QPixmap::fromImage(picture);
    // The offset is the point of the picture that lands on the label's corner, so label pixel (1,
    // 1) shows picture pixel (31, 41).
    label.SetBackgroundBitmap(&background, 30, 40);
    EXPECT_EQ(shot(label).pixel(1, 1), qRgb(31, 41, 7));
    label.SetBackgroundBitmap(&background, 100, 10);
    EXPECT_EQ(shot(label).pixel(1, 1), qRgb(101, 11, 7));
    // Without a picture the label falls back to the colour set at the start, which it has kept all
    // along.
    label.SetBackgroundBitmap(nullptr, 0, 0);
    EXPECT_EQ(shot(label).pixel(1, 1), qRgb(10, 20, 30));
}

TEST(SkinSlider, ThumbDarkensWhilePressedAndADisabledChannelTakesTheButtonFace) {
    oku::testing::testApp();
    oku::SetDialogBkColor(RGB(156, 153, 148), RGB(0, 0, 0));
    QWidget window;
    window.resize(360, 150);
    // The sliders are declared after their parent window so that they are destroyed first and
    // detach themselves; a parent that went first would delete objects living on the stack.
    CSkinSlider slider(Qt::Horizontal, &window);
    slider.setGeometry(10, 10, 200, 30);
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.SetBackgroundColour(RGB(40, 44, 52));
    const QRect thumb = slider.ThumbRect();
    ASSERT_EQ(thumb.width(), 11);
    const QPoint face = thumb.center() + QPoint(0, -6);  // above the grip lines
    const QColor faceColour = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(shot(slider).pixel(face), faceColour.rgb());
    EXPECT_EQ(shot(slider).pixel(1, 1), qRgb(40, 44, 52));

    QTest::mousePress(&slider, Qt::LeftButton, {}, thumb.center());
    ASSERT_TRUE(slider.isSliderDown());
    // Darken takes 51 from a channel, as 230 to 179, and leaves a channel below 51 as it is. The
    // expected colour is computed from the palette, so it follows the dialog look.
    const COLORREF pressed =
        oku::slider::Darken(RGB(faceColour.red(), faceColour.green(), faceColour.blue()));
    EXPECT_EQ(shot(slider).pixel(face), qRgb(GetRValue(pressed), GetGValue(pressed), GetBValue(pressed)));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, thumb.center());
    EXPECT_EQ(shot(slider).pixel(face), faceColour.rgb());

    const QRect channel = slider.ChannelRect();
    // 20 pixels in from the left is well clear of the thumb, which stands near the middle at value
    // 50 of 100.
    const QPoint inChannel(channel.left() + 20, channel.center().y());
    EXPECT_EQ(shot(slider).pixel(inChannel), QApplication::palette().color(QPalette::Base).rgb());
    slider.setEnabled(false);
    EXPECT_EQ(shot(slider).pixel(inChannel), faceColour.rgb());

    // The controls for review, in the program's colours.
    CSkinSlider ticked(Qt::Horizontal, &window);
    ticked.setGeometry(10, 50, 200, 36);
    ticked.setRange(0, 10);
    ticked.setValue(3);
    ticked.setTickPosition(QSlider::TicksAbove);
    ticked.setTickInterval(1);
    CSkinSlider vertical(Qt::Vertical, &window);
    vertical.setGeometry(230, 10, 30, 120);
    vertical.setRange(0, 100);
    vertical.setValue(30);
    CColorSlider colour(Qt::Vertical, &window);
    colour.setGeometry(280, 10, 36, 120);
    colour.setTickPosition(QSlider::TicksLeft);
    colour.setRange(0, 255);
    colour.setValue(200);
    colour.SetFaceColour(RGB(90, 120, 170));
    // Each channel of the face less 51: 90, 120, 170 give 39, 69, 119.
    EXPECT_EQ(colour.Colours().dark1, RGB(39, 69, 119));
    // Must be set in the environment. The assertion stops the test here, since a null value would
    // turn the path below into /search at the root.
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    // Saving a picture does not create folders, so the folder has to exist first.
    QDir().mkpath(QString::fromLocal8Bit(build) + "/search");
    EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(build) + "/search/sliders.png"));
}

namespace {
struct Notes {
    std::vector<std::pair<int, int>> scrolled;
    int released = 0;
};
// The lambdas keep a reference to n for as long as the slider lives, so the slider must not emit
// once n is gone.
void Listen(CBitmapSlider& s, Notes& n) {
    QObject::connect(&s, &CBitmapSlider::scrolled,
                     [&n](int code, int pos) { n.scrolled.emplace_back(code, pos); });
    QObject::connect(&s, &CBitmapSlider::releasedCapture, [&n] { ++n.released; });
}
}  // namespace

TEST(BitmapSlider, RangeSteps) {
    oku::testing::testApp();
    CBitmapSlider s(nullptr);
    // The bounds may come in either order. The size is their difference, 10 - 2 = 8, not the
    // number of positions.
    s.SetRange(10, 2);
    EXPECT_EQ(s.GetRangeMin(), 2);
    EXPECT_EQ(s.GetRangeMax(), 10);
    EXPECT_EQ(s.GetRangeSize(), 8);
    // A line size of 0 is not accepted: 1 is both returned and kept, so a line step still moves
    // the thumb.
    EXPECT_EQ(s.SetLineSize(0), 1);
    EXPECT_EQ(s.LineSize(), 1);
    s.SetPageSize(100);
    EXPECT_EQ(s.PageSize(), 8);  // no more than the range
    // Positions outside the range stop at its nearer end: 50 becomes 10 and -5 becomes 2.
    s.SetPos(50);
    EXPECT_EQ(s.GetPos(), 10);
    s.SetPos(-5);
    EXPECT_EQ(s.GetPos(), 2);
}

// The time bar's scroll slider of the search window: 600 x 20, thumb 9 wide, range 0 to 840.
TEST(BitmapSlider, DragKeysAndWheelMoveItAndTellTheWindow) {
    oku::testing::testApp();
    const oku::skin::Skin* skin = oku::skin::Skin::load("SearchSkin");
    ASSERT_NE(skin, nullptr);
    QWidget window;
    window.resize(620, 60);
    CBitmapSlider s(skin);
    ASSERT_TRUE(s.Create(0, 0, 10, 10, 600, 20, &window, 1034));
    s.SetBitmaps(252, 253);
    s.SetRange(0, 840);
    s.SetPageSize(60);
    window.show();
    Notes n;
    // Connected after the range and page size are set, so the notes hold only what the events
    // below cause.
    Listen(s, n);

    EXPECT_EQ(s.PositionAt(QPoint(4, 5)), 0);
    EXPECT_EQ(s.PositionAt(QPoint(595, 5)), 840);
    // The thumb is centred on the pointer: 4 pixels, half its width, come off x, and its left edge
    // can travel 600 - 9 = 591 pixels. So x = 300 gives 840 * 296 / 591 = 420, rounded down.
    EXPECT_EQ(s.PositionAt(QPoint(300, 5)), 840 * 296 / 591);

    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(2, 10));  // already at 0: nothing to tell
    QTest::mouseMove(&s, QPoint(300, 10));
    // Built by hand to place the pointer far outside the slider with the left button still held,
    // which makes it part of the drag.
    QMouseEvent beyond(QEvent::MouseMove, QPointF(2000, 10), QPointF(2000, 10), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(&s, &beyond);
    QApplication::sendEvent(&s, &beyond);  // the end does not move any further
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(2000, 10));
    // Three moves leave two notes, because a move that does not change the position is not
    // reported.
    EXPECT_EQ(n.scrolled, (std::vector<std::pair<int, int>>{{CBitmapSlider::TB_THUMBTRACK, 420},
                                                            {CBitmapSlider::TB_THUMBTRACK, 840}}));
    EXPECT_EQ(n.released, 1);
    EXPECT_EQ(s.ThumbPlace(), QPoint(591, 1));

    n.scrolled.clear();
    // From 840, PageUp takes off the page of 60 and Left one more, giving 779. Home and End
    // neither move the slider nor report, as the 780 after Down shows. The wheel's 240 is two
    // notches of 120 and arrives as one note, two lines up to 778.
    QTest::keyClick(&s, Qt::Key_PageUp);
    QTest::keyClick(&s, Qt::Key_Left);
    QTest::keyClick(&s, Qt::Key_Home);
    QTest::keyClick(&s, Qt::Key_End);
    QTest::keyClick(&s, Qt::Key_Down);
    QWheelEvent wheel(QPointF(100, 10), QPointF(100, 10), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s, &wheel);
    EXPECT_EQ(n.scrolled, (std::vector<std::pair<int, int>>{{CBitmapSlider::TB_PAGEUP, 780},
                                                            {CBitmapSlider::TB_LINEUP, 779},
                                                            {CBitmapSlider::TB_LINEDOWN, 780},
                                                            {CBitmapSlider::TB_LINEUP, 778}}));
    // Still the one release from the drag: keys and wheel do not count as letting go of the thumb.
    EXPECT_EQ(n.released, 1);
}

// Channel, the fill up to the thumb's left edge, the thumb.
TEST(BitmapSlider, DrawsTheFillUpToTheThumb) {
    oku::testing::testApp();
    const oku::skin::Skin* skin = oku::skin::Skin::load("SearchSkin");
    ASSERT_NE(skin, nullptr);
    CBitmapSlider s(skin);
    s.resize(124, 22);
    s.Create(0, 1, 0, 0, 124, 22, nullptr, 1036);
    // With three pictures the first is the channel, the second the thumb and the third the fill.
    s.SetBitmaps(250, 251, 252);
    s.SetRange(0, 100);
    s.SetPos(50);
    const QPoint thumb = s.ThumbPlace();
    EXPECT_EQ(thumb, QPoint(57, 2));
    const QImage img = s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage channel = skin->image(250).convertToFormat(QImage::Format_RGB32);
    const QImage fill = skin->image(252).convertToFormat(QImage::Format_RGB32);
    // The fill is centred in the height of 22, so row 11 of the slider is row 11 - fillTop of the
    // fill picture.
    const int fillTop = (22 - fill.height()) / 2;
    // The last sample is the column just before the thumb, where a fill that stopped short would
    // show. Equal x in both images means the fill is cut off at the thumb, not stretched to it.
    for (int x : {0, 20, thumb.x() - 1}) EXPECT_EQ(img.pixel(x, 11), fill.pixel(x, 11 - fillTop)) << x;
    const int after = thumb.x() + skin->image(251).width();
    EXPECT_EQ(img.pixel(after + 2, 11), channel.pixel(after + 2, 11));
    s.hide();
}
