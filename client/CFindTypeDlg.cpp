/*
 * Asks for a search by server or by address and leaves the answer in two public members for the
 * opener. The radio buttons write m_SearchKind as they are clicked, while m_Text is written in
 * accept(), so read it once Open's callback reports kIdOk.
 */
#include "client/CFindTypeDlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "client/core/SiteConnectModel.h"
#include "common/DialogLook.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"

CFindTypeDlg::CFindTypeDlg(const oku::skin::Skin* skin, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    // The template's caption is the editor's default ("Dialog"): the button that opens it names it.
    setWindowTitle(QStringLiteral("Find a Place"));
    setFixedSize(280, 132);
    auto* group = new QGroupBox(QStringLiteral("Finding Type"), this);
    group->setGeometry(10, 6, 260, 50);
    // The radios are children of the dialog, not of the group box, which is just a frame. Sharing
    // a parent makes them exclusive.
    m_pServer = new QRadioButton(QStringLiteral("Server"), this);
    m_pServer->setObjectName(QStringLiteral("3090"));
    m_pServer->setGeometry(26, 26, 100, 22);
    m_pAddress = new QRadioButton(QStringLiteral("Address"), this);
    m_pAddress->setObjectName(QStringLiteral("3091"));
    m_pAddress->setGeometry(140, 26, 110, 22);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("3092"));
    m_pEdit->setAccessibleName(QStringLiteral("Server name or address"));
    m_pEdit->setValidator(new oku::Cp949Validator(this));
    m_pEdit->setGeometry(10, 64, 260, 24);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setGeometry(104, 98, 80, 26);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    m_pCancel->setGeometry(190, 98, 80, 26);
    connect(m_pOk, &QPushButton::clicked, this, &CFindTypeDlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    // `clicked` ignores setChecked, so OnInitDialog has to set m_SearchKind itself.
    connect(m_pServer, &QRadioButton::clicked, this, [this] { m_SearchKind = oku::client::kFindServer; });
    connect(m_pAddress, &QRadioButton::clicked, this, [this] { m_SearchKind = oku::client::kFindAddress; });
    // Needs all the controls above to exist.
    OnInitDialog();
}

CFindTypeDlg::~CFindTypeDlg() = default;

void CFindTypeDlg::OnInitDialog() {
    // The limit counts characters, not bytes: 64 Hangul characters become 128 bytes in m_Text.
    m_pEdit->setMaxLength(kMaxText);
    m_pEdit->clear();
    m_SearchKind = oku::client::kFindServer;
    m_pServer->setChecked(true);
    m_pEdit->setFocus();
}

// Does not reset the fields; call OnInitDialog first to reuse the dialog with a clean start.
void CFindTypeDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

void CFindTypeDlg::accept() {
    // Must precede QDialog::accept, which ends the dialog and lets the callback read m_Text. Empty
    // text is accepted too.
    m_Text = oku::utf8ToCp949(m_pEdit->text().toStdString());
    QDialog::accept();
}
