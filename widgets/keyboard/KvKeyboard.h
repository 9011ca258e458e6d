// KvKeyboard: the on-screen keyboard with which an operator types a short text with the mouse.
//
// The owner window is a QWidget (null for none): the keyboard is a frameless, always-on-top window
// that belongs to it. Keys only ever reach controls of the calling program: the modal keyboard types
// into its own edit box, the modeless one into the control of this program that had the focus last.
// One keyboard per process: while one is open (modal or modeless) KeyDlgOpen is refused and a second
// InstallHook keeps the one that is there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class QWidget;

// Gets the outcome of the modal keyboard: `ok` and the text as code page 949 bytes (no NUL).
using KeyDlgDone = std::function<void(bool ok, const std::string& cp949Text)>;

// Shows the modal keyboard at (150, 430) and returns at once; no event loop of its own runs. `mode` 0,
// 32, 64, 96 or 128 types plain text, any other value masked text (a password). On Enter `done` gets ok
// and the typed text, which fits a field of `textSize` bytes with its NUL and is never cut inside a
// character; on Esc ok is false and the text empty. `done` runs from the event loop, and the text is
// wiped when it returns. Refused at once, before the call returns, with done(false, {}) when no
// keyboard can be shown (no application object, a keyboard already open, a size of 0). When `parent`
// goes while the keyboard is open, the keyboard goes with it and `done` is not called.
void KeyDlgOpen(QWidget* parent, unsigned char mode, size_t textSize, KeyDlgDone done);

// The modeless keyboard: created hidden by InstallHook, shown and hidden at will without taking the
// focus, gone after UnInstallHook. Each returns 1; a call with no modeless keyboard to act on does
// nothing.
int InstallHook(QWidget* parent);
int ShowKeyboard();
int HideKeyboard();
int UnInstallHook();
