/*
 * Lets the operator edit one alarm target in the AlarmNotifyModel that the dialog holds. The
 * constructor builds the controls of all three kinds, and ShowFields fills and enables those of
 * the model's current kind; a click on another kind goes through OnKind, which changes the model
 * and runs ShowFields again. Typed text stays in the line edits until accept hands it to the
 * model's Check, and a refusal keeps the dialog open. Controls are found again by their numeric
 * id, which is kept as the object name.
 */
#include "client/CAlarmNotifyDlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using oku::client::setup::AlarmNotifyModel;
namespace an = oku::client::setup::alarm_notify;

namespace {

constexpr size_t kKeyBuffer = 20;  // the keyboard's text buffer

// Stores the id as the object name, the key by which Control finds the widget later, and hands the
// widget back so that creating and placing it fit in one expression.
template <typename W>
W* Named(W* w, int id, const QRect& r, const QString& name) {
    w->setObjectName(QString::number(id));
    w->setGeometry(r);
    w->setAccessibleName(name);
    return w;
}

}  // namespace

CAlarmNotifyDlg::CAlarmNotifyDlg(const oku::skin::Skin* skin, AlarmNotifyModel model, QWidget* parent)
    : QDialog(parent, Qt::Dialog), m_Model(std::move(model)), m_pSkin(skin) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setAccessibleName(windowTitle());
    const bool adsl = m_Model.m_nKind == AlarmNotifyModel::kAdslIndex;
    auto* kinds = new QButtonGroup(this);
    const char* kindTexts[] = {"LAN", "DIAL", "ADSL"};
    for (int k = 0; k < 3; ++k) {
        // k is the offset from IDC_LAN, the button's id in the group and the model's kind, so the
        // three must keep one order: k = 2 gives id 3281 (IDC_ADSL) at x = 20 + 90 * 2 = 200.
        m_Kinds[size_t(k)] =
            Named(new QRadioButton(kindTexts[k], this), IDC_LAN + k, {20 + 90 * k, 10, 80, 22}, kindTexts[k]);
        kinds->addButton(m_Kinds[size_t(k)], k);
    }
    connect(kinds, &QButtonGroup::idClicked, this, [this](int k) { OnKind(uint8_t(k)); });

    auto group = [this](int id, const char* text, int y, int h) {
        auto* g = Named(new QGroupBox(QString::fromLatin1(text), this), id, {10, y, 320, h}, text);
        // The box is a sibling of its fields, not their parent: it goes to the bottom of the stack
        // so as not to cover them, and hiding it does not hide them.
        g->lower();
    };
    auto field = [this, skin](int labelId, const char* label, int editId, int keyId, int y, int width,
                              int maxLength, unsigned char mode) {
        Named(new QLabel(QString::fromLatin1(label), this), labelId, {24, y, 64, 22}, label);
        auto* edit = Named(new QLineEdit(this), editId, {92, y, width, 22}, label);
        edit->setMaxLength(maxLength);
        edit->setValidator(new oku::Cp949Validator(edit));
        auto* key = new oku::SkinButton(this);
        key->SetControlId(keyId);
        key->SetBitmaps(skin->bitmap(3007), skin->bitmap(3006));
        key->setGeometry(276, y - 2, 42, 25);
        key->setAccessibleName(QStringLiteral("Keyboard for %1").arg(label));
        key->setToolTip(key->accessibleName());
        // Reached with Tab but not focused by a mouse click, so a click leaves the focus where it
        // was.
        key->setFocusPolicy(Qt::TabFocus);
        connect(key, &QAbstractButton::clicked, this, [this, edit, mode] { OnKey(edit, mode); });
    };
    const int text = int(an::kTextSize - 1);
    group(IDC_LAN_GROUP, "LAN", 40, 82);
    field(3284, "IP", IDC_LAN_IP, IDC_KEY_LAN_IP, 62, 176, text, 0);
    field(3285, "PORT", IDC_LAN_PORT, IDC_KEY_LAN_PORT, 90, 80, 5, 1);
    group(IDC_DIAL_GROUP, "DIAL", 128, 56);
    field(3290, "NUMBER", IDC_DIAL_NUMBER, IDC_KEY_DIAL_NUMBER, 150, 176, text, 1);
    group(IDC_ADSL_GROUP, "ADSL", 190, 82);
    field(3283, "ID", IDC_ADSL_ID, IDC_KEY_ADSL_ID, 212, 176, text, 1);
    field(3287, "PORT", IDC_ADSL_PORT, IDC_KEY_ADSL_PORT, 240, 80, 5, 0);

    // ADSL only for an ADSL target being modified.
    for (int id : {int(IDC_ADSL), int(IDC_ADSL_GROUP), 3283, int(IDC_ADSL_ID), int(IDC_KEY_ADSL_ID), 3287,
                   int(IDC_ADSL_PORT), int(IDC_KEY_ADSL_PORT)})
        Control(id)->setVisible(adsl);
    // The row moves up when ADSL is hidden: 196 lies below the DIAL box's end at 128 + 56 = 184,
    // and 282 below the ADSL box's end at 190 + 82 = 272. The dialog becomes 234 or 320 high.
    const int buttonsY = adsl ? 282 : 196;
    auto* ok =
        Named(new QPushButton(skin->string(118), this), IDC_OK, {86, buttonsY, 80, 26}, skin->string(118));
    auto* cancel = Named(new QPushButton(skin->string(119), this), IDC_CANCEL, {176, buttonsY, 80, 26},
                         skin->string(119));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAlarmNotifyDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(340, buttonsY + 38);

    // setChecked does not emit idClicked, so OnKind does not run and ShowFields has to be called
    // here. The kind indexes a three-entry array and must be 0, 1 or 2.
    m_Kinds[m_Model.m_nKind]->setChecked(true);
    ShowFields();
}

// Gives null for an id no control carries. ShowFields and accept use the result untested, so the
// controls of a hidden kind must exist too.
QWidget* CAlarmNotifyDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void CAlarmNotifyDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

// Writes the model's text into the current kind's fields, replacing what was typed there; the
// other kinds' fields keep their contents but are disabled.
void CAlarmNotifyDlg::ShowFields() {
    const QString text = QString::fromStdString(oku::cp949ToUtf8(m_Model.m_strText));
    const QString port = QString::fromStdString(m_Model.PortText());
    auto edit = [this](int id) { return static_cast<QLineEdit*>(Control(id)); };
    switch (m_Model.m_nKind) {
        case AlarmNotifyModel::kLanIndex:
            edit(IDC_LAN_IP)->setText(text);
            edit(IDC_LAN_PORT)->setText(port);
            break;
        case AlarmNotifyModel::kDialIndex:
            edit(IDC_DIAL_NUMBER)->setText(text);
            break;
        default:
            edit(IDC_ADSL_ID)->setText(text);
            edit(IDC_ADSL_PORT)->setText(port);
            break;
    }
    // The zeros only pad the rows to equal length and are skipped below.
    const int groups[3][5] = {{IDC_LAN_IP, IDC_KEY_LAN_IP, IDC_LAN_PORT, IDC_KEY_LAN_PORT, 0},
                              {IDC_DIAL_NUMBER, IDC_KEY_DIAL_NUMBER, 0, 0, 0},
                              {IDC_ADSL_ID, IDC_KEY_ADSL_ID, IDC_ADSL_PORT, IDC_KEY_ADSL_PORT, 0}};
    for (int k = 0; k < 3; ++k)
        for (int id : groups[k])
            if (id) Control(id)->setEnabled(k == m_Model.m_nKind);
}

void CAlarmNotifyDlg::OnKind(uint8_t kind) {
    m_Model.m_nKind = kind;
    ShowFields();
}

void CAlarmNotifyDlg::OnKey(QLineEdit* edit, unsigned char mode) {
    // The keyboard answers later, when the edit may already be gone; the QPointer is then null and
    // the text is dropped. The typed text arrives in CP949.
    KeyDlgOpen(this, mode, kKeyBuffer, [edit = QPointer<QLineEdit>(edit)](bool ok, const std::string& typed) {
        if (ok && edit) edit->setText(QString::fromStdString(oku::cp949ToUtf8(typed)));
    });
}

// Reads just the fields of the chosen kind. DIAL has no port, so Check gets an empty one.
void CAlarmNotifyDlg::accept() {
    auto text = [this](int id) { return static_cast<QLineEdit*>(Control(id))->text().toStdString(); };
    oku::client::setup::Notice refusal;
    switch (m_Model.m_nKind) {
        case AlarmNotifyModel::kLanIndex:
            refusal = m_Model.Check(text(IDC_LAN_IP), text(IDC_LAN_PORT));
            break;
        case AlarmNotifyModel::kDialIndex:
            refusal = m_Model.Check(text(IDC_DIAL_NUMBER), {});
            break;
        default:
            refusal = m_Model.Check(text(IDC_ADSL_ID), text(IDC_ADSL_PORT));
            break;
    }
    if (refusal) {
        oku::qt::showMessageBox(this, refusal.stringId, QMessageBox::Ok);
        return;
    }
    QDialog::accept();
}
