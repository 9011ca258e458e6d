/*
 * Builds a small about box of fixed size from the skin's caption, icon, version and button
 * pictures. The OK button and the Enter keys both end it through accept, and Text gives back the
 * version line as shown.
 */
#include "backup/CBackupAboutDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "common/SkinButton.h"
#include "skins/Skin.h"

CBackupAboutDlg::CBackupAboutDlg(const oku::skin::Skin* skin, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(141).caption);
    auto* icon = new QLabel(this);
    icon->setPixmap(skin->icon(133).pixmap(32, 32));
    icon->setAccessibleName(QStringLiteral("OkuBackup"));
    const QString version = skin->version(oku::skin::kProductVersion);
    // A skin without a version string gives the line "OkuBackup Version 1.0".
    m_pText =
        new QLabel(QStringLiteral("OkuBackup Version %1").arg(version.isEmpty() ? "1.0" : version), this);
    m_pText->setObjectName(QStringLiteral("1068"));
    auto* ok = new oku::SkinButton(this);
    ok->SetControlId(1);
    ok->SetBitmaps(skin->bitmap(124), skin->bitmap(125));
    ok->setFixedSize(80, 23);
    ok->setAccessibleName(QStringLiteral("OK"));
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(12);
    // The stretch factor of 1 gives the text the width that the icon and the spacing leave.
    row->addWidget(m_pText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    setFixedSize(300, 110);
}

CBackupAboutDlg::~CBackupAboutDlg() = default;

QString CBackupAboutDlg::Text() const {
    return m_pText->text();
}

void CBackupAboutDlg::keyPressEvent(QKeyEvent* e) {
    // Enter takes the OK button, as Escape closes.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // The skin button is not relied on to take Enter as a default button would, so the key is
        // handled here.
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
