// A page of the set-up sheet: a widget on the page area of CSetupSheet, made from its dialog template's
// controls (named by their ids, as tests and the form layer find them), with the glue between the
// form layer's control values and the page's widgets.
#pragma once

#include <QWidget>
#include <span>

#include "client/core/ClientPageModels.h"
#include "client/core/SetupForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class CSetupSheet;

namespace oku::skin {
class Skin;
}

class CSetupPage : public QWidget {
    Q_OBJECT
public:
    CSetupPage(int templateId, const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CSetupPage() override;

    int TemplateId() const { return m_nTemplate; }
    // The page's tab text: its template's caption.
    QString Caption() const;

    // Once, when the sheet first shows the page.
    virtual void OnInitDialog() {}
    // The page is left (another tab, or OK): false keeps it active.
    virtual bool OnKillActive() { return true; }

    // A control of the page by id; null when it has none.
    QWidget* Control(int id) const;
    CSetupSheet* Sheet() const;

    // The form's values into the page's widgets, and back.
    void ShowValues(const oku::client::setup::Form& form, const oku::client::setup::FormValues& values);
    oku::client::setup::FormValues ReadValues(const oku::client::setup::Form& form) const;
    // A refused value or an action's notice, in a message box (never waits).
    void Tell(const oku::client::setup::FormRefusal& refusal);
    void Tell(const oku::client::setup::Notice& notice);
    // Marks a control that shows the recorder's value clamped into its list (property "outOfList",
    // a tool tip and a red frame), or takes the mark away.
    static void MarkOutOfList(QWidget* control, bool flagged);
    // A checkable button that shows its on state in the selection colours.
    static void SetToggleLook(QPushButton* button);

protected:
    // Controls placed relative to the page's client area; edits for a fixed field take at most
    // `fieldSize` - 1 bytes of code page 949 (0: no limit).
    QLineEdit* AddEdit(int id, const QRect& r, const QString& accessibleName, size_t fieldSize = 0);
    QCheckBox* AddCheck(int id, const QString& text, const QRect& r);
    QRadioButton* AddRadio(int id, const QString& text, const QRect& r);
    QComboBox* AddCombo(int id, const QRect& r, const QString& accessibleName);
    QPushButton* AddButton(int id, const QString& text, const QRect& r);
    QLabel* AddLabel(int id, const QString& text, const QRect& r);
    QGroupBox* AddGroup(int id, const QString& text, const QRect& r);
    // A read-only grid of whole-line selection, its header 8 % and each line 4.6 % of its height.
    QTableWidget* AddGrid(int id, int lines, int columns, const QRect& r, const QString& accessibleName);
    static void SetGridLine(QTableWidget* grid, int line, std::span<const QString> cells);
    // Radios that show one choice field, named by the field's control id; button i is item i.
    QButtonGroup* AddRadioGroup(int id, std::initializer_list<QRadioButton*> radios);

    const oku::skin::Skin* m_pSkin;

private:
    int m_nTemplate;
};
