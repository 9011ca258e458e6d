/*
 * Lets the user pick a day, a time and a camera and passes them as one moment to a callback.
 * FillDays supplies the day list, and OnGo reads the three fields back, joining the chosen day's
 * text with the parsed time. Input that gives no valid moment does not reach the callback. The
 * days must be filled in first, since OnGo does nothing on an empty list.
 */
#include "search/CGotoDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "search/core/ExportCommands.h"
#include "skins/Skin.h"

using namespace oku::search;

CGotoDlg::CGotoDlg(const oku::skin::Skin* skin, GoFn go, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_Go(std::move(go)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("GoTo"));
    // Closing deletes the object, so it must be created with new, and pointers to it are dead
    // afterwards.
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
    // A masked line rather than a time spin box: typed over a selection, the digits fill the field
    // from its start and a typed ':' steps over the separator, so "184130" and "18:41:30" both work.
    m_pTime = new QLineEdit(this);
    m_pTime->setObjectName(QString::number(IDC_TIME));
    m_pTime->setAccessibleName(QStringLiteral("Time"));
    m_pTime->setInputMask(QStringLiteral("99:99:99;_"));
    m_pTime->setText(QStringLiteral("00:00:00"));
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
    // Enter in the time field presses this button too.
    m_pGo->setDefault(true);
    connect(m_pGo, &QPushButton::clicked, this, &CGotoDlg::OnGo);
}

CGotoDlg::~CGotoDlg() = default;

void CGotoDlg::FillDays(const std::vector<uint32_t>& days) {
    FillDays(int(days.size()), days.data());
}

// Replaces the list. A null pointer or a count of 0 leaves it empty with nothing chosen, which
// OnGo takes as nowhere to go. The items hold text made by PackedDayText, and OnGo hands that same
// text to GoToMoment.
void CGotoDlg::FillDays(int count, const uint32_t* days) {
    m_pDays->clear();
    for (int i = 0; i < count && days; ++i) m_pDays->addItem(QString::fromStdString(PackedDayText(days[i])));
    m_pDays->setCurrentIndex(m_pDays->count() > 0 ? 0 : -1);
}

// Reads displayText, which keeps blanks as '_' in their places, where text() would leave them out.
// "24:00:00" parses as numbers but gives an invalid QTime, which OnGo refuses.
QTime CGotoDlg::Time() const {
    // Digits left blank count as 0: "1841" is 18:41:00.
    const QStringList parts = m_pTime->displayText().replace(QLatin1Char('_'), QLatin1Char('0')).split(':');
    if (parts.size() != 3) return {};
    bool ok[3] = {};
    const int h = parts[0].toInt(&ok[0]), m = parts[1].toInt(&ok[1]), s = parts[2].toInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2]) return {};
    return QTime(h, m, s);  // invalid when out of range
}

void CGotoDlg::SetTime(QTime time) {
    m_pTime->setText(time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("00:00:00"));
}

void CGotoDlg::OnGo() {
    if (m_pDays->count() == 0 || m_pDays->currentIndex() < 0) return;
    const QTime t = Time();
    if (!t.isValid()) {
        // Nothing to go to: the field is selected for typing again.
        m_pTime->setFocus();
        m_pTime->selectAll();
        return;
    }
    const auto moment = GoToMoment(m_pDays->currentText().toStdString(), t.hour(), t.minute(), t.second());
    if (!moment || !m_Go) return;
    // The list position is the camera number, counted from 0; an empty camera list has index -1,
    // which becomes camera 0.
    m_Go(*moment, uint8_t(std::max(0, m_pCamera->currentIndex())));
}
