/*
 * Turns mouse presses on a keyboard picture into Qt key and input-method events for one control. A
 * press goes through keyboardClick, which picks the target, lets the model work out what the key
 * yields, and hands the outputs to deliver. A syllable still being composed is tied to the control
 * it was begun in, and endComposition must finish it there before the target changes or the text
 * is read. The modeless kind learns its target from FocusKeeper, while the modal kind types into
 * its own edit box and ends through enter or reject.
 */
#include "widgets/keyboard/CKeyBoardWnd.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QValidator>

#include "skins/Skin.h"

namespace kb = oku::keyboard;

namespace oku::keyboard {

// The modeless keyboard's stand-in for a mouse hook, inside this program only: it remembers the
// window and the control that had the focus when the operator last clicked elsewhere, so that the keys
// go there, and ends a composition when the operator clicks elsewhere.
class FocusKeeper : public QObject {
public:
    // Installed on the application object, the filter sees the mouse events of all its widgets.
    // The keyboard owns the keeper, so the plain pointer back to it stays valid.
    explicit FocusKeeper(CKeyBoardWnd* keyboard) : keyboard_(keyboard) { qApp->installEventFilter(this); }
    ~FocusKeeper() override { qApp->removeEventFilter(this); }

    QWidget* focus() const { return focus_; }

    // Gives the remembered window and control back the focus a click on the keyboard may have taken.
    void restore() {
        // Both pointers turn null when their widgets are destroyed, and then nothing is restored.
        // The window is activated first, since a control only has the active focus inside the
        // active window.
        if (focus_ && window_ && QApplication::activeWindow() != window_) window_->activateWindow();
        if (focus_ && QApplication::focusWidget() != focus_) focus_->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // The filter only watches: it returns false on every path, so the click still reaches its
        // widget.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() == keyboard_) return false;
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        if (type == QEvent::MouseButtonPress) {
            // The filter runs before the clicked widget sees the press, so the syllable is
            // finished while the old control still has the focus.
            keyboard_->endComposition();
        } else {
            // The focus is read at the release because the press has by then been handled and has
            // moved it to the clicked control.
            window_ = QApplication::activeWindow();
            focus_ = QApplication::focusWidget();
        }
        return false;
    }

private:
    CKeyBoardWnd* keyboard_;
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};

}  // namespace oku::keyboard

namespace {

// The edit box takes no more than the caller's buffer holds, counted as code page 949 bytes.
class FieldValidator : public QValidator {
public:
    FieldValidator(size_t fieldSize, QObject* parent) : QValidator(parent), fieldSize_(fieldSize) {}
    // Invalid makes the edit box refuse the change. Intermediate is not used, because QLineEdit
    // holds back returnPressed for text that is not Acceptable.
    State validate(QString& input, int&) const override {
        return kb::textFitsField(input.toStdString(), fieldSize_) ? Acceptable : Invalid;
    }

private:
    size_t fieldSize_;
};

// A picture by number: the program's skin first, so that a skin holding the same numbers takes
// precedence, then the keyboard's own.
QImage loadPicture(int id) {
    // If neither place has the picture, the result is a null image, which paintEvent checks for.
    const std::string skin = oku::skin::Skin::libraryFor(QCoreApplication::applicationName().toStdString());
    if (!skin.empty()) {
        const QString path = QStringLiteral(":/%1/bitmap/%2.png").arg(QString::fromStdString(skin)).arg(id);
        if (QFile::exists(path)) return QImage(path);
    }
    return QImage(QStringLiteral(":/KvKeyboard/bitmap/%1.png").arg(id));
}

// sendEvent runs the control's handlers before it returns, so `to` can be gone between the press
// and the release.
void sendKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QPointer<QWidget> guard(to);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(to, &press);
    // The press may have closed the control's window.
    if (!guard) return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(to, &release);
}

int qtKey(char c) {
    // Qt's letter codes are those of the capitals, so 'c' becomes Key_A + 2, which is Key_C; the
    // case travels in the event's text.
    if (c >= 'a' && c <= 'z') return Qt::Key_A + (c - 'a');
    return static_cast<unsigned char>(c);  // Qt's key codes of printable ASCII are the characters
}

// One event carries both parts: the finished text goes in for good and the preedit replaces the
// one shown before. An empty preedit therefore removes the unfinished syllable from the control.
void sendComposition(QWidget* to, const kb::KeyOutput& out) {
    const QString commit = QString::fromStdString(out.text);
    const QString preedit = QString::fromStdString(out.preedit);
    if (!to->testAttribute(Qt::WA_InputMethodEnabled)) {
        // A control without input-method support gets whole syllables only.
        if (!commit.isEmpty()) sendKey(to, Qt::Key_unknown, Qt::NoModifier, commit);
        return;
    }
    QList<QInputMethodEvent::Attribute> attributes;
    if (!preedit.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        // The underline spans the whole preedit and the cursor stands behind it. In a Cursor
        // attribute the length is a flag, where 0 would hide the cursor.
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, int(preedit.size()),
                                                   underline)
                   << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1, {});
    }
    QInputMethodEvent event(preedit, attributes);
    event.setCommitString(commit);
    QCoreApplication::sendEvent(to, &event);
}

}  // namespace

// `masked` counts for the modal kind only; a modeless keyboard's model is created unmasked
// whatever the caller passes.
CKeyBoardWnd::CKeyBoardWnd(QWidget* parent, Kind kind, bool masked, size_t fieldSize)
    : QDialog(parent), kind_(kind), model_(kind == Kind::Modal && masked) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (kind == Kind::Modal) {
        setWindowFlags(Qt::Dialog | flags);
    } else {
        // Never takes the focus from the control it types into.
        setWindowFlags(Qt::Tool | flags | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        keeper_ = std::make_unique<kb::FocusKeeper>(this);
    }
    setWindowTitle(QString::fromLatin1(kb::kTitle));
    setFixedSize(kb::kWidth, kb::kHeight);
    move(kb::kScreenX, kb::kScreenY);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Index i holds picture kFirstBitmap + i; paintEvent subtracts the same base to find it again.
    for (int i = 0; i < kb::kBitmapCount; ++i) pictures_[i] = loadPicture(kb::kFirstBitmap + i);

    if (kind == Kind::Modal) {
        const QRect box(kb::kEditBox.x, kb::kEditBox.y, kb::kEditBox.w, kb::kEditBox.h);
        plain_ = new QLineEdit(this);
        masked_ = new QLineEdit(this);
        masked_->setEchoMode(QLineEdit::Password);
        for (QLineEdit* e : {plain_, masked_}) {
            e->setGeometry(box);
            // The edit box is the validator's parent and deletes it.
            e->setValidator(new FieldValidator(fieldSize, e));
            connect(e, &QLineEdit::returnPressed, this, &CKeyBoardWnd::enter);
        }
        // Only the edit box of the mode shows, so that Tab has nowhere else to go.
        (model_.masked() ? plain_ : masked_)->hide();
        activeEdit()->setFocus();
    }
}

// Defined here because the header only declares FocusKeeper, and its unique_ptr needs the full
// type to delete it.
CKeyBoardWnd::~CKeyBoardWnd() = default;

QLineEdit* CKeyBoardWnd::activeEdit() const {
    return model_.masked() ? masked_ : plain_;
}

// For the modeless kind, the control remembered by the keeper comes first, then whatever has the
// focus now. Null means there is nowhere to type, which includes the case that the focus is in the
// keyboard itself.
QWidget* CKeyBoardWnd::target() const {
    if (kind_ == Kind::Modal) return activeEdit();
    QWidget* w = keeper_->focus();
    if (!w) w = QApplication::focusWidget();
    if (w && (w == this || isAncestorOf(w))) return nullptr;
    return w;
}

// Handling one output may destroy the control, so the guard is checked before each and the rest
// are dropped.
void CKeyBoardWnd::deliver(const std::vector<kb::KeyOutput>& outputs, QWidget* to) {
    QPointer<QWidget> guard(to);
    for (const kb::KeyOutput& out : outputs) {
        if (!guard) return;
        const Qt::KeyboardModifiers shift = out.shift ? Qt::ShiftModifier : Qt::NoModifier;
        switch (out.kind) {
            case kb::KeyOutput::Kind::Text: {
                const QString text = QString::fromStdString(out.text);
                sendKey(to, out.text == " " ? int(Qt::Key_Space) : qtKey(out.text[0]), shift, text);
                break;
            }
            case kb::KeyOutput::Kind::Compose:
                sendComposition(to, out);
                break;
            case kb::KeyOutput::Kind::Backspace:
                sendKey(to, Qt::Key_Backspace, shift);
                break;
            case kb::KeyOutput::Kind::Tab:
                // Qt reports Shift+Tab as a key of its own, Key_Backtab.
                sendKey(to, out.shift ? Qt::Key_Backtab : Qt::Key_Tab, shift);
                break;
            case kb::KeyOutput::Kind::Escape:
                // The modal keyboard closes on Esc itself; the modeless one passes it on.
                if (kind_ == Kind::Modeless) sendKey(to, Qt::Key_Escape, shift);
                break;
        }
    }
}

// The model is flushed even if the control is gone, so that an old syllable does not run on into
// the next control; its output is then dropped.
void CKeyBoardWnd::endComposition() {
    if (!model_.composing()) return;
    auto outputs = model_.flush();
    if (composingIn_) deliver(outputs, composingIn_);
    composingIn_ = nullptr;
}

// The order matters: the focus is restored before the target is read, and a syllable begun in
// another control is finished there before the model sees the new key. Without a target the model
// still takes the click, but its outputs go nowhere.
void CKeyBoardWnd::keyboardClick(const QPoint& pos) {
    if (keeper_) keeper_->restore();
    QWidget* to = target();
    if (model_.composing() && composingIn_ != to) endComposition();
    const auto outputs = model_.click(pos.x(), pos.y());
    if (to) deliver(outputs, to);
    composingIn_ = model_.composing() ? to : nullptr;
    update();
    // Checked after delivery, so that what this click yields is in the edit box before the dialog
    // closes.
    if (kind_ == Kind::Modal) {
        if (model_.enterPressed())
            enter();
        else if (model_.escPressed())
            reject();
    }
}

// Reached from the picture's Enter key and from returnPressed. The composition ends first because
// QLineEdit::text() leaves out the preedit, and text_ is set before accept(), whose finished
// signal lets the caller read it.
void CKeyBoardWnd::enter() {
    if (kind_ != Kind::Modal) return;
    endComposition();
    text_ = activeEdit()->text();
    activeEdit()->setFocus();
    accept();
}

void CKeyBoardWnd::clearText() {
    text_.fill(QChar(0));
    text_.clear();
    // The modeless keyboard has no edit boxes, so both pointers are null there.
    for (QLineEdit* e : {plain_, masked_})
        if (e) e->clear();
}

void CKeyBoardWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    auto picture = [&](int id) -> const QImage& { return pictures_[id - kb::kFirstBitmap]; };
    const QImage& layout = picture(model_.picture());
    if (layout.isNull())
        p.fillRect(rect(), Qt::white);
    else
        p.drawImage(0, 0, layout);
    // Lit keys are painted over the layout, so they must come after it.
    for (const kb::LitImage& lit : model_.litImages()) {
        const QImage& img = picture(lit.bitmap);
        if (!img.isNull()) p.drawImage(lit.x, lit.y, img);
    }
}

void CKeyBoardWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) keyboardClick(event->position().toPoint());
}

// Qt sends the release to the widget that got the press, even if the pointer has left it, so
// buttonUp is not missed when the mouse is dragged away.
void CKeyBoardWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    model_.buttonUp();
    update();
}
