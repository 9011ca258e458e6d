#include "search/SaveFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include "common/DialogLook.h"
#include "platform/qt/MessageWindow.h"

namespace oku::search {

namespace {

// "bmp file(*.BMP)|*.BMP|..." as Qt's name filters, each pattern in both cases.
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i].trimmed();
        if (text.isEmpty()) continue;
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            patterns << p.trimmed();
            if (p.trimmed().toLower() != p.trimmed()) patterns << p.trimmed().toLower();
        }
        out << text + " (" + patterns.join(' ') + ")";
    }
    return out;
}

}  // namespace

void OpenSaveFileDialog(QWidget* parent, const oku::skin::Skin*, const QString& defaultExt,
                        const QString& fileName, const QString& filter,
                        std::function<void(const QString& path)> done) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The replace question is asked below, without a nested loop.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(defaultExt.left(3));
    dialog->setNameFilters(NameFilters(filter));
    dialog->selectFile(fileName);
    QPointer<QWidget> owner = parent;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [owner, done](const QString& path) {
        if (!QFileInfo::exists(path)) {
            done(path);
            return;
        }
        oku::qt::showMessageBoxText(
            owner, QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path),
            QMessageBox::Yes | QMessageBox::No, QString(), QMessageBox::Warning, [done, path](int answer) {
                if (answer == QMessageBox::Yes) done(path);
            });
    });
    dialog->open();
}

}  // namespace oku::search
