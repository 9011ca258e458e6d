/*
 * Edits one user's ID, password, level and rights on a model that the dialog owns. Each typed text
 * is offered to the model in CP949 and put back if refused, and each check or level change is
 * followed by a redraw of all the checks from the model. Text from the on-screen keyboard takes
 * the same path as typing. OK closes the dialog only when the model accepts the whole, and every
 * close through done clears the password edits.
 */
#include "client/CUserEditDlg.h"

#include <string.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::client::setup;

namespace {

constexpr int kKeyNormal = 3007, kKeyPressed = 3006;
constexpr int kOkText = 118, kCancelText = 119;
constexpr size_t kKeyboardText = 16;  // the field with its NUL

// Clearing a string only sets its length and may leave the bytes in memory, so they are
// overwritten first. explicit_bzero is used because the compiler may not drop it, as it may a
// memset before a clear.
void Wipe(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

QString Shown(std::string_view cp949) {
    std::string utf8 = oku::cp949ToUtf8(cp949);
    QString out = QString::fromStdString(utf8);
    // The text may be a password, so the UTF-8 step in between is wiped before returning.
    Wipe(utf8);
    return out;
}

}  // namespace

// The model must not be null: the constructor already reads its texts, level and checks.
CUserEditDlg::CUserEditDlg(const oku::skin::Skin* skin, std::unique_ptr<UserEditModel> model, QWidget* parent)
    : QDialog(parent), m_pSkin(skin), m_pModel(std::move(model)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setAccessibleName(windowTitle());
    setFixedSize(470, 430);

    auto* id = AddTextEdit(kIdcUserId, kIdcUserIdKey, QStringLiteral("ID"), 15, false);
    AddTextEdit(kIdcUserPassword, kIdcUserPasswordKey, QStringLiteral("Password"), 47, true);
    AddTextEdit(kIdcUserConfirm, kIdcUserConfirmKey, QStringLiteral("Confirm"), 79, true);
    // The ID's edit and its keyboard button are switched together, otherwise the keyboard could
    // still change a fixed ID.
    id->setEnabled(m_pModel->IdEditable());
    Control(kIdcUserIdKey)->setEnabled(m_pModel->IdEditable());

    auto* levelLabel = new QLabel(QStringLiteral("Level"), this);
    levelLabel->setGeometry(20, 115, 100, 24);
    m_pLevel = new QComboBox(this);
    m_pLevel->setObjectName(QString::number(kIdcUserLevel));
    m_pLevel->setAccessibleName(QStringLiteral("Level"));
    m_pLevel->addItems(skin->comboList(kTemplate, kIdcUserLevel));
    m_pLevel->setGeometry(130, 115, 180, 24);
    // A level beyond the list shows its last entry: level 9 with four entries selects index 3. An
    // empty list gives -1, which selects nothing. The model's level is not changed by this.
    m_pLevel->setCurrentIndex(std::min(m_pModel->Level(), m_pLevel->count() - 1));
    levelLabel->setBuddy(m_pLevel);
    // The activated signal comes only from the operator's choice, so setting the index above does
    // not reach the model.
    connect(m_pLevel, &QComboBox::activated, this, [this](int level) {
        m_pModel->SetLevel(level);
        ShowChecks();
    });

    auto group = [this](const QString& text, QRect r) {
        auto* g = new QGroupBox(oku::LiteralText(text), this);
        g->setAccessibleName(text.trimmed());
        g->setGeometry(r);
        // The frame is sent below its siblings so that it cannot cover controls, whatever the
        // order they are made in.
        g->lower();
    };
    group(QStringLiteral("Local "), {15, 150, 215, 110});
    AddCheck(kIdcRightPtz, QStringLiteral("PTZ"), {30, 172, 85, 20}, QStringLiteral("Local PTZ"));
    AddCheck(kIdcRightSearch, QStringLiteral("Search"), {120, 172, 100, 20}, QStringLiteral("Local Search"));
    AddCheck(kIdcRightBackup, QStringLiteral("Backup"), {30, 197, 85, 20}, QStringLiteral("Local Backup"));
    AddCheck(kIdcRightShutdown, QStringLiteral("Shutdown"), {120, 197, 100, 20});
    AddCheck(kIdcRightConnection, QStringLiteral("Connection"), {30, 222, 120, 20});
    group(QStringLiteral("Remote"), {240, 150, 215, 110});
    AddCheck(kIdcRightRemotePtz, QStringLiteral("PTZ"), {255, 172, 85, 20}, QStringLiteral("Remote PTZ"));
    AddCheck(kIdcRightRemoteSearch, QStringLiteral("Search"), {345, 172, 100, 20},
             QStringLiteral("Remote Search"));
    AddCheck(kIdcRightRemoteBackup, QStringLiteral("Backup"), {255, 197, 85, 20},
             QStringLiteral("Remote Backup"));
    // Rights the editor carries but does not offer.
    AddCheck(kIdcRightEmap, QStringLiteral("Emap"), {255, 222, 85, 20}, QStringLiteral("Emap"))->hide();
    AddCheck(kIdcRightRemoteEmap, QStringLiteral("Emap"), {345, 222, 85, 20}, QStringLiteral("Remote Emap"))
        ->hide();
    AddCheck(kIdcRightFurther, QString(), {255, 240, 20, 20}, QStringLiteral("Further right"))->hide();
    AddCheck(kIdcRightManualOutput, QStringLiteral("Manual DO"), {345, 240, 100, 20})->hide();

    group(QStringLiteral("Hide Camera to Remote User"), {15, 270, 440, 100});
    AddCheck(kIdcHideCameras, QStringLiteral("Use"), {30, 290, 80, 20}, QStringLiteral("Hide cameras"));
    // The ids run on from kIdcHideCameraFirst, eight boxes to a row: c = 9 is camera 10, at x 82,
    // y 340.
    for (int c = 0; c < int(oku::kCameraCount); ++c)
        AddCheck(kIdcHideCameraFirst + c, QString::number(c + 1),
                 {30 + 52 * (c % 8), 316 + 24 * (c / 8), 48, 20},
                 QStringLiteral("Hide camera %1").arg(c + 1));

    auto* ok = new QPushButton(skin->string(kOkText), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setAccessibleName(ok->text());
    ok->setGeometry(265, 388, 90, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(skin->string(kCancelText), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAccessibleName(cancel->text());
    cancel->setGeometry(365, 388, 90, 28);
    connect(ok, &QPushButton::clicked, this, &CUserEditDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Needs all the check boxes in place, the hidden ones included, since it finds them among the
    // dialog's children.
    ShowChecks();
    (m_pModel->IdEditable() ? id : static_cast<QWidget*>(Control(kIdcUserPassword)))->setFocus();
}

CUserEditDlg::~CUserEditDlg() = default;

void CUserEditDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

// Finds a control by its object name, which is its id in decimal. A control without that name is
// not found and the result is null.
QWidget* CUserEditDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

// Makes a row of label, edit and keyboard button, and fills the edit from the model. The id serves
// both as the control's name and as the model's key for the text.
QLineEdit* CUserEditDlg::AddTextEdit(int id, int keyId, const QString& name, int y, bool masked) {
    auto* label = new QLabel(name, this);
    label->setGeometry(20, y, 100, 24);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setAccessibleName(name);
    edit->setGeometry(130, y, 180, 24);
    edit->setValidator(new oku::Cp949Validator(edit));
    if (masked) edit->setEchoMode(QLineEdit::Password);
    edit->setText(Shown(m_pModel->Text(id)));
    label->setBuddy(edit);
    // The textEdited signal is sent for typing but not for setText, so putting the old text back
    // in OnTextEdited does not call it again.
    connect(edit, &QLineEdit::textEdited, this, [this, id, edit] { OnTextEdited(id, edit); });

    auto* key = new oku::SkinButton(this);
    key->SetControlId(keyId);
    key->setObjectName(QString::number(keyId));
    key->SetBitmaps(m_pSkin->bitmap(kKeyNormal), m_pSkin->bitmap(kKeyPressed));
    key->setGeometry(320, y, 42, 25);
    key->setAccessibleName(QStringLiteral("Keyboard for the %1").arg(name));
    key->setToolTip(key->accessibleName());
    // The button takes the focus by Tab only, so a mouse click leaves it in the edit.
    key->setFocusPolicy(Qt::TabFocus);
    connect(key, &QAbstractButton::clicked, this, [this, id, edit] { OnKey(id, edit); });
    return edit;
}

QCheckBox* CUserEditDlg::AddCheck(int id, const QString& text, const QRect& r,
                                  const QString& accessibleName) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(QString::number(id));
    c->setAccessibleName(accessibleName.isEmpty() ? text : accessibleName);
    c->setGeometry(r);
    // The model may answer a click with a different state, so all the boxes are reread rather than
    // trusting the clicked one.
    connect(c, &QCheckBox::clicked, this, [this, id](bool on) {
        m_pModel->SetCheck(id, on);
        ShowChecks();
    });
    return c;
}

// Passes the edit's text to the model, which keeps the valid one. Text that has no CP949 form is
// refused in the same way as text the model does not take.
void CUserEditDlg::OnTextEdited(int id, QLineEdit* edit) {
    bool ok = true;
    std::string text = oku::utf8ToCp949(edit->text().toStdString(), &ok);
    if (!ok || !m_pModel->SetText(id, text)) {
        // Too long for the field: the edit keeps what the field holds.
        QApplication::beep();
        // Read before setText, which moves the cursor to the end. After a refused fifth character
        // the cursor stands at 5 and goes back to 4, where it was before typing.
        const int cursor = edit->cursorPosition();
        edit->setText(Shown(m_pModel->Text(id)));
        edit->setCursorPosition(std::max(0, cursor - 1));
    }
    // Runs after a refusal too, as the text may be a password.
    Wipe(text);
}

void CUserEditDlg::OnKey(int id, QLineEdit* edit) {
    const unsigned char mode = id == kIdcUserId ? 0 : 1;
    KeyDlgOpen(this, mode, kKeyboardText,
               [this, id, edit = QPointer<QLineEdit>(edit)](bool ok, const std::string& text) {
                   // The keyboard answers later, when the edit may be gone. The edit is a child of
                   // the dialog, so this test also guards the use of the dialog itself below.
                   if (!ok || !edit) return;
                   edit->setText(Shown(text));
                   // setText sends no textEdited, so the model is told by hand; a refusal then
                   // restores the old text as with typing.
                   OnTextEdited(id, edit);
               });
}

// Copies every check's state and enabling from the model. It relies on each check box in the
// dialog being named by its id, because the name is turned back into the model's key.
void CUserEditDlg::ShowChecks() {
    for (QCheckBox* c : findChildren<QCheckBox*>()) {
        const CheckState s = m_pModel->Check(c->objectName().toInt());
        const QSignalBlocker quiet(c);
        c->setChecked(s.checked);
        c->setEnabled(s.enabled);
    }
}

// An empty notice means the model has accepted and the dialog may close. Otherwise it stays open
// with the message, taken from the notice's string id or, when that is 0, from its own text.
void CUserEditDlg::accept() {
    const Notice n = m_pModel->Accept();
    if (!n) return QDialog::accept();
    if (n.stringId)
        oku::qt::showMessageBox(this, n.stringId, QMessageBox::Ok);
    else
        oku::qt::showMessageBoxText(this, QString::fromStdString(n.text), QMessageBox::Ok);
}

// OK and Cancel both end here, as QDialog's accept and reject call done. Clearing the edits sends
// no textEdited, so the model still holds its texts for the caller.
void CUserEditDlg::done(int result) {
    // The edits' copies of the passwords go with the editor.
    for (int id : {kIdcUserPassword, kIdcUserConfirm})
        if (auto* e = qobject_cast<QLineEdit*>(Control(id))) e->clear();
    // Comes last, because it reports the result, after which a listener may already be done with
    // the dialog.
    QDialog::done(result);
}
