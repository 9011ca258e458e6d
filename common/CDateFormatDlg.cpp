// skins: ClientSkin
#include "common/CDateFormatDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "common/DialogLook.h"
#include "skins/Skin.h"

// The two choices are copied into public members that the handlers change at once, not at OK.
// After Cancel they can already differ from what was passed in, so a caller takes them over only
// when `done` gets kIdOk.
CDateFormatDlg::CDateFormatDlg(uint8_t dateOrder, uint8_t hourMode, const oku::skin::Skin* resources,
                               QWidget* parent)
    : QDialog(parent), m_DateOrder(dateOrder), m_HourMode(hourMode), m_pResources(resources) {
    setObjectName(QString::number(kTemplate));
    setFixedSize(250, 150);
    // The frame is a sibling of the controls it surrounds, not their parent: their positions are
    // the dialog's, and being created first it stays beneath them.
    m_pFrame = new QGroupBox(this);
    m_pFrame->setObjectName(QStringLiteral("3085"));
    m_pFrame->setGeometry(10, 8, 230, 96);
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QStringLiteral("3082"));
    m_pCombo->setAccessibleName(QStringLiteral("Date order"));
    m_pCombo->setGeometry(22, 32, 206, 24);
    m_pRadio24 = new QRadioButton(this);
    m_pRadio24->setObjectName(QStringLiteral("3083"));
    m_pRadio24->setGeometry(22, 68, 100, 22);
    m_pRadio12 = new QRadioButton(this);
    m_pRadio12->setObjectName(QStringLiteral("3084"));
    m_pRadio12->setGeometry(128, 68, 100, 22);
    m_pOk = new QPushButton(this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setGeometry(40, 114, 80, 26);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    m_pCancel->setGeometry(130, 114, 80, 26);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
    // Connected only after OnInitDialog: filling an empty combo selects row 0 and signals it,
    // which would overwrite the caller's date order before UpdateData shows it.
    connect(m_pCombo, &QComboBox::currentIndexChanged, this, &CDateFormatDlg::OnSelChange);
    connect(m_pRadio24, &QRadioButton::clicked, this, [this] { OnRadio(3083); });
    connect(m_pRadio12, &QRadioButton::clicked, this, [this] { OnRadio(3084); });
}

CDateFormatDlg::~CDateFormatDlg() = default;

void CDateFormatDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

void CDateFormatDlg::OnInitDialog() {
    const oku::skin::Skin& skin = *m_pResources;
    m_pCombo->addItems({skin.string(120), skin.string(121), skin.string(122)});
    // The template has no caption of its own: the window is called by its frame's text. A window title
    // shows an '&' as written; the frame's title needs it doubled.
    setWindowTitle(skin.string(115));
    m_pFrame->setTitle(oku::LiteralText(skin.string(115)));
    m_pRadio24->setText(skin.string(116));
    m_pRadio12->setText(skin.string(117));
    m_pOk->setText(skin.string(118));
    m_pCancel->setText(skin.string(119));
    UpdateData();
}

// Takes rows 0 to 2 as the date order; the -1 of a combo without a selection leaves it alone.
void CDateFormatDlg::OnSelChange(int index) {
    if (index >= 0 && index <= 2) m_DateOrder = uint8_t(index);
}

// Maps the control number to both members: 3083 gives m_nRadio 0 and hour mode 0, 3084 gives 1 and
// 1. UpdateData's setChecked does not emit clicked, so this is not entered again.
void CDateFormatDlg::OnRadio(int id) {
    m_nRadio = id - 3083;
    m_HourMode = id == 3083 ? 0 : 1;
    UpdateData();
}

// Members to controls only. With the combo's signals blocked, an order of 7 shows as row 0 while
// m_DateOrder stays 7. Any hour mode other than 0 selects the 12-hour button.
void CDateFormatDlg::UpdateData() {
    // An order the dialog does not offer shows as the first one.
    const QSignalBlocker block(m_pCombo);
    m_pCombo->setCurrentIndex(m_DateOrder <= 2 ? m_DateOrder : 0);
    (m_HourMode != 0 ? m_pRadio12 : m_pRadio24)->setChecked(true);
}
