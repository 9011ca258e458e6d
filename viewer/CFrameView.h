// The viewer's display (control 1510): a grey field on which the frame on show is drawn at 352 x 240
// in the middle (frames above 704 x 576 are not drawn), or the still image, scaled down to fit when it
// is larger than the field and centred.
#pragma once

#include <QWidget>
#include <memory>

#include "viewer/core/StillImage.h"

class CFrameView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDrawWidth = 352;
    static constexpr int kDrawHeight = 240;

    explicit CFrameView(QWidget* parent = nullptr);
    ~CFrameView() override;

    // 0 still image, 1 backup leaf.
    void SetMode(int viewMode);
    void SetFrame(std::shared_ptr<const oku::viewer::Picture> frame);
    void SetStill(std::shared_ptr<const oku::viewer::Picture> still);

    // Where a picture of w x h goes in this control: the frame's fixed place, or the still image's.
    QRect FrameRect() const;
    QRect StillRect(int w, int h) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nMode = 0;
    std::shared_ptr<const oku::viewer::Picture> m_Frame;
    std::shared_ptr<const oku::viewer::Picture> m_Still;
};
