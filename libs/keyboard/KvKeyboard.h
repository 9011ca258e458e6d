// KvKeyboard: the on-screen keyboard with which an operator types a short text with the mouse.
//
// The owner window is a QWidget (null for none): the keyboard is a frameless, always-on-top window
// that belongs to it. Keys only ever reach controls of the calling program: the modal keyboard types
// into its own edit box, the modeless one into the control of this program that had the focus last.
// One keyboard per process: while one is open (modal or modeless) another KeyDlg returns at once with
// *ok = 0 and a second InstallHook keeps the one that is there.
#pragma once

#include <cstddef>

class QWidget;

// Shows the modal keyboard at (150, 430) and returns when it is closed. `mode` 0, 32, 64, 96 or 128
// types plain text, any other value masked text (a password). On Enter the typed text goes into `text`
// as code page 949, NUL-terminated, never longer than `textSize` bytes with its NUL and never cut inside
// a character, and *ok = 1; on Esc *ok = 0 and `text` is left as it was. *ok is 0 as well when no
// keyboard could be shown (no application object, a keyboard already open, no buffer).
void KeyDlg(QWidget* parent, unsigned char mode, char* text, size_t textSize, char* ok);

// The same for a text buffer whose size the compiler knows (the callers' 20-byte buffers).
template <size_t N>
void KeyDlg(QWidget* parent, unsigned char mode, char (&text)[N], char* ok) {
    KeyDlg(parent, mode, text, N, ok);
}

// The modeless keyboard: created hidden by InstallHook, shown and hidden at will without taking the
// focus, gone after UnInstallHook. Each returns 1; a call with no modeless keyboard to act on does
// nothing.
int InstallHook(QWidget* parent);
int ShowKeyboard();
int HideKeyboard();
int UnInstallHook();
