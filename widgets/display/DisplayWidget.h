// A Qt window for the display library: it keeps what was drawn in a backing image and paints it on
// screen. Drawing calls may come from any thread (the callers draw on their receive threads); each one
// paints the backing image with QPainter under a lock and schedules a repaint on the GUI thread.
// Destroy the display (_DisplayDestroy) before the widget it draws into.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "libs/display/DrawSink.h"
#include "platform/Endpoint.h"
#include "platform/ThreadSafety.h"

namespace oku::display {

class DisplayWidget : public QWidget, public DisplayWindow, private DrawSink {
    Q_OBJECT
public:
    explicit DisplayWidget(QWidget* parent = nullptr);
    ~DisplayWidget() override;

    uint32_t handle() const override { return endpoint_.id(); }
    RECT clientRect() const override;
    // The lock is held from beginDraw to endDraw; the sink calls in between paint the backing image.
    DrawSink& beginDraw() override OKU_ACQUIRE(mutex_);
    void endDraw() override OKU_RELEASE(mutex_);

    // A copy of what the window shows.
    QImage snapshot() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fillRect(const RECT& r, COLORREF colour) override OKU_REQUIRES(mutex_);
    void drawImage(const uint16_t* pixels, int width, int height, const SourceRect& src,
                   const RECT& dst) override OKU_REQUIRES(mutex_);
    void drawText(int x, int y, std::string_view text, COLORREF colour) override OKU_REQUIRES(mutex_);
    void frameRect(const RECT& r, COLORREF pen, int penWidth) override OKU_REQUIRES(mutex_);

    Endpoint endpoint_;  // gives the window its handle, alive as long as the window
    mutable oku::Mutex mutex_;
    QImage backing_ OKU_GUARDED_BY(mutex_);
    QPainter painter_ OKU_GUARDED_BY(mutex_);
    QFont font_;      // set before any drawing, then only read
    int ascent_ = 0;  // likewise
};

}  // namespace oku::display
