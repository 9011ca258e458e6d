// The keyboard window: a frameless, always-on-top picture of a keyboard over the KeyboardModel. Each
// left-button press on it is one key; what the key yields goes to one control of this program only:
// the window's own edit box for the modal keyboard (KeyDlgOpen), the control that last had the focus for
// the modeless one (InstallHook). Nothing leaves the program: no system-wide hook, no key event of the
// desktop, so a password typed here reaches no other program.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <array>
#include <cstddef>
#include <memory>

#include "libs/keyboard/KeyboardModel.h"

class QLineEdit;

namespace oku::keyboard {
class FocusKeeper;
}

class CKeyBoardWnd : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Modal, Modeless };

    // `fieldSize`: bytes of the caller's text buffer, NUL included; the edit box takes no more than
    // that as code page 949. The modeless keyboard has no text of its own and ignores it.
    CKeyBoardWnd(QWidget* parent, Kind kind, bool masked, size_t fieldSize);
    ~CKeyBoardWnd() override;

    Kind kind() const { return kind_; }
    const oku::keyboard::KeyboardModel& model() const { return model_; }
    // The edit box that receives the keys: masked or plain by the mode.
    QLineEdit* activeEdit() const;
    // The text taken at Enter.
    QString text() const { return text_; }
    // Forgets the typed text, the edit box's included, once the caller has it.
    void clearText();

    // A left-button press at client position `pos`: the key there is hit and acted on.
    void keyboardClick(const QPoint& pos);
    // Makes a composed syllable final in the control it was composed in.
    void endComposition();

    // The control the modeless keyboard types into (the one that had the focus last).
    QWidget* target() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void deliver(const std::vector<oku::keyboard::KeyOutput>& outputs, QWidget* to);
    void enter();

    Kind kind_;
    oku::keyboard::KeyboardModel model_;
    std::array<QImage, oku::keyboard::kBitmapCount> pictures_;
    QLineEdit* plain_ = nullptr;
    QLineEdit* masked_ = nullptr;
    QString text_;
    std::unique_ptr<oku::keyboard::FocusKeeper> keeper_;  // modeless only
    QPointer<QWidget> composingIn_;
};
