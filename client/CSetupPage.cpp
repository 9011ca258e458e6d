/*
 * Supplies the building blocks for set-up pages: helpers that create child controls, and a two-way
 * transfer between those controls and a form's values. The link between the two is the object
 * name, which holds the control id as decimal text. The Add functions set it, and Control,
 * ShowValues and ReadValues search by it. A form entry with no matching control is passed over in
 * both directions. The rest shows refusals and notices and changes how single controls look.
 */
#include "client/CSetupPage.h"

#include <string.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QValidator>

#include "client/CSetupSheet.h"
#include "platform/Cp949.h"
#include "platform/Log.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::client::setup;

namespace {

// Takes only what code page 949 carries, and no more bytes than the field keeps: a character that
// would not fit whole is not taken, so nothing is ever cut inside one.
class FieldValidator : public QValidator {
public:
    FieldValidator(size_t maxBytes, QObject* parent) : QValidator(parent), m_Max(maxBytes) {}
    // The answer is never Intermediate, so a keystroke that breaks the rule is refused at once.
    // Bytes are counted after conversion: with a limit of 5, two Hangul syllables take 4 bytes and
    // a third is refused, while one more ASCII letter fits.
    State validate(QString& input, int&) const override {
        bool ok = true;
        std::string bytes = oku::utf8ToCp949(input.toStdString(), &ok);
        const bool fits = bytes.size() <= m_Max;
        ::explicit_bzero(bytes.data(), bytes.size());
        return ok && fits ? Acceptable : Invalid;
    }

private:
    size_t m_Max;
};

// Returns the widget with its own type, so creation, naming and placing fit in one expression.
template <typename W>
W* Named(W* w, int id, const QRect& r) {
    w->setObjectName(QString::number(id));
    w->setGeometry(r);
    return w;
}

}  // namespace

CSetupPage::CSetupPage(int templateId, const oku::skin::Skin* skin, QWidget* parent)
    : QWidget(parent), m_pSkin(skin), m_nTemplate(templateId) {
    setObjectName(QString::number(templateId));
    setAutoFillBackground(true);
}

CSetupPage::~CSetupPage() = default;

QString CSetupPage::Caption() const {
    return m_pSkin->dialog(m_nTemplate).caption;
}

QWidget* CSetupPage::Control(int id) const {
    // The search goes through nested children too and returns the first match, so an id must be
    // unique within the page. Button groups are not widgets and are not found here.
    return findChild<QWidget*>(QString::number(id));
}

CSetupSheet* CSetupPage::Sheet() const {
    // The tab widget puts its pages inside a container of its own, so the sheet is an ancestor of
    // the page and not its direct parent.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* s = qobject_cast<CSetupSheet*>(w)) return s;
    return nullptr;
}

QLineEdit* CSetupPage::AddEdit(int id, const QRect& r, const QString& accessibleName, size_t fieldSize) {
    auto* e = Named(new QLineEdit(this), id, r);
    e->setAccessibleName(accessibleName);
    // The validator belongs to the edit and goes with it. A field size of 0 leaves the edit
    // without one.
    if (fieldSize) e->setValidator(new FieldValidator(EditLimit(fieldSize), e));
    return e;
}

QCheckBox* CSetupPage::AddCheck(int id, const QString& text, const QRect& r) {
    auto* c = Named(new QCheckBox(text, this), id, r);
    c->setAccessibleName(text.trimmed());
    return c;
}

QRadioButton* CSetupPage::AddRadio(int id, const QString& text, const QRect& r) {
    auto* b = Named(new QRadioButton(text, this), id, r);
    b->setAccessibleName(text);
    return b;
}

QComboBox* CSetupPage::AddCombo(int id, const QRect& r, const QString& accessibleName) {
    // The height passed in is that of the opened list; the closed box is fixed at 24. A height of
    // 150 shows 150 / 20 = 7 entries, and at least one is shown for small heights.
    auto* c = Named(new QComboBox(this), id, QRect(r.x(), r.y(), r.width(), 24));
    c->setAccessibleName(accessibleName);
    c->setMaxVisibleItems(std::max(1, r.height() / 20));
    return c;
}

QPushButton* CSetupPage::AddButton(int id, const QString& text, const QRect& r) {
    auto* b = Named(new QPushButton(text, this), id, r);
    b->setAccessibleName(text);
    // In a dialog a focused auto-default button would take the Enter key from the sheet's OK
    // button.
    b->setAutoDefault(false);
    return b;
}

QLabel* CSetupPage::AddLabel(int id, const QString& text, const QRect& r) {
    auto* l = Named(new QLabel(text, this), id, r);
    l->setAccessibleName(text);
    return l;
}

QGroupBox* CSetupPage::AddGroup(int id, const QString& text, const QRect& r) {
    auto* g = Named(new QGroupBox(text, this), id, r);
    g->setAccessibleName(text);
    // The frame is a sibling of the controls drawn within it, not their parent, so it goes to the
    // back to keep from covering them.
    g->lower();
    return g;
}

QTableWidget* CSetupPage::AddGrid(int id, int lines, int columns, const QRect& r,
                                  const QString& accessibleName) {
    auto* g = Named(new QTableWidget(lines, columns, this), id, r);
    g->setAccessibleName(accessibleName);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Multiplied before dividing to keep the fraction in whole numbers: a height of 400 gives
    // lines of 18 pixels and a header of 32.
    g->verticalHeader()->setDefaultSectionSize(r.height() * 92 / 2000);
    g->horizontalHeader()->setFixedHeight(r.height() * 8 / 100);
    g->horizontalHeader()->setSectionsClickable(false);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return g;
}

// Items are made on first use and reused after that, so a refresh only changes text. Cells beyond
// the last column are ignored, and a short span leaves the remaining columns as they were.
void CSetupPage::SetGridLine(QTableWidget* grid, int line, std::span<const QString> cells) {
    for (int c = 0; c < int(cells.size()) && c < grid->columnCount(); ++c) {
        QTableWidgetItem* item = grid->item(line, c);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            grid->setItem(line, c, item);
        }
        item->setText(cells[size_t(c)]);
    }
}

QButtonGroup* CSetupPage::AddRadioGroup(int id, std::initializer_list<QRadioButton*> radios) {
    auto* g = new QButtonGroup(this);
    g->setObjectName(QString::number(id));
    int i = 0;
    for (QRadioButton* r : radios) g->addButton(r, i++);
    return g;
}

void CSetupPage::ShowValues(const Form& form, const FormValues& values) {
    for (const auto& b : form.Table()) {
        auto it = values.find(b.control);
        if (it == values.end()) continue;
        const FieldValue& v = it->second;
        const QString name = QString::number(b.control);
        // The group is looked up first, so a radio that carries the same id as its group is not
        // handled as a single check box.
        if (auto* g = findChild<QButtonGroup*>(name)) {
            // An exclusive group will not let its checked button be unchecked. With that lifted, a
            // number that matches no button leaves the whole group clear.
            g->setExclusive(false);
            for (QAbstractButton* x : g->buttons()) x->setChecked(g->id(x) == v.number);
            g->setExclusive(true);
        } else if (auto* e = findChild<QLineEdit*>(name)) {
            e->setText(QString::fromStdString(v.text));
        } else if (auto* c = findChild<QComboBox*>(name)) {
            c->setCurrentIndex(int(v.number));
        } else if (auto* x = findChild<QAbstractButton*>(name)) {
            x->setChecked(v.number != 0);
        }
    }
}

// The counterpart of ShowValues, with the same order of lookup. A group or combo box with no
// choice gives -1, and controls the page does not have are absent from the result instead of
// reading as 0.
FormValues CSetupPage::ReadValues(const Form& form) const {
    FormValues out;
    for (const auto& b : form.Table()) {
        const QString name = QString::number(b.control);
        FieldValue v;
        if (auto* g = findChild<QButtonGroup*>(name)) {
            v.number = g->checkedId();
        } else if (auto* e = findChild<QLineEdit*>(name)) {
            v.text = e->text().toStdString();
        } else if (auto* c = findChild<QComboBox*>(name)) {
            v.number = c->currentIndex();
        } else if (auto* x = findChild<QAbstractButton*>(name)) {
            v.number = x->isChecked() ? 1 : 0;
        } else {
            continue;
        }
        out[b.control] = std::move(v);
    }
    return out;
}

void CSetupPage::Tell(const FormRefusal& refusal) {
    if (!refusal) return;
    Tell(Notice{refusal.stringId, refusal.text});
    if (QWidget* w = Control(refusal.control)) w->setFocus();
}

// A string id takes precedence over the text; a notice with neither shows nothing.
void CSetupPage::Tell(const Notice& notice) {
    if (notice.stringId)
        oku::qt::showMessageBox(this, notice.stringId, QMessageBox::Ok);
    else if (!notice.text.empty())
        oku::qt::showMessageBoxText(this, QString::fromStdString(notice.text), QMessageBox::Ok);
}

void CSetupPage::MarkOutOfList(QWidget* w, bool flagged) {
    static const QString kWhy =
        QStringLiteral("The recorder holds a value outside this list; it is kept until you choose one.");
    // An unchanged state returns early, so repeated calls neither restyle the control nor log
    // again. A property never set reads as false, which makes clearing an unmarked control a
    // no-op.
    if (!w || w->property("outOfList").toBool() == flagged) return;
    w->setProperty("outOfList", flagged);
    w->setToolTip(flagged ? kWhy : QString());
    w->setAccessibleDescription(flagged ? kWhy : QString());
    w->setStyleSheet(flagged ? QStringLiteral("border: 1px solid #e05050;") : QString());
    if (flagged)
        OKU_LOG_WARN("client", "set-up: control %s holds a value outside its list",
                     qPrintable(w->objectName()));
}

void CSetupPage::SetToggleLook(QPushButton* b) {
    b->setCheckable(true);
    b->setStyleSheet(QStringLiteral(
        "QPushButton:checked { background-color: palette(highlight); color: palette(highlighted-text); "
        "border: 1px solid palette(light); border-radius: 3px; }"));
}
