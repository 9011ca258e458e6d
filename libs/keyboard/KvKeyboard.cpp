/*
 * Runs the keyboard window either as a modal dialog that fills a caller's buffer or as a modeless
 * window that is installed, shown, hidden and removed. Both kinds share one slot, which has to be
 * empty before a new window is made. Show, hide and uninstall go through modeless(), so they leave
 * an open modal keyboard alone.
 */
#include "libs/keyboard/KvKeyboard.h"

#include <QApplication>
#include <QPointer>

#include "libs/keyboard/CKeyBoardWnd.h"

namespace {

// The library's one keyboard slot; it empties itself when the keyboard goes with its owner.
QPointer<CKeyBoardWnd>& keyboardSlot() {
    // QPointer turns null when the widget is destroyed, so no code here has to reset the slot.
    static QPointer<CKeyBoardWnd> slot;
    return slot;
}

bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

CKeyBoardWnd* modeless() {
    CKeyBoardWnd* kb = keyboardSlot();
    return kb && kb->kind() == CKeyBoardWnd::Kind::Modeless ? kb : nullptr;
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

void KeyDlg(QWidget* parent, unsigned char mode, char* text, size_t textSize, char* ok) {
    if (ok) *ok = 0;
    // *ok is already 0 at this point, so each early return reports failure.
    if (!text || textSize == 0 || !ok || !haveWidgets() || keyboardSlot()) return;
    const bool masked = !(mode == 0 || mode == 32 || mode == 64 || mode == 96 || mode == 128);
    QPointer<CKeyBoardWnd> kb = new CKeyBoardWnd(parent, CKeyBoardWnd::Kind::Modal, masked, textSize);
    // Filled before exec(), whose nested event loop could otherwise let a second keyboard be
    // created.
    keyboardSlot() = kb;
    kb->setWindowModality(Qt::ApplicationModal);
    const int result = kb->exec();
    // The owner may have gone while the keyboard was open, and the keyboard with it.
    if (!kb) return;
    if (result == QDialog::Accepted) {
        oku::keyboard::copyTextToField(text, textSize, kb->text().toStdString());
        *ok = 1;
    }
    kb->hide();
    delete kb;
}

int InstallHook(QWidget* parent) {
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
    // Deleting the window also empties the slot, so InstallHook can create a new one.
    if (CKeyBoardWnd* kb = modeless()) delete kb;
    return 1;
}
