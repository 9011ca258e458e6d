// Small pieces every skinned program uses for its dialogs: the program's dialog colours, a notice that
// does not stop the event loop, texts limited to code page 949, and moving a window without a title
// bar by its client area.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QValidator>
#include <functional>

#include "platform/Win32Types.h"

class QColor;
class QDialog;
class QWidget;

namespace oku::skin {
class Skin;
}

namespace oku {

// Every dialog of the program: background `background`, text `text`.
void SetDialogBkColor(COLORREF background, COLORREF text);

// The program's one look, set once at start for every window and dialog: the whole palette (panels,
// text, fields, buttons, selection, disabled state) made from a panel colour and an accent colour.
void ApplyDialogLook(const QColor& panel, const QColor& accent);
// The look of a skin: its panel colour is the mean colour of the skin's panel picture `panelBitmap`
// (the main window's background), so dialogs sit on the program's window in its own colours.
void ApplySkinLook(const oku::skin::Skin& skin, int panelBitmap);
// A skin text shown as it is written: an '&' is a character, not a shortcut mark, in a label, a
// group box title or a check box.
QString LiteralText(QString text);

// A message box with only an OK button, modal to `parent`'s window; the call returns at once.
// Unattended runs (OKU_MESSAGEBOX_LOG) log it as the other boxes are logged.
void ShowNotice(QWidget* parent, const QString& text);

// Shows `dialog` modal to its parent without stopping the caller; when it ends, `done` gets 1 (IDOK)
// when it was accepted, else 2 (IDCANCEL).
void OpenDialog(QDialog& dialog, std::function<void(int)> done);

// Takes only what code page 949 can carry: texts that go to a recorder (IDs, passwords) travel in it.
class Cp949Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// Lets the left mouse button pressed anywhere on `window`'s client area move the window, as a press
// on a title bar would. Owned by the window.
class ClientAreaMover : public QObject {
    Q_OBJECT
public:
    explicit ClientAreaMover(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool pressed_ = false;   // the left button went down on the window's body
    bool dragging_ = false;  // the window follows the mouse itself
    QPoint press_, grab_;
};

}  // namespace oku
