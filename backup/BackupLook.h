// The backup program's one look: the skin's graphite panels and light texts for every window and dialog
// of the program, the skin's typeface, and dimmed faces for disabled skin buttons.
#pragma once

#include <QColor>
#include <QString>
#include <string>

class QWidget;

namespace oku::backup {

inline const QColor kPanelColour{62, 68, 76};
inline const QColor kWellColour{26, 29, 33};
inline const QColor kTextColour{232, 236, 240};
inline const QColor kAccentColour{58, 160, 232};

// Sets the application's palette and font; call once at start, before any window is made.
void ApplyBackupLook();
// A text made here or a file name (UTF-8) for a widget.
inline QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
// The face of the program's own dialogs: the panel colour, a dark border and an accent line on top.
void PaintDialogPanel(QWidget& dialog);
// A disabled control is drawn faded (skin buttons have no disabled face of their own).
void ShowEnabled(QWidget* control, bool enabled);

}  // namespace oku::backup
