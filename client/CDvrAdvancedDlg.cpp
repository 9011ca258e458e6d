/*
 * Builds the advanced settings dialog from small tables, one per kind of control. Each combo or
 * check box is tied by a pointer to one byte of the dialog's own copy of the settings, so a user's
 * change lands there at once and the caller's object stays untouched. The recorder model decides
 * which optional controls are visible. The file buttons run the caller's actions, while OK and
 * Cancel just end the dialog.
 */
#include "client/CDvrAdvancedDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "common/DialogLook.h"
#include "skins/Skin.h"

using oku::client::AdvancedSettings;

CDvrAdvancedDlg::CDvrAdvancedDlg(const oku::skin::Skin* skin, QWidget* owner, uint32_t model,
                                 const AdvancedSettings& settings, FileActions actions)
    : QDialog(owner), m_Settings(settings) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setAccessibleName(QStringLiteral("Recorder advanced settings"));
    setFixedSize(330, 300);
    const oku::client::AdvancedControls shown = oku::client::AdvancedControlsFor(model);

    auto* set = new QGroupBox(QStringLiteral("SET"), this);
    set->setObjectName(QStringLiteral("3408"));
    set->setGeometry(10, 8, 310, 180);
    auto* registry = new QGroupBox(QStringLiteral("REGISTRY"), this);
    registry->setObjectName(QStringLiteral("3392"));
    registry->setGeometry(10, 194, 310, 56);

    // The value pointers lead into m_Settings, a member, so they stay valid for the handlers after
    // these local tables are gone.
    const struct {
        int label, id;
        const char* text;
        uint8_t* value;
        int y;
    } combos[] = {{3093, IDC_COMPRESSION, "Compression", &m_Settings.compression, 30},
                  {3094, IDC_STANDARD, "Camera's Type", &m_Settings.standard, 60},
                  {3095, IDC_COMB, "Comb Filter", &m_Settings.combFilter, 90}};
    for (const auto& c : combos) {
        auto* label = new QLabel(QString::fromLatin1(c.text), this);
        label->setObjectName(QString::number(c.label));
        label->setGeometry(25, c.y, 120, 22);
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::number(c.id));
        combo->setAccessibleName(QString::fromLatin1(c.text));
        combo->addItems(skin->comboList(kTemplate, c.id));
        combo->setGeometry(160, c.y, 140, 22);
        // Set before the handler is connected, so showing a value never writes it back. A stored 7
        // in a list of three entries selects nothing and remains 7 until the user picks an entry.
        combo->setCurrentIndex(*c.value);
        uint8_t* value = c.value;
        connect(combo, &QComboBox::currentIndexChanged, this, [value](int i) {
            // Index -1 means no selection and must not be stored, as it would become 255 in the
            // byte.
            if (i >= 0) *value = uint8_t(i);
        });
        m_Controls[c.id] = combo;
        // Hiding the control leaves its setting alone: the value passed in comes back unchanged
        // through Settings().
        if (c.id == IDC_COMB && !shown.combFilter) {
            label->hide();
            combo->hide();
        }
    }
    const struct {
        int id;
        const char* text;
        uint8_t* value;
        int x, y;
    } checks[] = {{IDC_SYSTEM_KEY, "SystemKey Disable", &m_Settings.systemKey, 25, 125},
                  {IDC_REBOOT, "DVR System Reboot", &m_Settings.reboot, 170, 125},
                  {IDC_TV_OUT, "Monitor Tv Out", &m_Settings.tvOut, 25, 155},
                  {IDC_UVV, "UVV Use", &m_Settings.relayLayout, 170, 155}};
    for (const auto& c : checks) {
        auto* check = new QCheckBox(oku::LiteralText(QString::fromLatin1(c.text)), this);
        check->setObjectName(QString::number(c.id));
        check->setAccessibleName(QString::fromLatin1(c.text));
        check->setGeometry(c.x, c.y, 145, 22);
        // Any non-zero byte shows as checked. A stored 2 stays 2 until the box is toggled; from
        // then on the byte is 0 or 1.
        check->setChecked(*c.value != 0);
        uint8_t* value = c.value;
        connect(check, &QCheckBox::toggled, this, [value](bool on) { *value = on ? 1 : 0; });
        m_Controls[c.id] = check;
    }
    // The loop above must have filled the map by now, because operator[] would insert a null
    // pointer for an unknown id.
    m_Controls[IDC_TV_OUT]->setVisible(shown.tvOut);
    // Hidden for all models, so relayLayout passes through the dialog as it was given.
    m_Controls[IDC_UVV]->hide();

    const struct {
        int id;
        const char* text;
        std::function<void()> action;
        int x;
    } files[] = {{IDC_SAVE, "Save", actions.save, 25},
                 {IDC_RESTORE, "Restore", actions.restore, 122},
                 {IDC_DEFAULT, "Default", actions.reset, 219}};
    for (const auto& f : files) {
        auto* b = new QPushButton(QString::fromLatin1(f.text), this);
        b->setObjectName(QString::number(f.id));
        b->setAccessibleName(QString::fromLatin1(f.text));
        b->setGeometry(f.x, 216, 86, 26);
        // Keeps Enter on the OK button even when one of these has the focus.
        b->setAutoDefault(false);
        // The connection keeps its own copy of the function. Each action must hold a callable,
        // since calling an empty std::function throws.
        connect(b, &QPushButton::clicked, this, f.action);
        m_Controls[f.id] = b;
    }
    auto* ok = new QPushButton(skin->string(118), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setGeometry(70, 262, 86, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(skin->string(119), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setGeometry(174, 262, 86, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Gives nullptr both for an unknown id and for an id that belongs to another kind of control, so
// callers can't tell the two apart.
QComboBox* CDvrAdvancedDlg::Combo(int id) const {
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : qobject_cast<QComboBox*>(it->second);
}

QCheckBox* CDvrAdvancedDlg::Check(int id) const {
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : qobject_cast<QCheckBox*>(it->second);
}

QPushButton* CDvrAdvancedDlg::Button(int id) const {
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : qobject_cast<QPushButton*>(it->second);
}
