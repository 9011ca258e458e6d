/*
 * Lets the operator choose a camera and give it a resolution and a quality, with a list of all 16
 * cameras below. Each click goes to the dialog's own copy of the model first, and the controls and
 * the list are then redrawn from it. The resolution and quality radios stay disabled until a
 * camera is chosen. OK and Cancel only close the dialog; the choices remain in the model for the
 * caller to read.
 */
#include "client/CTransferSetupDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "client/CSetupPage.h"
#include "common/DialogLook.h"
#include "skins/Skin.h"

using oku::client::TransferSetupModel;

namespace {
// The five quality names follow one another from kFirstQualityText, 124 to 128, so a level is
// added to it to get its string.
constexpr int kDisabledText = 107, kFirstQualityText = 124, kCamText = 129, kResolutionText = 130,
              kQualityText = 131;
// Stand in the radios until EnableSettings replaces them with those texts of the model that are
// not empty.
constexpr const char* kTemplateResolutions[3] = {"352 X 240", "704 X 480", "704 X 240"};
constexpr const char* kQualities[5] = {"Highest", "High", "Standard", "Low", "Lowest"};
}  // namespace

// The model is taken by value, so clicks change the dialog's copy and a cancelled dialog leaves
// the caller's as it was.
CTransferSetupDlg::CTransferSetupDlg(const oku::skin::Skin* skin, QWidget* owner, TransferSetupModel model)
    : QDialog(owner), m_pSkin(skin), m_Model(std::move(model)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setAccessibleName(QStringLiteral("Transmission set-up"));
    setFixedSize(520, 576);
    if (owner) move(owner->mapToGlobal(QPoint(135, 35)));

    // The frames are siblings of the controls, not their parents, so positions are the dialog's.
    // They are made first because later siblings lie on top and would otherwise be covered.
    auto group = [this](const char* text, int id, QRect r) {
        auto* g = new QGroupBox(QString::fromLatin1(text), this);
        g->setObjectName(QString::number(id));
        g->setGeometry(r);
        return g;
    };
    group("Select Camera", 3151, {15, 10, 260, 230});
    const bool three = m_Model.ThreeSizes();
    group("Resolution", 3593, three ? QRect(290, 40, 200, 75) : QRect(290, 45, 200, 60));
    group("Quality", 3181, {290, 115, 200, 125});
    group("Setting Info", 3594, {20, 250, 470, 200});

    auto* cameras = new QButtonGroup(this);
    for (int i = 0; i < 16; ++i) {
        auto* b = new QPushButton(QString::number(i + 1), this);
        b->setObjectName(QString::number(IDC_CAMERA_FIRST + i));
        b->setAccessibleName(QStringLiteral("Camera %1").arg(i + 1));
        CSetupPage::SetToggleLook(b);  // the chosen camera in the accent colour
        b->setAutoDefault(false);
        // Four buttons to a row: camera 6 has i = 5 and lands at x 94, y 89.
        b->setGeometry(40 + 54 * (i % 4), 45 + 44 * (i / 4), 50, 40);
        cameras->addButton(b, i);
        m_Cameras[size_t(i)] = b;
        // Choose comes first, since the calls after it show what the model holds.
        // EnableSettings(true) is what opens the radios on the first choice.
        connect(b, &QPushButton::clicked, this, [this, i] {
            m_Model.Choose(i);
            EnableSettings(true);
            ShowCameraSetting(i);
            FillList();
        });
    }
    m_pSame = new QCheckBox(oku::LiteralText(QStringLiteral("Same Setting for all Cameras")), this);
    m_pSame->setObjectName(QString::number(IDC_SAME));
    m_pSame->setAccessibleName(m_pSame->text());
    m_pSame->setGeometry(290, 20, 200, 20);
    connect(m_pSame, &QCheckBox::clicked, this, [this](bool on) {
        m_Model.SetSameSetting(on);
        // Chosen is negative until a camera has been clicked; there is then no setting to show in
        // the radios.
        if (m_Model.Chosen() >= 0) ShowCameraSetting(m_Model.Chosen());
        FillList();
    });

    auto* resolutions = new QButtonGroup(this);
    for (int k = 0; k < 3; ++k) {
        auto* r = new QRadioButton(QString::fromLatin1(kTemplateResolutions[k]), this);
        r->setObjectName(QString::number(IDC_RESOLUTION_FIRST + k));
        // Below the frame's top line, which runs under the group's title.
        r->setGeometry(340, three ? 62 + 17 * k : 68 + 17 * k, 100, 15);
        // The third radio is made even when hidden, as the loops over m_Resolutions use all three.
        // With three sizes they stand at y 62, 79 and 96, and the last ends at 111, inside the
        // frame's 115.
        r->setVisible(three || k < 2);
        resolutions->addButton(r, k);
        m_Resolutions[size_t(k)] = r;
        // The clicked signal comes from the operator's clicks and not from setChecked, so
        // ShowCameraSetting can set the radios without writing back to the model.
        connect(r, &QRadioButton::clicked, this, [this, k] {
            m_Model.SetResolution(k);
            FillList();
        });
    }
    auto* qualities = new QButtonGroup(this);
    for (int k = 0; k < 5; ++k) {
        auto* r = new QRadioButton(skin->string(kFirstQualityText + k), this);
        r->setObjectName(QString::number(IDC_QUALITY_FIRST + k));
        r->setAccessibleName(QString::fromLatin1(kQualities[k]));
        r->setGeometry(340, 135 + 20 * k, 100, 15);
        qualities->addButton(r, k);
        m_Qualities[size_t(k)] = r;
        connect(r, &QRadioButton::clicked, this, [this, k] {
            m_Model.SetQuality(k);
            FillList();
        });
    }

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(IDC_LIST));
    m_pList->setAccessibleName(QStringLiteral("Setting info"));
    m_pList->setGeometry(30, 270, 450, 165);
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnCount(6);
    const QString cam = skin->string(kCamText), res = skin->string(kResolutionText),
                  qua = skin->string(kQualityText);
    m_pList->setHeaderLabels({cam, res, qua, cam, res, qua});
    // The widths add up to 445, just within the list's 450, so all six columns fit side by side.
    const int widths[6] = {45, 85, 95, 45, 85, 90};
    for (int c = 0; c < 6; ++c) {
        m_pList->setColumnWidth(c, widths[c]);
        m_pList->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }

    auto* ok = new QPushButton(skin->string(118), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setGeometry(130, 480, 100, 30);
    ok->setDefault(true);
    auto* cancel = new QPushButton(skin->string(119), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setGeometry(280, 480, 100, 30);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // No camera is chosen yet: the radios start disabled, while the list already shows every
    // camera.
    EnableSettings(false);
    FillList();
}

// The argument governs only the resolution and quality radios. A camera button depends solely on
// whether the model has that camera in use.
void CTransferSetupDlg::EnableSettings(bool enable) {
    m_pSame->setChecked(m_Model.SameSetting());
    for (int i = 0; i < 16; ++i) m_Cameras[size_t(i)]->setEnabled(m_Model.CameraInUse(i));
    const auto texts = m_Model.ResolutionTexts();
    for (int k = 0; k < 3; ++k) {
        // An empty text means the model has none for this size, and the radio keeps the text it
        // has.
        if (!texts[size_t(k)].empty())
            m_Resolutions[size_t(k)]->setText(QString::fromStdString(texts[size_t(k)]));
        // Set after the text, so that the accessible name follows a replaced one.
        m_Resolutions[size_t(k)]->setAccessibleName(m_Resolutions[size_t(k)]->text());
        m_Resolutions[size_t(k)]->setEnabled(enable && (k < 2 || m_Model.ThreeSizes()));
    }
    for (auto* q : m_Qualities) q->setEnabled(enable);
}

// Shows one camera's setting in the radios. Each radio is compared with the model's value, so a
// value that matches none, such as a quality of 5, leaves the whole group unchecked.
void CTransferSetupDlg::ShowCameraSetting(int camera) {
    // Exclusive groups keep one checked: the group's exclusivity is lifted to clear them all.
    for (auto* group : {m_Resolutions[0]->group(), m_Qualities[0]->group()}) group->setExclusive(false);
    for (int k = 0; k < 3; ++k) m_Resolutions[size_t(k)]->setChecked(k == m_Model.Resolution(camera));
    for (int k = 0; k < 5; ++k) m_Qualities[size_t(k)]->setChecked(k == m_Model.Quality(camera));
    // Exclusivity must come back, or a later click would leave the previous radio checked as well.
    for (auto* group : {m_Resolutions[0]->group(), m_Qualities[0]->group()}) group->setExclusive(true);
}

QString CTransferSetupDlg::QualityText(int camera) const {
    const int q = m_Model.Quality(camera);
    // A level at or beyond kQualityLevels has no name and gives an empty cell; level 2 gives
    // string 126.
    return q < TransferSetupModel::kQualityLevels ? m_pSkin->string(kFirstQualityText + q) : QString();
}

// Rebuilds the list from the model after every change; clear deletes the old items and the tree
// owns the new ones.
void CTransferSetupDlg::FillList() {
    m_pList->clear();
    const QString disabled = m_pSkin->string(kDisabledText);
    for (int r = 0; r < 8; ++r) {
        auto* row = new QTreeWidgetItem(m_pList);
        for (int half = 0; half < 2; ++half) {
            // Each row holds two cameras, eight apart: row 2 shows camera index 2 as "3" in
            // columns 0-2 and index 10 as "11" in columns 3-5.
            const int camera = r + 8 * half;
            const bool use = m_Model.CameraInUse(camera);
            row->setText(3 * half, QString::number(camera + 1));
            row->setText(3 * half + 1,
                         use ? QString::fromStdString(m_Model.ListResolution(camera)) : disabled);
            row->setText(3 * half + 2, use ? QualityText(camera) : disabled);
        }
        for (int c = 0; c < 6; ++c) row->setTextAlignment(c, Qt::AlignCenter);
    }
}
