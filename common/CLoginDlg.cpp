/*
 * Collects an ID and a password and hands them on as code page 949 bytes. The edits hold Unicode
 * text, filled by typing or by OnKey, whose callback puts the on-screen keyboard's result into the
 * edit it was opened for. Nothing reaches m_Id or m_Password until accept has converted and
 * measured both texts, so a refused OK leaves the earlier values in place. The getters are
 * therefore meaningful only once `done` has received kIdOk.
 */
#include "common/CLoginDlg.h"

#include <string.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"

namespace {

// Overwrites the bytes before clear(), which by itself only resets the length. explicit_bzero is
// used because a plain memset on a string about to be dropped may be optimised away.
void wipe(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

// `skin` is dereferenced while the key buttons are made, so it must not be null; `ids` is copied.
CLoginDlg::CLoginDlg(const oku::skin::Skin* skin, const LoginDialogIds& ids, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_Ids(ids) {
    setObjectName(QString::number(ids.dialog));
    setFixedSize(262, 118);
    // One validator serves both edits and belongs to the dialog.
    auto* validator = new oku::Cp949Validator(this);

    auto* idLabel = new QLabel(QStringLiteral("ID"), this);
    idLabel->setGeometry(16, 16, 66, 22);
    m_pIdEdit = new QLineEdit(this);
    m_pIdEdit->setObjectName(QString::number(ids.idEdit));
    m_pIdEdit->setAccessibleName(QStringLiteral("ID"));
    m_pIdEdit->setValidator(validator);
    m_pIdEdit->setGeometry(84, 16, 116, 22);
    idLabel->setBuddy(m_pIdEdit);

    auto* passwordLabel = new QLabel(QStringLiteral("Password"), this);
    passwordLabel->setGeometry(16, 48, 66, 22);
    m_pPasswordEdit = new QLineEdit(this);
    m_pPasswordEdit->setObjectName(QString::number(ids.passwordEdit));
    m_pPasswordEdit->setAccessibleName(QStringLiteral("Password"));
    m_pPasswordEdit->setEchoMode(QLineEdit::Password);
    m_pPasswordEdit->setValidator(validator);
    m_pPasswordEdit->setGeometry(84, 48, 116, 22);
    passwordLabel->setBuddy(m_pPasswordEdit);

    auto makeKey = [&](int id, int y, const QString& name) {
        auto* key = new oku::SkinButton(this);
        key->SetControlId(id);
        key->SetBitmaps(skin->bitmap(m_Ids.keyNormal), skin->bitmap(m_Ids.keyPressed));
        key->setGeometry(206, y, 42, 25);
        key->setAccessibleName(name);
        key->setToolTip(name);
        key->setFocusPolicy(Qt::TabFocus);
        return key;
    };
    m_pIdKey = makeKey(ids.idKey, 15, QStringLiteral("Keyboard for the ID"));
    m_pPasswordKey = makeKey(ids.passwordKey, 47, QStringLiteral("Keyboard for the password"));

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setGeometry(54, 82, 74, 24);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    m_pCancel->setGeometry(136, 82, 74, 24);

    // Each key button follows its own edit. Without this chain Tab would follow the order of
    // creation and visit both edits before either key.
    setTabOrder(m_pIdEdit, m_pIdKey);
    setTabOrder(m_pIdKey, m_pPasswordEdit);
    setTabOrder(m_pPasswordEdit, m_pPasswordKey);
    setTabOrder(m_pPasswordKey, m_pOk);
    setTabOrder(m_pOk, m_pCancel);
    m_pIdEdit->setFocus();

    connect(m_pOk, &QPushButton::clicked, this, &CLoginDlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pIdKey, &QAbstractButton::clicked, this, [this] { OnKey(m_pIdEdit, 0); });
    connect(m_pPasswordKey, &QAbstractButton::clicked, this, [this] { OnKey(m_pPasswordEdit, 1); });
    new oku::ClientAreaMover(this);
}

CLoginDlg::~CLoginDlg() {
    wipe(m_Password);
}

void CLoginDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

// Opens the keyboard for one edit; mode is 0 for the ID and 1 for the password. The answer comes
// through a callback, by which time the edit may have been destroyed, so it is held in a QPointer
// that then reads as null. setText also takes text the validator would not let a user type, and
// the keyboard allows more than kMaxText, so accept has to measure the length again.
void CLoginDlg::OnKey(QLineEdit* edit, unsigned char mode) {
    KeyDlgOpen(this, mode, kKeyboardBuffer,
               [edit = QPointer<QLineEdit>(edit)](bool ok, const std::string& text) {
                   if (!ok || !edit) return;
                   std::string utf8 = oku::cp949ToUtf8(text);
                   edit->setText(QString::fromStdString(utf8));
                   wipe(utf8);
               });
}

// Measures bytes, not characters: eight Hangul syllables make 16 bytes and are refused, seven and
// one Latin letter make 15 and pass. The ID is tested first, so when both are too long the focus
// goes to the ID.
void CLoginDlg::accept() {
    std::string id = oku::utf8ToCp949(m_pIdEdit->text().toStdString());
    std::string password = oku::utf8ToCp949(m_pPasswordEdit->text().toStdString());
    for (QLineEdit* edit : {m_pIdEdit, m_pPasswordEdit}) {
        const std::string& text = edit == m_pIdEdit ? id : password;
        if (text.size() <= kMaxText) continue;
        // `text` may refer to this very string, so it is not read after this point.
        wipe(password);
        oku::ShowNotice(this, QStringLiteral("Please enter no more than %1 characters.").arg(kMaxText));
        edit->setFocus();
        edit->selectAll();
        return;
    }
    m_Id = std::move(id);
    // The old password is overwritten first, since the move assignment may release its buffer with
    // the bytes still in it.
    wipe(m_Password);
    m_Password = std::move(password);
    // Last, because closing reports the result and the caller then reads the stored texts.
    QDialog::accept();
}

void CLoginDlg::paintEvent(QPaintEvent*) {
    // No title bar: a raised edge shows where the window ends.
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn after the light lines, so the two corners they share come out dark.
    p.setPen(palette().color(QPalette::Shadow));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}
