/*
 * Builds a Qt file dialog with an extra button that enters the file name through an on-screen
 * keyboard. The constructor sets modes, filters, folder and name, and then OnInitDialog looks up
 * Qt's file-name field and puts the button beside it. A click goes through m_KeyParent to the
 * keyboard, whose answer comes back in a callback. With the overwrite prompt on, accept() may
 * return with the dialog still open and leave the closing to the callback of its question.
 */
#include "common/CVKeyFileDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

namespace {

constexpr int kKeyWidth = 41;  // the button reaches 28 pixels left and 13 right of the field's old end
constexpr int kKeyHeight = 25;

// "*.BMP" -> "*.BMP *.bmp": the extension in both cases.
QString BothCases(const QString& pattern) {
    const QString lower = pattern.toLower(), upper = pattern.toUpper();
    // A pattern without letters, such as "*.*", is the same in both cases and comes back
    // unchanged.
    if (lower == upper) return pattern;
    // The pattern as written stays first and a form already listed is skipped: "*.Bmp" gives
    // "*.Bmp *.BMP *.bmp", but "*.bmp" gives only "*.bmp *.BMP".
    QStringList forms{pattern};
    for (const QString& f : {upper, lower})
        if (!forms.contains(f)) forms << f;
    return forms.join(' ');
}

}  // namespace

CKeyParentWnd::CKeyParentWnd(CVKeyFileDialog* dialog) : QObject(dialog), m_pDialog(dialog) {}

void CKeyParentWnd::OnKey() {
    // The callback holds the field through a QPointer, which turns null when the field is
    // destroyed, so an answer that comes after that changes nothing.
    QPointer<QLineEdit> edit = m_pDialog->FileNameEdit();
    KeyDlgOpen(m_pDialog, 0, kKeyboardBuffer, [edit](bool ok, const std::string& text) {
        if (!ok || !edit) return;
        edit->setText(QString::fromStdString(oku::cp949ToUtf8(text)));
    });
}

CVKeyFileDialog::CVKeyFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName,
                                 unsigned flags, const QString& filter, QWidget* parent,
                                 const oku::skin::Skin* skin, const KeyFileDialogIds& ids,
                                 const QString& folder)
    : QFileDialog(parent), m_KeyParent(this) {
    // The dialog's own widgets, so that the KEY button can sit beside the file-name field.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(openFileDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt's own replace question would run a nested event loop: accept() asks instead.
    setOption(QFileDialog::DontConfirmOverwrite);
    // The flag counts for a save dialog only: flags 0x6 contain the 0x2 bit and turn the prompt on
    // there, while an open dialog ignores it.
    m_bOverwritePrompt = !openFileDialog && (flags & kOverwritePrompt);
    setDefaultSuffix(defaultExt.left(3));
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty()) setNameFilters(filters);
    // The folder is set before the name is selected, because a name without a path is looked up in
    // the dialog's current folder.
    if (!folder.isEmpty()) setDirectory(folder);
    if (!fileName.isEmpty()) selectFile(fileName);
    OnInitDialog(skin, ids);
}

CVKeyFileDialog::~CVKeyFileDialog() = default;

void CVKeyFileDialog::OnInitDialog(const oku::skin::Skin* skin, const KeyFileDialogIds& ids) {
    // Qt's own dialog gives the field this object name; a native dialog would have no such child.
    // The result can be null, and the code that uses it checks for that.
    m_pFileName = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    m_pKey = new oku::SkinButton(this);
    m_pKey->SetControlId(ids.keyCommand);
    m_pKey->setObjectName(QString::number(ids.keyCommand));
    m_pKey->setAccessibleName(QStringLiteral("KEY"));
    m_pKey->setToolTip(QStringLiteral("On-screen keyboard"));
    // Without a skin the button has no face and paints nothing, but it still takes its room, shows
    // its tool tip and can be clicked.
    if (skin) m_pKey->SetBitmaps(skin->bitmap(ids.keyNormal), skin->bitmap(ids.keyPressed));
    m_pKey->setFixedSize(kKeyWidth, kKeyHeight);
    connect(m_pKey, &QAbstractButton::clicked, &m_KeyParent, &CKeyParentWnd::OnKey);

    // The field gives up room at its right end to the button.
    QGridLayout* grid = m_pFileName && m_pFileName->parentWidget()
                            ? qobject_cast<QGridLayout*>(m_pFileName->parentWidget()->layout())
                            : nullptr;
    const int at = grid ? grid->indexOf(m_pFileName) : -1;
    if (at >= 0) {
        int row = 0, column = 0, rows = 1, columns = 1;
        // Position and span are read while the field is still in the grid, since its index means
        // nothing once it is removed. The new line of field and button then takes over exactly
        // that place.
        grid->getItemPosition(at, &row, &column, &rows, &columns);
        grid->removeWidget(m_pFileName);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        // The stretch of 1 gives the field all the width the button leaves. In a cell of unchanged
        // width the field loses 43 pixels: 41 for the button and 2 for the spacing.
        line->addWidget(m_pFileName, 1);
        line->addWidget(m_pKey);
        grid->addLayout(line, row, column, rows, columns);
    } else if (layout()) {
        layout()->addWidget(m_pKey);
    }
    if (m_pFileName) m_pFileName->setAccessibleName(QStringLiteral("File name"));
}

void CVKeyFileDialog::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

QString CVKeyFileDialog::GetPathName() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

void CVKeyFileDialog::accept() {
    const QString path = GetPathName();
    // Only an existing regular file leads to the question. A new name, an empty one or a folder
    // goes straight to Qt's own handling.
    if (!m_bOverwritePrompt || path.isEmpty() || !QFileInfo(path).isFile()) {
        QFileDialog::accept();
        return;
    }
    QPointer<CVKeyFileDialog> self(this);
    oku::qt::showMessageBoxText(
        this,
        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No, windowTitle(), QMessageBox::Warning, [self, path](int answer) {
            // Only the name that was asked about, and only while the dialog still waits for it.
            if (self && self->isVisible() && answer == QMessageBox::Yes && self->GetPathName() == path)
                self->QFileDialog::accept();
        });
}

QStringList CVKeyFileDialog::NameFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    // Parts are taken in pairs, and a last part without a partner is dropped, such as the empty
    // one after a closing '|'. "Images|*.BMP;*.JPG|" splits into three parts and gives the single
    // filter "Images (*.BMP *.bmp *.JPG *.jpg)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i].trimmed();
        if (text.isEmpty()) continue;
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
            patterns << BothCases(p.trimmed());
        out << text + " (" + patterns.join(' ') + ")";
    }
    return out;
}
