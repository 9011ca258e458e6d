/*
 * Builds the about box in the constructor from the skin's caption, icon and strings, at fixed
 * pixel places in a 300 x 104 window. The labels and the button are children of the dialog, which
 * deletes them. The OK button, also the default for Enter, accepts the dialog; Open passes the
 * caller's callback on to oku::OpenDialog.
 */
#include "viewer/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "common/DialogLook.h"
#include "skins/Skin.h"

CAboutDlg::CAboutDlg(const oku::skin::Skin* skin, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("101"));
    setWindowTitle(skin->dialog(101).caption);
    setFixedSize(300, 104);
    auto* icon = new QLabel(this);
    icon->setPixmap(skin->icon(128).pixmap(32, 32));
    icon->setGeometry(16, 16, 32, 32);
    icon->setAccessibleName(QStringLiteral("OkuViewer"));
    auto* name = new QLabel(skin->string(101), this);
    name->setGeometry(62, 14, 226, 20);
    auto* about = new QLabel(skin->string(102), this);
    about->setWordWrap(true);
    about->setGeometry(62, 36, 226, 30);
    auto* ok = new QPushButton(skin->string(1), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(110, 70, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}
