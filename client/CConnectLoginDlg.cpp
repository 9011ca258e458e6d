/*
 * Asks for an ID and a password and hands them on as short code page 949 strings. The constructor
 * builds the controls, Open shows the dialog, and OK runs accept, which copies both edits into the
 * members before the dialog finishes. The password is zeroed in memory when it is replaced and
 * when the dialog is destroyed.
 */
#include "client/CConnectLoginDlg.h"

#include <string.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/DialogLook.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"

namespace {

// Zeroing has to come before clear(), which sets the size to 0. explicit_bzero is used because a
// compiler may drop a plain memset on memory that is not read again.
void wipe(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

// The edit's text in code page 949, cut to what a 16-byte field holds.
std::string fieldOf(const QLineEdit* edit) {
    // The limit counts bytes after conversion, not characters: 14 ASCII letters and one two-byte
    // character make 16 bytes, so the cut at 15 drops that character whole and leaves 14.
    std::string text = oku::utf8ToCp949(edit->text().toStdString());
    std::string cut = text.substr(0, oku::cp949PrefixLength(text, CConnectLoginDlg::kFieldSize - 1));
    wipe(text);
    return cut;
}

}  // namespace

CConnectLoginDlg::CConnectLoginDlg(const oku::skin::Skin* skin, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setFixedSize(250, 112);
    // Both edits share this validator; setValidator takes no ownership, so the dialog is its
    // parent.
    auto* validator = new oku::Cp949Validator(this);

    auto* idLabel = new QLabel(QStringLiteral("ID"), this);
    idLabel->setGeometry(14, 14, 80, 22);
    m_pIdEdit = new QLineEdit(this);
    m_pIdEdit->setObjectName(QStringLiteral("2056"));
    m_pIdEdit->setAccessibleName(QStringLiteral("ID"));
    m_pIdEdit->setValidator(validator);
    m_pIdEdit->setGeometry(96, 14, 140, 22);
    idLabel->setBuddy(m_pIdEdit);

    auto* passwordLabel = new QLabel(QStringLiteral("PASSWORD"), this);
    passwordLabel->setGeometry(14, 44, 80, 22);
    m_pPasswordEdit = new QLineEdit(this);
    m_pPasswordEdit->setObjectName(QStringLiteral("2057"));
    m_pPasswordEdit->setAccessibleName(QStringLiteral("Password"));
    m_pPasswordEdit->setEchoMode(QLineEdit::Password);
    m_pPasswordEdit->setValidator(validator);
    m_pPasswordEdit->setGeometry(96, 44, 140, 22);
    passwordLabel->setBuddy(m_pPasswordEdit);

    m_pOk = new QPushButton(skin->string(118), this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setGeometry(62, 78, 84, 26);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(skin->string(119), this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    m_pCancel->setGeometry(152, 78, 84, 26);
    connect(m_pOk, &QPushButton::clicked, this, &CConnectLoginDlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_pIdEdit->setFocus();
}

CConnectLoginDlg::~CConnectLoginDlg() {
    wipe(m_Password);
}

void CConnectLoginDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

void CConnectLoginDlg::accept() {
    m_ID = fieldOf(m_pIdEdit);
    // The old password is zeroed first, since the assignment alone could release its buffer with
    // the text still in it.
    wipe(m_Password);
    m_Password = fieldOf(m_pPasswordEdit);
    m_pPasswordEdit->clear();
    QDialog::accept();
}
