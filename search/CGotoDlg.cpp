#include "search/CGotoDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include "search/core/ExportCommands.h"
#include "skins/Skin.h"

using namespace oku::search;

CGotoDlg::CGotoDlg(const oku::skin::Skin* skin, GoFn go, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_Go(std::move(go)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("GoTo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(214, 135);

    auto label = [this](const char* text, int y) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setGeometry(10, y, 56, 22);
        return l;
    };
    QLabel* dayLabel = label("Day", 10);
    m_pDays = new QComboBox(this);
    m_pDays->setObjectName(QString::number(IDC_DAYS));
    m_pDays->setAccessibleName(QStringLiteral("Recorded day"));
    m_pDays->setGeometry(68, 10, 136, 22);
    dayLabel->setBuddy(m_pDays);

    QLabel* timeLabel = label("Time", 38);
    m_pTime = new QTimeEdit(this);
    m_pTime->setObjectName(QString::number(IDC_TIME));
    m_pTime->setAccessibleName(QStringLiteral("Time"));
    m_pTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_pTime->setGeometry(68, 38, 136, 22);
    timeLabel->setBuddy(m_pTime);

    QLabel* cameraLabel = label("Camera", 66);
    m_pCamera = new QComboBox(this);
    m_pCamera->setObjectName(QString::number(IDC_CAMERA));
    m_pCamera->setAccessibleName(QStringLiteral("Camera"));
    m_pCamera->setGeometry(68, 66, 136, 22);
    m_pCamera->addItems(skin ? skin->comboList(kTemplate, IDC_CAMERA) : QStringList{});
    m_pCamera->setCurrentIndex(m_pCamera->count() > 0 ? 0 : -1);
    cameraLabel->setBuddy(m_pCamera);

    m_pGo = new QPushButton(QStringLiteral("Go"), this);
    m_pGo->setObjectName(QString::number(IDC_GO));
    m_pGo->setAccessibleName(QStringLiteral("Go"));
    m_pGo->setGeometry(124, 98, 80, 26);
    m_pGo->setDefault(true);
    connect(m_pGo, &QPushButton::clicked, this, &CGotoDlg::OnGo);
}

CGotoDlg::~CGotoDlg() = default;

void CGotoDlg::FillDays(const std::vector<uint32_t>& days) {
    FillDays(int(days.size()), days.data());
}

void CGotoDlg::FillDays(int count, const uint32_t* days) {
    m_pDays->clear();
    for (int i = 0; i < count && days; ++i) m_pDays->addItem(QString::fromStdString(PackedDayText(days[i])));
    m_pDays->setCurrentIndex(m_pDays->count() > 0 ? 0 : -1);
}

void CGotoDlg::OnGo() {
    if (m_pDays->count() == 0 || m_pDays->currentIndex() < 0) return;
    const QTime t = m_pTime->time();
    const auto moment = GoToMoment(m_pDays->currentText().toStdString(), t.hour(), t.minute(), t.second());
    if (!moment || !m_Go) return;
    m_Go(*moment, uint8_t(std::max(0, m_pCamera->currentIndex())));
}
