/*
 * Keeps at most one keyboard window in a process-wide slot and offers it through plain functions.
 * KeyDlgOpen fills the slot until its dialog finishes and then passes the text to the callback;
 * InstallHook fills it until UnInstallHook or the owner's end. The show, hide and remove calls go
 * through modeless(), so they leave an open modal keyboard alone.
 */
#include "widgets/keyboard/KvKeyboard.h"

#include <string.h>

#include <QApplication>
#include <QPointer>
#include <vector>

#include "widgets/keyboard/CKeyBoardWnd.h"

namespace {

// The library's one keyboard slot; it empties itself when the keyboard goes with its owner.
QPointer<CKeyBoardWnd>& keyboardSlot() {
    static QPointer<CKeyBoardWnd> slot;
    return slot;
}

bool haveWidgets() {
    // The cast also fails for an application object without widget support, where creating a
    // QWidget would abort.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

CKeyBoardWnd* modeless() {
    CKeyBoardWnd* kb = keyboardSlot();
    return kb && kb->kind() == CKeyBoardWnd::Kind::Modeless ? kb : nullptr;
}

void wipe(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
}

void place(CKeyBoardWnd* kb, bool visible) {
    kb->move(oku::keyboard::kScreenX, oku::keyboard::kScreenY);
    if (visible) {
        kb->show();
        kb->raise();
    } else {
        kb->hide();
    }
}

}  // namespace

void KeyDlgOpen(QWidget* parent, unsigned char mode, size_t textSize, KeyDlgDone done) {
    if (textSize == 0 || !haveWidgets() || keyboardSlot()) {
        if (done) done(false, {});
        return;
    }
    const bool masked = !(mode == 0 || mode == 32 || mode == 64 || mode == 96 || mode == 128);
    auto* kb = new CKeyBoardWnd(parent, CKeyBoardWnd::Kind::Modal, masked, textSize);
    keyboardSlot() = kb;
    // With `kb` as context, the connection ends when its parent deletes it, and `done` is not
    // called.
    QObject::connect(
        kb, &QDialog::finished, kb,
        [kb, textSize, done = std::move(done)](int result) {
            // The slot is free for a keyboard the caller opens from `done`.
            keyboardSlot() = nullptr;
            kb->hide();
            // Deletion is deferred because this handler runs inside a signal of `kb` itself.
            kb->deleteLater();
            std::string text;
            const bool ok = result == QDialog::Accepted;
            if (ok) {
                std::vector<char> field(textSize);
                std::string utf8 = kb->text().toStdString();
                oku::keyboard::copyTextToField(field.data(), textSize, utf8);
                text.assign(field.data(), strnlen(field.data(), textSize));
                wipe(utf8);
                ::explicit_bzero(field.data(), field.size());
            }
            kb->clearText();
            if (done) done(ok, text);
            wipe(text);
        },
        Qt::SingleShotConnection);
    kb->setWindowModality(Qt::ApplicationModal);
    kb->show();
}

int InstallHook(QWidget* parent) {
    // An open modal keyboard also fills the slot, and then no modeless one is created.
    if (keyboardSlot() || !haveWidgets()) return 1;
    auto* kb = new CKeyBoardWnd(parent, CKeyBoardWnd::Kind::Modeless, false, 0);
    keyboardSlot() = kb;
    place(kb, false);
    return 1;
}

int ShowKeyboard() {
    if (CKeyBoardWnd* kb = modeless()) place(kb, true);
    return 1;
}

int HideKeyboard() {
    if (CKeyBoardWnd* kb = modeless()) place(kb, false);
    return 1;
}

int UnInstallHook() {
    // Deleting the window empties the slot through its QPointer, so InstallHook can be called
    // again.
    if (CKeyBoardWnd* kb = modeless()) delete kb;
    return 1;
}
