/*
 * Draws a QSlider's channel and thumb as shades on a canvas, turned into colours only when the
 * canvas becomes an image. ThumbStyle supplies the sizes, and Qt computes the thumb's place from
 * them for both mouse handling and ThumbRect, so the drawn thumb and the one that can be grabbed
 * agree. ChannelRect is derived from ThumbRect in turn. CColorSlider reuses all of this and
 * replaces the channel's shape, the background choice and the source of the colours.
 */
#include "common/CSkinSlider.h"

#include <QCommonStyle>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <algorithm>

using namespace oku::slider;

namespace {

constexpr int kThumbLength = 11;     // along the slider
constexpr int kThumbThickness = 21;  // across it, at most
constexpr int kChannelThickness = 8;

// The slider's geometry: a thumb 11 long and up to 21 across, centred across the control without
// ticks and moved away from the side that has them.
class ThumbStyle : public QProxyStyle {
public:
    // The proxy owns the QCommonStyle, a fixed base that keeps the geometry independent of the
    // application's style.
    ThumbStyle() : QProxyStyle(new QCommonStyle) {}

    // Thickness is the space across less 4, and less 6 for each side with ticks, kept within 6 to
    // 21. In a control 30 high without ticks, 26 is cut to 21 and the offset is (30 - 21) / 2 = 4.
    // With ticks above, the thickness is 20 and the offset 30 - 20 - 2 = 8, which moves the thumb
    // down; with ticks below, the offset is 2.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!slider) return QProxyStyle::pixelMetric(metric, option, widget);
        const int space =
            slider->orientation == Qt::Horizontal ? slider->rect.height() : slider->rect.width();
        const int ticks = slider->tickPosition;
        const int sides = (ticks & QSlider::TicksAbove ? 1 : 0) + (ticks & QSlider::TicksBelow ? 1 : 0);
        const int thickness = std::clamp(space - 4 - 6 * sides, 6, kThumbThickness);
        switch (metric) {
            case PM_SliderLength:
                return kThumbLength;
            case PM_SliderThickness:
            case PM_SliderControlThickness:
                return thickness;
            case PM_SliderTickmarkOffset:
                if (ticks == QSlider::TicksAbove) return std::max(space - thickness - 2, 0);
                if (ticks == QSlider::TicksBelow) return std::min(2, std::max(space - thickness, 0));
                return std::max((space - thickness) / 2, 0);
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

COLORREF toColorRef(const QColor& c) {
    return RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

QColor toColour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Pixels of shade kNone stay transparent, which lets the thumb's image lie over the channel and
// ticks already painted.
QImage toImage(const Canvas& canvas, const SliderColours& colours) {
    QImage image(canvas.Width(), canvas.Height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            if (Shade s = canvas.At(x, y); s != kNone) image.setPixel(x, y, toColour(colours.Of(s)).rgb());
    return image;
}

// No ticks and ticks below or right both give Default.
TickSide sideOf(QSlider::TickPosition ticks) {
    if (ticks == QSlider::TicksBothSides) return TickSide::Both;
    if (ticks == QSlider::TicksAbove) return TickSide::TopOrLeft;  // TicksLeft is the same value
    return TickSide::Default;
}

// A Box ends one past its last pixel, while QRect::right() is the last pixel itself, hence left
// plus width: x 4 and width 11 give 4 and 15.
Box toBox(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

CSkinSlider::CSkinSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent), m_pStyle(std::make_unique<ThumbStyle>()) {
    // setStyle does not take ownership; m_pStyle keeps the style alive.
    setStyle(m_pStyle.get());
    // A vertical trackbar has its minimum at the top, and Up moves towards it.
    setInvertedAppearance(orientation == Qt::Vertical);
    setInvertedControls(orientation == Qt::Vertical);
    TakeSystemColours();
}

// m_pStyle is destroyed before the QSlider base, so the widget must let go of the style first.
CSkinSlider::~CSkinSlider() {
    setStyle(nullptr);
}

void CSkinSlider::TakeSystemColours() {
    const QPalette& pal = palette();
    SystemColours system{toColorRef(pal.color(QPalette::Button)),    toColorRef(pal.color(QPalette::Base)),
                         toColorRef(pal.color(QPalette::Highlight)), toColorRef(pal.color(QPalette::Dark)),
                         toColorRef(pal.color(QPalette::Shadow)),    toColorRef(pal.color(QPalette::Light)),
                         toColorRef(pal.color(QPalette::Shadow))};
    // FromSystem replaces the whole set, so the background is carried across; otherwise a palette
    // change would lose the caller's colour.
    const COLORREF background = m_Colours.background;
    m_Colours = SliderColours::FromSystem(system);
    m_Colours.background = background;
}

void CSkinSlider::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange && !m_bOwnColours) TakeSystemColours();
    QSlider::changeEvent(e);
}

void CSkinSlider::SetBackgroundColour(COLORREF colour) {
    m_bBackground = true;
    m_Colours.background = colour;
}

QRect CSkinSlider::ThumbRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

// Centres the channel on the thumb's body and runs it nearly the full length. For a horizontal
// slider 200 wide without ticks and a thumb 11 by 21 at y 4, the body spans 4 to 20 once the
// point's 5 is taken off, so the centre is 12 and the channel covers y 8 to 16. Along the slider
// it runs from 5 - 3 = 2 to 200 - 5 + 3 = 198.
QRect CSkinSlider::ChannelRect() const {
    const QRect thumb = ThumbRect();
    const bool horizontal = orientation() == Qt::Horizontal;
    const int half = (horizontal ? thumb.width() : thumb.height()) / 2;
    // Across: the middle of the thumb's body, the part without its point.
    int from = horizontal ? thumb.top() : thumb.left();
    int to = from + (horizontal ? thumb.height() : thumb.width());
    switch (sideOf(tickPosition())) {
        case TickSide::TopOrLeft:
            from += half;
            break;
        case TickSide::Default:
            to -= half;
            break;
        case TickSide::Both:
            break;
    }
    const int centre = (from + to) / 2;
    const int length = horizontal ? width() : height();
    const int start = std::max(kThumbLength / 2 - 3, 0);
    const int end = std::min(length - kThumbLength / 2 + 3, length);
    if (horizontal) return QRect(start, centre - kChannelThickness / 2, end - start, kChannelThickness);
    return QRect(centre - kChannelThickness / 2, start, kChannelThickness, end - start);
}

void CSkinSlider::DrawChannelShape(Canvas& canvas, Box channel, bool rangeSet) const {
    DrawChannel(canvas, channel, rangeSet);
}

// Paints channel, then ticks, then thumb, each over the last. The disabled channel colour goes
// into a local copy, so m_Colours is intact when the slider is enabled again.
void CSkinSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SliderColours colours = m_Colours;
    if (!isEnabled()) colours.channel = toColorRef(palette().color(QPalette::Button));

    Canvas back(width(), height());
    if (PaintsBackground()) back.Fill({0, 0, width(), height()}, kBackground);
    DrawChannelShape(back, toBox(ChannelRect()), minimum() != 0 || maximum() != 0);
    p.drawImage(0, 0, toImage(back, colours));

    if (tickPosition() != QSlider::NoTicks) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        // Limits the style to the tick marks; its own groove and handle would otherwise be
        // requested too.
        opt.subControls = QStyle::SC_SliderTickmarks;
        style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    }

    // The thumb has its own canvas because only it changes to the pressed colours while held.
    Canvas thumb(width(), height());
    DrawThumb(thumb, toBox(ThumbRect()), sideOf(tickPosition()), isEnabled());
    p.drawImage(0, 0, toImage(thumb, isSliderDown() ? colours.Pressed() : colours));
}

CColorSlider::CColorSlider(Qt::Orientation orientation, QWidget* parent) : CSkinSlider(orientation, parent) {}

CColorSlider::~CColorSlider() = default;

void CColorSlider::SetFaceColour(COLORREF colour) {
    // From the first such setter on, palette changes leave the whole set alone, including colours
    // the caller has not set.
    m_bOwnColours = true;
    m_Colours.SetFace(colour);
    repaint();
}

void CColorSlider::SetSelectionColour(COLORREF colour) {
    m_bOwnColours = true;
    m_Colours.selection = colour;
    repaint();
}

void CColorSlider::SetChannelColour(COLORREF colour) {
    m_bOwnColours = true;
    m_Colours.channel = colour;
}

// Called from the base class's paintEvent, so the variant needs no painting code of its own.
void CColorSlider::DrawChannelShape(Canvas& canvas, Box channel, bool rangeSet) const {
    DrawColorChannel(canvas, channel, rangeSet);
}
