/*
 * Sets the application's palette and supplies small helpers for dialogs and windows. ApplySkinLook
 * finds a panel colour and hands it to ApplyDialogLook. That function and SetDialogBkColor both
 * start from the current application palette and put the changed copy back, so where they set the
 * same role the later call wins. OpenDialog returns at once and reports through a callback, so a
 * caller must keep the dialog alive until then. ClientAreaMover carries its state from the press
 * over the moves to the release.
 */
#include "common/DialogLook.h"

#include <string.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"
#include "skins/MeanColour.h"
#include "skins/Skin.h"

namespace oku {

void SetDialogBkColor(COLORREF background, COLORREF text) {
    const QColor bk(GetRValue(background), GetGValue(background), GetBValue(background));
    const QColor fg(GetRValue(text), GetGValue(text), GetBValue(text));
    // Working on a copy of the current palette keeps the other roles; the two set here change in
    // the active, inactive and disabled groups alike.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, bk);
    palette.setColor(QPalette::WindowText, fg);
    QApplication::setPalette(palette);
}

void ApplyDialogLook(const QColor& panel, const QColor& accent) {
    // Lightness runs from 0 to 255 and is the middle between the largest and smallest channel. The
    // panel (58, 63, 71) comes to about 64, so it counts as dark and gets pale text.
    const bool dark = panel.lightness() < 128;
    const QColor text = dark ? QColor(230, 233, 237) : QColor(0, 0, 0);
    // The factors are percentages of brightness: a dark panel whose brightest channel is 71 gets
    // fields at about 53 (71 / 1.35) and, below, buttons at about 89 (71 * 1.25).
    const QColor well = dark ? panel.darker(135) : QColor(255, 255, 255);
    const QColor button = dark ? panel.lighter(125) : panel.darker(108);
    QPalette p = QApplication::palette();
    // Both groups get the same colours, so a window does not change its look when it loses the
    // focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, panel);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, well);
        p.setColor(group, QPalette::AlternateBase, dark ? well.lighter(112) : panel.lighter(105));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, well);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, dark ? text.darker(160) : QColor(120, 120, 120));
        p.setColor(group, QPalette::Light, button.lighter(130));
        p.setColor(group, QPalette::Midlight, button.lighter(112));
        p.setColor(group, QPalette::Mid, panel.darker(125));
        p.setColor(group, QPalette::Dark, panel.darker(200));
        p.setColor(group, QPalette::Shadow, panel.darker(400));
        p.setColor(group, QPalette::Link, accent.lighter(120));
    }
    // The disabled group is not part of the loop above. Roles not set for it below, such as Light
    // or Link, keep what the earlier palette had.
    const QColor faded = dark ? text.darker(175) : QColor(120, 120, 120);
    p.setColor(QPalette::Disabled, QPalette::Window, panel);
    p.setColor(QPalette::Disabled, QPalette::Base, dark ? well.lighter(110) : panel);
    p.setColor(QPalette::Disabled, QPalette::Button, dark ? button.darker(112) : button);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? button : panel.darker(115));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, faded);
    QApplication::setPalette(p);
}

void ApplySkinLook(const oku::skin::Skin& skin, int panelBitmap) {
    // The panel picture's mean colour, as the skin recorded it or else from the picture itself; a skin
    // without the picture still gets a dark panel.
    std::optional<QRgb> mean = skin.meanColour(panelBitmap);
    if (!mean) mean = oku::skin::sampledMeanColour(skin.image(panelBitmap));
    ApplyDialogLook(mean ? QColor(*mean) : QColor(58, 63, 71), QColor(74, 163, 223));
}

QString LiteralText(QString text) {
    // Qt shows "&&" as one '&', so "A&B" is passed on as "A&&B". Apply this once only: a second
    // pass would double the marks again and show two.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void ShowNotice(QWidget* parent, const QString& text) {
    oku::qt::showMessageBoxText(parent, text, QMessageBox::Ok);
}

void OpenDialog(QDialog& dialog, std::function<void(int)> done) {
    // Connected before open(), so that no end of the dialog is missed. The connection is dropped
    // after its first call, which lets the same dialog be opened again with a new callback without
    // calling the old one.
    QObject::connect(
        &dialog, &QDialog::finished, &dialog,
        [done = std::move(done)](int result) {
            if (done) done(result == QDialog::Accepted ? 1 : 2);
        },
        Qt::SingleShotConnection);
    dialog.open();
}

QValidator::State Cp949Validator::validate(QString& input, int&) const {
    bool ok = true;
    // The conversion serves only as a test: `ok` decides and the bytes themselves are not used.
    std::string bytes = oku::utf8ToCp949(input.toStdString(), &ok);
    // The text may be a password, so this encoded copy is overwritten before its memory is
    // released; explicit_bzero is a call the optimiser may not drop.
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
    return ok ? Acceptable : Invalid;
}

ClientAreaMover::ClientAreaMover(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
}

bool ClientAreaMover::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the window alone, so a press that a child widget accepts does not start a
    // move.
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            pressed_ = true;
            dragging_ = false;
            press_ = e->globalPosition().toPoint();
            // The distance from the frame's corner to the pointer stays fixed during a drag. A
            // window at (100, 50) pressed at (130, 60) gives (30, 10); with the pointer at (150,
            // 80) it moves to (120, 70).
            grab_ = press_ - window_->frameGeometry().topLeft();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return false;
            const QPoint at = e->globalPosition().toPoint();
            if (!dragging_) {
                // The move begins at the first motion with the button held: a click alone never hands
                // the pointer to the window system, whose move would wait for a release that has
                // already come and drag the window until the next click.
                if (at == press_) return true;
                // The window system moves it where it can; elsewhere the window follows the mouse.
                if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemMove()) {
                    // The window system now runs the move and the release may not arrive here, so
                    // the press is forgotten at once and later events pass through.
                    pressed_ = false;
                    return true;
                }
                dragging_ = true;
            }
            window_->move(at - grab_);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (!pressed_) return false;
            pressed_ = dragging_ = false;
            return true;
        default:
            return false;
    }
}

}  // namespace oku
