/*
 * Shows the speed popup by swapping each button's two faces and passes presses to a callback. The
 * constructor makes the three buttons once; OnInitDialog places the popup, shows the buttons asked
 * for and marks the current speed through ShowSpeed. A press calls the callback alone and leaves
 * the marking as it is, so the caller shows a new speed with ShowSpeed.
 */
#include "client/CSpeedDlg.h"

#include <QPainter>

#include "common/SkinButton.h"
#include "skins/Skin.h"

namespace {
// Per speed 1-3: control id, released faces (normal, selected), its place and its name.
struct SpeedButtonInfo {
    int id, released, pressed, x;
    const char* name;
};
constexpr SpeedButtonInfo kButtons[3] = {
    {CSpeedDlg::IDC_NORMAL, 3127, 3126, 13, "Normal"},
    {CSpeedDlg::IDC_FAST, 3125, 3124, 68, "Fast"},
    {CSpeedDlg::IDC_VERY_FAST, 3123, 3128, 123, "Very Fast"},
};
}  // namespace

CSpeedDlg::CSpeedDlg(const oku::skin::Skin* skin, QWidget* mainWindow, std::function<void(int)> pressed)
    : QDialog(mainWindow, Qt::Tool | Qt::FramelessWindowHint), m_pSkin(skin), m_pMain(mainWindow) {
    setObjectName(QString::number(kTemplate));
    setAccessibleName(QStringLiteral("Transfer speed"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_Background = m_pSkin->bitmap(3129);
    setFixedSize(m_Background.isNull() ? QSize(192, 45) : m_Background.size());
    for (int i = 0; i < 3; ++i) {
        auto* b = new oku::SkinButton(this);
        b->SetControlId(kButtons[i].id);
        b->setAccessibleName(QString::fromLatin1(kButtons[i].name));
        b->setGeometry(kButtons[i].x, 26, 55, 18);
        // The loop's speed is captured by value, since i changes after the connection is made.
        connect(b, &QAbstractButton::clicked, this, [pressed, speed = i + 1] {
            if (pressed) pressed(speed);
        });
        m_pButtons[i] = b;
    }
}

CSpeedDlg::~CSpeedDlg() = default;

void CSpeedDlg::OnInitDialog(bool normal, bool fast, bool veryFast, int speed) {
    // Beside the live view, where the 1024 x 768 window keeps it.
    const QPoint origin = m_pMain ? m_pMain->mapToGlobal(QPoint(0, 0)) : QPoint();
    // The offset is added in screen coordinates, as a top-level window is not placed relative to
    // its parent.
    move(origin + QPoint(796, 373));
    m_pButtons[0]->setVisible(normal);
    m_pButtons[1]->setVisible(fast);
    m_pButtons[2]->setVisible(veryFast);
    ShowSpeed(speed);
}

void CSpeedDlg::ShowSpeed(int speed) {
    // Any value outside 1-3 becomes 0, which equals no i + 1, so no button is marked.
    m_Shown = speed >= 1 && speed <= 3 ? speed : 0;
    for (int i = 0; i < 3; ++i) {
        const bool on = i + 1 == m_Shown;
        const QPixmap a = m_pSkin->bitmap(kButtons[i].released), b = m_pSkin->bitmap(kButtons[i].pressed);
        // The marked button gets its faces swapped: at speed 2, Fast rests on 3124 and shows 3125
        // while held.
        m_pButtons[i]->SetBitmaps(on ? b : a, on ? a : b);
        m_pButtons[i]->update();
    }
}

oku::SkinButton* CSpeedDlg::Button(int speed) const {
    return speed >= 1 && speed <= 3 ? m_pButtons[speed - 1] : nullptr;
}

void CSpeedDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_Background);
}
