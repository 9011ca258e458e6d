/*
 * Gives the program its dark look through Qt's application-wide palette and font, and draws what a
 * palette cannot reach. ApplyBackupLook sets the defaults that widgets inherit, PaintDialogPanel
 * has to run inside a dialog's paint event, and ShowEnabled adds or removes the fade whenever a
 * control changes state.
 */
#include "backup/BackupLook.h"

#include <QApplication>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "common/DialogLook.h"

namespace oku::backup {

void ApplyBackupLook() {
    // These two values repeat kPanelColour and kTextColour as plain numbers, so a change of those
    // constants has to be made here as well.
    oku::SetDialogBkColor(RGB(62, 68, 76), RGB(232, 236, 240));
    QPalette p = QApplication::palette();
    // Active and Inactive get the same colours, so a window keeps its look when it loses the
    // focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, kPanelColour);
        p.setColor(group, QPalette::WindowText, kTextColour);
        p.setColor(group, QPalette::Base, kWellColour);
        p.setColor(group, QPalette::AlternateBase, QColor(34, 38, 43));
        p.setColor(group, QPalette::Text, kTextColour);
        p.setColor(group, QPalette::Button, QColor(74, 81, 90));
        p.setColor(group, QPalette::ButtonText, kTextColour);
        p.setColor(group, QPalette::Highlight, kAccentColour);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, kWellColour);
        p.setColor(group, QPalette::ToolTipText, kTextColour);
        p.setColor(group, QPalette::PlaceholderText, QColor(128, 134, 141));
        p.setColor(group, QPalette::Light, QColor(104, 112, 122));
        p.setColor(group, QPalette::Midlight, QColor(84, 91, 100));
        p.setColor(group, QPalette::Mid, QColor(46, 51, 57));
        p.setColor(group, QPalette::Dark, QColor(22, 25, 28));
        p.setColor(group, QPalette::Shadow, QColor(8, 9, 11));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, kPanelColour);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(40, 44, 49));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(58, 63, 70));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 78, 88));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(150, 156, 163));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(128, 134, 141));
    QApplication::setPalette(p);

    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels does not follow the screen's DPI, as a point size would.
    font.setPixelSize(12);
    QApplication::setFont(font);
}

void PaintDialogPanel(QWidget& dialog) {
    QPainter p(&dialog);
    const QRect r = dialog.rect();
    p.fillRect(r, kPanelColour);
    p.setPen(QColor(0, 0, 0, 140));
    // A one pixel pen draws one pixel beyond the given width and height: a 300 by 110 dialog needs
    // 299 by 109 to keep the border inside.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(kAccentColour);
    p.drawLine(1, 1, r.width() - 2, 1);
}

void ShowEnabled(QWidget* control, bool enabled) {
    if (!control) return;
    control->setEnabled(enabled);
    if (enabled) {
        control->setGraphicsEffect(nullptr);
    } else if (!control->graphicsEffect()) {
        // The control owns the effect, and the test above keeps repeated calls from making
        // another.
        auto* fade = new QGraphicsOpacityEffect(control);
        fade->setOpacity(0.45);
        control->setGraphicsEffect(fade);
    }
}

}  // namespace oku::backup
