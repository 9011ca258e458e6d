// A standard slider that draws its own thumb and channel: a flat-faced thumb with bevelled edges and
// grip lines in shades of one face colour, pointing away from the ticks, and a sunken channel,
// optionally over a solid background. Range, position, ticks, keys and mouse stay the slider's own.
// CColorSlider is the viewer's variant: no background, a channel rounded in both orientations, and
// colour setters.
#pragma once

#include <QSlider>
#include <memory>

#include "common/core/SkinSliderDraw.h"

class QStyle;

class CSkinSlider : public QSlider {
    Q_OBJECT
public:
    explicit CSkinSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~CSkinSlider() override;

    // The control's whole area is painted in `colour` under the channel; takes effect at the next
    // drawing.
    void SetBackgroundColour(COLORREF colour);

    const oku::slider::SliderColours& Colours() const { return m_Colours; }
    // Where the thumb and the channel are drawn, in client coordinates.
    QRect ThumbRect() const;
    QRect ChannelRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    // The channel of this control: the skin slider's or the colour slider's.
    virtual void DrawChannelShape(oku::slider::Canvas& canvas, oku::slider::Box channel, bool rangeSet) const;
    virtual bool PaintsBackground() const { return m_bBackground; }
    void TakeSystemColours();

    oku::slider::SliderColours m_Colours;
    bool m_bOwnColours = false;  // set by the caller: palette changes leave them

private:
    std::unique_ptr<QStyle> m_pStyle;  // sets the thumb's size; the slider's geometry comes from it
    bool m_bBackground = false;
};

class CColorSlider : public CSkinSlider {
    Q_OBJECT
public:
    explicit CColorSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~CColorSlider() override;

    // The thumb's face (its shades follow) and a redraw.
    void SetFaceColour(COLORREF colour);
    // The colour of a selection range; the control keeps it and redraws.
    void SetSelectionColour(COLORREF colour);
    // The channel's colour, shown at the next drawing.
    void SetChannelColour(COLORREF colour);

protected:
    void DrawChannelShape(oku::slider::Canvas& canvas, oku::slider::Box channel,
                          bool rangeSet) const override;
    bool PaintsBackground() const override { return false; }
};
