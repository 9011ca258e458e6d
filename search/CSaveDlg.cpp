#include "search/CSaveDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "common/DialogLook.h"
#include "search/core/ExportCommands.h"
#include "skins/Skin.h"

using namespace oku::search;

namespace {

// Relative luminance (sRGB); white text reads at 4.5:1 or better on backgrounds up to about 0.18.
double Luminance(const QColor& c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

CSaveDlg::CSaveDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent), m_nQuality(kQualityMedium), m_Background(palette().color(QPalette::Window)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Save"));
    setFixedSize(262, 146);

    auto* rateCaption = new QLabel(QStringLiteral("Frame rate"), this);
    rateCaption->setGeometry(14, 10, 234, 18);
    m_pRate = new QSlider(Qt::Horizontal, this);
    m_pRate->setObjectName(QString::number(IDC_RATE));
    m_pRate->setAccessibleName(QStringLiteral("Frames a second"));
    m_pRate->setGeometry(14, 28, 234, 22);
    m_pRate->setRange(kMinClipRate, kMaxClipRate);
    m_pRate->setTickPosition(QSlider::TicksBelow);
    m_pRate->setTickInterval(5);
    rateCaption->setBuddy(m_pRate);
    connect(m_pRate, &QSlider::valueChanged, this, [this] { update(RateLabelRect()); });

    m_pQuality = new QComboBox(this);
    m_pQuality->setObjectName(QString::number(IDC_QUALITY));
    m_pQuality->setAccessibleName(QStringLiteral("Quality"));
    m_pQuality->setGeometry(14, 80, 234, 24);
    m_pQuality->addItems(skin ? skin->comboList(kTemplate, IDC_QUALITY) : QStringList{});
    // "Medium Quality" is chosen when the dialog opens.
    m_pQuality->setCurrentIndex(1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setGeometry(46, 112, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(kIdCancel));
    cancel->setGeometry(136, 112, 80, 26);
    connect(ok, &QPushButton::clicked, this, &CSaveDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CSaveDlg::~CSaveDlg() = default;

void CSaveDlg::SetValues(int frameRate, COLORREF colour) {
    m_nFrameRate = std::clamp(frameRate, kMinClipRate, kMaxClipRate);
    m_pRate->setValue(m_nFrameRate);
    m_Background = QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void CSaveDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

QRect CSaveDlg::RateLabelRect() const {
    // Under the slider, as high as the slider, 5 pixels below it.
    const QRect s = m_pRate->geometry();
    return QRect(s.left(), s.bottom() + 1 + 5, s.width(), s.height());
}

void CSaveDlg::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    QPainter p(this);
    const QRect label = RateLabelRect();
    p.fillRect(label, m_Background);
    // White as designed, black on a background too light for white to be read.
    p.setPen(Luminance(m_Background) > 0.18 ? Qt::black : Qt::white);
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
               QString::fromStdString(RateLabel(m_pRate->value())));
}

void CSaveDlg::accept() {
    m_nQuality = ClipQuality(m_pQuality->currentIndex());
    m_nFrameRate = m_pRate->value();
    QDialog::accept();
}
