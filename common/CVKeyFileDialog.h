// The file dialog with a "KEY" button at the right end of its file-name field: the button opens the
// on-screen keyboard, whose text replaces the file name, for machines without a keyboard. The search
// program and the viewer carry it with their own resource numbers.
#pragma once

#include <QFileDialog>
#include <functional>

class QLineEdit;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

// The KEY button's command id and pictures in one program's skin.
struct KeyFileDialogIds {
    int keyCommand;
    int keyNormal, keyPressed;  // bitmaps
};
inline constexpr KeyFileDialogIds kSearchKeyFileIds{1100, 239, 240};
inline constexpr KeyFileDialogIds kViewerKeyFileIds{2507, 202, 201};

class CVKeyFileDialog;

// Receives the KEY button's command for the dialog: opens the keyboard over it and, on its Enter, puts
// the typed text into the file-name field.
class CKeyParentWnd : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kKeyboardBuffer = 20;  // bytes, NUL included

    explicit CKeyParentWnd(CVKeyFileDialog* dialog);
    void OnKey();

private:
    CVKeyFileDialog* m_pDialog;
};

class CVKeyFileDialog : public QFileDialog {
    Q_OBJECT
public:
    static constexpr unsigned kOverwritePrompt = 0x2;  // OFN_OVERWRITEPROMPT
    static constexpr unsigned kHideReadOnly = 0x4;     // OFN_HIDEREADONLY
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kFileNameEdit = 1152;

    // `openFileDialog`: an open dialog, else a save dialog. `defaultExt`: its first three characters are
    // appended to a name typed without extension. `filter`: "text|patterns|text|patterns|" with
    // patterns separated by ';'. `skin` gives the KEY pictures and must outlive the dialog. `folder`:
    // where it starts (and where a bare `fileName` lands); empty leaves Qt's choice.
    CVKeyFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName, unsigned flags,
                    const QString& filter, QWidget* parent, const oku::skin::Skin* skin,
                    const KeyFileDialogIds& ids, const QString& folder = {});
    ~CVKeyFileDialog() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);
    // The chosen path after OK.
    QString GetPathName() const;

    // With the overwrite prompt, an existing file is accepted only after a Yes to the replace question,
    // asked in a box that does not stop the event loop.
    void accept() override;

    QLineEdit* FileNameEdit() const { return m_pFileName; }
    oku::SkinButton* KeyButton() const { return m_pKey; }

    // Qt's name filters for a filter text of the form above. A pattern matches its extension in either
    // case ("*.BMP" finds "a.bmp" too), as the file systems these files come from do.
    static QStringList NameFilters(const QString& filter);

private:
    void OnInitDialog(const oku::skin::Skin* skin, const KeyFileDialogIds& ids);

    CKeyParentWnd m_KeyParent;
    QLineEdit* m_pFileName = nullptr;
    oku::SkinButton* m_pKey = nullptr;
    bool m_bOverwritePrompt = false;
};
