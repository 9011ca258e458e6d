// The colour dialog: brightness, contrast, sharpness, hue and saturation of the picture on show. Every
// released slider previews the change on the display; OK keeps the adjusted picture in the export
// object (until the next frame is drawn), Cancel shows the picture as it was.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "search/core/ColourFilters.h"

class CImageExport;
class CSkinSlider;

namespace oku::skin {
class Skin;
}

class CColorDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 184;
    static constexpr int IDC_CLEAR = 1084;
    static constexpr int IDC_BRIGHTNESS = 1085;
    static constexpr int IDC_CONTRAST = 1086;
    static constexpr int IDC_SHARPNESS = 1087;
    static constexpr int IDC_HUE = 1088;
    static constexpr int IDC_SATURATION = 1089;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    // `picture` holds the base picture (its adjusted picture buffer) and the work buffers, sized to the
    // picture; `redraw` shows a picture of that size on the display.
    using RedrawFn = std::function<void(const uint8_t* picture)>;
    CColorDlg(const oku::skin::Skin* skin, CImageExport* picture, uint32_t fourcc, RedrawFn redraw,
              QWidget* parent = nullptr);
    ~CColorDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    // The preview of the sliders' setting, drawn on the display.
    void Preview();
    void OnClear();
    // The buffer holding the last preview: -1 none, 0 work buffer A, 1 work buffer B.
    int PreviewBuffer() const { return m_nPreview; }
    CSkinSlider* Slider(int id) const;
    oku::search::colour::ColourSettings Settings() const;

    void accept() override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const uint8_t* PreviewPicture() const;

    CImageExport* m_pPicture;
    uint32_t m_nFourcc;
    RedrawFn m_Redraw;
    int m_nPreview = -1;
    bool m_bClearing = false;
    struct Row {
        int id;
        QString label;
        CSkinSlider* slider;
    };
    std::vector<Row> m_Rows;
};
