#include "common/DialogLook.h"

#include <string.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"

namespace oku {

void SetDialogBkColor(COLORREF background, COLORREF text) {
    const QColor bk(GetRValue(background), GetGValue(background), GetBValue(background));
    const QColor fg(GetRValue(text), GetGValue(text), GetBValue(text));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, bk);
    palette.setColor(QPalette::WindowText, fg);
    QApplication::setPalette(palette);
}

void ShowNotice(QWidget* parent, const QString& text) {
    oku::qt::showMessageBoxText(parent, text, QMessageBox::Ok);
}

void OpenDialog(QDialog& dialog, std::function<void(int)> done) {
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
    std::string bytes = oku::utf8ToCp949(input.toStdString(), &ok);
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
    return ok ? Acceptable : Invalid;
}

ClientAreaMover::ClientAreaMover(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
}

bool ClientAreaMover::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            // The window system moves it where it can; elsewhere the window follows the mouse.
            if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemMove()) return true;
            dragging_ = true;
            grab_ = e->globalPosition().toPoint() - window_->frameGeometry().topLeft();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return false;
            window_->move(e->globalPosition().toPoint() - grab_);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (!dragging_) return false;
            dragging_ = false;
            return true;
        default:
            return false;
    }
}

}  // namespace oku
