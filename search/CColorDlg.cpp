/*
 * Builds five sliders from a table and turns their positions into a live preview of one picture. A
 * slider change leads to Preview, which composes from the adjusted picture into one of the export
 * object's two buffers and notes which in m_nPreview; the redraw callback then shows it. Here only
 * accept writes to the adjusted picture, by copying the last preview over it, so reject and
 * OnClear just redraw it. The picture object is borrowed and must outlive the dialog.
 */
#include "search/CColorDlg.h"

#include <QPainter>
#include <QPushButton>
#include <cstring>

#include "common/CSkinSlider.h"
#include "common/DialogLook.h"
#include "search/core/CImageExport.h"
#include "skins/Skin.h"

using namespace oku::search;

namespace {

// One slider's row in the table below. The values run from -range to +range; label is a skin
// string number, and name replaces it when there is no skin.
struct SliderSpec {
    int id;
    int range;
    int page;  // 0: the control's default
    int label;
    const char* name;
};
constexpr SliderSpec kSliders[] = {
    {CColorDlg::IDC_BRIGHTNESS, colour::kBrightnessRange, 30, 67, "Brightness"},
    {CColorDlg::IDC_CONTRAST, colour::kContrastRange, 30, 68, "Contrast"},
    {CColorDlg::IDC_SHARPNESS, colour::kSharpnessRange, 0, 69, "Sharpness"},
    {CColorDlg::IDC_HUE, colour::kHueRange, 36, 90, "Hue"},
    {CColorDlg::IDC_SATURATION, colour::kSaturationRange, 10, 91, "Saturation"},
};

constexpr int kSliderX = 14, kSliderWidth = 220, kSliderHeight = 26, kRowPitch = 34;

}  // namespace

CColorDlg::CColorDlg(const oku::skin::Skin* skin, CImageExport* picture, uint32_t fourcc, RedrawFn redraw,
                     QWidget* parent)
    : QDialog(parent), m_pPicture(picture), m_nFourcc(fourcc), m_Redraw(std::move(redraw)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Color"));
    // 12 above, five rows of 34 and 44 for the buttons make 226. The 5 has to follow the number of
    // entries in kSliders.
    setFixedSize(340, 12 + kRowPitch * 5 + 44);

    int y = 12;
    for (const SliderSpec& s : kSliders) {
        auto* slider = new CSkinSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::number(s.id));
        slider->setAccessibleName(QString::fromLatin1(s.name));
        slider->setGeometry(kSliderX, y, kSliderWidth, kSliderHeight);
        slider->setRange(-s.range, s.range);
        if (s.page) slider->setPageStep(s.page);
        // Set before the signals are connected, so building the dialog triggers no preview.
        slider->setValue(0);
        connect(slider, &QSlider::sliderReleased, this, &CColorDlg::Preview);
        // Keys and clicks on the channel move it without a drag: they preview as a release does.
        connect(slider, &QSlider::valueChanged, this, [this, slider] {
            if (!slider->isSliderDown() && !m_bClearing) Preview();
        });
        m_Rows.push_back({s.id, skin ? skin->string(s.label) : QString::fromLatin1(s.name), slider});
        y += kRowPitch;
    }

    const int buttonsY = height() - 36;
    auto button = [this, buttonsY](const char* text, int id, int x) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, buttonsY, 96, 26);
        return b;
    };
    QPushButton* ok = button("OK", kIdOk, 14);
    ok->setDefault(true);
    QPushButton* cancel = button("Cancel", kIdCancel, 122);
    QPushButton* clear = button("Clear", IDC_CLEAR, 230);
    connect(ok, &QPushButton::clicked, this, &CColorDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CColorDlg::reject);
    connect(clear, &QPushButton::clicked, this, &CColorDlg::OnClear);
}

CColorDlg::~CColorDlg() = default;

void CColorDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

CSkinSlider* CColorDlg::Slider(int id) const {
    for (const Row& r : m_Rows)
        if (r.id == id) return r.slider;
    return nullptr;
}

colour::ColourSettings CColorDlg::Settings() const {
    colour::ColourSettings s;
    s.brightness = Slider(IDC_BRIGHTNESS)->value();
    s.contrast = Slider(IDC_CONTRAST)->value();
    s.sharpness = Slider(IDC_SHARPNESS)->value();
    s.hue = Slider(IDC_HUE)->value();
    s.saturation = Slider(IDC_SATURATION)->value();
    return s;
}

// Maps m_nPreview to its buffer. The memory belongs to the export object, and the next Preview may
// overwrite it.
const uint8_t* CColorDlg::PreviewPicture() const {
    if (m_nPreview < 0) return nullptr;
    return m_nPreview == 0 ? m_pPicture->WorkBuffer() : m_pPicture->Picture();
}

// Does nothing without an adjusted picture. Each run starts from that picture with the full set of
// slider values, so moving one slider twice does not add up the two changes.
void CColorDlg::Preview() {
    if (!m_pPicture || !m_pPicture->AdjustedPicture()) return;
    const BITMAPINFOHEADER& h = m_pPicture->PictureHeader();
    m_nPreview = colour::ComposePreview(m_pPicture->AdjustedPicture(), m_pPicture->WorkBuffer(),
                                        m_pPicture->Picture(), h.biWidth, h.biHeight, m_nFourcc, Settings());
    if (m_Redraw) m_Redraw(PreviewPicture());
}

void CColorDlg::OnClear() {
    // setValue fires valueChanged for each slider that was not at 0; the flag holds back up to
    // five needless previews.
    m_bClearing = true;
    for (const Row& r : m_Rows) r.slider->setValue(0);
    m_bClearing = false;
    // With no preview on record, a later OK copies nothing over the adjusted picture.
    m_nPreview = -1;
    if (m_Redraw && m_pPicture) m_Redraw(m_pPicture->AdjustedPicture());
}

void CColorDlg::accept() {
    if (m_pPicture && m_pPicture->AdjustedPicture()) {
        if (const uint8_t* preview = PreviewPicture()) {
            const BITMAPINFOHEADER& h = m_pPicture->PictureHeader();
            // Two bytes per pixel: a 704 x 480 picture copies 675,840 bytes.
            std::memcpy(m_pPicture->AdjustedPicture(), preview, size_t(h.biWidth) * h.biHeight * 2);
        }
        m_pPicture->m_bAdjusted = 1;
        if (m_Redraw) m_Redraw(m_pPicture->AdjustedPicture());
    }
    QDialog::accept();
}

void CColorDlg::reject() {
    if (m_Redraw && m_pPicture) m_Redraw(m_pPicture->AdjustedPicture());
    QDialog::reject();
}

void CColorDlg::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    QPainter p(this);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    for (const Row& r : m_Rows) {
        // From 5 pixels right of the slider to the dialog's right edge, as high as the slider.
        const QRect s = r.slider->geometry();
        // The slider covers x 14 to 233, so the label starts at 239 and has 101 pixels up to the
        // edge at 340.
        const QRect label(s.right() + 1 + 5, s.top(), width() - (s.right() + 1 + 5), s.height());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, r.label);
    }
}
